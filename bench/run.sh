#!/usr/bin/env bash
# Measures the real program in a real terminal (tmux, 80x25, no right to
# set the clock) on the sample beacon file and prints what it measured.
# Not a pass/fail test. Usage: bench/run.sh build/velmaris
#
#   start to the first complete menu: from the shell starting the program
#     to the moment the program has handed the whole first frame to the
#     terminal (its written bytes, wchar in /proc/PID/io, reach the size of
#     that frame), over BENCH_STARTS starts (default 5)
#   the menu idle and the beacon monitor steady: CPU share (run time from
#     /proc/PID/sched, else clock ticks from /proc/PID/stat), wake-ups (the
#     process's context switches) and bytes written, over
#     BENCH_IDLE_SECONDS (10) and BENCH_MONITOR_SECONDS (30)
#   the monitor's updates: bytes of each write seen while it runs; the
#     smallest is the seconds digit of the clock, a one-cell change, the
#     largest a change of slot
#   a full frame: the bytes written after a resize, which makes the program
#     draw its whole screen again
#   peak memory: VmHWM at the end
#   listening: see bench/listen_live.sh, run last but one
#   sharing through a broker: see bench/share_bench.sh, run last
#   every band in turn: see bench/listen_cycle.sh, after the clock
#   a week of listening, a log a day: see bench/listen_week.sh, after that
#   velmaris --follow, writing to a file: wake-ups (voluntary and forced
#     context switches) and CPU time over BENCH_FOLLOW_SECONDS (30), and
#     the blocks it wrote meanwhile (one a slot)
#   the rig: from a band key sent to the monitor (tmux send-keys) to the
#     tuning's F line reaching the rig control daemon, over BENCH_TUNINGS
#     keys (default 20) at random moments of the monitor's pass, and the
#     monitor's CPU share with the rig over BENCH_RIG_SECONDS (10), and
#     from a rig's return after it was lost to the F line that tunes it
#     again, no key pressed, over BENCH_RIG_RETURNS (5) returns; the
#     daemon is the fake one of the tests (velmaris_fake_rigd next to the
#     binary, or VELMARIS_FAKE_RIGD), which notes when each line came
#   capture from a sound card through ALSA, with ALSA's file plugin over
#   the null device in place of the card: the CPU time for
#   BENCH_ALSA_SECONDS (600) of audio at 8000 and 48000 Hz, over that
#   audio's length (velmaris_alsa_capture_bench next to the binary)
#
# The monitor is measured once for each colour mode in BENCH_COLOURS
# (default "16 256 24bit"): the 16 ANSI colours (TERM=xterm), the
# 256-colour palette (TERM=tmux-256color) and 24-bit colour (the same TERM
# with COLORTERM=truecolor). The menu and the starts run in 256 colours, as
# the tmux tests do.
#
# First, the slot detector's hearing: velmaris_listen_quality (next to the
# binary, or VELMARIS_LISTEN_QUALITY) over BENCH_LISTEN_SLOTS generated
# slots a row (default 200, on BENCH_LISTEN_THREADS threads, default 6),
# its table of how often and how well it hears, and its speed. Then the
# same detector on held-out audio: velmaris_listen_held_out (next to the
# binary, or VELMARIS_LISTEN_HELD_OUT), audio from a generator written
# apart from the detector, BENCH_HELD_OUT_SLOTS slots a row (default 100)
# on the same threads; figures short of their goals say MISSED. Then the
# clock read from the beacons: velmaris_air_clock_bench over
# BENCH_CLOCK_RUNS generated 15-minute runs of the five bands in turn
# (default 8), each reading's error against the known offset.
# BENCH_PARTS chooses the parts: "listen program" (the default), or just
# "listen" or "program".
set -u

bin=$(realpath "${1:?usage: bench/run.sh path/to/velmaris}")
source_dir=$(realpath "$(dirname "$0")/..")
data_dir=$source_dir/data
starts=${BENCH_STARTS:-5}
idle_seconds=${BENCH_IDLE_SECONDS:-10}
monitor_seconds=${BENCH_MONITOR_SECONDS:-30}
follow_seconds=${BENCH_FOLLOW_SECONDS:-30}
colour_modes=${BENCH_COLOURS:-16 256 24bit}
tunings=${BENCH_TUNINGS:-20}
rig_seconds=${BENCH_RIG_SECONDS:-10}
rig_returns=${BENCH_RIG_RETURNS:-5}
alsa_seconds=${BENCH_ALSA_SECONDS:-600}
fake_rigd=${VELMARIS_FAKE_RIGD:-$(dirname "$bin")/velmaris_fake_rigd}
parts=${BENCH_PARTS:-listen program}
listen_slots=${BENCH_LISTEN_SLOTS:-200}
listen_threads=${BENCH_LISTEN_THREADS:-6}
listen_quality=${VELMARIS_LISTEN_QUALITY:-$(dirname "$bin")/velmaris_listen_quality}
held_out=${VELMARIS_LISTEN_HELD_OUT:-$(dirname "$bin")/velmaris_listen_held_out}
held_out_slots=${BENCH_HELD_OUT_SLOTS:-100}
air_clock=${VELMARIS_AIR_CLOCK_BENCH:-$(dirname "$bin")/velmaris_air_clock_bench}
air_clock_runs=${BENCH_CLOCK_RUNS:-8}

# --- Hearing the beacons (no terminal needed) ----------------------------------------
if [[ " $parts " == *" listen "* ]]; then
  [[ -x $listen_quality ]] || { echo "bench: no $listen_quality (make bench builds it)"; exit 1; }
  echo "VELMARIS listening benchmark: $listen_quality $listen_slots $listen_threads"
  "$listen_quality" "$listen_slots" "$listen_threads" || { echo "bench: the listening benchmark failed"; exit 1; }
  echo
  [[ -x $held_out ]] || { echo "bench: no $held_out (make bench builds it)"; exit 1; }
  echo "VELMARIS listening on held-out audio: $held_out $held_out_slots $listen_threads"
  "$held_out" "$held_out_slots" "$listen_threads" || { echo "bench: the held-out listening table failed"; exit 1; }
  echo
  [[ -x $air_clock ]] || { echo "bench: no $air_clock (make bench builds it)"; exit 1; }
  echo "VELMARIS clock from the air: $air_clock $air_clock_runs"
  "$air_clock" "$air_clock_runs" || { echo "bench: the clock's benchmark failed"; exit 1; }
  echo
  # shellcheck source=listen_cycle.sh
  source "$source_dir/bench/listen_cycle.sh"
  # shellcheck source=listen_week.sh
  source "$source_dir/bench/listen_week.sh"
fi
[[ " $parts " == *" program "* ]] || exit 0

command -v tmux >/dev/null || { echo "bench: tmux is needed"; exit 1; }
[[ -f $data_dir/velmaris.cfg ]] || { echo "bench: no sample beacon file in $data_dir"; exit 1; }
VELMARIS_BIN=$bin
# shellcheck source=../tests/tmux_lib.sh
source "$source_dir/tests/tmux_lib.sh"
tmux_setup bench

# A sleep without a new process, so that the measuring stays quiet.
mkfifo "$TMUX_WORK/nap"
exec {nap_fd}<>"$TMUX_WORK/nap"
nap() { read -r -t "$1" -u "$nap_fd" _; }

# Bytes PID has written so far, into $wchar (no subshell, so it can be
# read in a tight loop), or printed by written.
read_written() {
  local key value
  wchar=0
  while read -r key value; do
    [[ $key == wchar: ]] && { wchar=$value; return; }
  done <"/proc/$1/io"
}
written() { read_written "$1" && echo "$wchar"; }
# CPU time used so far, in microseconds.
cpu_micros() {
  local key colon value
  if [[ -r /proc/$1/sched ]]; then
    while read -r key colon value; do
      if [[ $key == se.sum_exec_runtime ]]; then
        awk -v ms="$value" 'BEGIN { printf "%d\n", ms * 1000 }'
        return
      fi
    done <"/proc/$1/sched"
  fi
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%d\n", ($14 + $15) * 1000000 / hz }' "/proc/$1/stat"
}
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n }' "/proc/$1/status"; }
peak_memory() { awk '/^VmHWM:/ { print $2 " " $3 }' "/proc/$1/status"; }

# Waits until PID has written nothing for 0.3 s (10 s at most); prints the
# bytes written since BEFORE.
settle() {  # settle PID BEFORE
  local last now i
  last=$(written "$1")
  for ((i = 0; i < 33; i++)); do
    nap 0.3
    now=$(written "$1")
    [[ $now == "$last" ]] && break
    last=$now
  done
  echo $((now - $2))
}

# Bytes of the whole screen drawn again after a resize.
full_frame() {  # full_frame NAME PID
  local before bytes
  before=$(written "$2")
  tm resize-window -t "$1" -x 81 -y 25
  bytes=$(settle "$2" "$before")
  tm resize-window -t "$1" -x 80 -y 25
  settle "$2" "$(written "$2")" >/dev/null
  echo "$bytes"
}

# CPU share, wake-ups and bytes of PID over SECONDS; the sizes of the
# single writes seen meanwhile go to $TMUX_WORK/updates.
measure() {  # measure PID SECONDS
  local pid=$1 seconds=$2 cpu0 switches0 bytes0 end last
  cpu0=$(cpu_micros "$pid") switches0=$(switches "$pid") bytes0=$(written "$pid")
  end=$((${EPOCHREALTIME/./} + seconds * 1000000))
  last=$bytes0
  : >"$TMUX_WORK/updates"
  while ((${EPOCHREALTIME/./} < end)); do
    nap 0.02
    read_written "$pid"
    ((wchar != last)) && echo $((wchar - last)) >>"$TMUX_WORK/updates"
    last=$wchar
  done
  awk -v us=$(($(cpu_micros "$pid") - cpu0)) -v w=$(($(switches "$pid") - switches0)) \
    -v b=$(($(written "$pid") - bytes0)) -v s="$seconds" 'BEGIN {
      printf "CPU %.3f %% (%.1f ms), %.1f wake-ups/s, %.1f bytes/s (%d bytes)", 100 * us / (s * 1e6), us / 1000, w / s, b / s, b }'
}

# The smallest, middle and largest write seen by measure, and how many.
update_sizes() {
  sort -n "$TMUX_WORK/updates" | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "no writes"; exit }
    printf "%d bytes smallest (one cell: the seconds digit), %d median, %d largest (a slot change); %d writes",
      v[1], v[int((NR + 1) / 2)], v[NR], NR }'
}

program_ended() { ended "$1" || ! kill -0 "$(pid_of "$1")" 2>/dev/null; }
finish() {  # finish NAME KEYS...: leaves by the keys given, or ends the program
  local name=$1
  shift
  tm send-keys -t "$name" "$@"
  eventually -t 2 program_ended "$name" || kill -TERM "$(pid_of "$name")" 2>/dev/null
}

echo "VELMARIS benchmark: $bin"
echo "  in tmux $(tmux -V | cut -d' ' -f2), 80x25, LANG=C.UTF-8, on $(nproc) CPUs; sample data in $data_dir"
echo "  (BENCH_STARTS=$starts BENCH_IDLE_SECONDS=$idle_seconds BENCH_MONITOR_SECONDS=$monitor_seconds BENCH_COLOURS=\"$colour_modes\" BENCH_FOLLOW_SECONDS=$follow_seconds)"
echo "  (BENCH_TUNINGS=$tunings BENCH_RIG_SECONDS=$rig_seconds BENCH_RIG_RETURNS=$rig_returns)"
echo

# --- The menu --------------------------------------------------------------------
start_program menu "$data_dir" || { echo "bench: the program did not start"; exit 1; }
pid=$(pid_of menu)
eventually test "$(written "$pid")" -gt 0
frame_bytes=$(settle "$pid" 0)
# The count includes the pid line that the launching shell wrote to a file
# before it became the program, one byte more or less with the pid's digits.
frame_bytes_less_pid=$((frame_bytes - ${#pid} - 1))
printf '  %-34s %s\n' "first frame (the menu)" "$frame_bytes bytes (all written since the start, terminal modes included)"
printf '  %-34s %s\n' "menu idle over $idle_seconds s" "$(measure "$pid" "$idle_seconds")"
printf '  %-34s %s\n' "menu, full frame (resize)" "$(full_frame menu "$pid") bytes"
printf '  %-34s %s\n' "menu, peak memory (VmHWM)" "$(peak_memory "$pid")"
finish menu e

# --- Start to the first complete menu ----------------------------------------------
# The shell notes the time just before it starts the program; this loop
# watches the written bytes without sleeping, so that it sees the frame
# complete within a fraction of a millisecond.
times=()
for ((n = 1; n <= starts; n++)); do
  name=start$n
  open_program $name "$data_dir" || break
  release_program $name || break
  deadline=$((${EPOCHREALTIME/./} + 5000000))
  until [[ -s $TMUX_WORK/$name.pid ]] || ((${EPOCHREALTIME/./} > deadline)); do :; done
  pid=$(pid_of $name)
  wchar=0
  frame_done=$((frame_bytes_less_pid + ${#pid} + 1))
  while [[ -e /proc/$pid/io ]] && ((wchar < frame_done && ${EPOCHREALTIME/./} < deadline)); do
    read_written "$pid"
  done
  done_at=$EPOCHREALTIME
  check_clock_right_of "$name"
  times+=("$(awk -v a="$(cat "$TMUX_WORK/$name.started")" -v b="$done_at" 'BEGIN { printf "%.2f", (b - a) * 1000 }')")
  finish $name e
  tm kill-session -t $name
done
printf '  %-34s %s\n' "start to the first complete menu" "$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "%.2f ms median, %.2f .. %.2f ms over %d starts", v[int((NR + 1) / 2)], v[1], v[NR], NR }')"

# --- The beacon monitor --------------------------------------------------------------
# The screen that runs for hours: about three passes a second, of which
# only a changed second, and every ten seconds the beacon, reach the terminal.
for mode in $colour_modes; do
  case $mode in
    16) term=xterm colorterm= ;;
    256) term=tmux-256color colorterm= ;;
    24bit) term=tmux-256color colorterm=truecolor ;;
    *) echo "bench: colour mode $mode is none of 16, 256, 24bit"; exit 1 ;;
  esac
  name=monitor-$mode
  echo
  echo "  the monitor in $mode colours (TERM=$term${colorterm:+ COLORTERM=$colorterm})"
  LAUNCH_TERM=$term LAUNCH_COLORTERM=$colorterm start_program $name "$data_dir" ||
    { echo "bench: the program did not start"; exit 1; }
  pid=$(pid_of $name)
  settle "$pid" 0 >/dev/null
  before=$(written "$pid")
  tm send-keys -t $name b
  printf '  %-34s %s\n' "monitor entered (drawn over menu)" "$(settle "$pid" "$before") bytes"
  printf '  %-34s %s\n' "monitor steady over $monitor_seconds s" "$(measure "$pid" "$monitor_seconds")"
  printf '  %-34s %s\n' "monitor, the writes meanwhile" "$(update_sizes)"
  printf '  %-34s %s\n' "monitor, full frame (resize)" "$(full_frame $name "$pid") bytes"
  printf '  %-34s %s\n' "monitor, peak memory (VmHWM)" "$(peak_memory "$pid")"
  finish $name 0 e
done

# --- velmaris --follow ---------------------------------------------------------
# The plain-text follower may run for days behind a pipe or in a log: it
# should wake once a slot and sleep in between. Measured from just after
# its first block, so that the start is not counted.
echo
echo "  velmaris --follow, standard output to a file"
follow_out=$TMUX_WORK/follow.out
(cd "$data_dir" && exec "${NO_CLOCK[@]}" "$bin" --follow </dev/null >"$follow_out" 2>&1) &
follow_pid=$!
blocks_of() { local n=0 line; while read -r line; do [[ $line == *" UTC" ]] && ((n++)); done <"$follow_out"; echo $n; }
eventually test -s "$follow_out"
voluntary() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/status"; }
forced() { awk '/^nonvoluntary_ctxt_switches:/ { print $2 }' "/proc/$1/status"; }
cpu0=$(cpu_micros "$follow_pid") voluntary0=$(voluntary "$follow_pid") forced0=$(forced "$follow_pid")
blocks0=$(blocks_of)
nap "$follow_seconds"
cpu1=$(cpu_micros "$follow_pid") voluntary1=$(voluntary "$follow_pid") forced1=$(forced "$follow_pid")
blocks1=$(blocks_of)
kill -TERM "$follow_pid"
wait "$follow_pid"
follow_status=$?
printf '  %-34s %s\n' "--follow over $follow_seconds s" "$(awk -v us=$((cpu1 - cpu0)) -v v=$((voluntary1 - voluntary0)) \
  -v f=$((forced1 - forced0)) -v b=$((blocks1 - blocks0)) -v s="$follow_seconds" 'BEGIN {
    printf "%d wake-ups (%d voluntary, %d forced) for %d blocks, %.1f per slot; CPU %.3f ms (%.5f %%)",
      v + f, v, f, b, b ? (v + f) / b : 0, us / 1000, 100 * us / (s * 1e6) }')"
printf '  %-34s %s\n' "--follow ended by SIGTERM" "status $follow_status"
# --- The rig --------------------------------------------------------------------------
# The monitor takes one key a pass, after the pass's 0.3 s wait, and tunes
# at once: so the figure spreads over that wait, and its smallest value is
# about what the key's way through tmux, the program and the socket costs.
echo
echo "  the monitor with the rig (--rig, the fake daemon on 127.0.0.1)"
if [[ ! -x $fake_rigd ]]; then
  echo "bench: no fake rig daemon at $fake_rigd (make bench builds it)"
  exit 1
fi
rig_log=$TMUX_WORK/rig.log
"$fake_rigd" "$TMUX_WORK/rig.port" "$rig_log" >/dev/null &
rigd_pid=$!
eventually test -s "$TMUX_WORK/rig.port" || { echo "bench: the fake rig daemon did not start"; exit 1; }
printf '#!/bin/sh\nexec "%s" --rig 127.0.0.1:%s\n' "$bin" "$(cat "$TMUX_WORK/rig.port")" >"$TMUX_WORK/rig.sh"
chmod +x "$TMUX_WORK/rig.sh"
LAUNCH_PROGRAM=$TMUX_WORK/rig.sh start_program rig "$data_dir" || { echo "bench: the program did not start"; exit 1; }
pid=$(pid_of rig)
log_lines() { local n=0 _; while read -r _; do n=$((n + 1)); done <"$rig_log"; echo $n; }
# Waits, without a new process, until the log holds COUNT lines (5 s at most).
await_lines() {
  local count=$1 deadline=$((${EPOCHREALTIME/./} + 5000000)) n
  while ((${EPOCHREALTIME/./} < deadline)); do
    n=0
    while read -r _; do n=$((n + 1)); done <"$rig_log"
    ((n >= count)) && return 0
    nap 0.001
  done
  return 1
}
eventually pane_shows rig "(E)nd ?"
tm send-keys -t rig b
await_lines 5 || { echo "bench: the monitor did not tune the rig"; exit 1; }
latencies=()
for ((n = 0; n < tunings; n++)); do
  nap "0.$(printf %03d $((RANDOM % 300)))"
  count=$(log_lines)
  sent_at=$EPOCHREALTIME
  tm send-keys -t rig $((n % 5 + 1))
  await_lines $((count + 2)) || { echo "bench: a tuning did not reach the daemon"; break; }
  read -r came_at line < <(tail -n 1 "$rig_log")
  [[ $line == "F "* ]] || { echo "bench: the last line was \"$line\", not the F line"; break; }
  latencies+=("$(awk -v a="$sent_at" -v b="$came_at" 'BEGIN { printf "%.2f", (b - a) * 1000 }')")
done
printf '  %-34s %s\n' "band key to the F line at the rig" "$(printf '%s\n' "${latencies[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "%.2f ms median, %.2f .. %.2f ms over %d keys", v[int((NR + 1) / 2)], v[1], v[NR], NR }')"
settle "$pid" "$(written "$pid")" >/dev/null
printf '  %-34s %s\n' "monitor with the rig over $rig_seconds s" "$(measure "$pid" "$rig_seconds")"
# The rig gone (SIGUSR1: the fake daemon drops the connection and hangs
# up on every line) and back (SIGUSR1 again): from its return to the F
# line that tunes it again, with no key pressed. The program tries every
# half second while the rig is gone, so the figure spreads over that.
returns=()
for ((n = 0; n < rig_returns; n++)); do
  kill -USR1 "$rigd_pid"
  nap "1.$(printf %03d $((RANDOM % 500)))"
  back_at=$EPOCHREALTIME
  kill -USR1 "$rigd_pid"
  came_at=
  deadline=$((${EPOCHREALTIME/./} + 5000000))
  while [[ -z $came_at ]] && ((${EPOCHREALTIME/./} < deadline)); do
    while read -r at line; do
      [[ $line == "F "* ]] && awk -v a="$at" -v b="$back_at" 'BEGIN { exit !(a > b) }' && { came_at=$at; break; }
    done < <(tail -n 4 "$rig_log")
    [[ -n $came_at ]] || nap 0.005
  done
  [[ -n $came_at ]] || { echo "bench: the rig back was not tuned again"; break; }
  returns+=("$(awk -v a="$back_at" -v b="$came_at" 'BEGIN { printf "%.2f", (b - a) * 1000 }')")
done
printf '  %-34s %s\n' "the rig back to its F line, no key" "$(printf '%s\n' "${returns[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "%.2f ms median, %.2f .. %.2f ms over %d returns", v[int((NR + 1) / 2)], v[1], v[NR], NR }')"
finish rig 0 e
kill -TERM "$rigd_pid" 2>/dev/null
wait "$rigd_pid" 2>/dev/null

# --- ALSA capture ------------------------------------------------------------------
echo
echo "  capture through ALSA (the file plugin in place of a sound card)"
alsa_bench=$(dirname "$bin")/velmaris_alsa_capture_bench
if [[ -x $alsa_bench ]]; then
  for rate in 8000 48000; do
    printf '  %-34s %s
' "ALSA capture at $rate Hz" "$("$alsa_bench" "$alsa_seconds" "$rate" 2>&1)"
  done
else
  echo "bench: no $alsa_bench (make bench builds it)"
fi

# --- Listening ------------------------------------------------------------------
# shellcheck source=listen_live.sh
source "$source_dir/bench/listen_live.sh"

# --- Sharing ------------------------------------------------------------------
# shellcheck source=share_bench.sh
source "$source_dir/bench/share_bench.sh"
