#!/usr/bin/env bash
# velmaris --listen alsa:DEVICE on the real binary, with no sound card:
# ALSA's file plugin, over the null device, plays the tests' generated
# audio (a fixed seed) in as captured audio, through an asoundrc in the
# test's own HOME. The null device keeps no time, so the capture runs as
# fast as it is read and never ends: the run ends when no one reads any
# more. Its lines are those of the same audio as a WAV file; the end says
# how many overruns there were; a device ALSA cannot open is status 69
# with ALSA's reason, and "alsa:" alone is a usage error.
set -uo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"
use_audio_generator
in_scratch_list

start=2026-12-25T14:03:00Z
# The file plugin's infile holds bare samples, in the format asked of the PCM.
generate_beacons --seed 29 --start "$start" --seconds 65 --band 2 --snr 0 --pitch 620
cat >"$work/home/.asoundrc" <<ASOUNDRC
pcm.beacons {
  type file
  slave.pcm "null"
  file "/dev/null"
  infile "$work/beacons.raw"
  format "raw"
}
ASOUNDRC

velmaris --listen "$work/beacons.wav" --band 2 --start "$start" >"$work/wav.out" 2>&1 ||
  fail "the WAV file failed: $(cat "$work/wav.out")"
[[ $(wc -l <"$work/wav.out") == 6 ]] || fail "the WAV file gave no 6 slots: $(cat "$work/wav.out")"

# --- The sound card -------------------------------------------------------------
# Six slots are read, then no one reads: the end is quiet, status 0.
velmaris --listen alsa:beacons --band 2 --start "$start" 2>"$work/alsa.err" | head -n 6 >"$work/alsa.out"
status=${PIPESTATUS[0]}
[[ $status == 0 ]] || fail "alsa:beacons ended with $status: $(cat "$work/alsa.err")"
cmp -s "$work/alsa.out" "$work/wav.out" ||
  fail "alsa:beacons heard otherwise than the WAV file: $(diff "$work/wav.out" "$work/alsa.out")"
[[ $(cat "$work/alsa.err") == "velmaris: alsa:beacons: no overruns" ]] ||
  fail "the end does not say how many overruns there were: $(cat "$work/alsa.err")"

# --- Devices that cannot be opened, and none named ------------------------------------
check_refused() {  # check_refused STATUS LINE ARGUMENTS...
  local want_status=$1 want_line=$2
  shift 2
  velmaris "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [[ $status == "$want_status" ]] || fail "$* ended with $status, not $want_status: $(cat "$work/err")"
  [[ ! -s $work/out ]] || fail "$* wrote to standard output: $(cat "$work/out")"
  [[ $(wc -l <"$work/err") == 1 && $(cat "$work/err") == "$want_line"* ]] ||
    fail "$* did not say \"$want_line...\" alone: $(cat "$work/err")"
  LC_ALL=C grep -q '[^ -~]' "$work/err" && fail "$* wrote a byte outside printable ASCII to standard error"
}
check_refused 69 "velmaris: alsa:no_such_pcm: cannot open it for capture: No such file or directory" \
  --listen alsa:no_such_pcm --band 1
check_refused 69 "velmaris: alsa:hw:9,0: cannot open it for capture: No such file or directory" \
  --listen alsa:hw:9,0 --band 1
check_refused 64 "velmaris: --listen alsa: needs a device" --listen alsa: --band 1
# The null device itself gives samples far faster than real time: one
# line says so, and no notice of overruns follows it.
check_refused 69 "velmaris: alsa:null: the device gives audio much faster than real time" --listen alsa:null --band 1

finish_checks "--listen alsa:DEVICE hears through ALSA what the file holds, and names a device it cannot open"
