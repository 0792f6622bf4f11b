#!/usr/bin/env bash
# --import-status and --check as a user runs them, without a terminal: in
# a scratch folder, the list under a scratch XDG_CONFIG_HOME, NCDXF's
# status file as published (tests/list_tools/IBPStatus.csv). The status is
# applied the way the README shows, through a pipe as well, and --check
# then reads what the import wrote. A refused status file, or an output
# that cannot be written, leaves the old list in place. --in-place
# replaces the list and keeps the old one; standard output onto the list
# itself is refused.
set -euo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}
status_file=$source_dir/tests/list_tools/IBPStatus.csv
sample=$source_dir/data/velmaris.cfg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/config/velmaris" "$work/share" "$work/home"
export TZ=UTC XDG_CONFIG_HOME=$work/config XDG_DATA_DIRS=$work/share HOME=$work/home
cd "$work/run"
list=$XDG_CONFIG_HOME/velmaris/velmaris.cfg

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"

# Root may set the clock; the program runs without that right all the same.
velmaris() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --bounding-set -sys_time --inh-caps -sys_time -- "$bin" "$@"
  else
    "$bin" "$@"
  fi
}

# run ARGS...: sets $status and leaves $work/out and $work/err.
run() {
  status=0
  velmaris "$@" >"$work/out" 2>"$work/err" || status=$?
}

# The list before NCDXF's status of 2026-11-05: VR2B still on the air.
old_list() { sed '9s/"nnnnn/"yyyyy/; 19s/.*/"Sample beacon data 07.2026, see NCDXF   "\r/' "$sample"; }

# --- The README's way: fetch, import, replace --------------------------------------
old_list >"$list"
cp "$status_file" IBPStatus.csv
run --check
[ "$status" = 0 ] || fail "--check of the old list ended with $status: $(cat "$work/out" "$work/err")"

status=0
velmaris --import-status IBPStatus.csv >new.cfg 2>"$work/err" && mv new.cfg "$list" || status=$?
[ "$status" = 0 ] || fail "the import ended with $status: $(cat "$work/err")"
[ "$(cat "$work/err")" = "VR2B: on the air -> off the air" ] || fail "the import said: $(cat "$work/err")"
# Records 1 to 18 are now the sample's, which follows that status.
cmp -s <(head -n 18 "$list") <(head -n 18 "$sample") || fail "the imported records are not the sample's"
[ "$(sed -n 19p "$list")" = $'"NCDXF status 2026-11-05                 "\r' ] ||
  fail "line 19 of the imported list: $(sed -n 19p "$list" | cat -A)"
[ "$(wc -c <"$list")" = $((19 * 44)) ] || fail "the imported list is not 19 lines of 40 characters"

run --check
[ "$status" = 0 ] || fail "--check of the imported list ended with $status: $(cat "$work/out" "$work/err")"
grep -qx "Beacon list: $list" "$work/out" || fail "--check did not name the list it read"
grep -qx '     9  VR2B       none' "$work/out" || fail "--check does not show VR2B off the air"
grep -qx '    18  YV5B       none' "$work/out" || fail "--check does not show YV5B off the air"
grep -qx 'Data version: "NCDXF status 2026-11-05                 "' "$work/out" ||
  fail "--check shows another data version: $(grep 'Data version' "$work/out")"

# A reader that has gone before the report comes had all it wanted.
exec 4> >(true)
wait "$!"
status=0
velmaris --check >&4 2>"$work/err" || status=$?
exec 4>&-
[ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "--check to a reader that has gone: status $status, $(cat "$work/err")"

# --- Through a pipe: standard input in, the list in the current folder out ---------
old_list >velmaris.cfg
status=0
tr -d '\r' <IBPStatus.csv | velmaris --import-status - >piped.cfg 2>"$work/err" || status=$?
[ "$status" = 0 ] || fail "the piped import ended with $status: $(cat "$work/err")"
mv piped.cfg velmaris.cfg
run --check
[ "$status" = 0 ] || fail "--check of the piped import ended with $status: $(cat "$work/out")"
grep -qx 'Beacon list: ./velmaris.cfg' "$work/out" || fail "--check did not read the list in the current folder"
grep -qx '     9  VR2B       none' "$work/out" || fail "the piped import did not take VR2B off the air"

# --- Refused: nothing written, the old list kept ------------------------------------
cp "$list" kept.cfg
printf '<!DOCTYPE html>\r\n<html><body>502 Bad Gateway</body></html>\r\n' >IBPStatus.csv
rm -f velmaris.cfg new.cfg
status=0
velmaris --import-status IBPStatus.csv >new.cfg 2>"$work/err" && mv new.cfg "$list" || status=$?
[ "$status" = 65 ] || fail "an HTML page ended with $status, not 65"
[ ! -s new.cfg ] || fail "an HTML page wrote to standard output"
[ "$(wc -l <"$work/err")" = 1 ] || fail "an HTML page got not one line on standard error: $(cat "$work/err")"
cmp -s kept.cfg "$list" || fail "a refused status file changed the list"

cp "$status_file" IBPStatus.csv
status=0
velmaris --import-status IBPStatus.csv >/dev/full 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "an output that cannot be written ended with $status, not 1"
grep -q 'standard output' "$work/err" || fail "an output that cannot be written was not told: $(cat "$work/err")"

# --- --in-place: the list replaced, the old one kept as ~ ---------------------------
old_list >"$list"
chmod 640 "$list"
cp "$list" before.cfg
run --import-status IBPStatus.csv --in-place
[ "$status" = 0 ] || fail "--in-place ended with $status: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "--in-place wrote to standard output: $(cat "$work/out")"
grep -qx "VR2B: on the air -> off the air" "$work/err" || fail "--in-place did not tell the change: $(cat "$work/err")"
cmp -s <(head -n 18 "$list") <(head -n 18 "$sample") || fail "--in-place did not write the imported records"
cmp -s "$list~" before.cfg || fail "--in-place did not keep the old list as $list~"
[ "$(stat -c %a "$list")" = 640 ] || fail "--in-place changed the list's permissions to $(stat -c %a "$list")"
[ "$(find "$(dirname "$list")" -mindepth 1 | wc -l)" = 2 ] ||
  fail "--in-place left other files beside the list: $(ls -a "$(dirname "$list")")"
run --import-status=IBPStatus.csv --in-place
[ "$status" = 0 ] || fail "a second --in-place ended with $status: $(cat "$work/err")"
[ "$(sed -n 19p "$list~")" = $'"NCDXF status 2026-11-05                 "\r' ] ||
  fail "a second --in-place did not keep the list of the first as ~"

# A list reached through a symbolic link is replaced where it stands, and
# the line names the copy that was written there.
mkdir real ln
old_list >real/list.cfg
ln -s ../real/list.cfg ln/velmaris.cfg
(cd ln && run --import-status ../IBPStatus.csv --in-place)
[ "$status" = 0 ] || fail "--in-place through a link ended with $status: $(cat "$work/err")"
[ -L ln/velmaris.cfg ] && [ -f real/list.cfg~ ] || fail "--in-place through a link did not keep real/list.cfg~"
grep -qx "velmaris: ./velmaris.cfg: updated (../real/list.cfg, which it links to); the list as it was is kept in ../real/list.cfg~" "$work/err" ||
  fail "--in-place through a link named another copy: $(cat "$work/err")"
rm -r real ln

# --- Standard output onto the list itself: refused, the way named ---------------------
cp "$list" kept.cfg
for redirection in ">" ">>"; do
  status=0
  if [ "$redirection" = ">" ]; then
    velmaris --import-status IBPStatus.csv >"$list" 2>"$work/err" || status=$?
  else
    cp kept.cfg "$list"
    velmaris --import-status IBPStatus.csv >>"$list" 2>"$work/err" || status=$?
  fi
  [ "$status" = 65 ] || fail "the import $redirection the list itself ended with $status, not 65"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "the import $redirection the list got not one line: $(cat "$work/err")"
  grep -q "standard output is the list $list itself" "$work/err" ||
    fail "the import $redirection the list did not say so: $(cat "$work/err")"
  grep -q -- "--in-place" "$work/err" && grep -qF "$list~" "$work/err" ||
    fail "the import $redirection the list did not name --in-place and the ~ copy: $(cat "$work/err")"
done
grep -q "the shell's > has already emptied" <(velmaris --import-status IBPStatus.csv 2>&1 >"$list") ||
  fail "the import > the list did not say > emptied it"
cmp -s kept.cfg "$list" && fail "the test's own > did not empty the list"
cp kept.cfg "$list"
velmaris --import-status IBPStatus.csv >>"$list" 2>/dev/null || true
cmp -s kept.cfg "$list" || fail "the import >> the list added to it"

# --- --check: a warning, a file the program would end on, no list at all ------------
sed '3s/"yyyyy/"yyYyy/' "$sample" >velmaris.cfg
run --check
[ "$status" = 1 ] || fail "--check of a list with a capital Y ended with $status, not 1"
grep -qx 'line 3: the flag "Y" for 21 MHz is neither y nor n, and counts as not active' "$work/out" ||
  fail "--check did not warn of the capital Y: $(cat "$work/out")"

head -n 18 "$sample" >velmaris.cfg
run --check
[ "$status" = 65 ] || fail "--check of an 18-line list ended with $status, not 65"
[ ! -s "$work/out" ] || fail "--check of an 18-line list wrote a report"
grep -q '^velmaris: \./velmaris\.cfg: .' "$work/err" || fail "--check of an 18-line list said: $(cat "$work/err")"

rm velmaris.cfg "$list"
run --check
[ "$status" = 66 ] || fail "--check without any list ended with $status, not 66"
grep -qF "$list" "$work/err" || fail "--check without any list did not name the places: $(cat "$work/err")"
run --import-status "$status_file"
[ "$status" = 66 ] || fail "--import-status without any list ended with $status, not 66"

# The sample itself has nothing to warn of.
(cd "$source_dir/data" && velmaris --check) >"$work/out" 2>&1 || fail "--check of the sample: $(cat "$work/out")"

finish_checks "the status imported the README's way, through a pipe and in place, checked after; refusals keep the old list"
