#!/usr/bin/env bash
# Remakes the README's picture of the page, doc/page.png: a generated day
# of listening near Berlin (tools/listening_day.sh) as the log, then a
# minute of generated audio on 14.100 heard by the built program with
# --page, whose index.html a headless chromium takes a screenshot of.
# Usage: doc/page.sh BINARY OUTPUT_DIR (the generator velmaris_beacon_audio
# beside BINARY)
set -euo pipefail
bin=$(realpath "${1:?the built velmaris}")
out=$(realpath "${2:?the folder for page.png}")
here=$(dirname "$(realpath "$0")")
generator=$(dirname "$bin")/velmaris_beacon_audio
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/www" "$scratch/profile"
bash "$here/../tools/listening_day.sh" >"$scratch/day.csv"
start=2026-12-25T12:02:59.500Z
"$generator" --seed 7 --start "$start" --seconds 61 --band 1 --snr 12 --out "$scratch/minute.wav"
no_clock=()
if [ "$(id -u)" = 0 ]; then no_clock=(setpriv --bounding-set -sys_time --inh-caps -sys_time --); fi
(cd "$here/../data" && "${no_clock[@]}" "$bin" --listen "$scratch/minute.wav" --band 1 --start "$start" \
  --locator JO62qm --log "$scratch/day.csv" --page "$scratch/www" >/dev/null)
sandbox=()
if [ "$(id -u)" = 0 ]; then sandbox=(--no-sandbox); fi
HOME=$scratch chromium --headless "${sandbox[@]}" --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --hide-scrollbars \
  --user-data-dir="$scratch/profile" --window-size=1280,1700 --screenshot="$out/page.png" \
  "file://$scratch/www/index.html" 2>/dev/null
echo "wrote $out/page.png"
