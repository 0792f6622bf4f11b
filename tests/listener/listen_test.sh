#!/usr/bin/env bash
# velmaris --listen on the real binary, with audio of the tests' own
# generator (a fixed seed): a WAV file and the same audio as raw PCM down
# a pipe give the same lines; the log is appended with one header; the
# rig is tuned to the band and given back; SIGTERM loses no slot already
# reported; no one reading is quiet; each bad input is its own status and
# one line naming the input; clipping and silence are told once.
set -uo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"
use_audio_generator
use_fake_rigd
in_scratch_list

start=2026-12-25T14:02:59.530Z
# 45 s from 14:02:59.530: the slots of 14:03:00 to 14:03:30 are whole,
# the one of 14:03:40 is not. On 14.100 they are 4U1UN, VE8AT, W6WX, KH6RS.
beacons=(--seed 26 --start "$start" --seconds 45 --band 1 --snr 10 --pitch 650)
generate_beacons "${beacons[@]}"
"$generator" "${beacons[@]}" --format wav32 --rate 48000 --out "$work/beacons48.wav" ||
  fail "the generator wrote no float WAV"

# --- A WAV file -----------------------------------------------------------
velmaris --listen "$work/beacons.wav" --band 1 --start "$start" >"$work/wav.out" 2>"$work/wav.err"
status=$?
[[ $status == 0 ]] || fail "a generated WAV ended with $status: $(cat "$work/wav.err")"
[[ ! -s $work/wav.err ]] || fail "a generated WAV wrote to standard error: $(cat "$work/wav.err")"
mapfile -t lines <"$work/wav.out"
calls=(4U1UN VE8AT W6WX KH6RS)
times=(14:03:00 14:03:10 14:03:20 14:03:30)
[[ ${#lines[@]} == 4 ]] || fail "45 s of audio gave ${#lines[@]} lines, not the 4 whole slots: ${lines[*]}"
line_form='^[0-9]{2}:[0-9]{2}:[0-9]{2} 14\.100 [A-Z0-9]+ +heard [0-4] dash(es)?, SNR( [-+][0-9]+\.[0-9]| -){4} dB, pitch [0-9]+ Hz, delay -?[0-9]+ ms$'
for i in 0 1 2 3; do
  [[ ${lines[i]} == "${times[i]} 14.100 ${calls[i]} "* ]] || fail "line $i is not ${times[i]} ${calls[i]}: ${lines[i]}"
  [[ ${lines[i]} =~ $line_form ]] || fail "a beacon at +10 dB is not heard in the stated form: ${lines[i]}"
  [[ ${lines[i]} == *"heard 4 dashes"* && ${lines[i]} =~ pitch\ 6(4[89]|5[0-2])\ Hz ]] ||
    fail "a beacon at +10 dB, 650 Hz, is not heard with 4 dashes near 650 Hz: ${lines[i]}"
done
LC_ALL=C grep -q '[^ -~]' "$work/wav.out" && fail "standard output holds a byte outside printable ASCII"

# The same audio as 32-bit float at 48 kHz says the same of each slot.
velmaris --listen "$work/beacons48.wav" --band 1 --start "$start" >"$work/wav48.out" 2>&1 ||
  fail "a float WAV at 48 kHz failed: $(cat "$work/wav48.out")"
[[ $(cut -d' ' -f1-5 "$work/wav48.out") == $(cut -d' ' -f1-5 "$work/wav.out") ]] ||
  fail "float at 48 kHz heard otherwise: $(cat "$work/wav48.out")"

# The same audio as a USB sound card or an SDR program writes it: 24-bit
# stereo at 96 kHz, packed and as WAVE_FORMAT_EXTENSIBLE 24 in 32, the
# receiver on the right channel and noise of a fixed seed on the left.
"$generator" "${beacons[@]}" --rate 96000 --out "$work/beacons96.wav" || fail "the generator wrote no 96 kHz WAV"
python3 - "$work/beacons96.wav" "$work" <<'PY'
import random, struct, sys
data = open(sys.argv[1], "rb").read()
at = data.index(b"data") + 8
right = struct.unpack("<%dh" % ((len(data) - at) // 2), data[at:])
noise = random.Random(7)
left = [int(noise.gauss(0, 0.02) * 32767) for _ in right]
def wav(name, container, extensible):
    frames = b"".join(
        b"".join(struct.pack("<i", v * 256)[4 - container:] for v in (l, r)) for l, r in zip(left, right))
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else 1, 2, 96000, 96000 * 2 * container, 2 * container,
                      8 * container)
    if extensible:
        fmt += struct.pack("<HHI", 22, 24, 3) + struct.pack("<H", 1) + bytes.fromhex("000000001000800000aa00389b71")
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(frames)) + frames
    open(sys.argv[2] + "/" + name, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
wav("stereo24.wav", 3, False)
wav("stereo24in32.wav", 4, True)
PY
for file in stereo24 stereo24in32; do
  velmaris --listen "$work/$file.wav" --band 1 --start "$start" --channel 2 >"$work/$file.out" 2>"$work/$file.err" ||
    fail "$file.wav --channel 2 failed: $(cat "$work/$file.err")"
  [[ $(cut -d' ' -f1-5 "$work/$file.out") == $(cut -d' ' -f1-5 "$work/wav.out") ]] ||
    fail "$file.wav --channel 2 heard otherwise: $(cat "$work/$file.out" "$work/$file.err")"
done
velmaris --listen "$work/stereo24.wav" --band 1 --start "$start" >"$work/left.out" 2>&1 ||
  fail "stereo24.wav on its first channel failed: $(cat "$work/left.out")"
[[ $(grep -c 'not heard' "$work/left.out") == 4 ]] || fail "the left channel's noise was heard: $(cat "$work/left.out")"
velmaris --listen "$work/stereo24.wav" --band 1 --start "$start" --channel 3 >"$work/third.out" 2>"$work/third.err"
status=$?
[[ $status == 65 && ! -s $work/third.out ]] || fail "--channel 3 of a stereo WAV ended with $status"
[[ $(cat "$work/third.err") == "velmaris: $work/stereo24.wav: the WAV file holds 2 channels, so --channel 3 names none of them" ]] ||
  fail "--channel 3 of a stereo WAV said: $(cat "$work/third.err")"

# --- The same audio as raw PCM down a pipe ------------------------------------
# A pipe, not a file on standard input, which would be a file with no clock.
# shellcheck disable=SC2002
cat "$work/beacons.raw" | velmaris --listen - --band 1 --start "$start" >"$work/raw.out" 2>"$work/raw.err"
status=$?
[[ $status == 0 ]] || fail "raw PCM on standard input ended with $status: $(cat "$work/raw.err")"
cmp -s "$work/raw.out" "$work/wav.out" || fail "raw PCM through a pipe gave other lines: $(cat "$work/raw.out")"

# --- The log, appended across two runs ---------------------------------------
header='utc,band,call,listed,heard,dashes,snr_100w,snr_10w,snr_1w,snr_100mw,pitch_hz,delay_ms,path'
for _ in 1 2; do
  velmaris --listen "$work/beacons.wav" --band 1 --start "$start" --log "$work/beacons.csv" >/dev/null ||
    fail "--log failed"
done
mapfile -t rows < <(tr -d '\r' <"$work/beacons.csv")
[[ ${rows[0]} == "$header" ]] || fail "the log does not start with its header: ${rows[0]}"
[[ $(grep -c '^utc,' "$work/beacons.csv") == 1 ]] || fail "the header was written more than once"
[[ ${#rows[@]} == 9 ]] || fail "two runs of 4 slots left ${#rows[@]} lines in the log, not 9"
[[ ${rows[1]} =~ ^2026-12-25T14:03:00Z,14\.100,4U1UN,on,yes,4(,-?[0-9]+\.[0-9]){4},6[45][0-9],-?[0-9]+,$ ]] ||
  fail "the first row is not 4U1UN heard with four dashes: ${rows[1]}"
[[ ${rows[5]} == "${rows[1]}" ]] || fail "the second run logged otherwise: ${rows[5]}"

# A file that is not empty and no log of its kind is refused before any
# audio is read, and left as it was; so is one file given as both logs.
clock_header=utc,offset_ms,spread_ms,beacons
printf '%s\r\n' "$clock_header" >"$work/clock.csv"
cp velmaris.cfg "$work/list_copy.cfg"
log_cases=(
  "--log velmaris.cfg|velmaris.cfg: is no --log file: its first line is not the header \"utc,band,"
  "--log $work/clock.csv|clock.csv: is no --log file"
  "--locator JO62 --clock-log $work/beacons.csv|beacons.csv: is no --clock-log file: its first line is not the header \"$clock_header\""
  "--log $work/both.csv --locator JO62 --clock-log $work/both.csv|both.csv: given as both --log and --clock-log"
  "--log $work/clock.csv --locator JO62 --clock-log ../list/../clock.csv|given as both"
)
for entry in "${log_cases[@]}"; do
  IFS='|' read -r arguments said <<<"$entry"
  cp "$work/beacons.csv" "$work/log_before.csv"
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  velmaris --listen "$work/beacons.wav" --band 1 --start "$start" $arguments >"$work/out" 2>"$work/err" || status=$?
  [[ $status == 65 && ! -s $work/out ]] || fail "$arguments: status $status, not 65 and nothing written"
  [[ $(wc -l <"$work/err") == 1 ]] && grep -qF -- "$said" "$work/err" ||
    fail "$arguments: standard error is not one line saying \"$said\": $(cat "$work/err")"
done
cmp -s velmaris.cfg "$work/list_copy.cfg" || fail "--log velmaris.cfg changed the beacon list"
cmp -s "$work/clock.csv" <(printf '%s\r\n' "$clock_header") || fail "a refused --log changed the clock log"
cmp -s "$work/beacons.csv" "$work/log_before.csv" || fail "a refused --clock-log changed the log"
[[ ! -e $work/both.csv ]] || fail "one file given as both logs was made"

# --- Noise alone: not heard, and rows with the measured fields empty ---------
"$generator" --seed 27 --start "$start" --seconds 21 --band 2 --snr -99 --out "$work/noise.wav" ||
  fail "the generator wrote no noise"
velmaris --listen "$work/noise.wav" --band 2 --start "$start" --log "$work/noise.csv" >"$work/noise.out" ||
  fail "noise alone failed"
[[ $(cat "$work/noise.out") == $'14:03:00 18.110 YV5B     not heard\n14:03:10 18.110 4U1UN    not heard' ]] ||
  fail "noise on 18.110 is not two slots not heard: $(cat "$work/noise.out")"
[[ $(sed -n 2p "$work/noise.csv" | tr -d '\r') == 2026-12-25T14:03:00Z,18.110,YV5B,off,no,0,,,,,,, ]] ||
  fail "a beacon listed off and not heard is logged otherwise: $(sed -n 2p "$work/noise.csv")"

# --- A beacon the list calls silent, heard: the line says so --------------
# YV5B, off the air in the sample list, has 18.110 at 14:03:00.
"$generator" --seed 31 --start "$start" --seconds 12 --band 2 --snr 10 --out "$work/yv5b.wav" ||
  fail "the generator wrote no audio for 18.110"
velmaris --listen "$work/yv5b.wav" --band 2 --start "$start" --log "$work/yv5b.csv" >"$work/yv5b.out" ||
  fail "--listen on 18.110 failed"
[[ $(cat "$work/yv5b.out") =~ ^14:03:00\ 18\.110\ YV5B\ +heard\ .*,\ listed\ off\ the\ air$ ]] ||
  fail "YV5B heard is not said to be listed off the air: $(cat "$work/yv5b.out")"
[[ $(sed -n 2p "$work/yv5b.csv") == 2026-12-25T14:03:00Z,18.110,YV5B,off,yes,* ]] ||
  fail "YV5B heard is not logged as listed off and heard: $(sed -n 2p "$work/yv5b.csv")"

# --- No one reading: quiet, status 0 --------------------------------------
"$generator" --seed 28 --start "$start" --seconds 300 --band 1 --out "$work/long.wav" || fail "no long audio"
velmaris --listen "$work/long.wav" --band 1 --start "$start" 2>"$work/head.err" | head -n 1 >/dev/null
status=${PIPESTATUS[0]}
[[ $status == 0 ]] || fail "a reader gone ended --listen with $status"
[[ ! -s $work/head.err ]] || fail "a reader gone was not quiet: $(cat "$work/head.err")"

# --- SIGTERM while standard input stalls: no reported slot lost -----------
mkfifo "$work/feed"
velmaris --listen - --band 1 --start "$start" --log "$work/term.csv" <"$work/feed" >"$work/term.out" \
  2>"$work/term.err" &
listener=$!
pids+=("$listener")
exec {feed}>"$work/feed"
# 25 s: two whole slots, then nothing more, the pipe held open.
head -c $((8000 * 2 * 25)) "$work/beacons.raw" >&"$feed"
lines_in() { [[ $(wc -l <"$work/term.out") -ge $1 ]]; }
eventually 10 lines_in 2 || fail "the stalled listener wrote no two lines: $(cat "$work/term.out")"
sleeping() { [[ $(awk '{print $3}' "/proc/$listener/stat" 2>/dev/null) == S ]]; }
eventually 5 sleeping || fail "a stalled standard input does not leave the listener asleep"
kill -TERM "$listener"
wait "$listener"
status=$?
exec {feed}>&-
[[ $status == 143 ]] || fail "SIGTERM ended the listener with $status, not 143"
[[ $(wc -l <"$work/term.out") == 2 ]] || fail "SIGTERM: standard output holds $(wc -l <"$work/term.out") lines"
cmp -s "$work/term.out" <(head -n 2 "$work/wav.out") || fail "SIGTERM: the lines written differ from the file's"
[[ $(($(wc -l <"$work/term.csv") - 1)) == 2 ]] || fail "SIGTERM: the log holds other rows than the two slots"

# --- A pipe without --start: timed as it comes, if it comes live ---------
# A file played in at once through a pipe has no clock: refused as a file
# without --start is, before a line is written.
# shellcheck disable=SC2002
cat "$work/beacons.raw" | velmaris --listen - --band 1 >"$work/live.out" 2>"$work/live.err"
status=$?
[[ $status == 64 && ! -s $work/live.out ]] || fail "a file through a pipe without --start ended with $status: $(cat "$work/live.out")"
[[ $(wc -l <"$work/live.err") == 1 ]] &&
  grep -q '^velmaris: standard input: the audio comes much faster than real time (.*): a recording, which has no clock: --listen needs --start TIME' "$work/live.err" ||
  fail "a file through a pipe without --start said: $(cat "$work/live.err")"

# --- No whole slot: said, status 0 -------------------------------------------
"$generator" --seed 26 --start "$start" --seconds 9 --band 1 --out "$work/clip.wav" || fail "the generator wrote no clip"
# A header alone: 16-bit mono at 8 kHz, no samples.
printf 'RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\0\0\0\0' >"$work/empty.wav"
for input in clip.wav empty.wav pipe; do
  if [[ $input == pipe ]]; then
    : | velmaris --listen - --band 1 >"$work/out" 2>"$work/err"
    status=$?
    name="standard input"
  else
    velmaris --listen "$work/$input" --band 1 --start "$start" >"$work/out" 2>"$work/err"
    status=$?
    name=$work/$input
  fi
  [[ $status == 0 && ! -s $work/out ]] || fail "$input: status $status, and $(cat "$work/out")"
  [[ $(cat "$work/err") == "velmaris: $name: the input held no whole slot (the 10 s from a whole ten seconds of UTC on), so nothing was heard" ]] ||
    fail "$input did not say it held no whole slot: $(cat "$work/err")"
done

# --- The rig: tuned to the band at the start, given back at the end ----------
start_rigd rig
velmaris --listen "$work/beacons.wav" --band 3 --start "$start" --rig "127.0.0.1:$port" >/dev/null 2>"$work/rig.err" ||
  fail "--listen --rig failed: $(cat "$work/rig.err")"
mapfile -t sent < <(cut -d' ' -f2- "$work/rig.log")
# The VFO handshake, the rig's frequency and mode read, the band in CW;
# at the end its own mode and frequency again, and goodbye.
[[ "${sent[*]:0:5}" == '\chk_vfo f m M CW 0 F 21150000' ]] ||
  fail "the rig was not tuned to 21.150 in CW first: ${sent[*]}"
[[ ${#sent[@]} == 8 && ${sent[5]} == "M "* && ${sent[5]} != "M CW 0" && ${sent[6]} == "F "* && ${sent[7]} == q ]] ||
  fail "the rig was not given back its mode and frequency at the end: ${sent[*]}"
for line in "${sent[@]}"; do
  [[ $line == '\chk_vfo' || $line =~ ^(f|m|q|F\ [0-9]+|M\ [A-Z]+\ [0-9]+)$ ]] ||
    fail "a command other than \\chk_vfo, f, m, F, M or q was sent: $line"
done
stop_rigd
status=0
velmaris --listen "$work/beacons.wav" --band 3 --start "$start" --rig "127.0.0.1:$port" >"$work/out" 2>"$work/err" ||
  status=$?
[[ $status == 69 && ! -s $work/out ]] || fail "with no rig there --listen ended with $status, writing: $(cat "$work/out")"

# --- Bad input ------------------------------------------------------------------
# wav TAG CHANNELS RATE BITS ALIGN [DATA_SIZE [RIFF_SIZE]]: a header and a
# second of silence.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
wav() {
  local samples=$((8000 * 2)) data=${6:-$((8000 * 2))}
  printf RIFF; le32 "${7:-$((36 + samples))}"; printf 'WAVEfmt '; le32 16
  le16 "$1"; le16 "$2"; le32 "$3"; le32 $(($3 * $5)); le16 "$5"; le16 "$4"
  printf data; le32 "$data"; head -c "$samples" /dev/zero
}
wav 1 1 8000 8 1 >"$work/8bit.wav"
wav 1 1 8000 20 3 >"$work/20bit.wav"
wav 7 1 8000 8 1 >"$work/mulaw.wav"
wav 1 1 384000 16 2 >"$work/384k.wav"
# A tag list of odd length without the pad byte after it, and RF64
# without the chunk of its lengths.
{ printf RIFF; le32 $((4 + 13 + 24 + 8 + 16000)); printf 'WAVELIST'; le32 5; printf 'INFOa'
  wav 1 1 8000 16 2 | tail -c +13; } >"$work/odd_chunk.wav"
{ printf RF64; wav 1 1 8000 16 2 | tail -c +5; } >"$work/rf64.wav"
wav 1 1 8000 16 2 1000000 1000 >"$work/long_data.wav"
{ printf RIFF; le32 100; printf WAVEdata; le32 16000; head -c 16000 /dev/zero; } >"$work/no_fmt.wav"
bad_cases=(
  "66|$work/missing.wav|missing.wav"
  "65|$work/8bit.wav|8-bit"
  "65|$work/20bit.wav|20-bit"
  "65|$work/mulaw.wav|mu-law"
  "65|$work/384k.wav|384000 Hz"
  "65|$work/odd_chunk.wav|the chunk \"LIST\" of 5 bytes has an odd length but no pad byte after it"
  "65|$work/rf64.wav|an RF64 file without the ds64 chunk"
  "65|$work/no_fmt.wav|no fmt chunk"
  "65|$work/long_data.wav|longer than the file"
)
for entry in "${bad_cases[@]}"; do
  IFS='|' read -r wanted file said <<<"$entry"
  status=0
  velmaris --listen "$file" --band 1 --start "$start" >"$work/out" 2>"$work/err" || status=$?
  [[ $status == "$wanted" ]] || fail "$(basename "$file"): status $status, not $wanted"
  [[ ! -s $work/out ]] || fail "$(basename "$file"): something was written: $(cat "$work/out")"
  [[ $(wc -l <"$work/err") == 1 ]] && grep -q "$(basename "$file")" "$work/err" && grep -q -- "$said" "$work/err" ||
    fail "$(basename "$file"): standard error is not one line naming it and \"$said\": $(cat "$work/err")"
done
usage_cases=(
  "--listen $work/beacons.wav --band 1"
  "--listen - --start $start"
  "--listen - --band 0"
  "--listen - --band 1 --start 14:03:00"
  "--listen - --band 1 --rate 4000"
)
for arguments in "${usage_cases[@]}"; do
  status=0
  # shellcheck disable=SC2086
  velmaris $arguments </dev/null >"$work/out" 2>"$work/err" || status=$?
  [[ $status == 64 && $(wc -l <"$work/err") == 1 && ! -s $work/out ]] ||
    fail "\"$arguments\": status $status with: $(cat "$work/err")"
done

# A WAV cut short: its slots, then a line that says so; status 0.
head -c $((44 + 8000 * 2 * 22)) "$work/beacons.wav" >"$work/cut.wav"
status=0
velmaris --listen "$work/cut.wav" --band 1 --start "$start" >"$work/out" 2>"$work/err" || status=$?
[[ $status == 0 ]] || fail "a WAV cut short ended with $status"
cmp -s "$work/out" <(head -n 2 "$work/wav.out") || fail "a WAV cut short did not give its two slots: $(cat "$work/out")"
grep -q 'cut.wav: .*cut short' "$work/err" || fail "a WAV cut short was not said to be: $(cat "$work/err")"

# Silence and clipping: one warning each, and the run goes on.
head -c $((8000 * 2 * 25)) /dev/zero >"$work/silence.raw"
velmaris --listen - --band 1 --start "$start" <"$work/silence.raw" >"$work/out" 2>"$work/err" ||
  fail "silence failed"
[[ $(wc -l <"$work/out") == 2 && $(grep -c 'silent' "$work/err") == 1 && $(wc -l <"$work/err") == 1 ]] ||
  fail "25 s of silence are not two slots and one warning: $(cat "$work/err")"
{ for _ in 1 2 3 4 5; do cat "$work/beacons.raw"; printf '\xff\x7f'; done; } >"$work/clipped.raw"
velmaris --listen - --band 1 --start "$start" <"$work/clipped.raw" >"$work/out" 2>"$work/err" ||
  fail "clipped audio failed"
[[ $(grep -c 'clips' "$work/err") == 1 && $(wc -l <"$work/err") == 1 ]] ||
  fail "clipped audio is not one warning: $(cat "$work/err")"

finish_checks "--listen hears a WAV and a pipe alike, logs, tunes the rig and refuses bad input"
