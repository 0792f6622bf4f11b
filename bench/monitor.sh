#!/usr/bin/env bash
# Steady monitoring, measured: the program runs in tmux on the sample
# beacon file without the right to set the clock, the beacon monitor open;
# over BENCH_SECONDS (30) it reports the bytes it writes to the terminal
# per second, its share of one CPU core and its resident memory at the
# start and the end of the span.
#
#   bash bench/monitor.sh build/velmaris
#
# Goals: under 100 bytes a second and under 1% of a core; memory flat.
set -uo pipefail
export LC_ALL=C.UTF-8

bin=$(realpath "${1:?usage: bench/monitor.sh PATH-TO-VELMARIS}")
source_dir=$(realpath "$(dirname "$0")/..")
data_dir=$source_dir/data
seconds=${BENCH_SECONDS:-30}
settle=${BENCH_SETTLE_SECONDS:-2}

work=$(mktemp -d)
socket=velmaris-$$-bench
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT

[[ -f $data_dir/velmaris.cfg ]] || { echo "monitor bench: SKIP, no sample beacon file in data/"; exit 0; }

printf -v start 'cd %q && exec env TERM=tmux-256color LANG=C.UTF-8 setpriv --bounding-set -sys_time --inh-caps -sys_time -- %q' \
  "$data_dir" "$bin"
tm start-server \; set-option -g default-terminal tmux-256color \; \
  new-session -d -s bench -x 80 -y 25 "$start"
# Everything the program writes to its terminal, counted as tmux reads it.
tm pipe-pane -t bench "cat > $(printf %q "$work/output")"
pid=$(tm display-message -p -t bench '#{pane_pid}')

screen_has() { tm capture-pane -p -t bench | grep -qF -- "$1"; }
for _ in $(seq 50); do
  [[ -n $(tm capture-pane -p -t bench | tr -d ' \n') ]] && break
  sleep 0.1
done
if screen_has "the terminal is not built yet"; then
  echo "monitor bench: SKIP, the terminal is not built yet"
  exit 0
fi

tm send-keys -t bench b
for _ in $(seq 50); do
  screen_has "Current transmitting beacon at" && break
  sleep 0.1
done
screen_has "Current transmitting beacon at" || { echo "monitor bench: FAIL, the monitor did not open"; exit 1; }
sleep "$settle"

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }  # utime + stime
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
output_bytes() { stat -c %s "$work/output"; }
now_ns() { date +%s%N; }

bytes0=$(output_bytes) cpu0=$(cpu_ticks) rss0=$(rss_kib) t0=$(now_ns)
sleep "$seconds"
bytes1=$(output_bytes) cpu1=$(cpu_ticks) rss1=$(rss_kib) t1=$(now_ns)

tm send-keys -t bench 0
sleep 0.5
tm send-keys -t bench e

awk -v b=$((bytes1 - bytes0)) -v c=$((cpu1 - cpu0)) -v hz="$ticks_per_second" -v ns=$((t1 - t0)) \
  -v rss0="$rss0" -v rss1="$rss1" 'BEGIN {
    s = ns / 1e9
    rate = b / s
    share = 100 * c / hz / s
    printf "monitor: %.1f s steady monitoring: %d bytes to the terminal, %.1f bytes/s (goal < 100); ", s, b, rate
    printf "CPU %.2f%% of a core (goal < 1%%, clock ticks of %.0f ms); ", share, 1000 / hz
    printf "RSS %d KiB -> %d KiB\n", rss0, rss1
    exit (rate < 100 && share < 1) ? 0 : 3
  }'
status=$?
((status == 0)) || echo "monitor bench: over the goal"
exit "$status"
