# A week of listening, for bench/run.sh (sourced; needs $bin): what a
# listener left running for days meets, in minutes. BENCH_WEEK_DAYS
# (default 7) days of 8-kHz audio go down a pipe as fast as the program
# takes them, from a UTC midnight, with --start, --locator and a log a day
# (--log DIR/%Y-%m-%d.csv): each day's file and its rows (8640 a day, the
# header besides), the resident memory (VmRSS) just after the first day
# and after the last, the time it took, and the CPU time.
#
# The audio is a quarter of an hour of the tests' generator (velmaris_beacon_audio
# next to the binary, or VELMARIS_BEACON_AUDIO), a fixed seed, beacons at
# -10 dB, played again and again: the timetable repeats every three
# minutes, so each quarter fits the next.

week_days=${BENCH_WEEK_DAYS:-7}
week_generator=${VELMARIS_BEACON_AUDIO:-$(dirname "$bin")/velmaris_beacon_audio}
week_work=$(mktemp -d)
week_list_dir=${data_dir:-$(realpath "$(dirname "${BASH_SOURCE[0]}")/../data")}
week_start=2026-12-20T00:00:00Z
week_chunk_seconds=900

week_status_kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status" 2>/dev/null; }
week_cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.1f", ($14 + $15) / hz }' "/proc/$1/stat"; }
week_now_micros() { echo "${EPOCHREALTIME/./}"; }
# The name of day N's file (from 0).
week_file() { echo "$week_work/logs/$(date -u -d "${week_start%T*} + $1 days" +%Y-%m-%d).csv"; }
week_rows() { local n=0 _; [[ -f $1 ]] && while read -r _; do n=$((n + 1)); done <"$1"; echo $((n > 0 ? n - 1 : 0)); }

listen_week() {
  local chunk=$week_work/quarter.raw pid feeder t0 t1 rss_first="" rss_last cpu repeats day rows report=""
  repeats=$((week_days * 86400 / week_chunk_seconds))
  "$week_generator" --seed 34 --seconds "$week_chunk_seconds" --band 1 --snr -10 --format raw --start "$week_start" \
    --out "$chunk" || { echo "bench: the generator failed"; return 1; }
  mkdir "$week_work/logs"
  mkfifo "$week_work/audio" "$week_work/nap"
  exec {week_nap}<>"$week_work/nap"
  (cd "$week_list_dir" && exec "$bin" --listen - --band 1 --start "$week_start" --locator JO22 \
    --log "$week_work/logs/%Y-%m-%d.csv" <"$week_work/audio" >/dev/null 2>"$week_work/err") &
  pid=$!
  t0=$(week_now_micros)
  # This shell keeps the pipe open after the audio, so that the program is
  # still there, the last day done, to be measured.
  exec {week_feed}>"$week_work/audio"
  (for ((n = 0; n < repeats; n++)); do cat "$chunk"; done) >&"$week_feed" &
  feeder=$!
  # Just after the first day: the second day's file has begun.
  while kill -0 "$pid" 2>/dev/null && [[ ! -f $(week_file 1) ]] && ((week_days > 1)); do read -r -t 0.05 -u "$week_nap" _; done
  rss_first=$(week_status_kib "$pid" VmRSS)
  wait "$feeder"
  while kill -0 "$pid" 2>/dev/null && (($(week_rows "$(week_file $((week_days - 1)))") < 8640)); do
    read -r -t 0.05 -u "$week_nap" _
  done
  t1=$(week_now_micros)
  rss_last=$(week_status_kib "$pid" VmRSS)
  cpu=$(week_cpu_seconds "$pid")
  exec {week_feed}>&-
  wait "$pid" || echo "bench: the week's listening failed: $(head -c 300 "$week_work/err")"
  for ((day = 0; day < week_days; day++)); do
    rows=$(week_rows "$(week_file "$day")")
    report+="$rows "
  done
  printf '  %-34s %s\n' "a week of audio ($week_days days)" "rows of each day's file: $report"
  printf '  %-34s %s\n' "" "$(awk -v a="$rss_first" -v b="$rss_last" -v t=$((t1 - t0)) -v c="$cpu" -v d="$week_days" 'BEGIN {
    printf "resident %.2f MiB after the first day, %.2f MiB after the last (%s); %.0f s, CPU %.0f s (%.0f times real time)",
      a / 1024, b / 1024, b <= a ? "no more" : "MORE", t / 1e6, c, d * 86400e6 / t }')"
  exec {week_nap}<&-
}

echo "VELMARIS a week of listening (--listen - --start --locator --log DIR/%Y-%m-%d.csv, 8 kHz)"
if [[ ! -x $week_generator ]]; then
  echo "bench: no audio generator at $week_generator (make bench builds it)"
else
  listen_week
fi
rm -rf "$week_work"
echo
