# What the script tests without a terminal share: counting failed checks,
# starting the real binary without the right to set the clock, and the
# closing line. Sourced, after `set -u`.

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Root may set the clock; the program runs without that right all the same.
launch=()
if [ "$(id -u)" = 0 ]; then launch=(setpriv --bounding-set -sys_time --inh-caps -sys_time --); fi

# finish_checks SUMMARY: fails the script if a check failed, else passes
# it with SUMMARY.
finish_checks() {
  if ((failures > 0)); then
    echo "FAIL: $failures check(s) failed"
    exit 1
  fi
  echo "PASS: $*"
}

# What the scripts that run the program on the sample list share; each is
# called only by the scripts that want it, after $bin and $source_dir.

# eventually SECONDS COMMAND...: polls COMMAND every 0.05 s for SECONDS.
eventually() {
  local tries=$(($1 * 20))
  shift
  while ((tries-- > 0)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# use_audio_generator, use_fake_rigd: the tests' own tools, built beside
# the program unless the environment names them, in $generator and
# $fake_rigd; the script fails at once without them.
use_audio_generator() {
  generator=${VELMARIS_BEACON_AUDIO:-$(dirname "$bin")/velmaris_beacon_audio}
  [[ -x $generator ]] || { echo "FAIL: no audio generator at $generator"; exit 1; }
}
use_fake_rigd() {
  fake_rigd=${VELMARIS_FAKE_RIGD:-$(dirname "$bin")/velmaris_fake_rigd}
  [[ -x $fake_rigd ]] || { echo "FAIL: no fake rig daemon at $fake_rigd"; exit 1; }
}

# in_scratch_list: a scratch folder in $work, removed at the end with every
# process whose id is in $pids; the program's zone UTC and its folders in
# the scratch one, so that nothing of this machine's is read; the sample
# list in $work/list, the current folder.
# shellcheck disable=SC2154 # $source_dir is the sourcing script's
in_scratch_list() {
  work=$(mktemp -d)
  pids=()
  trap end_scratch EXIT
  mkdir -p "$work/list" "$work/config" "$work/data" "$work/home"
  export TZ=UTC0 XDG_CONFIG_HOME=$work/config XDG_DATA_DIRS=$work/data HOME=$work/home
  cp "$source_dir/data/velmaris.cfg" "$work/list/"
  cd "$work/list" || exit 1
}
end_scratch() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}

# velmaris ARGS...: the program, without the right to set the clock.
velmaris() { "${launch[@]}" "$bin" "$@"; }

# start_rigd NAME [OPTION...]: a fake rig daemon of its own on 127.0.0.1,
# its port in $port, what it was sent in $work/NAME.log.
# shellcheck disable=SC2034 # $port is for the sourcing script
start_rigd() {
  local name=$1
  shift
  "$fake_rigd" "$@" "$work/$name.port" "$work/$name.log" >/dev/null &
  rigd=$!
  pids+=("$rigd")
  eventually 5 test -s "$work/$name.port" || { echo "FAIL: the fake rig daemon did not start"; exit 1; }
  port=$(cat "$work/$name.port")
}

# stop_rigd: the daemon started last gone, its port with it.
stop_rigd() {
  kill -TERM "$rigd"
  wait "$rigd" 2>/dev/null
}

# generate_beacons OPTION...: the generator's audio for OPTIONS (a fixed
# seed among them) as a WAV file, $work/beacons.wav, and as bare samples,
# $work/beacons.raw.
generate_beacons() {
  "$generator" "$@" --out "$work/beacons.wav" || fail "the generator wrote no WAV"
  "$generator" "$@" --format raw --out "$work/beacons.raw" || fail "the generator wrote no raw audio"
}
