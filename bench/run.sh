#!/usr/bin/env bash
# Measures the real program in a real terminal (tmux, 80x25, no right to
# set the clock) and prints what it measured: CPU share while idle, bytes
# written for a one-cell change and for a full frame, peak memory; and
# bytes per second, CPU share and memory over steady beacon monitoring.
# Not a pass/fail test. Usage: bench/run.sh build/velmaris
#
# Bytes are counted from /proc/PID/io (wchar: every byte the process
# hands to write(), and it writes only to the terminal); CPU from
# /proc/PID/stat (user + system time); memory is VmHWM.
#
# To measure another screen, add a scenario below: start the program,
# drive it there with send-keys, then call the measuring helpers.
set -u

bin=$(realpath "${1:?usage: bench/run.sh path/to/velmaris}")
demo=$(dirname "$bin")/velmaris_terminal_demo
source_dir=$(realpath "$(dirname "$0")/..")
idle_seconds=${BENCH_IDLE_SECONDS:-20}
clock_ticks=$(getconf CLK_TCK)

command -v tmux >/dev/null || { echo "bench: tmux is needed"; exit 1; }
work=$(mktemp -d)
socket=velmaris-bench-$$
tm() { tmux -f /dev/null -u -L "$socket" "$@"; }
cleanup() { tm kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

cat >"$work/run.sh" <<EOF
#!/bin/sh
name=\$1; dir=\$2; shift 2
export LANG=C.UTF-8 TERM=screen
cd "\$dir" || exit
sh -c 'echo \$\$ > "\$0"; exec "\$@"' "$work/\$name.pid" \
  setpriv --bounding-set -sys_time --inh-caps -sys_time -- "\$@"
echo \$? > "$work/\$name.status"
exec sleep 600
EOF

start() {  # start NAME DIRECTORY PROGRAM
  tm new-session -d -s "$1" -x 80 -y 25 "sh $work/run.sh $1 $2 $3"
  for _ in $(seq 100); do [[ -s $work/$1.pid ]] && break; sleep 0.05; done
  pid=$(cat "$work/$1.pid")
}
alive() { [[ ! -s $work/$1.status ]] && kill -0 "$pid" 2>/dev/null; }
written() { awk '/^wchar:/ {print $2}' "/proc/$pid/io"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
peak_memory() { awk '/^VmHWM:/ {print $2 " " $3}' "/proc/$pid/status"; }

# Waits until the process has written nothing for 0.3 s; prints the
# bytes written meanwhile.
settle() {
  local before=$1 last now
  last=$(written)
  while sleep 0.3; now=$(written); [[ $now != "$last" ]]; do last=$now; done
  echo $((now - before))
}

# Bytes for whatever KEYS... change (sent with send-keys).
bytes_for_keys() {
  local session=$1 before
  shift
  before=$(written)
  tm send-keys -t "$session" "$@"
  sleep 0.1
  settle "$before"
}

# A resize makes the program draw everything again.
bytes_for_full_frame() {
  local session=$1 before
  before=$(written)
  tm resize-window -t "$session" -x 81 -y 25
  sleep 0.1
  local first
  first=$(settle "$before")
  before=$(written)
  tm resize-window -t "$session" -x 80 -y 25
  sleep 0.1
  settle "$before" >/dev/null
  echo "$first"
}

measure_idle() {
  local ticks_before bytes_before
  ticks_before=$(cpu_ticks)
  bytes_before=$(written)
  sleep "$idle_seconds"
  local ticks=$(($(cpu_ticks) - ticks_before)) bytes=$(($(written) - bytes_before))
  awk -v t="$ticks" -v hz="$clock_ticks" -v s="$idle_seconds" -v b="$bytes" 'BEGIN {
    printf "  idle over %d s:            CPU %.2f %% (%d clock ticks of 1/%d s), %d bytes written (%.1f bytes/s)\n",
      s, 100 * t / (hz * s), t, hz, b, b / s }'
}

echo "VELMARIS benchmark: $bin in tmux $(tmux -V | cut -d' ' -f2), 80x25, LANG=C.UTF-8"

# --- The program as it stands ------------------------------------------------
directory=$work
[[ -d $source_dir/data ]] && directory=$source_dir/data
start program "$directory" "$bin"
before=0
sleep 1
if alive program; then
  echo "program (first screen, in $directory):"
  echo "  first frame:               $(settle "$before") bytes (raw mode taken, screen drawn)"
  measure_idle
  echo "  full frame (after resize): $(bytes_for_full_frame program) bytes"
  echo "  peak memory (VmHWM):       $(peak_memory)"
  tm send-keys -t program e
else
  echo "program: ended at once with status $(cat "$work/program.status" 2>/dev/null) (in $directory);" \
    "its screens are measured once they stay up"
fi

# --- The beacon monitor, steady ---------------------------------------------------
# The screen that runs for hours: about three passes a second, of which
# only a changed second, and every ten seconds the beacon, reach the
# terminal. Goals: under 100 bytes a second, under 1 % of a core, memory flat.
monitor_seconds=${BENCH_MONITOR_SECONDS:-30}
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }
if [[ -f $source_dir/data/velmaris.cfg ]]; then
  start monitor "$source_dir/data" "$bin"
  sleep 1
  if alive monitor; then
    tm send-keys -t monitor b
    sleep 2  # the frame drawn, the passes running
    ticks_before=$(cpu_ticks) bytes_before=$(written) rss_before=$(rss)
    sleep "$monitor_seconds"
    ticks=$(($(cpu_ticks) - ticks_before)) bytes=$(($(written) - bytes_before)) rss_after=$(rss)
    echo "beacon monitor (band 1, in $source_dir/data):"
    awk -v t="$ticks" -v hz="$clock_ticks" -v s="$monitor_seconds" -v b="$bytes" 'BEGIN {
      printf "  steady over %d s:          %.1f bytes/s (%d bytes; goal < 100), CPU %.2f %% (%d clock ticks of 1/%d s; goal < 1 %%)\n",
        s, b / s, b, 100 * t / (hz * s), t, hz }'
    echo "  resident memory:           $rss_before kB at the start, $rss_after kB at the end; peak $(peak_memory)"
    tm send-keys -t monitor 0
    sleep 0.5
    tm send-keys -t monitor e
  else
    echo "beacon monitor: the program ended at once with status $(cat "$work/monitor.status" 2>/dev/null)"
  fi
else
  echo "beacon monitor: no sample beacon file in $source_dir/data"
fi

# --- The terminal machine, on a known picture -----------------------------------
if [[ -x $demo ]]; then
  start demo "$work" "$demo"
  sleep 0.5
  echo "terminal demo (a full picture of glyphs and colours on the real terminal machine):"
  echo "  first frame:               $(settle 0) bytes (raw mode taken, screen drawn)"
  measure_idle
  echo "  one-cell change:           $(bytes_for_keys demo c) bytes"
  echo "  one key shown (2 rows):    $(bytes_for_keys demo a) bytes"
  echo "  full frame (after resize): $(bytes_for_full_frame demo) bytes"
  echo "  peak memory (VmHWM):       $(peak_memory)"
  tm send-keys -t demo q
else
  echo "terminal demo: not built ($demo)"
fi
