#!/usr/bin/env bash
# Makes the README's pictures from the real program in a real terminal:
# xterm at 80x25 under a private Xvfb display, with a fixed bitmap font,
# the PC's 16 colours as xterm's palette and a frozen, faked time of day,
# so that the monitor shows one fixed moment. Each picture is the xterm
# window as captured. It installs nothing; the Debian packages it needs:
#
#   xvfb xterm xfonts-base x11-apps xdotool imagemagick faketime
#
# screenshots.sh BINARY [OUTPUT_DIR]   (make screenshots runs it)
set -euo pipefail

bin=$(realpath "${1:?usage: screenshots.sh BINARY [OUTPUT_DIR]}")
out=$(realpath "${2:-$(dirname "$0")}")
source_dir=$(realpath "$(dirname "$0")/..")

# The moment shown: a Tuesday afternoon in UTC, 25 seconds into the second
# minute of the three-minute cycle, well inside a ten-second slot.
readonly MOMENT="2026-12-22 14:01:35"
readonly FONT="-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1"

missing=()
for tool in Xvfb:xvfb xterm:xterm xwd:x11-apps xdotool:xdotool convert:imagemagick faketime:faketime; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool#*:}")
done
if ((${#missing[@]})); then
  echo "screenshots.sh: missing programs; install: sudo apt-get install ${missing[*]} xfonts-base" >&2
  exit 1
fi

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and tells it.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
read -r -t 10 number <"$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"
xset q >/dev/null 2>&1 || true

# The PC's colours in xterm's order (black, red, green, brown, blue,
# magenta, cyan, light grey, then the bright ones), so the pictures show
# what the PC showed whatever xterm's defaults are.
palette=(000000 aa0000 00aa00 aa5500 0000aa aa00aa 00aaaa aaaaaa
  555555 ff5555 55ff55 ffff55 5555ff ff55ff 55ffff ffffff)
resources=()
for i in "${!palette[@]}"; do resources+=(-xrm "*color$i: #${palette[$i]}"); done

# The program runs in a copy of the sample beacon list's folder, without
# the right to set the clock, at the faked moment; the monotonic clock
# that times its waits is left alone.
mkdir "$work/beacons"
cp "$source_dir/data/velmaris.cfg" "$work/beacons/"
cat >"$work/run.sh" <<EOF
cd '$work/beacons'
export TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8 FAKETIME_DONT_FAKE_MONOTONIC=1
unset COLORTERM
exec faketime -f '$MOMENT' setpriv --bounding-set -sys_time --inh-caps -sys_time -- '$bin'
EOF

LC_ALL=C.UTF-8 xterm -geometry 80x25+0+0 -fn "$FONT" -u8 -tn xterm -bg black -fg '#aaaaaa' \
  -b 0 -bw 0 +sb -T velmaris-screenshot "${resources[@]}" -e bash "$work/run.sh" &
pids+=($!)
window=$(xdotool search --sync --limit 1 --name '^velmaris-screenshot$')
xdotool windowfocus --sync "$window"

capture() {  # capture NAME: the window as doc/NAME.png, without dates in the file
  sleep 2
  xwd -silent -id "$window" | convert xwd:- -strip "$out/$1.png"
  echo "wrote $out/$1.png"
}

capture main_menu
xdotool key --clearmodifiers b
capture beacon_monitor
xdotool key --clearmodifiers 0 e
