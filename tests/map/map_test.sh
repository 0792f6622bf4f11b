#!/usr/bin/env bash
# --map as a user runs it: the map of a small log, heard from Berlin,
# rendered to PNG by a real SVG renderer (librsvg's rsvg-convert) and read
# back against a projection worked out in tests/map/map_checks.py on its
# own: the listener at the middle, land and sea where they are, each path
# in its SNR's colour, a long path out the other way, a beacon not heard
# grey. The XML well formed (xmllint) and plain ASCII, also of a hostile
# log; one map a band or --band's alone; a log from before the path
# column; the exit statuses of --chart's for a log missing or no log, and
# 64 for a locator that is none.
set -euo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/data" "$work/home"
export TZ=UTC XDG_CONFIG_HOME=$work/config XDG_DATA_DIRS=$work/data HOME=$work/home

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"

for tool in rsvg-convert xmllint python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (see .ci/run)"; exit 1; }
done

# run ARGS...: sets $status, leaves $work/out and $work/err.
run() {
  status=0
  "${launch[@]}" "$bin" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
}

well_formed_ascii() {
  xmllint --noout "$1" 2>"$work/xmllint" || fail "$2: not well formed: $(head -c 300 "$work/xmllint")"
  if LC_ALL=C grep -q '[^ -~]' "$1"; then fail "$2: holds a byte outside printable ASCII"; fi
}

# checks SVG TITLE: renders SVG and runs the checks on standard input on
# the map under TITLE.
checks() {
  rsvg-convert "$1" -o "$1.png" 2>"$work/rsvg" || fail "rsvg-convert: $(cat "$work/rsvg")"
  python3 "$source_dir/tests/map/map_checks.py" "$1" "$1.png" JO62qm "$2" \
    "$source_dir/src/data/beacon_locations.hpp" >"$work/checks" || true
  while read -r line; do fail "$2: ${line#FAIL: }"; done <"$work/checks"
}

header=utc,band,call,listed,heard,dashes,snr_100w,snr_10w,snr_1w,snr_100mw,pitch_hz,delay_ms,path

# On 14.100: 4U1UN short at +30 dB (yellow), at its best of two slots;
# W6WX by the long path at +5 dB (teal); ZS6DN by the short path at -20 dB
# (dark violet); KH6RS not heard. On 21.150 one beacon, LU4AA.
cat >"$work/small.csv" <<CSV
$header
2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,4,30.0,20.0,10.0,0.0,702,64,short
2026-12-25T14:06:00Z,14.100,4U1UN,on,yes,4,10.0,0.0,-10.0,,702,64,short
2026-12-25T14:03:20Z,14.100,W6WX,on,yes,3,5.0,-5.0,-15.0,,690,155,long
2026-12-25T14:03:30Z,14.100,KH6RS,on,no,0,,,,,,,
2026-12-25T14:04:40Z,14.100,ZS6DN,on,yes,1,-20.0,,,,690,70,short
2026-12-25T14:05:50Z,21.150,LU4AA,on,yes,2,0.0,-10.0,,,800,80,short
CSV
run --map "$work/small.csv" --locator JO62qm --band 1
if [ "$status" != 0 ] || [ -s "$work/err" ]; then fail "--map --band 1: status $status, $(cat "$work/err")"; fi
cp "$work/out" "$work/band1.svg"
well_formed_ascii "$work/band1.svg" "the map of 14.100"
grep -q '>21.150 MHz<' "$work/band1.svg" && fail "--band 1 drew 21.150 too"
# Land in the Sahara, the Amazon and Siberia; sea in the mid-Atlantic and
# the Indian Ocean; the paths and dots.
checks "$work/band1.svg" "14.100 MHz" <<'CHECKS'
centre
colour 22 10 #d8d2bf
colour -5 -60 #d8d2bf
colour 62 100 #d8d2bf
colour 30 -40 #eef4fa
colour -30 75 #eef4fa
short 4U1UN #fde725
long W6WX #21918c
short ZS6DN #440154
dot KH6RS #a0a0a0
dot 4U1UN #fde725
CHECKS
grep -q '<title>4U1UN 14.100 MHz, short path, best +30.0 dB</title>' "$work/band1.svg" ||
  fail "4U1UN's path does not name its best SNR"
grep -q '>LU4AA<' "$work/band1.svg" || fail "the beacons are not labelled by call sign"

# Without --band: a map for each band the log holds.
run --map "$work/small.csv" --locator JO62qm
[ "$status" = 0 ] || fail "--map: status $status, $(cat "$work/err")"
cp "$work/out" "$work/bands.svg"
well_formed_ascii "$work/bands.svg" "the maps of two bands"
[ "$(grep -c ' MHz</text>' "$work/bands.svg")" = 2 ] || fail "the log of two bands has not two maps"
checks "$work/bands.svg" "21.150 MHz" <<'CHECKS'
centre
short LU4AA #2b788c
dot 4U1UN #a0a0a0
CHECKS

# A log from before the path column: read, its paths drawn short.
cut -d, -f1-12 "$work/small.csv" >"$work/older.csv"
run --map "$work/older.csv" --locator JO62qm --band 1
[ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "--map of an older log: status $status, $(cat "$work/err")"
cp "$work/out" "$work/older.svg"
checks "$work/older.svg" "14.100 MHz" <<'CHECKS'
short W6WX #21918c
CHECKS
run --chart "$work/small.csv"
[ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "--chart of a log with paths: status $status, $(cat "$work/err")"

# A hostile log: what is no slot is skipped and counted, and reaches no map.
{
  echo "$header"
  printf '2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,4,30.0,20.0,10.0,0.0,702,41,short\n'
  printf '2026-12-25T14:03:10Z,14.100,<script>,on,yes,4,30.0,,,,702,41,long\n'
  printf '2026-12-25T14:03:20Z,14.100,W6WX,on,yes,4,30.0,,,,702,41,\x1b[2Jlong\n'
  printf '\xff\xfe\x00garbage & more\n'
  printf '2026-12-25T14:03:30Z,14.100,KH6RS,on,yes,1,1.0,,,,702,41,sideways\r\n'
} >"$work/hostile.csv"
run --map "$work/hostile.csv" --locator jo62QM
[ "$status" = 0 ] || fail "--map of a hostile log: status $status"
grep -qx "velmaris: $work/hostile.csv: skipped 4 lines that are no slot of a log (the first: line 3)" "$work/err" ||
  fail "--map of a hostile log says: $(cat "$work/err")"
cp "$work/out" "$work/hostile.svg"
well_formed_ascii "$work/hostile.svg" "the hostile log's map"
grep -q 'script\|garbage\|sideways' "$work/hostile.svg" && fail "text of a bad line reached the map"

# A generated day of listening on all five bands: five maps.
bash "$source_dir/tools/listening_day.sh" >"$work/day.csv"
run --map "$work/day.csv" --locator JO62qm --hours 3
[ "$status" = 0 ] || fail "--map of a day: status $status, $(cat "$work/err")"
cp "$work/out" "$work/day.svg"
well_formed_ascii "$work/day.svg" "the day's maps"
[ "$(grep -c ' MHz</text>' "$work/day.svg")" = 5 ] || fail "the day's map has not five bands"
rsvg-convert "$work/day.svg" -o "$work/day.png" 2>"$work/rsvg" || fail "rsvg-convert of the day: $(cat "$work/rsvg")"

# A reader that has gone before the map comes: status 0, no line.
exec 4> >(true)
wait "$!"
status=0
"${launch[@]}" "$bin" --map "$work/day.csv" --locator JO62qm </dev/null >&4 2>"$work/err" || status=$?
exec 4>&-
[ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "--map to a reader that has gone: status $status, $(cat "$work/err")"

# What is no map: nothing on standard output, one line on standard error.
printf '%s\n' "$header" >"$work/empty.csv"
printf 'hello\n' >"$work/text.txt"
mkdir "$work/folder"
while read -r wanted args; do
  # shellcheck disable=SC2086 # the arguments are words
  run $args
  [ "$status" = "$wanted" ] || fail "velmaris $args: status $status, not $wanted"
  [ -s "$work/out" ] && fail "velmaris $args wrote to standard output"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "velmaris $args: not one line on standard error: $(cat "$work/err")"
done <<ARGS
66 --map $work/missing.csv --locator JO62qm
66 --map $work/folder --locator JO62qm
65 --map $work/text.txt --locator JO62qm
65 --map $work/empty.csv --locator JO62qm
64 --map $work/small.csv
64 --map $work/small.csv --locator JO6
64 --map $work/small.csv --locator ZZ99aa
64 --map $work/small.csv --locator JO62qm --band 6
64 --map $work/small.csv --locator JO62qm --hours 0
64 --map $work/small.csv --locator JO62qm --latency-ms 12
64 --map
64 --chart $work/small.csv --locator JO62qm
ARGS

finish_checks "--map draws the paths a log heard where they run, in colours a renderer shows, from any log"
