#!/usr/bin/env bash
# Remakes the README's map, doc/map.png: the 14.100 MHz map of the last
# three hours of a generated day of listening near Berlin
# (tools/listening_day.sh), its night and early morning, drawn by the built
# program's --map and rendered by rsvg-convert (librsvg2-bin).
# Usage: doc/map.sh BINARY OUTPUT_DIR
set -euo pipefail
bin=$(realpath "${1:?the built velmaris}")
out=$(realpath "${2:?the folder for map.png}")
here=$(dirname "$(realpath "$0")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bash "$here/../tools/listening_day.sh" >"$scratch/day.csv"
no_clock=()
if [ "$(id -u)" = 0 ]; then no_clock=(setpriv --bounding-set -sys_time --inh-caps -sys_time --); fi
"${no_clock[@]}" "$bin" --map "$scratch/day.csv" --locator JO62qm --band 1 --hours 3 >"$scratch/map.svg"
rsvg-convert "$scratch/map.svg" -o "$out/map.png"
echo "wrote $out/map.png"
