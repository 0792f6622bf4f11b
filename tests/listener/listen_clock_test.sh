#!/usr/bin/env bash
# The clock read from the beacons by the real binary: generated audio of a
# cycle on 14.100 with the computer's clock 37 ms ahead and a receiver
# 12 ms late, heard near Berlin. Five strong beacons on the short path
# give the line after the cycle; W6WX on the long path and ZS6DN below
# 0 dB are left out. The clock log gets its header once over two runs; a
# locator or latency that is none is a usage error.
set -uo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"
use_audio_generator
in_scratch_list

# The light's time from JO62qm to a locator's centre, in ms, worked out
# here on its own: the great circle on a sphere of 6371 km.
light_ms() {
  awk -v from=JO62QM -v to="$(tr a-z A-Z <<<"$1")" -v long="${2:-0}" '
    function lon(l) { return (index("ABCDEFGHIJKLMNOPQR", substr(l, 1, 1)) - 1) * 20 + substr(l, 3, 1) * 2 + \
      (index("ABCDEFGHIJKLMNOPQRSTUVWX", substr(l, 5, 1)) - 0.5) / 12 - 180 }
    function lat(l) { return (index("ABCDEFGHIJKLMNOPQR", substr(l, 2, 1)) - 1) * 10 + substr(l, 4, 1) + \
      (index("ABCDEFGHIJKLMNOPQRSTUVWX", substr(l, 6, 1)) - 0.5) / 24 - 90 }
    BEGIN {
      r = 3.14159265358979 / 180
      a = sin((lat(to) - lat(from)) * r / 2) ^ 2 + cos(lat(from) * r) * cos(lat(to) * r) * sin((lon(to) - lon(from)) * r / 2) ^ 2
      km = 2 * 6371 * atan2(sqrt(a), sqrt(1 - a))
      if (long) km = 2 * 3.14159265358979 * 6371 - km
      printf "%.1f", km / 299.792458
    }'
}
late=$((37 + 12))
delay() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a + b }'; }
start=2026-12-25T14:02:59.500Z
"$generator" --seed 29 --start "$start" --seconds 181 --band 1 --snr 12 --pitch 700 \
  --only 4U1UN --only ZL6B --only JA2IGY --only 4X6TU --only OH2B --only W6WX --only ZS6DN \
  --beacon "4U1UN,delay=$(delay "$(light_ms FN30as)" $late)" \
  --beacon "ZL6B,gps,snr=6,delay=$(delay "$(light_ms RE78tw)" $late)" \
  --beacon "JA2IGY,pitch=640,delay=$(delay "$(light_ms PM84jk)" $late)" \
  --beacon "4X6TU,gps,snr=20,delay=$(delay "$(light_ms KM72jb)" $late)" \
  --beacon "OH2B,snr=15,delay=$(delay "$(light_ms KP20eh)" $late)" \
  --beacon "W6WX,snr=15,delay=$(delay "$(light_ms CM97bd 1)" $late)" \
  --beacon "ZS6DN,gps,snr=-8,delay=$(delay "$(light_ms KG33xi)" $((late + 150)))" \
  --out "$work/cycle.wav" || fail "the generator wrote no WAV"

listen() { velmaris --listen "$work/cycle.wav" --band 1 --start "$start" --locator JO62qm "$@"; }
for run in 1 2; do
  listen --latency-ms 12 --clock-log "$work/clock.csv" >"$work/out" 2>"$work/err"
  status=$?
  [[ $status == 0 ]] || fail "run $run ended with $status: $(cat "$work/err")"
  [[ ! -s $work/err ]] || fail "run $run wrote to standard error: $(cat "$work/err")"
  mapfile -t lines <"$work/out"
  [[ ${#lines[@]} == 19 ]] || fail "a cycle gave ${#lines[@]} lines, not 18 slots and the clock: ${lines[*]}"
  clock=${lines[18]:-}
  if [[ $clock =~ ^14:06:00\ clock\ ([-+][0-9]+)\ ms,\ spread\ [0-9]+\ ms,\ from\ 5\ beacons$ ]]; then
    offset=${BASH_REMATCH[1]}
    ((offset >= 32 && offset <= 42)) || fail "the clock reads $offset ms, not 37 within 5"
  else
    fail "no clock line after the cycle's last slot: \"$clock\""
  fi
done
mapfile -t records < <(tr -d '\r' <"$work/clock.csv")
[[ ${records[0]:-} == utc,offset_ms,spread_ms,beacons ]] || fail "the clock log starts \"${records[0]:-}\""
[[ ${#records[@]} == 3 ]] || fail "two runs left ${#records[@]} lines in the clock log, not a header and two"
[[ ${records[1]:-} =~ ^2026-12-25T14:06:00Z,(3[2-9]|4[0-2])\.[0-9],[0-9]+\.[0-9],5$ ]] ||
  fail "the clock log's record is \"${records[1]:-}\""
[[ $(tail -c 2 "$work/clock.csv" | od -An -c | tr -d ' ') == '\r\n' ]] || fail "a clock record does not end in CR LF"

# Without the latency the receiver's 12 ms stay in the offset.
listen >"$work/out" 2>"$work/err"
[[ $(tail -n 1 "$work/out") =~ ^14:06:00\ clock\ \+(4[4-9]|5[0-4])\ ms ]] ||
  fail "without --latency-ms the clock reads: $(tail -n 1 "$work/out")"

# Long path or short, in the log: two cycles, the first read for the
# clock's offset, the second told by it. W6WX comes the long way round
# (from Berlin 111 ms, not 31), the others the short way; in the first
# cycle no offset is known yet, so the column stays empty.
"$generator" --seed 33 --start "$start" --seconds 361 --band 1 --snr 12 --pitch 700 \
  --only 4U1UN --only JA2IGY --only 4X6TU --only OH2B --only W6WX \
  --beacon "4U1UN,delay=$(delay "$(light_ms FN30as)" $late)" \
  --beacon "JA2IGY,pitch=640,delay=$(delay "$(light_ms PM84jk)" $late)" \
  --beacon "4X6TU,snr=20,delay=$(delay "$(light_ms KM72jb)" $late)" \
  --beacon "OH2B,snr=15,delay=$(delay "$(light_ms KP20eh)" $late)" \
  --beacon "W6WX,snr=15,delay=$(delay "$(light_ms CM97bd 1)" $late)" \
  --out "$work/two.wav" || fail "the generator wrote no WAV of two cycles"
velmaris --listen "$work/two.wav" --band 1 --start "$start" --locator JO62qm --latency-ms 12 \
  --log "$work/two.csv" >/dev/null 2>"$work/err" || fail "two cycles: $(cat "$work/err")"
paths=$(tr -d '\r' <"$work/two.csv" | awk -F, '$5 == "yes" { print substr($1, 12, 8), $3, $13 }')
[[ $paths == "14:03:00 4U1UN 
14:03:20 W6WX 
14:04:00 JA2IGY 
14:05:00 4X6TU 
14:05:10 OH2B 
14:06:00 4U1UN short
14:06:20 W6WX long
14:07:00 JA2IGY short
14:08:00 4X6TU short
14:08:10 OH2B short" ]] || fail "the log's paths over two cycles: $paths"

# What is no place or no latency, or comes without the place.
while read -r wanted args; do
  # shellcheck disable=SC2086 # the arguments are words
  velmaris --listen "$work/cycle.wav" --band 1 --start "$start" $args >"$work/out" 2>"$work/err"
  status=$?
  [[ $status == "$wanted" ]] || fail "--listen $args: status $status, not $wanted"
  [[ ! -s $work/out ]] || fail "--listen $args wrote to standard output"
  [[ $(wc -l <"$work/err") == 1 ]] || fail "--listen $args: not one line on standard error: $(cat "$work/err")"
done <<ARGS
64 --locator JO6
64 --locator ZZ99
64 --locator JO62qz
64 --locator JO62qm --latency-ms fast
64 --locator JO62qm --latency-ms 5000
64 --latency-ms 12
64 --clock-log $work/clock2.csv
1 --locator JO62qm --clock-log $work
ARGS
velmaris --now --locator JO62 >/dev/null 2>&1
[[ $? == 64 ]] || fail "--locator without --listen is not a usage error"

finish_checks "the clock read from the beacons within 5 ms, its log and its usage errors"
