#!/usr/bin/env bash
# The data base view, both instruction pages, the set-clock dialog and the
# missing-file path, as a user meets them: the real binary in tmux, keys
# sent with send-keys, the screen read with capture-pane. The binary never
# gets the right to set this machine's clock.
set -euo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN must name the binary}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR must name the source tree}
sample="$source_dir/data/velmaris.cfg"

if [[ ! -f $sample ]]; then
  echo "FAIL: no sample data file at $sample"
  exit 1
fi

# shellcheck source=../tmux_lib.sh
source "$source_dir/tests/tmux_lib.sh"
tmux_setup screens
work=$TMUX_WORK
mkdir "$work/run" "$work/empty"
cp "$sample" "$work/run/velmaris.cfg"

# Each start of the binary is a session of its own; $pane is the one in use.
pane=
start() {  # start NAME DIRECTORY
  pane=$1
  start_program "$1" "$2" || give_up "$1" "the program did not start"
}
screen() { tm capture-pane -p -t "$pane"; }
row() { row_of "$pane" "$1"; }

# Waits up to 10 s for the screen to show the fixed text $1.
wait_for() { eventually -t 10 pane_shows "$pane" "$1" || give_up "$pane" "waited in vain for: $1"; }
expect_exit() {  # status, when
  eventually -t 10 ended "$pane" || give_up "$pane" "the program did not end"
  [[ $(status_of "$pane") == "$1" ]] || give_up "$pane" "exit status $(status_of "$pane") $2"
}
key() { keys "$pane" "$@"; }

trim() { sed 's/[[:space:]]*$//' <<<"$1"; }

expect_row() {  # row number, expected text (trailing blanks ignored)
  local got want
  got=$(trim "$(row "$1")")
  want=$(trim "$2")
  [[ $got == "$want" ]] || give_up "$pane" "row $1: expected [$want], got [$got]"
}

# Cell (row $1, column $2) in the colours $3, "foreground/background" in
# PC palette numbers.
expect_colour() {
  local got
  got=$(cell_colours "$pane" "$1" "$2")
  [[ $got == "$3" ]] || give_up "$pane" "row $1 column $2: colours [$got], expected [$3]"
}

field() { field_of "$sample" "$1"; }  # line $1 of the data file, its quotation marks removed

menu="(I)nstruction, (B)eacon monitor"

# --- The data base view -------------------------------------------------------
start tour "$work/run"
wait_for "$menu"
key v
wait_for "View data base: "
expect_row 1 "View data base: $(field 19)"
expect_row 2 "            12345                                    Min 14  18  21  24  28 Mhz"
record1=$(field 1)
[[ $(row 3) == " Beacon 01: $record1"* ]] || give_up "$pane" "row 3 does not show record 1 whole"
[[ $(row 3 | cut -c54-79) == "01  00  10  20  30  40 sec" ]] || give_up "$pane" "row 3 timetable"
[[ $(row 17 | cut -c54-79) == "03  20  30  40  50 y00 sec" ]] || give_up "$pane" "row 17 timetable"
[[ $(row 20) == " Beacon 18: "* ]] || give_up "$pane" "row 20 label"
[[ $(row 20 | cut -c54-79) == "03  50 y00 y10 y20 y30 sec" ]] || give_up "$pane" "row 20 timetable"
expect_row 22 " 1=14 MHz, 2=18 MHz, 3=21 MHz, 4=24 MHz, 5=28 MHz. y=yes active, n=no inactive"
expect_row 23 " x= + 1 minute, y= - 2 minutes"
expect_row 24 " .....continue with any key ......"
expect_colour 1 1 15/1
expect_colour 2 13 7/1
expect_colour 3 2 14/1
expect_colour 3 60 14/1
expect_colour 22 2 7/1
expect_colour 24 2 15/1
key F5
wait_for "$menu"

# --- The instruction pages ----------------------------------------------------
key i
wait_for "Page 1 of 2"
expect_row 2 " VELMARIS V 1.11 Instruction:                                       Page 1 of 2"
expect_row 4 " A worldwide beacons - network set up by the NCDXF.  On 14 MHz, 18 MHz,"
expect_row 22 " actual, it can be created or processed with an ASCII - Editor."
expect_row 24 " .......continue with any key........"
expect_row 25 ""
expect_colour 1 1 15/4
expect_colour 2 2 15/4
expect_colour 4 2 14/1
expect_colour 24 2 7/1
key Space
wait_for "Page 2 of 2"
expect_row 4 " This file (VELMARIS.CFG) must have following format:"
expect_row 6 " (don´t forget)! Fill each line with Empty - signs up to position 40!"
expect_row 18 ""
expect_row 22 " Actually beacon data sheet NCDXF:  Internet https://www.ncdxf.org/beacon/"
expect_row 24 " ........ Back to menu ...... with any key"
expect_row 25 ""
expect_colour 6 6 14/1
expect_colour 19 20 14/1
expect_colour 20 2 15/1
expect_colour 22 2 14/1
expect_colour 24 2 7/1
key Enter
wait_for "$menu"

# --- The set-clock dialog -----------------------------------------------------
key a
wait_for "Set system-clock"
row 3 | grep -qE '^current time was: [0-2][0-9]:[0-5][0-9]:[0-5][0-9] *$' || give_up "$pane" "row 3 shows no time"
key n
wait_for "$menu"

# From the menu: "a", "y", the time $1 typed, Enter.
enter_time() {
  key a
  wait_for "Change time (y)es or (n)o ?"
  key y
  wait_for "New time (hh:mm:ss)"
  key -l "$1"
  key Enter
}

# A slip: the message, and after it the menu again.
enter_time "12:30:"
wait_for "Time format wrong. Abort!"
expect_row 5 "New time (hh:mm:ss) 12:30:"
wait_for "$menu"

enter_time "12:30:00"
wait_for "$menu"
key a
wait_for "Set system-clock"
row 3 | grep -qE '^current time was: 12:30:0[0-9] *$' || give_up "$pane" "the next opening does not show the new time: $(row 3)"
key N
wait_for "$menu"
key e
expect_exit 0 "after e"

# --- Without a data file ------------------------------------------------------
start missing "$work/empty"
wait_for "Datei VELMARIS.CFG missing! Take a look at instruction."
screen | grep -qF "$menu" && give_up "$pane" "the menu was drawn"
wait_for "Page 1 of 2"
key x
wait_for "Page 2 of 2"
key x
expect_exit 1 "without a data file"
# Cleared, but for the one line on standard error that says where the
# file was looked for.
report="velmaris: velmaris.cfg: no such file; searched ./velmaris.cfg (the name in any letter case),"
report+=" $work/xdg-config/velmaris/velmaris.cfg, $work/xdg-data/velmaris/velmaris.cfg"
[[ $(tm capture-pane -p -J -t "$pane" | sed 's/ *$//; /^$/d') == "$report" ]] ||
  give_up "$pane" "the screen is not left cleared but for the line on standard error: $report"

echo "PASS: screens in tmux"
