#!/usr/bin/env bash
# The built program's command line, without a terminal: --help and
# --version answer on standard output with status 0, or with status 1 and
# a line on standard error when the output cannot take them; any other
# argument gets one line on standard error and status 64, and without
# arguments the program goes on to its terminal check as before. The
# version it reports is the build's, and the manual page, the Debian
# changelog and the AppStream metainfo carry the same one.
set -euo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}
version=${VELMARIS_VERSION:?VELMARIS_VERSION names the project version}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"

# run ARGS...: the program with standard input, output and error away from
# any terminal; sets $status, and leaves $work/out and $work/err.
run() {
  status=0
  "${launch[@]}" "$bin" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
}

for option in --version -V; do
  run "$option"
  [ "$status" = 0 ] || fail "$option ended with $status"
  [ "$(cat "$work/out")" = "velmaris $version" ] || fail "$option printed: $(cat "$work/out")"
  [ ! -s "$work/err" ] || fail "$option wrote to standard error: $(cat "$work/err")"
done

for option in --help -h; do
  run "$option"
  [ "$status" = 0 ] || fail "$option ended with $status"
  grep -q '^Usage: velmaris' "$work/out" || fail "$option printed no usage line"
  grep -q '^Keys: ' "$work/out" || fail "$option printed no keys line"
  [ ! -s "$work/err" ] || fail "$option wrote to standard error: $(cat "$work/err")"
done

for arguments in "--frobnicate" "-v" "--help --version"; do
  # shellcheck disable=SC2086 # split on purpose: some cases are two arguments
  run $arguments
  [ "$status" = 64 ] || fail "\"$arguments\" ended with $status, not 64"
  [ ! -s "$work/out" ] || fail "\"$arguments\" wrote to standard output"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "\"$arguments\" wrote not one line to standard error"
  grep -q -- '--help' "$work/err" || fail "\"$arguments\": the error line does not name --help"
done

# Text that cannot reach standard output is no success, in any mode: a
# full disk and no standard output at all each end with status 1 and the
# one line every mode gives for it, with the system's reason, whether the
# text fits the output's buffer (--version) or not (--check). The modes
# that read the list read the sample, from a scratch folder.
mkdir -p "$work/run" "$work/config/velmaris" "$work/share" "$work/home"
cp "$source_dir/data/velmaris.cfg" "$work/run/velmaris.cfg"
status_file=$source_dir/tests/list_tools/IBPStatus.csv
for output in full closed; do
  for arguments in "--help" "-h" "--version" "--clock" "--check" "--now" "--now --band=2" \
    "--import-status=$status_file" "--follow --band 1" "--follow --beacon=4X6TU"; do
    status=0
    # shellcheck disable=SC2086 # split on purpose: some cases are two arguments
    if [ "$output" = full ]; then
      (cd "$work/run" && TZ=UTC XDG_CONFIG_HOME=$work/config XDG_DATA_DIRS=$work/share HOME=$work/home \
        timeout 20 "${launch[@]}" "$bin" $arguments </dev/null >/dev/full 2>"$work/err") || status=$?
      reason="No space left on device"
    else
      (cd "$work/run" && TZ=UTC XDG_CONFIG_HOME=$work/config XDG_DATA_DIRS=$work/share HOME=$work/home \
        timeout 20 "${launch[@]}" "$bin" $arguments </dev/null >&- 2>"$work/err") || status=$?
      reason="Bad file descriptor"
    fi
    case_name="\"${arguments#"$source_dir/"}\" onto a $output output"
    [ "$status" = 1 ] || fail "$case_name ended with $status, not 1: $(cat "$work/err")"
    [ "$(cat "$work/err")" = "velmaris: standard output: $reason" ] ||
      fail "$case_name did not say \"velmaris: standard output: $reason\" alone: $(cat "$work/err")"
  done
done

# A reader that has gone before the text comes (with SIGPIPE ignored, as
# a caller may leave it) had all it wanted: status 0 and no line.
exec 4> >(true)
wait "$!"
for option in --version --help; do
  status=0
  (
    trap '' PIPE
    exec "${launch[@]}" "$bin" "$option" </dev/null >&4 2>"$work/err"
  ) || status=$?
  [ "$status" = 0 ] || fail "$option to a reader that has gone ended with $status, not 0"
  [ ! -s "$work/err" ] || fail "$option to a reader that has gone wrote: $(cat "$work/err")"
done
exec 4>&-

# One long bad argument is shown cut, not whole.
long=$(head -c 100000 /dev/zero | tr '\0' x)
run "$long"
[ "$status" = 64 ] || fail "a 100,000-character argument ended with $status, not 64"
[ "$(wc -c <"$work/err")" -lt 200 ] || fail "a 100,000-character argument was echoed at $(wc -c <"$work/err") bytes"
grep -q 'xxx\.\.\."' "$work/err" || fail "the cut argument does not end in ...: $(cut -c 1-100 "$work/err")"

run
[ "$status" = 2 ] || fail "without arguments and without a terminal it ended with $status, not 2"
grep -q "needs a terminal" "$work/err" || fail "without arguments it did not say it needs a terminal"

page_version=$(sed -n 's/^\.TH VELMARIS 1 "[^"]*" "VELMARIS \([^"]*\)".*/\1/p' "$source_dir/doc/velmaris.1")
[ "$page_version" = "$version" ] || fail "the manual page says version \"$page_version\", the build $version"
# A reader who finds an option in --help's usage finds it in the manual
# page's synopsis too, and the other way round.
run --help
help_options=$(sed -n '1,/^$/p' "$work/out" | grep -o -- '--[a-z][a-z-]*' | sort -u)
page_options=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH [^S]/p' "$source_dir/doc/velmaris.1" | sed 's/\\-/-/g' |
  grep -o -- '--[a-z][a-z-]*' | sort -u)
[ "$help_options" = "$page_options" ] ||
  fail "--help's usage and the manual page's synopsis name different options: $(diff <(echo "$help_options") \
    <(echo "$page_options") | grep '^[<>]' | tr '\n' ' ')"
changelog_version=$(sed -n '1s/^velmaris (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
[ "$changelog_version" = "$version" ] ||
  fail "debian/changelog says version \"$changelog_version\", the build $version"
# The newest release in the catalogue entry comes first.
metainfo_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$source_dir/data/org.example.velmaris.metainfo.xml" |
  head -n 1)
[ "$metainfo_version" = "$version" ] ||
  fail "the AppStream metainfo's newest release is \"$metainfo_version\", the build $version"

finish_checks "--help, --version, lost output and usage errors without a terminal; version $version everywhere"
