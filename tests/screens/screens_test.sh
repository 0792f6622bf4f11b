#!/usr/bin/env bash
# The data base view, both instruction pages, the set-clock dialog and the
# missing-file path, as a user meets them: the real binary in tmux, keys
# sent with send-keys, the screen read with capture-pane. The binary never
# gets the right to set this machine's clock.
set -euo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN must name the binary}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR must name the source tree}
sample="$source_dir/data/velmaris.cfg"
no_clock=(setpriv --bounding-set -sys_time --inh-caps -sys_time --)

if [[ ! -f $sample ]]; then
  echo "FAIL: no sample data file at $sample"
  exit 1
fi

# Refuse to go on if the restricted binary could still set the clock.
cap_eff=$("${no_clock[@]}" sh -c 'sed -n "s/^CapEff:[[:space:]]*//p" /proc/self/status')
if (( (16#$cap_eff >> 25) & 1 )); then
  echo "FAIL: setpriv did not drop CAP_SYS_TIME; not starting the binary"
  exit 1
fi

work=$(mktemp -d)
# One tmux server (socket) per start of the binary.
runs=0
socket="velmaris-$$-screens-$runs"
tm() { LANG=C.UTF-8 tmux -u -L "$socket" "$@"; }
cleanup() {
  local n
  for ((n = 0; n <= runs; n++)); do
    LANG=C.UTF-8 tmux -L "velmaris-$$-screens-$n" kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/velmaris-$$-screens-$n"
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/run" "$work/empty"
cp "$sample" "$work/run/velmaris.cfg"

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  tm capture-pane -p -t velmaris 2>/dev/null || true
  exit 1
}

# Starts the binary in directory $1; its exit status lands in $work/status.
start() {
  rm -f "$work/status"
  tm kill-server 2>/dev/null || true
  runs=$((runs + 1))
  socket="velmaris-$$-screens-$runs"
  tm new-session -d -s velmaris -x 80 -y 25 -c "$1" \
    "env TERM=xterm-256color LANG=C.UTF-8 ${no_clock[*]} '$bin'; echo \$? > '$work/status'; exec sleep 600"
}

screen() { tm capture-pane -p -t velmaris; }
row() { screen | sed -n "${1}p"; }

# Waits up to 10 s for the screen to show the fixed text $1.
wait_for() {
  local i
  for ((i = 0; i < 100; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "waited in vain for: $1"
}

wait_for_exit() {
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s $work/status ]] && { cat "$work/status"; return 0; }
    sleep 0.1
  done
  fail "the program did not end"
}

keys() { tm send-keys -t velmaris "$@"; }

trim() { sed 's/[[:space:]]*$//' <<<"$1"; }

expect_row() {  # row number, expected text (trailing blanks ignored)
  local got want
  got=$(trim "$(row "$1")")
  want=$(trim "$2")
  [[ $got == "$want" ]] || fail "row $1: expected [$want], got [$got]"
}

# The colours in force at one cell of a capture-pane -e dump, as SGR
# numbers "fg bg" (tmux sends only the changes, across rows).
colour_awk=$(cat <<'AWK'
# Prints "fg bg" (SGR numbers) in force at row R, column C of a capture-pane -e dump.
BEGIN { fg = "39"; bg = "49"; esc = sprintf("%c", 27) }
{
  line = $0; col = 0; i = 1; n = length(line)
  while (i <= n) {
    ch = substr(line, i, 1)
    if (ch == esc && substr(line, i + 1, 1) == "[") {
      j = i + 2
      while (j <= n && substr(line, j, 1) !~ /[@-~]/) j++
      if (substr(line, j, 1) == "m") sgr(substr(line, i + 2, j - i - 2))
      i = j + 1
      continue
    }
    if (ch < "\200" || ch >= "\300") {
      col++
      if (NR == R && col == C) { print fg, bg; found = 1; exit }
    }
    i++
  }
  if (NR == R) { print fg, bg; found = 1; exit }
}
function sgr(params,    k, count, p) {
  if (params == "") params = "0"
  count = split(params, p, ";")
  for (k = 1; k <= count; k++) {
    if (p[k] == 0) { fg = "39"; bg = "49" }
    else if (p[k] == 38 || p[k] == 48) { if (p[k] == 38) fg = p[k] ";" p[k+1] ";" p[k+2]; else bg = p[k] ";" p[k+1] ";" p[k+2]; k += 2 }
    else if ((p[k] >= 30 && p[k] <= 37) || (p[k] >= 90 && p[k] <= 97) || p[k] == 39) fg = p[k]
    else if ((p[k] >= 40 && p[k] <= 47) || (p[k] >= 100 && p[k] <= 107) || p[k] == 49) bg = p[k]
  }
}
AWK
)

# Cell (row $1, column $2) in the colours $3: PC 15 is 97, 14 is 93, 7 is
# 37; background PC 1 (blue) is 44, PC 4 (red) is 41.
expect_colour() {
  local got
  got=$(tm capture-pane -p -e -t velmaris | LC_ALL=C awk -v R="$1" -v C="$2" "$colour_awk")
  [[ $got == "$3" ]] || fail "row $1 column $2: colours [$got], expected [$3]"
}

field() {  # line $1 of the data file, its quotation marks removed
  sed -n "${1}p" "$sample" | tr -d '\r' | sed 's/^[[:space:]]*"//; s/"[[:space:]]*$//'
}

menu="(I)nstruction, (B)eacon monitor"

# --- The data base view -------------------------------------------------------
start "$work/run"
wait_for "$menu"
keys v
wait_for "View data base: "
expect_row 1 "View data base: $(field 19)"
expect_row 2 "            12345                                    Min 14  18  21  24  28 Mhz"
record1=$(field 1)
[[ $(row 3) == " Beacon 01: $record1"* ]] || fail "row 3 does not show record 1 whole"
[[ $(row 3 | cut -c54-79) == "01  00  10  20  30  40 sec" ]] || fail "row 3 timetable"
[[ $(row 17 | cut -c54-79) == "03  20  30  40  50 y00 sec" ]] || fail "row 17 timetable"
[[ $(row 20) == " Beacon 18: "* ]] || fail "row 20 label"
[[ $(row 20 | cut -c54-79) == "03  50 y00 y10 y20 y30 sec" ]] || fail "row 20 timetable"
expect_row 22 " 1=14 MHz, 2=18 MHz, 3=21 MHz, 4=24 MHz, 5=28 MHz. y=yes active, n=no inactive"
expect_row 23 " x= + 1 minute, y= - 2 minutes"
expect_row 24 " .....continue with any key ......"
expect_colour 1 1 "97 44"
expect_colour 2 13 "37 44"
expect_colour 3 2 "93 44"
expect_colour 3 60 "93 44"
expect_colour 22 2 "37 44"
expect_colour 24 2 "97 44"
keys F5
wait_for "$menu"

# --- The instruction pages ----------------------------------------------------
keys i
wait_for "Page 1 of 2"
expect_row 2 " VELMARIS V 1.11 Instruction:                                       Page 1 of 2"
expect_row 4 " A worldwide beacons - network set up by the NCDXF.  On 14 MHz, 18 MHz,"
expect_row 22 " actual, it can be created or processed with an ASCII - Editor."
expect_row 24 " .......continue with any key........"
expect_row 25 ""
expect_colour 1 1 "97 41"
expect_colour 2 2 "97 41"
expect_colour 4 2 "93 44"
expect_colour 24 2 "37 44"
keys Space
wait_for "Page 2 of 2"
expect_row 4 " This file (VELMARIS.CFG) must have following format:"
expect_row 6 " (don´t forget)! Fill each line with Empty - signs up to position 40!"
expect_row 18 ""
expect_row 22 " Actually beacon data sheet NCDXF:  Internet https://www.ncdxf.org/beacon/"
expect_row 24 " ........ Back to menu ...... with any key"
expect_row 25 ""
expect_colour 6 6 "93 44"
expect_colour 19 20 "93 44"
expect_colour 20 2 "97 44"
expect_colour 22 2 "93 44"
expect_colour 24 2 "37 44"
keys Enter
wait_for "$menu"

# --- The set-clock dialog -----------------------------------------------------
keys a
wait_for "Set system-clock"
row 3 | grep -qE '^current time was: [0-2][0-9]:[0-5][0-9]:[0-5][0-9] *$' || fail "row 3 shows no time"
keys n
wait_for "$menu"

# A slip: the message, and after it the menu again.
keys a
wait_for "Change time (y)es or (n)o ?"
keys y
wait_for "New time (hh:mm:ss)"
keys -l "12:30:"
keys Enter
wait_for "Time format wrong. Abort!"
expect_row 5 "New time (hh:mm:ss) 12:30:"
wait_for "$menu"

keys a
wait_for "Change time (y)es or (n)o ?"
keys y
wait_for "New time (hh:mm:ss)"
keys -l "12:30:00"
keys Enter
wait_for "$menu"
keys a
wait_for "Set system-clock"
row 3 | grep -qE '^current time was: 12:30:0[0-9] *$' || fail "the next opening does not show the new time: $(row 3)"
keys N
wait_for "$menu"
keys e
status=$(wait_for_exit)
[[ $status == 0 ]] || fail "exit status $status after e"

# --- Without a data file ------------------------------------------------------
start "$work/empty"
wait_for "Datei VELMARIS.CFG missing! Take a look at instruction."
screen | grep -qF "$menu" && fail "the menu was drawn"
wait_for "Page 1 of 2"
keys x
wait_for "Page 2 of 2"
keys x
status=$(wait_for_exit)
[[ $status == 1 ]] || fail "exit status $status without a data file"
[[ -z $(screen | tr -d ' \n') ]] || fail "the screen is not left cleared"

echo "PASS"
