#!/usr/bin/env bash
# --chart as a user runs it: the SVG of a small log rendered to PNG by a
# real SVG renderer (librsvg's rsvg-convert), each kind of cell's colour
# read back from the picture where the chart says the cell is; the XML
# well formed (xmllint) and plain ASCII, also from a hostile log and a
# generated day of listening; a log as --listen writes it, and split in
# two files charted as one; the exit statuses of a log that is missing or
# no log; --hours.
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

# well_formed_ascii FILE WHAT: the XML parses and holds nothing but
# printable ASCII and line ends.
well_formed_ascii() {
  xmllint --noout "$1" 2>"$work/xmllint" || fail "$2: not well formed: $(head -c 300 "$work/xmllint")"
  if LC_ALL=C grep -q '[^ -~]' "$1"; then fail "$2: holds a byte outside printable ASCII"; fi
}

# cell_colour SVG PNG TITLE: the colour the PNG shows at the middle of
# the cell whose title is TITLE, as #rrggbb.
cell_colour() {
  local box
  box=$(xmllint --xpath "concat(//*[local-name()='rect'][*[local-name()='title']='$3']/@x, ' ',
    //*[local-name()='rect'][*[local-name()='title']='$3']/@y, ' ',
    //*[local-name()='rect'][*[local-name()='title']='$3']/@width, ' ',
    //*[local-name()='rect'][*[local-name()='title']='$3']/@height)" "$1")
  read -r x y w h <<<"$box"
  [[ -n ${h:-} ]] || { echo "no cell"; return; }
  python3 "$source_dir/tests/chart/png_pixel.py" "$2" $((x + w / 2)) $((y + h / 2))
}

header=utc,band,call,listed,heard,dashes,snr_100w,snr_10w,snr_1w,snr_100mw,pitch_hz,delay_ms

# One cycle on 14.100 and one on 21.150, a cycle apart; each kind of cell.
cat >"$work/small.csv" <<CSV
$header
2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,4,30.0,20.0,10.0,0.0,702,41
2026-12-25T14:03:10Z,14.100,VE8AT,on,yes,1,-20.0,,,,655,60
2026-12-25T14:03:20Z,14.100,W6WX,on,yes,3,5.0,-5.0,-15.0,,690,35
2026-12-25T14:03:30Z,14.100,KH6RS,on,no,0,,,,,,
2026-12-25T14:03:40Z,14.100,ZL6B,on,,,,,,,,
2026-12-25T14:03:50Z,14.100,VK6RBP,on,yes,4,45.0,35.0,25.0,15.0,702,41
2026-12-25T14:09:00Z,21.150,LU4AA,on,yes,2,-35.0,-45.0,,,800,70
CSV
run --chart "$work/small.csv"
if [ "$status" != 0 ] || [ -s "$work/err" ]; then fail "--chart: status $status, $(cat "$work/err")"; fi
cp "$work/out" "$work/small.svg"
well_formed_ascii "$work/small.svg" "the small chart"
rsvg-convert "$work/small.svg" -o "$work/small.png" 2>"$work/rsvg" || fail "rsvg-convert: $(cat "$work/rsvg")"
grep -q '>14.100 MHz<' "$work/small.svg" || fail "no panel for 14.100"
grep -q '>21.150 MHz<' "$work/small.svg" || fail "no panel for 21.150"
grep -q '>18.110 MHz<' "$work/small.svg" && fail "a panel for 18.110, which the log does not hold"
grep -q '>14:03<' "$work/small.svg" || fail "no UTC time under the cells"
# The fixed scale: -20 dB dark violet, +5 dB its middle (teal), +30 dB
# yellow; beyond its ends, the end's colour; grey for not heard.
while read -r title wanted; do
  got=$(cell_colour "$work/small.svg" "$work/small.png" "${title//_/ }")
  [ "$got" = "$wanted" ] || fail "cell \"${title//_/ }\": $got, not $wanted"
done <<'CELLS'
2026-12-25_14:03:00_14.100_4U1UN:_+30.0_dB #fde725
2026-12-25_14:03:10_14.100_VE8AT:_-20.0_dB #440154
2026-12-25_14:03:20_14.100_W6WX:_+5.0_dB #21918c
2026-12-25_14:03:50_14.100_VK6RBP:_+45.0_dB #fde725
2026-12-25_14:09:00_21.150_LU4AA:_-35.0_dB #440154
2026-12-25_14:03:30_14.100_KH6RS:_not_heard #a0a0a0
CELLS
# Not measured: hatched, so neither a colour of the scale nor grey.
got=$(cell_colour "$work/small.svg" "$work/small.png" "2026-12-25 14:03:40 14.100 ZL6B: not measured")
if ! [[ $got =~ ^#([c-f][0-9a-f])([c-f][0-9a-f])([c-f][0-9a-f])$ ]] ||
  [ "${BASH_REMATCH[1]}" != "${BASH_REMATCH[2]}" ] || [ "${BASH_REMATCH[2]}" != "${BASH_REMATCH[3]}" ]; then
  fail "the cell not measured shows $got, no hatching of white and light grey"
fi

# A hostile log: control bytes, markup and bytes above ASCII in lines
# that are no slot, and in a call sign; they are skipped, counted once on
# standard error, and none of them reaches the chart.
{
  echo "$header"
  printf '2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,4,30.0,20.0,10.0,0.0,702,41\n'
  printf '2026-12-25T14:03:10Z,14.100,<script>,on,yes,4,30.0,,,,702,41\n'
  printf '2026-12-25T14:03:20Z,14.100,W6\x1b[2JWX,on,yes,4,30.0,,,,702,41\n'
  printf '\xff\xfe\x00garbage & more\n'
  printf '2026-12-25T14:03:30Z,14.100,KH\xc3\xa96RS,on,no,0,,,,,,\r\n'
  head -c 200000 /dev/zero | tr '\0' 'x'
  printf '\n2026-12-25T14:03:40Z,14.100,ZL6B,on,no,0,,,,,,\n'
} >"$work/hostile.csv"
run --chart "$work/hostile.csv"
[ "$status" = 0 ] || fail "--chart of a hostile log: status $status"
grep -qx "velmaris: $work/hostile.csv: skipped 5 lines that are no slot of a log (the first: line 3)" "$work/err" ||
  fail "--chart of a hostile log says: $(cat "$work/err")"
cp "$work/out" "$work/hostile.svg"
well_formed_ascii "$work/hostile.svg" "the hostile log's chart"
grep -q 'script\|garbage' "$work/hostile.svg" && fail "text of a bad line reached the chart"

# A generated day of listening, all five bands in turn, and its last hours.
bash "$source_dir/tools/listening_day.sh" >"$work/day.csv"
run --chart "$work/day.csv"
[ "$status" = 0 ] || fail "--chart of a day: status $status, $(cat "$work/err")"
cp "$work/out" "$work/day.svg"
well_formed_ascii "$work/day.svg" "the day's chart"
rsvg-convert "$work/day.svg" -o "$work/day.png" 2>"$work/rsvg" || fail "rsvg-convert of the day: $(cat "$work/rsvg")"
[ "$(grep -c ' MHz</text>' "$work/day.svg")" = 5 ] || fail "the day's chart has not five panels"
run --chart "$work/day.csv" --hours 2
[ "$status" = 0 ] || fail "--hours 2: status $status, $(cat "$work/err")"
grep -q '<title>2026-12-25 09:5' "$work/out" && fail "--hours 2 kept a slot before its window"
grep -q '<title>2026-12-25 10:0' "$work/out" || fail "--hours 2 lost the first slot of its window"
grep -q '<title>2026-12-25 11:57' "$work/out" || fail "--hours 2 lost the last cycle"

# 17,000 cycles (35 days), one slot each: a picture of 2 pixels a cycle
# would be wider than a renderer takes. The latest cycles that fit are
# drawn, and standard error says so.
python3 - "$header" >"$work/long.csv" <<'PY'
import datetime, sys
print(sys.argv[1])
first = datetime.datetime(2026, 12, 25, 14, 3, tzinfo=datetime.timezone.utc)
for cycle in range(17000):
    t = first + datetime.timedelta(seconds=180 * cycle)
    print(t.strftime("%Y-%m-%dT%H:%M:%SZ") + ",14.100,4U1UN,on,no,0,,,,,,")
PY
run --chart "$work/long.csv" --hours 8760
[ "$status" = 0 ] || fail "--chart of 17,000 cycles: status $status, $(cat "$work/err")"
grep -q "^velmaris: $work/long.csv: the window holds 17000 slots in 17000 cycles, more than an SVG renderer takes .*; charted from 2026-12-27T16:03:00Z on, the last 800 hours" "$work/err" ||
  fail "--chart of 17,000 cycles did not say it was cut: $(cat "$work/err")"
width=$(grep -o '<svg [^>]*width="[0-9]*"' "$work/out" | grep -o '[0-9]*"$' | tr -d '"')
((width <= 32767)) || fail "--chart of 17,000 cycles is $width pixels wide"

# A reader that has gone before the chart comes (`--chart LOG | head -n 1`,
# here deterministic) had all it wanted: status 0, no line, no SIGPIPE.
exec 4> >(true)
wait "$!"
status=0
"${launch[@]}" "$bin" --chart "$work/day.csv" </dev/null >&4 2>"$work/err" || status=$?
exec 4>&-
[ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "--chart to a reader that has gone: status $status, $(cat "$work/err")"

# A log as --listen writes it (CR LF, its own numbers): each slot a cell.
generator=${VELMARIS_BEACON_AUDIO:-$(dirname "$bin")/velmaris_beacon_audio}
mkdir -p "$work/data/velmaris"
cp "$source_dir/data/velmaris.cfg" "$work/data/velmaris/"
"$generator" --seed 3 --start 2026-12-25T14:02:59.500Z --seconds 31 --band 1 --snr 10 --out "$work/three.wav" ||
  fail "the generator wrote no WAV"
run --listen "$work/three.wav" --band 1 --start 2026-12-25T14:02:59.500Z --log "$work/listened.csv"
[ "$status" = 0 ] || fail "--listen for a log: status $status, $(cat "$work/err")"
run --chart "$work/listened.csv"
[ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "--chart of a log --listen wrote: status $status, $(cat "$work/err")"
for call in 4U1UN VE8AT W6WX; do
  grep -Eq "<title>2026-12-25 14:03:[0-2]0 14.100 $call: [+][0-9]+[.][0-9] dB</title>" "$work/out" ||
    fail "the chart of a log --listen wrote has no heard cell for $call"
done

# Two days' files as --listen writes them, charted as one, in either
# order: the chart of both is the chart of the two logs put together.
head -n 2 "$work/listened.csv" >"$work/first.csv"
{ head -n 1 "$work/listened.csv"; tail -n +3 "$work/listened.csv"; } >"$work/second.csv"
run --chart "$work/listened.csv"
cp "$work/out" "$work/whole.svg"
for order in "first.csv second.csv" "second.csv first.csv"; do
  read -r a b <<<"$order"
  run --chart "$work/$a" "$work/$b"
  [ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "--chart $order: status $status, $(cat "$work/err")"
  cmp -s "$work/out" "$work/whole.svg" || fail "--chart $order does not chart the two logs as one"
done
# A log among them that is no log is named, and nothing is charted.
printf 'hello\n' >"$work/notalog.txt"
run --chart "$work/first.csv" "$work/notalog.txt"
[ "$status" = 65 ] && [ ! -s "$work/out" ] || fail "--chart with a file that is no log among the logs: status $status"
[[ $(cat "$work/err") == "velmaris: $work/notalog.txt: "* ]] || fail "the file that is no log is not named: $(cat "$work/err")"

# What is no chart: nothing on standard output, one line on standard error.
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
66 --chart $work/missing.csv
66 --chart $work/folder
65 --chart $work/text.txt
65 --chart $work/empty.csv
64 --chart
64 --chart $work/small.csv --hours 0
64 --chart $work/small.csv --hours x
64 --hours 3
65 --chart $work/empty.csv $work/empty.csv
66 --chart $work/small.csv $work/missing.csv
64 --chart $work/small.csv --hours 3 $work/small.csv
ARGS

finish_checks "--chart draws what the log holds, in colours a renderer shows, from any log"
