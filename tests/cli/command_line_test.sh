#!/usr/bin/env bash
# The built program's command line, without a terminal: --help and
# --version answer on standard output with status 0, any other argument
# gets one line on standard error and status 64, and without arguments the
# program goes on to its terminal check as before. The version it reports
# is the build's, and the manual page and the Debian changelog carry the
# same one.
set -euo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}
version=${VELMARIS_VERSION:?VELMARIS_VERSION names the project version}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Root may set the clock; the program runs without that right all the same.
launch=()
if [ "$(id -u)" = 0 ]; then launch=(setpriv --bounding-set -sys_time --inh-caps -sys_time --); fi

# run ARGS...: the program with standard input, output and error away from
# any terminal; sets $status, and leaves $work/out and $work/err.
run() {
  status=0
  "${launch[@]}" "$bin" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
}

run --version
[ "$status" = 0 ] || fail "--version ended with $status"
[ "$(cat "$work/out")" = "velmaris $version" ] || fail "--version printed: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "--version wrote to standard error: $(cat "$work/err")"

run --help
[ "$status" = 0 ] || fail "--help ended with $status"
grep -q '^Usage: velmaris' "$work/out" || fail "--help printed no usage line"
grep -q '^Keys: ' "$work/out" || fail "--help printed no keys line"
[ ! -s "$work/err" ] || fail "--help wrote to standard error: $(cat "$work/err")"

for arguments in "--frobnicate" "-V" "--help --version"; do
  # shellcheck disable=SC2086 # split on purpose: some cases are two arguments
  run $arguments
  [ "$status" = 64 ] || fail "\"$arguments\" ended with $status, not 64"
  [ ! -s "$work/out" ] || fail "\"$arguments\" wrote to standard output"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "\"$arguments\" wrote not one line to standard error"
  grep -q -- '--help' "$work/err" || fail "\"$arguments\": the error line does not name --help"
done

run
[ "$status" = 2 ] || fail "without arguments and without a terminal it ended with $status, not 2"
grep -q "needs a terminal" "$work/err" || fail "without arguments it did not say it needs a terminal"

page_version=$(sed -n 's/^\.TH VELMARIS 1 "[^"]*" "VELMARIS \([^"]*\)".*/\1/p' "$source_dir/doc/velmaris.1")
[ "$page_version" = "$version" ] || fail "the manual page says version \"$page_version\", the build $version"
changelog_version=$(sed -n '1s/^velmaris (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
[ "$changelog_version" = "$version" ] ||
  fail "debian/changelog says version \"$changelog_version\", the build $version"

if ((failures > 0)); then
  echo "FAIL: $failures check(s) failed"
  exit 1
fi
echo "PASS: --help, --version and usage errors without a terminal; version $version everywhere"
