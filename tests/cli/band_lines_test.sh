#!/usr/bin/env bash
# The built program's --now and --follow without a terminal, in a zone
# whose offset is no whole number of minutes: the time line is UTC, the
# lines are printable ASCII whatever bytes the list holds, --follow writes
# a whole block at the start of each slot until SIGTERM ends it by that
# signal, a reader that goes away ends it with status 0, an unknown
# beacon is a usage error, and no list anywhere is told.
set -euo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the built program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}

work=$(mktemp -d)
follower=
cleanup() {
  [[ -n $follower ]] && kill -KILL "$follower" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../script_lib.sh
source "$source_dir/tests/script_lib.sh"

mkdir -p "$work/list" "$work/none" "$work/config" "$work/data" "$work/home"
export TZ=ODD+3:17:30 XDG_CONFIG_HOME=$work/config XDG_DATA_DIRS=$work/data HOME=$work/home
# The sample list with a CP850 byte and an escape byte at the start of
# every beacon's description, so that every band line meets them.
sed -E '1,18{s/^"([yn]{5}) /"\1 \x82\x1b/;s/  "\r$/"\r/}' "$source_dir/data/velmaris.cfg" >"$work/list/velmaris.cfg"

# run DIR ARGS...: the program in DIR, away from any terminal; sets
# $status, and leaves $work/out and $work/err.
run() {
  local dir=$1
  shift
  status=0
  (cd "$dir" && "${launch[@]}" "$bin" "$@" </dev/null >"$work/out" 2>"$work/err") || status=$?
}

band_line='^(14\.100|18\.110|21\.150|24\.930|28\.200) [^ ]+ +.* ( [1-9]|10) s left$'
utc_second() {  # utc_second HH:MM:SS: the second of the day
  local h m s
  IFS=: read -r h m s <<<"$1"
  echo $((10#$h * 3600 + 10#$m * 60 + 10#$s))
}

# --- --now ------------------------------------------------------------------
before=$(($(date -u +%s) % 86400))
run "$work/list" --now
after=$(($(date -u +%s) % 86400))
[ "$status" = 0 ] || fail "--now ended with $status: $(cat "$work/err")"
[ ! -s "$work/err" ] || fail "--now wrote to standard error: $(cat "$work/err")"
[ "$(wc -l <"$work/out")" = 6 ] || fail "--now wrote not 6 lines: $(cat "$work/out")"
time_line=$(head -n 1 "$work/out")
if [[ $time_line =~ ^([0-9]{2}:[0-9]{2}:[0-9]{2})\ UTC$ ]]; then
  shown=$(utc_second "${BASH_REMATCH[1]}")
  if ((before <= after)); then
    ((before <= shown && shown <= after)) || fail "--now showed $time_line, UTC was $before..$after s of the day"
  fi
else
  fail "--now's first line is no UTC time: $time_line"
fi
tail -n +2 "$work/out" | grep -Evq "$band_line" && fail "--now wrote a band line of another form: $(cat "$work/out")"
[ "$(tail -n +2 "$work/out" | cut -c1-6 | tr '\n' ' ')" = "14.100 18.110 21.150 24.930 28.200 " ] ||
  fail "--now's bands are not in order: $(cat "$work/out")"
LC_ALL=C grep -q '[^ -~]' "$work/out" && fail "--now wrote a byte that is not printable ASCII"

run "$work/list" --now --band 4
[ "$status" = 0 ] || fail "--now --band 4 ended with $status"
[ "$(wc -l <"$work/out")" = 2 ] && sed -n 2p "$work/out" | grep -q '^24\.930 ' ||
  fail "--now --band 4 wrote: $(cat "$work/out")"

run "$work/none" --now
[ "$status" = 66 ] || fail "--now without a list ended with $status, not 66"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q '^velmaris: ' "$work/err" ||
  fail "--now without a list wrote to standard error: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "--now without a list wrote to standard output"

# --- --follow --beacon ---------------------------------------------------------
run "$work/list" --follow --beacon NOSUCH
[ "$status" = 64 ] || fail "an unknown beacon ended with $status, not 64"
grep -q '"NOSUCH".*4U1UN, VE8AT' "$work/err" || fail "an unknown beacon's line names not the known ones: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "an unknown beacon wrote to standard output"

# --- A reader that goes away ------------------------------------------------------
# Behind | head -n 1 it ends, once head has gone, with status 0.
status=0
(
  cd "$work/list"
  set +o pipefail
  timeout 30 "${launch[@]}" "$bin" --follow </dev/null 2>"$work/err" | head -n 1 >"$work/out"
  exit "${PIPESTATUS[0]}"
) || status=$?
[ "$status" = 0 ] || fail "--follow behind | head -n 1 ended with $status, not 0"
[ ! -s "$work/err" ] || fail "--follow behind | head -n 1 wrote to standard error: $(cat "$work/err")"
grep -Eq '^[0-9:]{8} UTC$' "$work/out" || fail "head -n 1 did not get the time line: $(cat "$work/out")"

# --- One slot boundary in real time ---------------------------------------------
# The block at the start, then one at the start of the next slot; SIGTERM
# then ends the program by that signal (status 143). The slots after it,
# and a clock that jumps, are BandLines.FollowWritesTheSlotTheClockShowsOnWakingAndTunesToIt.
# The file is there before the follower starts, so that counting its
# blocks never meets no file at all.
: >"$work/follow"
(cd "$work/list" && exec "${launch[@]}" "$bin" --follow </dev/null >>"$work/follow" 2>"$work/err") &
follower=$!
blocks() { grep -c ' UTC$' "$work/follow" || true; }
for ((i = 0; i < 150 && $(blocks) < 2; i++)); do sleep 0.1; done
sent=1
kill -TERM "$follower" 2>/dev/null || sent=0
status=0
wait "$follower" || status=$?
follower=
if ((sent)); then
  [ "$status" = 143 ] || fail "--follow ended by SIGTERM with $status, not 143"
else
  fail "--follow had ended by itself, with status $status, before SIGTERM"
fi
[ ! -s "$work/err" ] || fail "--follow wrote to standard error: $(cat "$work/err")"
mapfile -t times < <(grep -E '^[0-9:]{8} UTC$' "$work/follow" | cut -c1-8)
if [ "${#times[@]}" != 2 ]; then
  fail "--follow wrote ${#times[@]} blocks across a slot boundary, not 2: $(cat "$work/follow")"
else
  first=$(utc_second "${times[0]}") second=$(utc_second "${times[1]}")
  ((second % 10 == 0)) || fail "--follow's second block came at ${times[1]}, not at a slot's start"
  (((second / 10 - first / 10 + 8640) % 8640 == 1)) ||
    fail "--follow's blocks at ${times[0]} and ${times[1]} are not of consecutive slots"
  [ "$(wc -l <"$work/follow")" = 12 ] || fail "--follow's blocks are not whole: $(cat "$work/follow")"
  grep -v ' UTC$' "$work/follow" | grep -Evq "$band_line" && fail "--follow wrote a band line of another form"
fi

finish_checks "--now and --follow: UTC, plain ASCII, whole blocks at slot starts, SIGTERM, a reader gone, usage errors"
