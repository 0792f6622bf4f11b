#!/usr/bin/env bash
# velmaris --listen FILE --rig --cycle on the real binary, against the
# tests' fake rig control daemon on 127.0.0.1, with audio of the tests'
# generator that steps through the bands as the beacons do (a fixed seed):
# the rig is stepped one band a cycle, in CW, 14.100 up to 28.200 and round
# again; each line and each row of the log names its slot's band and that
# band's beacon; a band the rig refuses leaves its cycle's slots not
# measured, the others heard; a rig switched off over two changes leaves
# the slots it could not confirm not measured, and back it is tuned to the
# band the clock says. A file has no clock: the program waits for the rig
# at each step, so the run does not wait on the wall clock (but for the
# rig's return, three seconds).
set -uo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"
use_audio_generator
use_fake_rigd
in_scratch_list

# Four minutes from 14:02:30, all beacons at +10 dB: the last three slots
# of the cycle on 14.100, the whole next one on 18.110, and three on 21.150.
start=2026-12-25T14:02:30Z
"$generator" --seed 29 --start "$start" --seconds 245 --band 1 --cycle --snr 10 --out "$work/cycle.wav" ||
  fail "the generator wrote no audio"
bands=(14.100 18.110 21.150)
band_of_line() {  # the band slot N of the run (from 0) is heard on
  local n=$1
  ((n < 3)) && { echo 14.100; return; }
  ((n < 21)) && { echo 18.110; return; }
  echo 21.150
}
# The timetable: the beacon of each slot on each band, from --now's
# neighbours in the list (4U1UN first on 14.100 at the cycle's start).
calls=(4U1UN VE8AT W6WX KH6RS ZL6B VK6RBP JA2IGY RR9O VR2B 4S7B ZS6DN 5Z4B 4X6TU OH2B CS3B LU4AA OA4B YV5B)
call_of_line() {  # slot N from 14:02:30 on band index B (0 for 14.100)
  local n=$1 b=$2 slot=$(((15 + $1) % 18))
  echo "${calls[(slot - b + 18) % 18]}"
}

# --- Every band in turn -------------------------------------------------------
start_rigd rig
velmaris --listen "$work/cycle.wav" --start "$start" --rig "127.0.0.1:$port" --cycle --log "$work/cycle.csv" \
  >"$work/cycle.out" 2>"$work/cycle.err"
status=$?
[[ $status == 0 ]] || fail "--cycle ended with $status: $(cat "$work/cycle.err")"
[[ ! -s $work/cycle.err ]] || fail "--cycle wrote to standard error: $(cat "$work/cycle.err")"
mapfile -t lines <"$work/cycle.out"
[[ ${#lines[@]} == 24 ]] || fail "245 s of audio gave ${#lines[@]} lines, not 24 whole slots"
for ((n = 0; n < ${#lines[@]}; n++)); do
  band=$(band_of_line "$n")
  b=0
  [[ $band == 18.110 ]] && b=1
  [[ $band == 21.150 ]] && b=2
  call=$(call_of_line "$n" "$b")
  read -r _ got_band got_call verdict _ <<<"${lines[n]}"
  [[ $got_band == "$band" && $got_call == "$call" && $verdict == heard ]] ||
    fail "slot $n is not $call heard on $band: ${lines[n]}"
done
# Rows of the log too: the band of each, after the header.
mapfile -t rows < <(tail -n +2 "$work/cycle.csv" | cut -d, -f2 | uniq)
[[ ${rows[*]} == "${bands[*]}" ]] || fail "the log's rows name the bands ${rows[*]}, not ${bands[*]}"
# The handshake and the rig's setting read, then one step a cycle, in CW,
# and the rig given back.
mapfile -t sent < <(cut -d' ' -f2- "$work/rig.log")
expected=('\chk_vfo' f m 'M CW 0' 'F 14100000' 'M CW 0' 'F 18110000' 'M CW 0' 'F 21150000' 'M LSB 2400' 'F 7030000' q)
[[ ${sent[*]} == "${expected[*]}" ]] || fail "the rig was sent: ${sent[*]}"

# --- A band the rig refuses ----------------------------------------------------
# 18.110 is refused: its cycle is not measured, for the rig is not there;
# the bands around it are heard, and the end says what the rig missed.
start_rigd refusing --refuse-hz 18110000
velmaris --listen "$work/cycle.wav" --start "$start" --rig "127.0.0.1:$port" --cycle \
  >"$work/refused.out" 2>"$work/refused.err"
status=$?
[[ $status == 0 ]] || fail "--cycle with a refused band ended with $status: $(cat "$work/refused.err")"
mapfile -t lines <"$work/refused.out"
[[ ${#lines[@]} == 24 ]] || fail "with a refused band ${#lines[@]} lines came, not 24"
for ((n = 0; n < ${#lines[@]}; n++)); do
  band=$(band_of_line "$n")
  read -r _ got_band _ verdict rest <<<"${lines[n]}"
  want=heard
  [[ $band == 18.110 ]] && want="not measured"
  [[ $got_band == "$band" && "$verdict${rest:+ $rest}" == "$want"* ]] ||
    fail "slot $n on $band is not $want: ${lines[n]}"
done
grep -q 'did not take 1 tuning (it answered RPRT -1 to F 18110000)' "$work/refused.err" ||
  fail "the end does not say the rig missed a tuning: $(cat "$work/refused.err")"

# --- The rig switched off, and on again -----------------------------------------
# Nearly nine minutes from 14:03:00 (the last slot 14:11:50), down a pipe: the rig goes away once the
# cycle on 14.100 is in, stays away over the change to 18.110 and to
# 21.150, and comes back a minute into that cycle. The slots it could not
# confirm are not measured; it is tried again meanwhile, and back it is
# tuned to 21.150, the band the clock says, not 18.110 where it was lost.
start=2026-12-25T14:03:00Z
"$generator" --seed 31 --start "$start" --seconds 535 --band 1 --cycle --snr 10 --format raw --out "$work/off.raw" ||
  fail "the generator wrote no audio"
second=$((8000 * 2))
start_rigd off
mkfifo "$work/off.audio"
"${launch[@]}" "$bin" --listen - --start "$start" --rig "127.0.0.1:$port" --cycle <"$work/off.audio" \
  >"$work/off.out" 2>"$work/off.err" &
listener=$!
pids+=("$listener")
exec {feed}>"$work/off.audio"
head -c $((180 * second)) "$work/off.raw" >&"$feed"
kill -USR1 "$rigd"
# Up to 14:10:00; then, the program waiting for audio, the rig comes back.
tail -c +$((180 * second + 1)) "$work/off.raw" | head -c $((240 * second)) >&"$feed"
sleep 1.5
back_at=$EPOCHREALTIME
kill -USR1 "$rigd"
sleep 1.5
tail -c +$((420 * second + 1)) "$work/off.raw" >&"$feed"
exec {feed}>&-
wait "$listener"
status=$?
[[ $status == 0 ]] || fail "--cycle with the rig off a while ended with $status: $(cat "$work/off.err")"
mapfile -t lines <"$work/off.out"
[[ ${#lines[@]} == 53 ]] || fail "nine minutes with the rig off a while gave ${#lines[@]} lines, not 53"
for ((n = 0; n < ${#lines[@]}; n++)); do
  read -r at got_band _ verdict rest <<<"${lines[n]}"
  band=${bands[n / 18]}
  if ((n < 18)); then
    want=heard  # 14.100, confirmed before the rig went
  elif ((n < 41)); then
    want="not measured"  # 18.110, and 21.150 up to 14:09:50
  elif ((n >= 42)); then
    want=heard  # 21.150 from 14:10:00, the rig back on it
  else
    continue  # 14:09:50, which the program may have begun before the rig came back
  fi
  [[ $got_band == "$band" && "$verdict${rest:+ $rest}" == "$want"* ]] ||
    fail "slot $n ($at) on $band is not $want: ${lines[n]}"
done
# Back, the rig is tuned to the clock's band, 21.150, not to 18.110, and
# given back at the end (the daemon notes when each line came).
mapfile -t tuned < <(awk -v back="$back_at" '$1 > back && $2 == "F" { print $3 }' "$work/off.log")
[[ ${tuned[*]} == "21150000 7030000" ]] || fail "back, the rig was tuned to: ${tuned[*]}"

# --- Usage ------------------------------------------------------------------------
velmaris --listen "$work/cycle.wav" --start "$start" --cycle >"$work/out" 2>"$work/err"
status=$?
[[ $status == 64 && ! -s $work/out ]] || fail "--cycle without --rig ended with $status"
grep -q -- '--rig' "$work/err" || fail "--cycle without --rig does not say it needs --rig: $(cat "$work/err")"

finish_checks "--listen --rig --cycle steps the rig one band a cycle and names each slot's band"
