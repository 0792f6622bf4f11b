# Hearing every band in turn, for bench/run.sh (sourced; needs $bin and
# $fake_rigd): a generated 15-minute run of the five bands in turn, one a
# three-minute cycle as the beacons' audio would step on a receiver that
# follows them, every beacon on the air; velmaris --listen FILE --start
# --rig --cycle against the tests' fake rig daemon on 127.0.0.1 hears it,
# and the fraction of the beacons heard is printed for each condition of
# BENCH_CYCLE_CONDITIONS (default "steady fading"), at -15 dB, over
# BENCH_CYCLE_RUNS runs of their own seeds (default 2).
# The audio is the tests' generator's (velmaris_beacon_audio next to the
# binary, or VELMARIS_BEACON_AUDIO).

cycle_generator=${VELMARIS_BEACON_AUDIO:-$(dirname "$bin")/velmaris_beacon_audio}
cycle_runs=${BENCH_CYCLE_RUNS:-2}
cycle_conditions=${BENCH_CYCLE_CONDITIONS:-steady fading}
cycle_work=$(mktemp -d)
cycle_list_dir=${data_dir:-$(realpath "$(dirname "${BASH_SOURCE[0]}")/../data")}
cycle_start=2026-12-25T14:00:00Z

echo "VELMARIS every band in turn (--listen --rig --cycle, 15 minutes of the five bands at -15 dB)"
if [[ ! -x $cycle_generator || ! -x $fake_rigd ]]; then
  echo "bench: no $cycle_generator or $fake_rigd (make bench builds them)"
else
  "$fake_rigd" "$cycle_work/rig.port" "$cycle_work/rig.log" >/dev/null &
  cycle_rigd=$!
  for ((tries = 0; tries < 100; tries++)); do
    [[ -s $cycle_work/rig.port ]] && break
    sleep 0.05
  done
  cycle_port=$(cat "$cycle_work/rig.port" 2>/dev/null)
  for condition in $cycle_conditions; do
    heard=0 measured=0 slots=0
    for ((run = 1; run <= cycle_runs; run++)); do
      fading=()
      [[ $condition == fading ]] && fading=(--fading)
      "$cycle_generator" --seed $((2900 + run)) --start "$cycle_start" --seconds 900 --band 1 --cycle --snr -15 \
        --pitch 700 "${fading[@]}" --out "$cycle_work/cycle.wav" || { echo "bench: the generator failed"; break; }
      (cd "$cycle_list_dir" && "$bin" --listen "$cycle_work/cycle.wav" --start "$cycle_start" \
        --rig "127.0.0.1:$cycle_port" --cycle >"$cycle_work/cycle.out" 2>"$cycle_work/cycle.err") ||
        { echo "bench: --cycle failed: $(cat "$cycle_work/cycle.err")"; break; }
      read -r h m s < <(awk '{ s++ } / heard / && !/ not heard/ { h++ } !/not measured/ { m++ }
        END { print h + 0, m + 0, s + 0 }' "$cycle_work/cycle.out")
      heard=$((heard + h)) measured=$((measured + m)) slots=$((slots + s))
    done
    printf '  %-34s %s\n' "$condition, -15 dB" "$(awk -v h=$heard -v m=$measured -v s=$slots 'BEGIN {
      printf "%d of %d beacons heard (%.1f %%), %d slots not measured", h, s, s ? 100 * h / s : 0, s - m }')"
  done
  kill -TERM "$cycle_rigd" 2>/dev/null
  wait "$cycle_rigd" 2>/dev/null
fi
rm -rf "$cycle_work"
echo
