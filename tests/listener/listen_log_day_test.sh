#!/usr/bin/env bash
# velmaris --listen --log on the real binary, as a listener left running
# for days meets it, with audio of the tests' generator (a fixed seed) down
# a pipe: a log a UTC day, each file with its header and the slot at
# 00:00:00 its first row; SIGHUP after logrotate moved the log opens a new
# one, and the run goes on; a disk that fills (a small tmpfs, as root)
# loses whole rows only, said once, while standard output goes on, and
# once there is room again the log goes on and says how many slots it
# lacks; a name with a % it does not know is a usage error.
set -uo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"
use_audio_generator
in_scratch_list

header='utc,band,call,listed,heard,dashes,snr_100w,snr_10w,snr_1w,snr_100mw,pitch_hz,delay_ms,path'
row_form='^20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]0Z,14\.100,[A-Z0-9/]+,o(n|ff),(yes|no)?,'
rows_of() { tail -n +2 "$1" | tr -d '\r'; }

# A CSV log holds its header and whole rows only, each ended by CR LF.
check_whole_rows() {  # check_whole_rows FILE
  [[ $(head -n 1 "$1" | tr -d '\r') == "$header" ]] || fail "$1 does not begin with the header"
  [[ $(tail -c 2 "$1" | od -An -c | tr -d ' ') == '\r\n' ]] || fail "$1 does not end with a whole row"
  local bad
  bad=$(rows_of "$1" | grep -Evc "$row_form")
  [[ $bad == 0 ]] || fail "$1 holds $bad lines that are no whole row: $(rows_of "$1" | grep -Ev "$row_form" | head -n 2)"
}

# --- A log a day ---------------------------------------------------------------
start=2026-12-25T23:59:30Z
generate_beacons --seed 34 --start "$start" --seconds 60 --band 1 --snr 0
# shellcheck disable=SC2002 # a pipe, which has a clock, not a file
cat "$work/beacons.raw" | velmaris --listen - --band 1 --start "$start" --log "$work/%Y-%m-%d.csv" \
  >"$work/day.out" 2>"$work/day.err"
status=$?
[[ $status == 0 && ! -s $work/day.err ]] || fail "the run over midnight ended with $status: $(cat "$work/day.err")"
[[ $(rows_of "$work/2026-12-25.csv" | cut -c1-20 | tr '\n' ' ') == \
  "2026-12-25T23:59:30Z 2026-12-25T23:59:40Z 2026-12-25T23:59:50Z " ]] ||
  fail "the first day's file holds other slots: $(cat "$work/2026-12-25.csv")"
[[ $(rows_of "$work/2026-12-26.csv" | cut -c1-20 | tr '\n' ' ') == \
  "2026-12-26T00:00:00Z 2026-12-26T00:00:10Z 2026-12-26T00:00:20Z " ]] ||
  fail "the new day's file does not begin with the slot at 00:00:00: $(cat "$work/2026-12-26.csv")"
for file in "$work/2026-12-25.csv" "$work/2026-12-26.csv"; do check_whole_rows "$file"; done
[[ $(wc -l <"$work/day.out") == 6 ]] || fail "standard output has not the 6 slots: $(cat "$work/day.out")"

# --- SIGHUP after logrotate ------------------------------------------------------
start=2026-12-25T14:00:00Z
generate_beacons --seed 35 --start "$start" --seconds 60 --band 1 --snr 0
mkfifo "$work/audio"
# Started as a simple command, so that its id is the program's own.
"${launch[@]}" "$bin" --listen - --band 1 --start "$start" --log "$work/rotated.csv" <"$work/audio" \
  >"$work/hup.out" 2>"$work/hup.err" &
pid=$!
pids+=("$pid")
exec {feed}>"$work/audio"
# The first half minute, then logrotate's move and its signal.
head -c $((8000 * 2 * 30)) "$work/beacons.raw" >&"$feed"
eventually 10 test "$(rows_of "$work/rotated.csv" 2>/dev/null | wc -l)" -ge 2 ||
  fail "the first rows did not reach the log"
sleep 0.2
mv "$work/rotated.csv" "$work/rotated.csv.1"
kill -HUP "$pid"
sleep 0.2
tail -c +$((8000 * 2 * 30 + 1)) "$work/beacons.raw" >&"$feed"
exec {feed}>&-
wait "$pid"
status=$?
[[ $status == 0 && ! -s $work/hup.err ]] || fail "SIGHUP ended the run with $status: $(cat "$work/hup.err")"
for file in "$work/rotated.csv.1" "$work/rotated.csv"; do check_whole_rows "$file"; done
[[ $(($(rows_of "$work/rotated.csv.1" | wc -l) + $(rows_of "$work/rotated.csv" | wc -l))) == 6 ]] ||
  fail "the moved log and the new one do not hold the 6 slots between them"
[[ $(rows_of "$work/rotated.csv" | wc -l) -ge 1 ]] || fail "after SIGHUP no row went to the new log"
[[ $(wc -l <"$work/hup.out") == 6 ]] || fail "standard output has not the 6 slots: $(cat "$work/hup.out")"

# --- A disk that fills ------------------------------------------------------------
# A tmpfs of 16 pages, a file filling all but one page of it: the log has
# room for some 40 rows of the 60 slots. Once the failure is said, the
# filler goes, and the rest of the audio is logged again.
disk=$work/disk
if [[ $(id -u) != 0 ]] || ! mkdir "$disk" || ! mount -t tmpfs -o size=64k,mode=0777 velmaris-test "$disk"; then
  echo "note: the full disk is not tried (it needs root to mount a small tmpfs)"
else
  trap 'umount "$disk" 2>/dev/null; end_scratch' EXIT
  head -c $((60 * 1024)) /dev/zero >"$disk/filler"
  start=2026-12-25T15:00:00Z
  generate_beacons --seed 36 --start "$start" --seconds 660 --band 1 --snr 0
  rm -f "$work/audio"
  mkfifo "$work/audio"
  "${launch[@]}" "$bin" --listen - --band 1 --start "$start" --log "$disk/log.csv" <"$work/audio" \
    >"$work/full.out" 2>"$work/full.err" &
  pid=$!
  pids+=("$pid")
  exec {feed}>"$work/audio"
  head -c $((8000 * 2 * 600)) "$work/beacons.raw" >&"$feed"
  eventually 10 grep -q "cannot be written" "$work/full.err" || fail "the full disk was not said"
  rm "$disk/filler"
  tail -c +$((8000 * 2 * 600 + 1)) "$work/beacons.raw" >&"$feed"
  exec {feed}>&-
  wait "$pid"
  status=$?
  [[ $status == 0 ]] || fail "the full disk ended the run with $status: $(cat "$work/full.err")"
  [[ $(wc -l <"$work/full.out") == 66 ]] || fail "standard output has not the 66 slots: $(wc -l <"$work/full.out")"
  check_whole_rows "$disk/log.csv"
  mapfile -t said <"$work/full.err"
  [[ ${#said[@]} == 2 ]] || fail "the full disk was not said once and its end once: $(cat "$work/full.err")"
  [[ ${said[0]} == "velmaris: $disk/log.csv: the log cannot be written (No space left on device); listening goes on, and the log is tried again at each slot" ]] ||
    fail "the failure is said otherwise: ${said[0]}"
  missing=$(sed -n 's/.*: the log is written again; \([0-9]*\) slots\{0,1\} \(is\|are\) missing from the log$/\1/p' <<<"${said[1]:-}")
  [[ -n $missing ]] || fail "the log's return is said otherwise: ${said[1]:-nothing}"
  logged=$(rows_of "$disk/log.csv" | wc -l)
  [[ $((logged + ${missing:-0})) == 66 ]] || fail "$logged rows logged and $missing missing are not the 66 slots"
  [[ $(rows_of "$disk/log.csv" | tail -n 1 | cut -c1-20) == 2026-12-25T15:10:50Z ]] ||
    fail "the last slot is not in the log once there was room: $(tail -n 1 "$disk/log.csv")"
  umount "$disk" || fail "the tmpfs could not be unmounted"
  trap end_scratch EXIT
fi

# --- A name it does not take -------------------------------------------------------
velmaris --listen - --band 1 --log "$work/%H.csv" </dev/null >"$work/usage.out" 2>"$work/usage.err"
status=$?
[[ $status == 64 ]] || fail "--log with %H ended with $status, not 64"
[[ $(cat "$work/usage.err") == "velmaris: --log $work/%H.csv: %H is none of %Y, %m, %d and %%; try velmaris --help" ]] ||
  fail "--log with %H is refused otherwise: $(cat "$work/usage.err")"

finish_checks "a log a day, SIGHUP's new log, a full disk and a bad name"
