# The cost of sharing slots through a broker, for bench/run.sh (sourced
# after listen_live.sh, whose helpers it uses; needs $bin). Mosquitto runs
# on a free port of loopback with a configuration of its own.
#
#   gathering a flood: BENCH_GATHER_MESSAGES (default 20000) slots, each
#     a slot of its own, sent at QoS 1 by one mosquitto_pub -l as fast as
#     the broker takes them, and velmaris --gather writing them: rows a
#     second from the first message sent to the last row written (the
#     publisher, the broker and the gatherer together; the goal is 10,000
#     a second), and the gatherer's CPU time and peak memory
#   listening live with and without --mqtt: as listening live at 8 kHz,
#     both with --locator, over BENCH_SHARE_SECONDS (default 30): the CPU
#     share of one core and the peak resident memory of each

share_seconds=${BENCH_SHARE_SECONDS:-30}
gather_messages=${BENCH_GATHER_MESSAGES:-20000}
share_work=$(mktemp -d)

share_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# share_start_broker: Mosquitto on $share_port; a gatherer's queue is not
# cut short, as a club's broker should not cut it either.
share_start_broker() {
  share_port=$(share_free_port)
  printf '%s\n' "listener $share_port 127.0.0.1" "allow_anonymous true" "persistence false" \
    "max_queued_messages 0" "user $(id -un)" >"$share_work/broker.conf"
  mosquitto -c "$share_work/broker.conf" 2>"$share_work/broker.log" &
  share_broker=$!
  local tries=100
  while ((tries-- > 0)) && ! grep -q running "$share_work/broker.log"; do sleep 0.05; done
}

share_gather_flood() {
  local pid publisher t0 t1 cpu rows=0 deadline hwm
  awk -v n="$gather_messages" 'BEGIN {
    for (i = 0; i < n; i++) {
      t = 1798200000 + 10 * i
      printf "{\"utc\":\"%s\",\"band\":\"14.100\",\"beacon\":\"4U1UN\",\"listed\":true,\"heard\":true,\"dashes\":3,", strftime("%Y-%m-%dT%H:%M:%SZ", t, 1)
      printf "\"snr_db\":[12.3,2.5,-7.4,null],\"pitch_hz\":702,\"delay_ms\":38,\"path\":\"short\",\"listener\":\"N0CALL\","
      printf "\"locator\":\"FN30as\",\"software\":\"velmaris 1.11\"}\n"
    }
  }' >"$share_work/flood.txt"
  (cd "$share_work" && exec "$bin" --gather "mqtt://127.0.0.1:$share_port" --log "$share_work/gathered.csv" \
    2>"$share_work/gather.err") &
  pid=$!
  sleep 0.5
  t0=$(listen_now_micros)
  mosquitto_pub -h 127.0.0.1 -p "$share_port" -q 1 -t velmaris/v1/N0CALL/14.100/4U1UN -l <"$share_work/flood.txt" &
  publisher=$!
  deadline=$((t0 + 60000000))
  while ((rows < gather_messages + 1)) && (($(listen_now_micros) < deadline)); do
    sleep 0.01
    rows=$(wc -l <"$share_work/gathered.csv")
  done
  t1=$(listen_now_micros)
  cpu=$(listen_cpu_micros "$pid")
  hwm=$(listen_status_kib "$pid" VmHWM)
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
  wait "$publisher"
  printf '  %-34s %s\n' "--gather of a flood" "$(awk -v r=$((rows - 1)) -v t=$((t1 - t0)) -v c="$cpu" -v h="$hwm" 'BEGIN {
    printf "%d rows in %.2f s: %.0f rows/s (broker and publisher included); CPU %.2f s (%.1f us a row), peak resident %.1f MiB",
      r, t / 1e6, r * 1e6 / t, c / 1e6, c / r, h / 1024 }')"
}

# share_live NAME OPTION...: listening live at 8 kHz with OPTIONS.
share_live() {
  local name=$1 raw=$share_work/live.raw pid cpu0 cpu1 t0 t1 hwm
  shift
  [[ -f $raw ]] || "$listen_generator" --seed 29 --seconds "$((share_seconds + 5))" --band 1 --snr 0 --format raw \
    --start 2026-12-25T14:00:00Z --out "$raw" || return 1
  listen_paced "$raw" 8000 | listen "$@" >"$share_work/$name.out" 2>"$share_work/$name.err" &
  pid=$!
  sleep 2
  cpu0=$(listen_cpu_micros "$pid")
  t0=$(listen_now_micros)
  sleep "$((share_seconds - 2))"
  cpu1=$(listen_cpu_micros "$pid")
  t1=$(listen_now_micros)
  hwm=$(listen_status_kib "$pid" VmHWM)
  wait "$pid"
  printf '  %-34s %s\n' "listening live, $name" "$(awk -v c=$((cpu1 - cpu0)) -v t=$((t1 - t0)) -v h="$hwm" \
    -v s="$(grep -c ' 14\.100 ' "$share_work/$name.out")" 'BEGIN {
      printf "CPU %.3f %% of a core over %.0f s; peak resident %.1f MiB; %d slot lines", 100 * c / t, t / 1e6, h / 1024, s }')"
}

echo
echo "  sharing through a broker (Mosquitto on loopback)"
if ! command -v mosquitto >/dev/null || ! command -v mosquitto_pub >/dev/null; then
  echo "bench: no mosquitto or mosquitto_pub (apt-get install mosquitto mosquitto-clients)"
else
  share_start_broker
  share_gather_flood
  share_live "without --mqtt" --locator FN30as
  share_live "with --mqtt" --locator FN30as --mqtt "mqtt://127.0.0.1:$share_port" --callsign N0CALL
  kill -TERM "$share_broker" 2>/dev/null
  wait "$share_broker" 2>/dev/null
fi
rm -rf "$share_work"
