#!/usr/bin/env bash
# The beacon monitor in a real terminal, as a listener uses it: the program
# runs in data/ on the sample beacon file, without the right to set the
# system clock; "b" opens the monitor, band keys switch the band, "-" pulls
# the program's clock back, Ctrl-Z and fg stop and continue it, a held "+"
# nudges it on, "0" returns to the menu and "e" ends.
set -uo pipefail
export LC_ALL=C.UTF-8

bin=${VELMARIS_BIN:?VELMARIS_BIN names the program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}
data_dir=$source_dir/data
beacon_file=$data_dir/velmaris.cfg

# shellcheck source=../tmux_lib.sh
source "$source_dir/tests/tmux_lib.sh"
tmux_setup monitor

[[ -f $beacon_file ]] || give_up monitor "no sample beacon file at $beacon_file"

# --- Reading the screen -------------------------------------------------------

row() { row_of monitor "$1"; }

expect_colours() {  # row column fg/bg what
  local got
  got=$(cell_colours monitor "$1" "$2")
  [[ $got == "$3" ]] || give_up monitor "$4 at row $1 column $2 has colours $got, not $3"
}

wait_for_text() {  # text what
  eventually -t 10 pane_shows monitor "$1" || give_up monitor "$2: \"$1\" did not appear"
}

band_shown() { [[ $(row 2) == *"$1 MHz:"* ]]; }
wait_for_band() {  # band label
  eventually band_shown "$1" || give_up monitor "the header did not change to $1 MHz"
}

# --- The timetable, for checking what the monitor shows ---------------------------

record_of() { field_of "$beacon_file" "$1"; }
header_time() { local line; line=$(row 2); echo "${line:1:8}"; }

# The marker and the on-air line must belong to the beacon of the slot of
# the header's time, or of the slot just before it (the header is read
# after the pass's wait, the slot before it). All from one picture; a
# picture caught while the terminal was still drawing is taken again.
timetable_mismatch() {  # band snapshot: prints what is wrong, nothing if all agrees
  local band=$1 snapshot=$2 now beacon="" record label line candidate marker
  line=$(sed -n 2p <<<"$snapshot")
  now=$(seconds_of "${line:1:8}")
  for candidate in "$(beacon_at "$now" "$band")" "$(beacon_at $(((now + 86399) % 86400)) "$band")"; do
    line=$(sed -n "$(marker_row "$candidate")p" <<<"$snapshot")
    marker=${line:$(($(marker_column "$candidate") - 1)):1}
    [[ $marker == ">" ]] && beacon=$candidate && break
  done
  [[ -n $beacon ]] || { echo "no marker at the beacon of ${now}s on band $band"; return; }
  record=$(record_of "$beacon")
  line=$(sed -n 4p <<<"$snapshot")
  if [[ ${record:$((band - 1)):1} == y ]]; then
    label=${record:6}
    label=${label%"${label##*[! ]}"}
    [[ $line == " >  on air: $label" ]] || echo "row 4 shows \"$line\" for beacon $beacon on band $band"
  else
    [[ $line == " >" ]] || echo "row 4 shows \"$line\" for beacon $beacon, silent on band $band"
  fi
}

# The beacons whose list cell shows ">", as "row:column ...".
markers_shown() {
  local capture
  capture=$(tm capture-pane -p -t monitor)
  for row in $(seq 10 18); do
    line=$(sed -n "${row}p" <<<"$capture")
    [[ ${line:0:1} == ">" ]] && printf '%s ' "$row:1"
    [[ ${line:40:1} == ">" ]] && printf '%s ' "$row:41"
  done
}
one_marker_shown() { [[ $(markers_shown | wc -w) == 1 ]]; }

# Waits for the monitor to agree with the timetable on BAND: a pass draws
# the marker of a new band or slot within 0.3 s.
agrees_with_timetable() { [[ -z $(timetable_mismatch "$1" "$(tm capture-pane -p -t monitor)") ]]; }
check_against_timetable() {  # band
  eventually -t 2 agrees_with_timetable "$1" ||
    give_up monitor "$(timetable_mismatch "$1" "$(tm capture-pane -p -t monitor)")"
}

# The ten-second slots since 1970 of the system clock: the monitor's
# slots turn over with them.
slot_now() { echo $((${EPOCHREALTIME%.*} / 10)); }
slot_reached() { (($(slot_now) >= $1)); }

# Seconds the program's clock stands behind the system clock.
clock_lag() {
  local shown system lag
  shown=$(seconds_of "$(header_time)")
  system=$(seconds_of "$(date +%H:%M:%S)")
  lag=$(((system - shown + 86400 + 43200) % 86400 - 43200))
  echo "$lag"
}

# --- The run -------------------------------------------------------------------------

start_program monitor "$data_dir" || give_up monitor "the program did not start"
drawn() { ended monitor || [[ -n $(tm capture-pane -p -t monitor | tr -d ' \n') ]]; }
eventually drawn
ended monitor && give_up monitor "the program ended at start"

keys monitor b
wait_for_text "Current transmitting beacon at" "the monitor"

# The frame, against the screen map.
wait_for_band " 14.100"
[[ $(row 20) == "Beacon time slot monitor for NCDXF/IARU beacons. "* ]] || give_up monitor "row 20: $(row 20)"
[[ $(row 22) == "1 = 14 Mhz,  2 = 18 MHz,  3 = 21 Mhz,  4 = 24 MHz,  5 = 28 MHz" ]] || give_up monitor "row 22: $(row 22)"
[[ $(row 23) == "+ = plus 1 sec,           - = minus 1 sec.          0 = Back to Menu" ]] || give_up monitor "row 23: $(row 23)"
[[ $(row 8) == " Remark:  Callsign and 1. dash 100 W, 2. dash 10 W, 3. dash 1 W, 4. dash 0.1 W" ]] || give_up monitor "row 8: $(row 8)"
[[ $(row 25) == "                    Your choice (1,2,3,4,5, 0, +,-) ?" ]] || give_up monitor "row 25: $(row 25)"
[[ $(row 10) == *"01:United Nations (New York) 4U1UN"* ]] || give_up monitor "row 10: $(row 10)"
[[ $(row 6) =~ ^"    Minute "[123]" of 3"$ ]] || give_up monitor "row 6: $(row 6)"
expect_colours 1 1 15/4 "the red band"
expect_colours 2 2 15/4 "the time"
expect_colours 2 12 14/4 "the title"
expect_colours 2 54 15/4 "the band label"
expect_colours 4 2 2/1 "the pointer on row 4"
expect_colours 6 5 7/1 "the cycle minute"
expect_colours 8 2 14/1 "the remark"
expect_colours 10 2 2/1 "the beacon list"
expect_colours 20 1 15/4 "the title line"
expect_colours 22 1 10/1 "the key legend"
expect_colours 25 21 15/1 "the prompt"
expect_colours 5 40 15/1 "an empty cell"
expect_colours 12 78 2/1 "the end of a list entry"
expect_colours 4 65 7/1 "the end of the on-air line"
check_against_timetable 1

for band in "3 21.150" "5 28.200" "2 18.110"; do
  keys monitor "${band% *}"
  wait_for_band " ${band#* }"
  check_against_timetable "${band% *}"
done

# Stopped with Ctrl-Z and continued once the slot has turned, the monitor
# shows the one marker of the slot then, not the one left from before the
# stop beside it. This is the script's one wait for a real slot boundary:
# longer stops, and clock steps, are BeaconMonitor.AfterAJumpOfTheClock-
# TheListShowsOneMarker on the simulated machine.
shown_before_stop=$(header_time)
keys monitor C-z
eventually last_stop_is monitor 148 || give_up monitor "Ctrl-Z did not stop the program"
stopped_in=$(slot_now)
eventually -t 12 slot_reached $((stopped_in + 1)) || give_up monitor "the system clock did not reach the next slot"
resume_program monitor
eventually raw_now monitor || give_up monitor "the program did not take the terminal back after fg"
redrawn() { ! pane_shows monitor "[the shell has the terminal"; }
eventually redrawn || give_up monitor "the monitor was not drawn again after fg"
# The picture from before the stop stands again first; once a pass has
# drawn a new time and marked the beacon of its slot, the marker left
# from before the stop must be gone.
header_moved_on() { [[ $(header_time) != "$shown_before_stop" ]]; }
eventually header_moved_on || give_up monitor "no pass of the monitor after fg"
check_against_timetable 2
one_marker_shown || give_up monitor "a slot after a stop the list shows markers at $(markers_shown)"

# "-" without the right to set the system clock: the program's time moves
# back all the same, the system clock does not, and the program goes on.
# "-" never borrows from the minute, so the three presses must not meet a
# minute's start, where they would be held at 00; how far each moves the
# clock is ClockNudge.SetsTheSecondsOfAFreshReadingOneStepAwayWithoutCarryOrBorrow,
# the offset kept without the right WallClockTest.ARefusedSettingFallsBackToAnOwnOffset.
clear_of_a_minutes_start() {
  local second
  second=$(date +%S)
  ((10#$second >= 3 && 10#$second <= 55))
}
eventually -t 8 clear_of_a_minutes_start
lag_before=$(clock_lag)
((lag_before >= -1 && lag_before <= 1)) || give_up monitor "the monitor's clock is $lag_before s off before any nudge"
# The band key behind them acts once the three have: one key a pass.
keys monitor - - - 1
eventually band_shown " 14.100" || give_up monitor "the keys after \"-\" were not read"
ended monitor && give_up monitor "the program ended on \"-\""
[[ $(row 2) == *"Current transmitting beacon at"* ]] || give_up monitor "the monitor is gone after \"-\""
lag_after=$(clock_lag)
# Three steps of 0.5 to 1.5 s, each lag read to a second.
moved=$((lag_after - lag_before))
((moved >= 1 && moved <= 5)) ||
  give_up monitor "three \"-\" moved the monitor's clock back by $moved s (lag $lag_before s, then $lag_after s), not 1.5 to 4.5"

# "+" held at the keyboard's repeat rate (90 keys), then "0": the keyboard
# queue keeps only the newest keys, so "0" acts long before the 90 would
# have been worked off at one a pass (25 s). How soon it acts is
# BeaconMonitor.AKeyPressedAfterAHeldKeyActsWithinFiveSeconds.
keys monitor $(printf '+ %.0s' $(seq 90)) 0
monitor_gone() { ! pane_shows monitor "Current transmitting beacon at"; }
eventually -t 20 monitor_gone || give_up monitor "\"0\" after a held \"+\" did not leave the monitor within 20 s"
ended monitor && give_up monitor "the program ended on \"0\""

keys monitor e
eventually ended monitor || give_up monitor "\"e\" in the menu did not end the program"
status=$(status_of monitor)
[[ $status == 0 ]] || give_up monitor "the program ended with status $status"
echo "PASS: monitor in tmux (three \"-\" moved the clock back by $moved s)"
