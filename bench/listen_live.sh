# The cost of listening, for bench/run.sh (sourced; needs $bin):
#
#   listening live: velmaris --listen - --band 1 fed raw PCM down a pipe at
#     real time (a block every 0.1 s, as a sound card's driver hands them
#     over), no --start, so the clock is watched as it is live: the CPU
#     share of one core over BENCH_LISTEN_SECONDS (default 60), at 8 and
#     48 kHz, and the resident memory after 10 s and at the end
#   a day of audio: BENCH_LISTEN_HOURS (default 24) of 8-kHz audio down a
#     pipe as fast as it is taken, with --start: the peak resident memory
#     (VmHWM) after the first hour and at the end, and the time it took
#
# The audio is the tests' generator's (velmaris_beacon_audio next to the
# binary, or VELMARIS_BEACON_AUDIO), a fixed seed, with beacons at 0 dB.

listen_seconds=${BENCH_LISTEN_SECONDS:-60}
listen_hours=${BENCH_LISTEN_HOURS:-24}
listen_generator=${VELMARIS_BEACON_AUDIO:-$(dirname "$bin")/velmaris_beacon_audio}
listen_work=$(mktemp -d)
# The sample list, which the program finds in the current directory.
listen_list_dir=${data_dir:-$(realpath "$(dirname "${BASH_SOURCE[0]}")/../data")}
# Run in the background or in a pipe, so that its shell is the program.
listen() { cd "$listen_list_dir" && exec "$bin" --listen - --band 1 "$@"; }

listen_cpu_micros() {
  local key colon value
  while read -r key colon value; do
    if [[ $key == se.sum_exec_runtime ]]; then
      awk -v ms="$value" 'BEGIN { printf "%d\n", ms * 1000 }'
      return
    fi
  done <"/proc/$1/sched"
}
listen_status_kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status" 2>/dev/null; }
listen_now_micros() { echo "${EPOCHREALTIME/./}"; }

# listen_paced FILE RATE: writes FILE to standard output a tenth of a
# second at a time, each block at its own time from the start.
listen_paced() {
  local file=$1 block=$(($2 * 2 / 10)) start n=0 size
  size=$(stat -c %s "$file")
  start=$(listen_now_micros)
  exec {listen_in}<"$file"
  while ((n * block < size)); do
    dd bs="$block" count=1 iflag=fullblock status=none <&"$listen_in" || break
    n=$((n + 1))
    local wait=$((start + n * 100000 - $(listen_now_micros)))
    ((wait > 0)) && sleep "$(printf '0.%06d' "$wait")"
  done
  exec {listen_in}<&-
}

listen_live() {
  local rate=$1 raw=$listen_work/live$1.raw pid cpu0 cpu1 t0 t1 rss10 rss_end hwm
  "$listen_generator" --seed 29 --rate "$rate" --seconds "$((listen_seconds + 5))" --band 1 --snr 0 --format raw \
    --start 2026-12-25T14:00:00Z --out "$raw" || { echo "bench: the generator failed"; return 1; }
  listen_paced "$raw" "$rate" | listen --rate "$rate" >"$listen_work/live$rate.out" 2>/dev/null &
  pid=$!
  sleep 2
  cpu0=$(listen_cpu_micros "$pid")
  t0=$(listen_now_micros)
  sleep 8
  rss10=$(listen_status_kib "$pid" VmRSS)
  sleep $((listen_seconds - 10))
  cpu1=$(listen_cpu_micros "$pid")
  t1=$(listen_now_micros)
  rss_end=$(listen_status_kib "$pid" VmRSS)
  hwm=$(listen_status_kib "$pid" VmHWM)
  wait "$pid"
  printf '  %-34s %s\n' "listening live at $rate Hz" "$(awk -v c=$((cpu1 - cpu0)) -v t=$((t1 - t0)) \
    -v a="$rss10" -v b="$rss_end" -v h="$hwm" -v s="$(wc -l <"$listen_work/live$rate.out")" 'BEGIN {
      printf "CPU %.3f %% of a core over %.0f s; resident %.1f MiB after 10 s, %.1f MiB at the end (peak %.1f); %d slot lines",
        100 * c / t, t / 1e6, a / 1024, b / 1024, h / 1024, s }')"
}

listen_day() {
  local chunk=$listen_work/ten_minutes.raw pid t0 t1 hwm_hour="" hwm_end repeats=$((listen_hours * 6)) lines
  "$listen_generator" --seed 30 --seconds 600 --band 1 --snr 0 --format raw --start 2026-12-25T14:00:00Z \
    --out "$chunk" || { echo "bench: the generator failed"; return 1; }
  mkfifo "$listen_work/day"
  listen --start 2026-12-25T14:00:00Z <"$listen_work/day" >"$listen_work/day.out" 2>/dev/null &
  pid=$!
  t0=$(listen_now_micros)
  exec {listen_feed}>"$listen_work/day"
  for ((n = 0; n < repeats; n++)); do
    cat "$chunk" >&"$listen_feed"
    # After the first hour: the peak so far, before the rest comes.
    ((n == 5)) && hwm_hour=$(listen_status_kib "$pid" VmHWM)
  done
  # The last of it is still in the pipe, the program still there.
  hwm_end=$(listen_status_kib "$pid" VmHWM)
  exec {listen_feed}>&-
  wait "$pid"
  t1=$(listen_now_micros)
  lines=$(wc -l <"$listen_work/day.out")
  printf '  %-34s %s\n' "a day of audio ($listen_hours h, 8 kHz)" "$(awk -v a="$hwm_hour" -v b="$hwm_end" \
    -v t=$((t1 - t0)) -v s="$lines" -v h="$listen_hours" 'BEGIN {
      printf "peak resident %.1f MiB after 1 h, %.1f MiB at the end; %d slots in %.1f s (%.0f times real time)",
        a / 1024, b / 1024, s, t / 1e6, h * 3600e6 / t }')"
}

echo
echo "  listening (--listen, raw PCM down a pipe)"
if [[ ! -x $listen_generator ]]; then
  echo "bench: no audio generator at $listen_generator (make bench builds it)"
else
  listen_live 8000
  listen_live 48000
  listen_day
fi
rm -rf "$listen_work"
