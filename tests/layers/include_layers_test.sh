#!/usr/bin/env bash
# Includes point down the layers: a file under src/ (and the tests' support
# library) includes only its own folder and the folders below it. A folder
# the table does not know fails too, so a new one gets its place here.
# Files at the top of src/ (main.cpp) stand above everything; an include
# without a folder names a file there, or one generated into the build.
# The terminal backend is for main alone: no layer that a screen stands on
# may include it, and among the tests only its own (tests/terminal/) may.
set -euo pipefail

source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

# The folders each folder may include besides itself.
declare -A may_include=(
  [base]=""
  [platform]="base"
  [data]="base"
  [rig]="platform data base"
  [listen]="data base"
  [audio]="platform base"
  [terminal]="platform base"
  [screen_base]="platform data base"
  [monitor]="screen_base platform data base"
  [screens]="screen_base platform data base"
  [program]="monitor screens screen_base platform data base"
  [listener]="share map chart listen audio rig data platform base"
  [map]="chart listen data platform base"
  [chart]="listen data base"
  [list_tools]="data platform base"
  [share]="listen data platform base"
  [cli]="list_tools map chart listener share screen_base listen audio rig data platform base"
  [top]="terminal cli list_tools map chart listener share program monitor screens screen_base listen audio rig platform data base"
  [support]="platform base"
)

# check_tree ROOT: prints every include that points up or sideways and
# fails if there is one.
check_tree() {
  local root=$1 faults=0 file layer included target
  while IFS= read -r file; do
    case $file in
      "$root"/tests/support/*) layer=support ;;
      "$root"/src/*/*) layer=${file#"$root"/src/}; layer=${layer%%/*} ;;
      *) layer=top ;;
    esac
    if [[ ! -v may_include[$layer] ]]; then
      echo "$file: folder '$layer' has no place among the layers" >&2
      faults=$((faults + 1))
      continue
    fi
    while IFS= read -r included; do
      [[ $included == */* ]] || continue
      target=${included%%/*}
      [[ $target == "$layer" ]] && continue
      if [[ " ${may_include[$layer]} " != *" $target "* ]]; then
        echo "$file: '$layer' may not include \"$included\"" >&2
        faults=$((faults + 1))
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$root/src" "$root/tests/support" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.in' \) | LC_ALL=C sort)
  # The tests: only the backend's own reach the terminal backend.
  while IFS= read -r file; do
    if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*"terminal/' "$file"; then
      echo "$file: only the tests under tests/terminal/ may include the terminal backend" >&2
      faults=$((faults + 1))
    fi
  done < <(find "$root/tests" -path "$root/tests/terminal" -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' \) -print | LC_ALL=C sort)
  ((faults == 0))
}

check_tree "$source_dir" || { echo "FAIL: includes point up or sideways (see above)" >&2; exit 1; }

# The check itself bites: a screen that reaches up into the program, a
# data file that reaches into the platform, a screen, the screen base and
# the program that reach into the terminal backend, and a screen's test
# that does, the terminal backend that reaches into the rig, listening's
# pure parts that reach into the listener, the listener into the command
# line and the chart into the audio, are each found.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for fault in 'src/screens/instructions.cpp:program/main_menu.hpp' 'src/data/schedule.cpp:platform/services.hpp' \
  'src/screens/instructions.cpp:terminal/terminal.hpp' 'src/screen_base/wait_for_key.cpp:terminal/renderer.hpp' \
  'src/program/main_menu.cpp:terminal/terminal_machine.hpp' 'tests/screens/instructions_test.cpp:terminal/glyphs.hpp' \
  'src/terminal/terminal_machine.cpp:rig/rig_client.hpp' 'src/listen/slot_cutter.cpp:listener/listener.hpp' \
  'src/listener/listener.cpp:cli/band_lines.hpp' 'src/chart/chart_log.cpp:audio/audio_source.hpp'; do
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$source_dir/src" "$work/tree/src"
  cp -r "$source_dir/tests" "$work/tree/tests"
  printf '#include "%s"\n' "${fault#*:}" >>"$work/tree/${fault%%:*}"
  if check_tree "$work/tree" 2>/dev/null; then
    echo "FAIL: the check let $fault through" >&2
    exit 1
  fi
done
echo "PASS: every include points down the layers"
