#!/usr/bin/env bash
# velmaris --follow --beacon CALL --rig, without a terminal, against the
# tests' fake rig control daemon on 127.0.0.1: the rig is tuned, in CW, to
# the band of each block the follower writes, and to nothing else; the
# block is written whatever the rig does; SIGTERM gives the rig its
# frequency and mode back before the signal ends the program. A rig that
# is not there is status 69 with one line naming the address.
#
# The beacon followed is one on the air on a middle band as the test
# starts: it is on the air in the slot before and in the slot after too,
# so the follower writes its line at once, whenever the slot turns. The
# tunings of its later slots are
# BandLines.FollowWritesTheSlotTheClockShowsOnWakingAndTunesToIt.
set -uo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"
use_fake_rigd
in_scratch_list

start_rigd rig

# The beacon now on 21.150 MHz, or on 18.110 or 24.930 MHz when that one
# is off the air: the three are neighbours in the list, and the sample
# marks two beacons far apart off the air (VR2B, YV5B), so at most one of
# the three is off.
call=$(cd "$work/list" && "${launch[@]}" "$bin" --now |
  awk '$1 ~ /^(18\.110|21\.150|24\.930)$/ && !/ off the air / { print $1 == "21.150" ? 0 : 1, $2 }' |
  sort -n | sed -n '1s/^. //p')
[[ -n $call ]] || { echo "FAIL: --now named no beacon on the air on 18.110 to 24.930 MHz"; exit 1; }

(cd "$work/list" && exec "${launch[@]}" "$bin" --follow --beacon "$call" --rig "127.0.0.1:$port" \
  </dev/null >"$work/out" 2>"$work/err") &
follower=$!
pids+=("$follower")
first_line() { grep -m1 " UTC [0-9.]* $call " "$work/out" 2>/dev/null; }
eventually 5 first_line >/dev/null || fail "the follower wrote no line at once: $(cat "$work/out")"
band=$(first_line | cut -d' ' -f3)
eventually 3 grep -q "^[0-9.]* F ${band/./}000\$" "$work/rig.log" || fail "the rig was not tuned to $band MHz"
kill -TERM "$follower"
wait "$follower"
status=$?
[[ $status == 143 ]] || fail "SIGTERM ended the follower with $status, not 143"

mapfile -t sent < <(cut -d' ' -f2- "$work/rig.log")
mapfile -t written < <(cat "$work/out")
# What the rig was sent: \chk_vfo, f and m at the start, then M CW 0 and F
# for the band of each block, and at the end its own mode and frequency
# again and q.
wanted=('\chk_vfo' f m)
for line in "${written[@]}"; do
  [[ $line =~ ^[0-9:]{8}\ UTC\ (18\.110|21\.150|24\.930|28\.200)\ $call\  ]] ||
    fail "a line for another beacon, or a band it cannot be on now: $line"
  wanted+=("M CW 0" "F $(cut -d' ' -f3 <<<"$line" | tr -d .)000")
done
# The fake daemon's own frequency and mode, as its f and m told them.
given_back=("${sent[@]: -3}")
[[ ${given_back[2]} == q ]] || fail "the rig was not said goodbye to: ${sent[*]}"
[[ ${given_back[0]} == "M "* && ${given_back[0]} != "M CW 0" ]] || fail "the rig's mode was not given back: ${sent[*]}"
[[ ${given_back[1]} == "F "* ]] || fail "the rig's frequency was not given back: ${sent[*]}"
tuned=("${sent[@]:0:${#sent[@]}-3}")
[[ "${tuned[*]}" == "${wanted[*]}" ]] || fail "the rig was sent \"${tuned[*]}\", not \"${wanted[*]}\""
for line in "${sent[@]}"; do
  [[ $line == '\chk_vfo' || $line =~ ^(f|m|q|F\ [0-9]+|M\ [A-Z]+\ [0-9]+)$ ]] ||
    fail "a command other than \\chk_vfo, f, m, F, M or q was sent: $line"
done
[[ ! -s $work/err ]] || fail "the follower wrote to standard error: $(cat "$work/err")"

# No rig there: 69, one line naming the address, nothing written. The
# port is held by the fake daemon, bound and not listened on.
stop_rigd
start_rigd closed --closed
status=0
(cd "$work/list" && "${launch[@]}" "$bin" --follow --band 1 --rig "127.0.0.1:$port" </dev/null >"$work/out" \
  2>"$work/err") || status=$?
[[ $status == 69 ]] || fail "with no rig there --follow ended with $status, not 69"
[[ ! -s $work/out ]] || fail "with no rig there --follow wrote: $(cat "$work/out")"
[[ $(wc -l <"$work/err") == 1 ]] && grep -q "127.0.0.1:$port" "$work/err" ||
  fail "with no rig there standard error is not one line naming the address: $(cat "$work/err")"

finish_checks "--follow --beacon tunes the rig to each of the beacon's bands and gives it back"
