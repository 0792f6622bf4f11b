#!/usr/bin/env bash
# `cmake --install` from the build tree into a staging folder (DESTDIR)
# under a prefix of its own: exactly the program, the sample beacon file,
# the manual page, the desktop entry and the catalogue entry (AppStream
# metainfo) land there, each file byte for byte as shipped, nothing is
# written under the prefix itself, the installed program holds no test
# double and runs, the manual page renders without a warning, the desktop
# entry is valid without a hint and the catalogue entry is valid.
set -euo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}
build_dir=$(dirname "$bin")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix="/velmaris-install-test-$$/usr"
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
[ ! -e "${prefix%/usr}" ] || fail "cmake --install wrote to $prefix itself, not under DESTDIR"

root="$stage$prefix"
metainfo=share/metainfo/org.example.velmaris.metainfo.xml
expected=$'bin/velmaris\nshare/applications/velmaris.desktop\nshare/man/man1/velmaris.1\n'"$metainfo"$'\nshare/velmaris/velmaris.cfg'
laid_out=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$laid_out" = "$expected" ] || fail "installed files:"$'\n'"$laid_out"$'\n'"expected:"$'\n'"$expected"
[ -x "$root/bin/velmaris" ] || fail "bin/velmaris is not executable"
cmp -s "$root/share/velmaris/velmaris.cfg" "$source_dir/data/velmaris.cfg" ||
  fail "share/velmaris/velmaris.cfg differs from data/velmaris.cfg"
cmp -s "$root/share/man/man1/velmaris.1" "$source_dir/doc/velmaris.1" ||
  fail "share/man/man1/velmaris.1 differs from doc/velmaris.1"
cmp -s "$root/share/applications/velmaris.desktop" "$source_dir/data/velmaris.desktop" ||
  fail "share/applications/velmaris.desktop differs from data/velmaris.desktop"
cmp -s "$root/$metainfo" "$source_dir/data/${metainfo##*/}" || fail "$metainfo differs from data/${metainfo##*/}"

# The installed program carries no test double. Its symbols are read
# whole, so that a binary nm cannot see into does not pass unseen.
symbols=$(nm -C "$root/bin/velmaris" 2>/dev/null) || fail "nm cannot read bin/velmaris"
grep -q 'velmaris::RunProgram' <<<"$symbols" || fail "nm shows no symbols of the program in bin/velmaris"
! grep -q 'SimulatedMachine' <<<"$symbols" || fail "bin/velmaris links the simulated machine"

# The installed program is the program: without a terminal it says so and
# ends with status 2 before it touches anything. It looks for its data
# file beyond the current folder only in empty scratch folders, never in a
# copy installed on this machine. Root may set the clock, so it runs
# without that right all the same.
mkdir "$work/xdg-config" "$work/xdg-data" "$work/home"
launch=(env XDG_CONFIG_HOME="$work/xdg-config" XDG_DATA_DIRS="$work/xdg-data" HOME="$work/home")
if [ "$(id -u)" = 0 ]; then launch+=(setpriv --bounding-set -sys_time --inh-caps -sys_time --); fi
status=0
"${launch[@]}" "$root/bin/velmaris" </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "installed program without a terminal ended with $status, not 2"
grep -q "needs a terminal" "$work/err" || fail "installed program did not say it needs a terminal"

if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$root/share/applications/velmaris.desktop" >"$work/desktop" 2>&1 ||
    { cat "$work/desktop" >&2; fail "the desktop entry is not valid"; }
  # A hint, such as a category that wants another beside it, is no error
  # to the validator, but menus file the entry worse for it.
  [ ! -s "$work/desktop" ] || { cat "$work/desktop" >&2; fail "desktop-file-validate has a hint for the entry"; }
else
  echo "NOTE: desktop-file-validate is not installed; the desktop entry was not validated"
fi

if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net --pedantic "$root/$metainfo" >"$work/metainfo" 2>&1 ||
    { cat "$work/metainfo" >&2; fail "the AppStream metainfo is not valid"; }
else
  echo "NOTE: appstreamcli (appstream) is not installed; the metainfo was not validated"
fi

if ! command -v man >/dev/null 2>&1; then
  echo "SKIP: man is not installed; the manual page was not rendered"
  exit 0
fi
MANWIDTH=80 man --warnings=w -E UTF-8 -l "$root/share/man/man1/velmaris.1" >"$work/page" 2>"$work/warnings" ||
  { cat "$work/warnings" >&2; fail "man could not render the page"; }
[ ! -s "$work/warnings" ] || { cat "$work/warnings" >&2; fail "man warned about the page"; }
grep -q "^NAME" "$work/page" || fail "the rendered page has no NAME section"
grep -q "velmaris.cfg" "$work/page" || fail "the rendered page does not name the data file"
echo "PASS: installed under DESTDIR with prefix $prefix"
