#!/usr/bin/env bash
# --listen --page as a user meets it: generated audio of three slots heard
# near Berlin writes the page's three files; Debian's chromium, headless
# and without network, opens index.html from the folder; its screenshot
# shows the map (the listener's dot at the middle, a beacon heard in its
# colour) and the chart (a slot's cell in its colour); the console has no
# error. A slot written while the page is open (a second run, onto the
# same folder and log) shows after the page's own reload: its line, and
# its cell in the chart. The files are replaced whole, by a rename.
set -uo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"
use_audio_generator
in_scratch_list

for tool in chromium xmllint python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (see .ci/run)"; exit 1; }
done

start=2026-12-25T14:02:59.500Z
"$generator" --seed 41 --start "$start" --seconds 31 --band 1 --snr 12 --pitch 700 --only 4U1UN --only VE8AT \
  --only W6WX --out "$work/first.wav" || fail "the generator wrote no WAV"
"$generator" --seed 42 --start 2026-12-25T14:03:29.500Z --seconds 11 --band 1 --snr 25 --pitch 700 --only KH6RS \
  --out "$work/second.wav" || fail "the generator wrote no second WAV"
mkdir "$work/www"
listen() {
  velmaris --listen "$1" --band 1 --start "$2" --locator JO62qm --log "$work/log.csv" --page "$work/www" \
    >"$work/out" 2>"$work/err"
}
listen "$work/first.wav" "$start" || fail "the first run: $(cat "$work/err")"
[[ ! -s $work/err ]] || fail "the first run wrote to standard error: $(cat "$work/err")"
for file in index.html map.svg chart.svg; do
  [[ -s $work/www/$file ]] || fail "no $file in the page's folder"
done
ls -A "$work/www" | grep -qv '^\(index.html\|map.svg\|chart.svg\)$' && fail "more in the folder: $(ls -A "$work/www")"
xmllint --noout --html "$work/www/index.html" 2>"$work/xmllint" || fail "index.html: $(cat "$work/xmllint")"
for file in map.svg chart.svg; do xmllint --noout "$work/www/$file" || fail "$file is not well formed"; done
if LC_ALL=C grep -q '[^ -~]' "$work/www/index.html"; then fail "index.html holds more than printable ASCII"; fi
grep -q '<script\|http:\|https:' "$work/www/index.html" && fail "the page holds a script or loads from the network"

# Where the map's listener and 4U1UN's dot stand, and the colour of
# 4U1UN's dot; where the chart's cell of a slot stands and its colour.
svg_query() { xmllint --xpath "$2" "$work/www/$1" 2>/dev/null; }
centre_x=$(svg_query map.svg "string(//*[local-name()='clipPath']/*[local-name()='circle']/@cx)")
centre_y=$(svg_query map.svg "string(//*[local-name()='clipPath']/*[local-name()='circle']/@cy)")
dot="//*[local-name()='circle'][following-sibling::*[1][local-name()='text' and .='4U1UN']]"
dot_x=$(svg_query map.svg "string($dot/@cx)")
dot_y=$(svg_query map.svg "string($dot/@cy)")
dot_colour=$(svg_query map.svg "string($dot/@fill)")
cell() {
  local rect="//*[local-name()='rect'][starts-with(*[local-name()='title'], '2026-12-25 14:03:$1 14.100 $2: ')]"
  svg_query chart.svg "concat($rect/@x + $rect/@width div 2, ' ', $rect/@y + $rect/@height div 2, ' ', $rect/@fill)"
}
read -r cell_x cell_y cell_colour <<<"$(cell 00 4U1UN)"
[[ $dot_colour == \#* && $cell_colour == \#* ]] || fail "no heard 4U1UN in the pictures: $dot_colour $cell_colour"

inodes() { stat -c %i "$work/www/index.html" "$work/www/map.svg" "$work/www/chart.svg" | tr '\n' ' '; }
first_inodes=$(inodes)

# The second run, while the page is open, and the cell it brings.
cat >"$work/second.sh" <<SH
#!/usr/bin/env bash
cd "$work/list" && ${launch[*]} "$bin" --listen "$work/second.wav" --band 1 --start 2026-12-25T14:03:29.500Z \
  --locator JO62qm --log "$work/log.csv" --page "$work/www" >"$work/second.out" 2>"$work/second.err"
rect="//*[local-name()='rect'][starts-with(*[local-name()='title'], '2026-12-25 14:03:30 14.100 KH6RS: ')]"
xmllint --xpath "concat(\$rect/@x + \$rect/@width div 2, ' ', \$rect/@y + \$rect/@height div 2)" \
  "$work/www/chart.svg" >"$work/new-cell" 2>/dev/null
SH
chmod +x "$work/second.sh"

cat >"$work/browse" <<BROWSE
open file://$work/www/index.html
pixel centre map $centre_x $centre_y
pixel dot map $dot_x $dot_y
pixel cell chart $cell_x $cell_y
text slot slot
text clock clock
run $work/second.sh
wait-load 15
text slot-after slot
pixel-at new chart $work/new-cell
errors
BROWSE
HOME=$work/home timeout 60 python3 "$source_dir/tests/map/browser.py" "$work/profile" "$work/browse" \
  >"$work/browser.out" 2>"$work/browser.err" || fail "the browser: $(cat "$work/browser.err")"
said() { sed -n "s/^$1 //p" "$work/browser.out" | head -n 1; }
[[ $(said centre) == "#000000" ]] || fail "the map's middle shows $(said centre), not the listener's black dot"
[[ $(said dot) == "$dot_colour" ]] || fail "4U1UN's dot shows $(said dot), not $dot_colour"
[[ $(said cell) == "$cell_colour" ]] || fail "the chart's cell of 4U1UN shows $(said cell), not $cell_colour"
[[ $(said slot) =~ ^14:03:20\ 14\.100\ W6WX\ +heard ]] || fail "the page's slot line: $(said slot)"
# The input ended inside the cycle: its three beacons read the clock.
[[ $(said clock) =~ ^14:06:00\ clock\ [-+][0-9]+\ ms,\ spread\ [0-9]+\ ms,\ from\ 3\ beacons$ ]] ||
  fail "the page's clock line: $(said clock)"
grep -qx loaded "$work/browser.out" || fail "the page did not load again by itself within 15 s"
[[ $(said slot-after) =~ ^14:03:30\ 14\.100\ KH6RS\ +heard ]] ||
  fail "after its reload the page's slot line is: $(said slot-after)"
[[ $(said errors) == 0 ]] || fail "the browser's console: $(grep '^error' "$work/browser.out")"
[[ ! -s $work/second.err ]] || fail "the second run wrote to standard error: $(cat "$work/second.err")"
# A file renamed over another was made while the other still stood, so
# each has an inode of its own now.
read -ra before <<<"$first_inodes"
read -ra after <<<"$(inodes)"
for i in 0 1 2; do
  [[ ${before[i]} != "${after[i]}" ]] || fail "file $((i + 1)) of the page was written over in place, not replaced"
done

# After the reload the chart shows the new slot's cell in its colour; the
# second run's page still holds the first's slots, read from the log.
read -r _ _ new_colour <<<"$(cell 30 KH6RS)"
[[ $new_colour == \#* ]] || fail "the chart after the second run has no heard KH6RS"
[[ $(said new) == "$new_colour" ]] || fail "after its reload the page's chart shows KH6RS as $(said new), not $new_colour"
[[ -n $(cell 00 4U1UN) ]] || fail "the chart after the second run lost the first run's slots"

# A page that cannot be written during the run (here a folder stands where
# map.svg goes): one line on standard error, not one a slot, and the
# listening goes on.
mkdir -p "$work/www2/map.svg"
velmaris --listen "$work/first.wav" --band 1 --start "$start" --locator JO62qm --page "$work/www2" \
  >"$work/out" 2>"$work/err"
status=$?
[[ $status == 0 ]] || fail "a page that cannot be written: status $status"
[[ $(wc -l <"$work/out") == 4 ]] || fail "a page that cannot be written stopped the listening: $(cat "$work/out")"
[[ $(wc -l <"$work/err") == 1 ]] && grep -q "www2/map.svg: Is a directory; the page is not kept up to date" "$work/err" ||
  fail "a page that cannot be written says: $(cat "$work/err")"
[[ -z $(find "$work/www2" -name '.*.new') ]] || fail "a page that could not be written left its new file behind"

# A folder the page cannot be kept in: status 1 before listening.
velmaris --listen "$work/second.wav" --band 1 --start 2026-12-25T14:03:29.500Z --locator JO62qm \
  --page "$work/nowhere" >"$work/out" 2>"$work/err"
status=$?
[[ $status == 1 ]] || fail "a page folder that does not exist: status $status"
[[ ! -s $work/out ]] || fail "a page folder that does not exist: slots were heard"
grep -q "nowhere: cannot keep the page there" "$work/err" || fail "a missing page folder says: $(cat "$work/err")"

finish_checks "the page shows the map, the chart and the lines in a real browser, and follows a slot by itself"
