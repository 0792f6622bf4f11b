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

# A port free on loopback now, into $port: one the system gave the fake
# daemon, stopped again.
free_port() {
  fake free_port_probe
  port=$(port_of free_port_probe)
  stop "$fake_pid"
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

free_port
launcher refused --rig "127.0.0.1:$port"
# Released, not launched: it ends before its rights could be looked at.
LAUNCH_PROGRAM=$work/refused.sh open_program refused "$data_dir" "$work/refused.out" && release_program refused
eventually ended refused
check "nothing listening: status 69" status_is refused 69
check "  ...one line on stderr naming the address and why" \
  test "$(err_of refused)" = "velmaris: cannot reach the rig control daemon at 127.0.0.1:$port: Connection refused"
check "  ...the screen not taken: nothing written to the terminal, its modes as before" \
  test ! -s "$work/refused.out" -a "$(modes_of refused after)" = "$(modes_of refused before)"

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
expected=$'f\nm'
lines_are() { [[ $(lines_of "$1") == "$2" ]]; }
check "at connect: the frequency and the mode read, nothing else" eventually lines_are lines "$expected"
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

if command -v rigctld >/dev/null && command -v rigctl >/dev/null; then
  free_port
  rigctld -m 1 -T 127.0.0.1 -t "$port" >/dev/null 2>&1 &
  rigctld_pid=$!
  daemons+=("$rigctld_pid")
  eventually rigctl_at "$port" f >/dev/null 2>&1 || give_up real "rigctld did not start"
  # Where the listener left the rig.
  rigctl_at "$port" F 10125000 && rigctl_at "$port" M USB 2400
  before_frequency=$(rigctl_at "$port" f)
  before_mode=$(rigctl_at "$port" m | tr '\n' ' ')
  # By name: localhost may stand for ::1 first, where this daemon is not.
  run_with_rig real "localhost:$port"
  keys real b
  eventually band_shown real 14.100
  keys real 3
  tuned() { [[ $(rigctl_at "$port" f) == 21150000 && $(rigctl_at "$port" m | head -n 1) == CW ]]; }
  check "rigctld: after B and 3 the rig reads 21150000 and CW" eventually tuned
  keys real 0 e
  eventually ended real
  check "  ...after E it reads the frequency from before the start" \
    test "$(rigctl_at "$port" f)" = "$before_frequency"
  check "  ...and the mode and passband" test "$(rigctl_at "$port" m | tr '\n' ' ')" = "$before_mode"
  check "  ...status 0, nothing on stderr" test "$(status_of real)" = 0 -a ! -s "$work/real.err"
  stop "$rigctld_pid"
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
  eventually line_count_is "$ending" 6
  kill "-${ending#sig}" "$(pid_of "$ending")"
  eventually line_count_is "$ending" 9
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
check "  ...the rig, never tuned, only told goodbye" test "$(lines_of fatal)" = $'f\nm\nq'
stop "$fake_pid"

# --- A rig lost during the run ---------------------------------------------------------------------

fake lost
port=$(port_of lost)
run_with_rig lost "127.0.0.1:$port"
keys lost b
eventually line_count_is lost 4
stop "$fake_pid"
keys lost 3
check "rig lost: the band key still acts" eventually band_shown lost 21.150
time_shown() { row_of lost 2 | cut -c2-9; }
first=$(time_shown)
time_moved() { [[ $(time_shown) != "$first" ]]; }
check "  ...the monitor goes on" eventually time_moved
no_word_of_the_rig() { ! tm capture-pane -p -t lost | grep -qE 'rig|velmaris:|RPRT|refused|went away'; }
check "  ...nothing about it on the screen" no_word_of_the_rig
check "  ...and nothing on stderr while it runs" no_stderr lost
# The daemon back on its port: the next band key reaches it.
fake lost-again --port "$port"
keys lost 4
reached_again() { [[ $(lines_of lost-again) == $'M CW 0\nF 24930000' ]]; }
check "  ...the next band key connects again" eventually reached_again
keys lost 0 e
eventually ended lost
check "  ...the end gives the rig back on the new connection" \
  test "$(lines_of lost-again | tail -n 3)" = "$given_back"
check "  ...and one line on stderr says it went away and how many tunings did not reach it" test "$(err_of lost)" = \
  "velmaris: the rig at 127.0.0.1:$port went away during the run (it closed the connection); 1 tuning did not reach it"
check "  ...status 0" status_is lost 0
stop "$fake_pid"

# --- A rig that never answers -----------------------------------------------------------------------

# The monitor does not wait for it: four band keys typed together act in
# four passes, each tuning sent before the rig's two seconds for the one
# before it are up (the daemon notes when each line came).
fake silent --stall
port=$(port_of silent)
run_with_rig silent "127.0.0.1:$port"
keys silent b
eventually line_count_is silent 4
keys silent 3 2 4 5
check "silent rig: the band keys act" eventually band_shown silent 28.200
five_sent() { [[ $(lines_of silent | grep -c '^F ') == 5 ]]; }
check "  ...each tuning sent" eventually five_sent
tunings_not_held_up() {
  grep ' F ' "$work/silent.log" | awk 'NR > 2 && $1 - last >= 2 { held = 1 } { last = $1 } END { exit held }'
}
check "  ...one a pass, none waiting for the rig's reply to the one before" tunings_not_held_up
keys silent 0 e
eventually ended silent
check "  ...the end tells that no reply came" test "$(err_of silent)" = "velmaris: the rig at 127.0.0.1:$port went away \
during the run (no reply within 2 s); 5 tunings did not reach it; its frequency and mode were not given back"
stop "$fake_pid"

checks_done "the receiver follows the monitor and is given back"
