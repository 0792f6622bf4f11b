#!/usr/bin/env bash
# Includes point down the layers: a file under src/ (and the tests' support
# library) includes only its own folder and the folders below it. A folder
# the table does not know fails too, so a new one gets its place here.
# Files at the top of src/ (main.cpp) stand above everything; an include
# without a folder names a file there, or one generated into the build.
set -euo pipefail

source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

# The folders each folder may include besides itself.
declare -A may_include=(
  [base]=""
  [platform]="base"
  [data]="base"
  [screen_base]="platform data base"
  [monitor]="screen_base platform data base"
  [screens]="screen_base platform data base"
  [program]="monitor screens screen_base platform data base"
  [top]="program monitor screens screen_base platform data base"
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
  ((faults == 0))
}

check_tree "$source_dir" || { echo "FAIL: includes point up or sideways (see above)" >&2; exit 1; }

# The check itself bites: a screen that reaches up into the program and a
# data file that reaches into the platform are each found.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for fault in 'screens/instructions.cpp:program/main_menu.hpp' 'data/beacon_table.cpp:platform/services.hpp'; do
  rm -rf "$work/tree"
  mkdir -p "$work/tree/tests"
  cp -r "$source_dir/src" "$work/tree/src"
  cp -r "$source_dir/tests/support" "$work/tree/tests/support"
  printf '#include "%s"\n' "${fault#*:}" >>"$work/tree/src/${fault%%:*}"
  if check_tree "$work/tree" 2>/dev/null; then
    echo "FAIL: the check let $fault through" >&2
    exit 1
  fi
done
echo "PASS: every include points down the layers"
