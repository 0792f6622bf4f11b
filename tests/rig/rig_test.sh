#!/usr/bin/env bash
# The receiver following the monitor, as a user meets it: the real binary
# in tmux with --rig, against daemons this script starts on 127.0.0.1 on
# free ports and stops again: the fake daemon of the tests, which records
# every line it is sent, and the real rigctld with hamlib's dummy rig.
set -u

bin=${VELMARIS_BIN:?VELMARIS_BIN names the binary}
fake_rigd=${VELMARIS_FAKE_RIGD:-$(dirname "$bin")/velmaris_fake_rigd}
source_dir=${VELMARIS_SOURCE_DIR:-.}
data_dir=$source_dir/data

[[ -x $fake_rigd ]] || { echo "FAIL: no fake rig daemon at $fake_rigd"; exit 1; }

# shellcheck source=../tmux_lib.sh
source "$source_dir/tests/tmux_lib.sh"
tmux_setup rig
work=$TMUX_WORK
export TZ=UTC

daemons=()
stop_daemons() {
  local pid
  for pid in "${daemons[@]}"; do kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  daemons=()
}
trap 'stop_daemons; tmux_cleanup' EXIT

# --- Daemons --------------------------------------------------------------------------

# fake NAME [OPTIONS...]: the fake daemon, its port in $work/NAME.port, its
# lines in $work/NAME.log; its pid in $fake_pid.
fake() {
  local name=$1
  shift
  rm -f "$work/$name.port"
  "$fake_rigd" "$@" "$work/$name.port" "$work/$name.log" >/dev/null &
  fake_pid=$!
  daemons+=("$fake_pid")
  eventually test -s "$work/$name.port" || give_up "$name" "the fake daemon did not start"
}
port_of() { cat "$work/$1.port"; }
# The lines the daemon NAME was sent, without their times.
lines_of() { cut -d' ' -f2- "$work/$1.log" 2>/dev/null; }
line_count_is() { [[ $(lines_of "$1" | wc -l) -ge $2 ]]; }
stop() {  # stop PID
  kill -TERM "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# listening_port PID: the TCP port the process PID listens on, read from
# its own sockets in /proc; fails while it listens on none.
listening_port() {
  local fd link inode hex
  for fd in /proc/"$1"/fd/*; do
    link=$(readlink "$fd" 2>/dev/null) || continue
    [[ $link == socket:\[*\] ]] || continue
    inode=${link#socket:[}
    inode=${inode%]}
    # Field 4 is the state (0A: listening), field 10 the socket's inode.
    hex=$(awk -v inode="$inode" '$4 == "0A" && $10 == inode { sub(/.*:/, "", $2); print $2; exit }' \
      /proc/"$1"/net/tcp /proc/"$1"/net/tcp6 2>/dev/null)
    [[ -n $hex ]] && { echo $((16#$hex)); return 0; }
  done
  return 1
}

rigctl_at() { rigctl -m 2 -r "127.0.0.1:$1" "${@:2}"; }

# --- The program ---------------------------------------------------------------------------

# launcher NAME ARGS...: a script that starts the binary with ARGS, its
# standard error in $work/NAME.err.
launcher() {
  local name=$1
  shift
  printf '#!/bin/sh\nexec "%s" %s 2>"%s"\n' "$bin" "$*" "$work/$name.err" >"$work/$name.sh"
  chmod +x "$work/$name.sh"
}
# run_with_rig NAME ADDRESS: the program on the sample list with --rig
# ADDRESS, at its menu.
run_with_rig() {
  launcher "$1" --rig "$2"
  LAUNCH_PROGRAM=$work/$1.sh start_program "$1" "$data_dir" || give_up "$1" "the program did not start"
  eventually pane_shows "$1" "(E)nd ?" || give_up "$1" "no menu"
}
err_of() { cat "$work/$1.err" 2>/dev/null; }
no_stderr() { [[ ! -s $work/$1.err ]]; }
band_shown() { [[ $(row_of "$1" 2) == *"$2 MHz:"* ]]; }

# --- A rig that is not there ------------------------------------------------------------------

# A port held, bound and not listened on: a connection there is refused.
fake refused_port --closed
port=$(port_of refused_port)
launcher refused --rig "127.0.0.1:$port"
# Released, not launched: it ends before its rights could be looked at.
LAUNCH_PROGRAM=$work/refused.sh open_program refused "$data_dir" "$work/refused.out" && release_program refused
eventually ended refused
check "nothing listening: status 69" status_is refused 69
check "  ...one line on stderr naming the address and why" \
  test "$(err_of refused)" = "velmaris: cannot reach the rig control daemon at 127.0.0.1:$port: Connection refused"
check "  ...the screen not taken: nothing written to the terminal, its modes as before" \
  test ! -s "$work/refused.out" -a "$(modes_of refused after)" = "$(modes_of refused before)"
stop "$fake_pid"

# --- Band keys and the lines they send ------------------------------------------------------------

# Each row: the keys sent together, then the lines the daemon must get
# after those of the row before. A key that selects no band sends nothing:
# it goes first, so that the band key after it shows that nothing came.
band_key_table=(
  "b|M CW 0;F 14100000"
  "3|M CW 0;F 21150000"
  "2|M CW 0;F 18110000"
  "5|M CW 0;F 28200000"
  "4|M CW 0;F 24930000"
  "1|M CW 0;F 14100000"
  "1|M CW 0;F 14100000"
  "+ - 6 x 3|M CW 0;F 21150000"
  "0 b|M CW 0;F 14100000"
  "0 e|M LSB 2400;F 7030000;q"
)
fake lines
run_with_rig lines "127.0.0.1:$(port_of lines)"
expected=$'\\chk_vfo\nf\nm'
lines_are() { [[ $(lines_of "$1") == "$2" ]]; }
check "at connect: the VFO mode asked, the frequency and the mode read, nothing else" \
  eventually lines_are lines "$expected"
for row in "${band_key_table[@]}"; do
  keys_sent=${row%%|*}
  read -ra key_list <<<"$keys_sent"
  expected+=$'\n'${row#*|}
  expected=${expected//;/$'\n'}
  keys lines "${key_list[@]}"
  count=$(wc -l <<<"$expected")
  eventually line_count_is lines "$count"
  check "keys \"$keys_sent\": the lines sent" test "$(lines_of lines)" = "$expected"
done
check "  ...status 0 after E" eventually status_is lines 0
check "  ...nothing on stderr" no_stderr lines
stop "$fake_pid"

# --- The real daemon ---------------------------------------------------------------------------

# Each row: a name, and rigctld's options beyond the dummy rig on
# loopback: its plain mode, and its VFO mode, where every command names
# the VFO (rigctl's own --vfo does the same).
rigctld_table=(
  "real|"
  "real-vfo|-o"
)
if command -v rigctld >/dev/null && command -v rigctl >/dev/null; then
  for row in "${rigctld_table[@]}"; do
    name=${row%%|*}
    read -ra mode_options <<<"${row#*|}"
    vfo=()  # rigctl names the VFO too where rigctld wants it
    [[ ${#mode_options[@]} -gt 0 ]] && vfo=(--vfo)
    # Port 0: the daemon takes a free one, read back from its sockets.
    rigctld -m 1 "${mode_options[@]}" -T 127.0.0.1 -t 0 >/dev/null 2>&1 &
    rigctld_pid=$!
    daemons+=("$rigctld_pid")
    eventually listening_port "$rigctld_pid" >/dev/null || give_up "$name" "rigctld did not listen"
    port=$(listening_port "$rigctld_pid")
    read_at() {  # read_at f|m
      if ((${#vfo[@]})); then rigctl -m 2 -r "127.0.0.1:$port" --vfo "$1" currVFO; else rigctl_at "$port" "$1"; fi
    }
    set_at() {  # set_at F|M ARGS...
      if ((${#vfo[@]})); then rigctl -m 2 -r "127.0.0.1:$port" --vfo "$1" currVFO "${@:2}"; else rigctl_at "$port" "$@"; fi
    }
    # Where the listener left the rig.
    set_at F 10125000 && set_at M USB 2400
    before_frequency=$(read_at f)
    before_mode=$(read_at m | tr '\n' ' ')
    # By name: localhost may stand for ::1 first, where this daemon is not.
    run_with_rig "$name" "localhost:$port"
    keys "$name" b
    eventually band_shown "$name" 14.100
    keys "$name" 3
    tuned() { [[ $(read_at f) == 21150000 && $(read_at m | head -n 1) == CW ]]; }
    check "rigctld ${mode_options[*]:-without -o}: after B and 3 the rig reads 21150000 and CW" eventually tuned
    keys "$name" 0 e
    eventually ended "$name"
    check "  ...after E it reads the frequency from before the start" test "$(read_at f)" = "$before_frequency"
    check "  ...and the mode and passband" test "$(read_at m | tr '\n' ' ')" = "$before_mode"
    check "  ...status 0, nothing on stderr" test "$(status_of "$name")" = 0 -a ! -s "$work/$name.err"
    stop "$rigctld_pid"
  done
else
  fail "rigctld and rigctl are needed (Debian package libhamlib-utils)"
fi

# --- Every ending gives the rig back ------------------------------------------------------------

given_back=$'M LSB 2400\nF 7030000\nq'
ending_table=(
  "sigterm|143"
  "sighup|129"
)
for row in "${ending_table[@]}"; do
  ending=${row%%|*}
  fake "$ending"
  run_with_rig "$ending" "127.0.0.1:$(port_of "$ending")"
  keys "$ending" b 3
  eventually line_count_is "$ending" 7
  kill "-${ending#sig}" "$(pid_of "$ending")"
  eventually line_count_is "$ending" 10
  check "$ending: the rig given back" test "$(lines_of "$ending" | tail -n 3)" = "$given_back"
  check "  ...the status of the signal" eventually status_is "$ending" "${row#*|}"
  stop "$fake_pid"
done

# The fatal handler: no data file, so the instruction pages, then the end.
# The rig was never tuned: it is left where it stands, and only told goodbye.
fake fatal
mkdir "$work/no-list"
launcher fatal --rig "127.0.0.1:$(port_of fatal)"
LAUNCH_PROGRAM=$work/fatal.sh start_program fatal "$work/no-list" || give_up fatal "the program did not start"
eventually -t 10 pane_shows fatal "Page 1 of 2" || give_up fatal "no instruction page"
keys fatal x
eventually pane_shows fatal "Page 2 of 2" || give_up fatal "no second instruction page"
keys fatal x
check "the fatal handler's end: status 1" eventually -t 10 status_is fatal 1
check "  ...the rig, never tuned, only told goodbye" test "$(lines_of fatal)" = $'\\chk_vfo\nf\nm\nq'
stop "$fake_pid"

# --- A rig lost during the run ---------------------------------------------------------------------

# The fake daemon gone (SIGUSR1: it drops the connection and hangs up on
# every line) and back (SIGUSR1 again), on its own port all along.
fake lost
port=$(port_of lost)
lost_pid=$fake_pid
run_with_rig lost "127.0.0.1:$port"
keys lost b
eventually line_count_is lost 5
kill -USR1 "$lost_pid"
keys lost 3
check "rig lost: the band key still acts" eventually band_shown lost 21.150
time_shown() { row_of lost 2 | cut -c2-9; }
first=$(time_shown)
time_moved() { [[ $(time_shown) != "$first" ]]; }
check "  ...the monitor goes on" eventually time_moved
no_word_of_the_rig() { ! tm capture-pane -p -t lost | grep -qE 'rig|velmaris:|RPRT|refused|went away'; }
check "  ...nothing about it on the screen" no_word_of_the_rig
check "  ...and nothing on stderr while it runs" no_stderr lost
# Back: tuned to the band of the screen at once, with no key pressed.
lines_before_return=$(lines_of lost | wc -l)
kill -USR1 "$lost_pid"
lines_since_return() { lines_of lost | tail -n +"$((lines_before_return + 1))"; }
retuned() { [[ $(lines_since_return | grep -v '^\\chk_vfo$\|^f$\|^m$' | tail -n 2) == $'M CW 0\nF 21150000' ]]; }
check "  ...the rig back is tuned to 21.150 with no key" eventually retuned
keys lost 4
reached_again() { [[ $(lines_since_return | tail -n 2) == $'M CW 0\nF 24930000' ]]; }
check "  ...and the next band key reaches it" eventually reached_again
keys lost 0 e
eventually ended lost
check "  ...the end gives the rig back on the new connection" test "$(lines_of lost | tail -n 3)" = "$given_back"
check "  ...one line on stderr says it went away; every band reached it in the end" test "$(err_of lost)" = \
  "velmaris: the rig at 127.0.0.1:$port went away during the run (it closed the connection)"
check "  ...status 0" status_is lost 0
stop "$fake_pid"

# --- A rig that never answers -----------------------------------------------------------------------

# The monitor does not wait for it: four band keys typed together act on
# the screen at once, while the rig, one request at a time, is asked for
# the last of them only, once the first has had its two seconds.
fake silent --stall
port=$(port_of silent)
run_with_rig silent "127.0.0.1:$port"
keys silent b
eventually line_count_is silent 5
keys silent 3 2 4 5
check "silent rig: the band keys act on the screen" eventually band_shown silent 28.200
check "  ...while the first tuning waits, none of them is sent" test "$(lines_of silent | grep -c '^F ')" = 1
last_sent() { [[ $(lines_of silent | grep '^F ' | sed -n 2p) == "F 28200000" ]]; }
check "  ...then only the last, on a new connection" eventually -t 10 last_sent
check "  ...none of those between" test "$(lines_of silent | grep -c '^F 2[14]\|^F 18')" = 0
keys silent 0 e
eventually ended silent
check "  ...the end tells that no reply came" test "$(err_of silent)" = "velmaris: the rig at 127.0.0.1:$port went away \
during the run (no reply within 2 s); 2 tunings did not reach it; its frequency and mode were not given back"
stop "$fake_pid"

checks_done "the receiver follows the monitor and is given back"
