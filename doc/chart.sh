#!/usr/bin/env bash
# Remakes the README's chart, doc/chart.png: a generated day of listening
# (tools/listening_day.sh) drawn by the built program's --chart and
# rendered by rsvg-convert (librsvg2-bin).
# Usage: doc/chart.sh BINARY OUTPUT_DIR
set -euo pipefail
bin=$(realpath "${1:?the built velmaris}")
out=$(realpath "${2:?the folder for chart.png}")
here=$(dirname "$(realpath "$0")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bash "$here/../tools/listening_day.sh" >"$scratch/day.csv"
no_clock=()
if [ "$(id -u)" = 0 ]; then no_clock=(setpriv --bounding-set -sys_time --inh-caps -sys_time --); fi
"${no_clock[@]}" "$bin" --chart "$scratch/day.csv" >"$scratch/chart.svg"
rsvg-convert "$scratch/chart.svg" -o "$out/chart.png"
echo "wrote $out/chart.png"
