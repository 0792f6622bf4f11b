#!/usr/bin/env bash
# velmaris --clock on this machine, without a terminal, whatever state its
# clock is in: the answer must agree with the kernel's clock discipline as
# the test reads it itself (velmaris_kernel_clock_probe, built beside the
# program). The kernel is read before and after the program; where the
# two readings differ in what they mean (a time service stepped in, the
# maximum error crossed a bound), either answer is taken; where they are
# the same, the program's figures must be those very figures. Started
# without the right to set the clock, it must say so.
set -euo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}
probe=$(dirname "$bin")/velmaris_kernel_clock_probe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"

# meaning STATE STATUS MAXERROR: what the reading says, as the program
# must say it: synchronised, good enough, the leap second line.
meaning() {
  local state=$1 status=$2 max=$3 synchronised=no verdict=1 leap="none announced"
  if ((max < 16000000)); then synchronised=yes; fi
  if [[ $synchronised == yes ]] && ((max <= 500000)); then verdict=0; fi
  if ((state == 3)); then
    leap="being inserted now"
  elif ((state == 4)); then
    leap="one has just passed"
  elif ((status & 0x10)); then
    leap="announced: one second is inserted"
  elif ((status & 0x20)); then
    leap="announced: one second is left out"
  fi
  echo "$synchronised|$verdict|$leap"
}

# milliseconds MICROSECONDS: as the program writes them.
milliseconds() { printf '%d.%03d ms' $(($1 / 1000)) $(($1 % 1000)); }

probe_status=0
before=$("$probe" 2>"$work/probe-err") || probe_status=$?
status=0
"${launch[@]}" "$bin" --clock </dev/null >"$work/out" 2>"$work/err" || status=$?

# Where this machine will not tell its clock state (a sandbox refusing the
# call), the program must say so rather than guess.
if ((probe_status != 0)); then
  [ "$status" = 1 ] || fail "the kernel would not tell ($(cat "$work/probe-err")); --clock ended with $status"
  grep -q "^velmaris: cannot read the kernel's clock state: adjtimex: " "$work/err" ||
    fail "the kernel would not tell; --clock did not say so: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "the kernel would not tell; --clock answered all the same"
  ((failures == 0)) || exit 1
  echo "PASS: the kernel would not tell its clock state, and --clock said so"
  exit 0
fi
after=$("$probe")
read -r state_before status_before max_before est_before <<<"$before"
read -r state_after status_after max_after _ <<<"$after"

[ ! -s "$work/err" ] || fail "--clock wrote to standard error: $(cat "$work/err")"
if LC_ALL=C grep -q '[^ -~]' "$work/out"; then fail "--clock wrote a byte that is no printable ASCII"; fi

said_synchronised=$(sed -n 's/^Synchronised: \([a-z]*\) .*/\1/p' "$work/out")
said_leap=$(sed -n 's/^Leap second: //p' "$work/out")
[[ $said_synchronised == yes || $said_synchronised == no ]] || fail "no line says whether the clock is synchronised"
if [ "$status" = 0 ]; then
  grep -qx 'Verdict: good enough for beacon timing' "$work/out" || fail "status 0 without the good verdict"
  ! grep -q '^Advice: ' "$work/out" || fail "status 0 with advice"
else
  grep -q '^Verdict: not good enough for beacon timing: ' "$work/out" || fail "status $status without the bad verdict"
  [ "$(grep -c '^Advice: ' "$work/out")" = 1 ] || fail "status $status without one line of advice"
fi

answer="$said_synchronised|$status|$said_leap"
wanted_before=$(meaning "$state_before" "$status_before" "$max_before")
wanted_after=$(meaning "$state_after" "$status_after" "$max_after")
matches() { [[ $answer == "${1%|*}|"* && $said_leap == "${1##*|}"* ]]; }
if ! matches "$wanted_before" && ! matches "$wanted_after"; then
  fail "--clock answered \"$answer\"; the kernel read \"$before\" before it (meaning \"$wanted_before\")" \
    "and \"$after\" after it (meaning \"$wanted_after\")"
fi

# The same reading on both sides: the program read it too.
if [[ $before == "$after" ]]; then
  grep -q "^Maximum error: $(milliseconds "$max_before") (" "$work/out" ||
    fail "the maximum error is not the kernel's $max_before us: $(grep '^Maximum error' "$work/out")"
  grep -qx "Estimated error: $(milliseconds "$est_before")" "$work/out" ||
    fail "the estimated error is not the kernel's $est_before us: $(grep '^Estimated error' "$work/out")"
fi

grep -qx 'Right to set the system clock (CAP_SYS_TIME): not held' "$work/out" ||
  fail "started without the right to set the clock, it does not say so"

if ((failures > 0)); then
  echo "--- its answer (status $status):"
  cat "$work/out"
fi
finish_checks "--clock agrees with the kernel ($before): $(grep '^Verdict' "$work/out"), status $status"
