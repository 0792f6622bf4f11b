#!/usr/bin/env bash
# The beacon monitor in a real terminal, as a listener uses it: the program
# runs in data/ on the sample beacon file, without the right to set the
# system clock; "b" opens the monitor, band keys switch the band, "-" pulls
# the program's clock back, "0" returns to the menu and "e" ends.
set -uo pipefail
export LC_ALL=C.UTF-8

bin=${VELMARIS_BIN:?VELMARIS_BIN names the program}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}
data_dir=$source_dir/data
beacon_file=$data_dir/velmaris.cfg

socket=velmaris-$$-monitor
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server >/dev/null 2>&1' EXIT

fail() {
  echo "FAIL: $*"
  echo "--- the screen:"
  tm capture-pane -p -t monitor 2>/dev/null
  exit 1
}

[[ -f $beacon_file ]] || fail "no sample beacon file at $beacon_file"

# --- Reading the screen -------------------------------------------------------

screen_text() { tm capture-pane -p -t monitor; }
row() { screen_text | sed -n "${1}p"; }
# The character at row $1, column $2 (a blank past the end of the text).
char_at() {
  local line
  line=$(row "$1")
  local c=${line:$(($2 - 1)):1}
  printf '%s' "${c:- }"
}
# The shell around the program writes "[ended N]" when it ends.
ended_status() { screen_text | sed -n 's/^\[ended \([0-9]*\)\]$/\1/p' | tail -1; }
pane_dead() { [[ -n $(ended_status) ]]; }

# Terminal colour numbers run black, red, green, yellow, blue, magenta,
# cyan, white; the PC palette runs black, blue, green, cyan, red, magenta,
# brown, grey. The same swap maps either way, bright colours alike.
pc_colour() { local -a swap=(0 4 2 6 1 5 3 7); echo $(((${1} & 8) + swap[${1} & 7])); }

# The colours of row $1, column $2 as "foreground/background" in PC palette
# numbers, replayed from the escape sequences tmux captures for that row.
colours_at() {
  local line rest params column=0 fg=7 bg=0 bold=0 base=7
  line=$(tm capture-pane -p -e -N -t monitor -S $(($1 - 1)) -E $(($1 - 1)))
  rest=$line
  while [[ -n $rest ]]; do
    if [[ $rest =~ ^$'\e'\[([0-9\;]*)m ]]; then
      params=${BASH_REMATCH[1]}
      rest=${rest:${#BASH_REMATCH[0]}}
      local -a codes
      IFS=';' read -r -a codes <<<"${params:-0}"
      local i=0
      while ((i < ${#codes[@]})); do
        local code=${codes[i]:-0}
        case $code in
          0) base=7 bg=0 bold=0 ;;
          1) bold=1 ;;
          22) bold=0 ;;
          3[0-7]) base=$(pc_colour $((code - 30))) ;;
          39) base=7 ;;
          9[0-7]) base=$(pc_colour $((code - 90 + 8))) ;;
          4[0-7]) bg=$(pc_colour $((code - 40))) ;;
          49) bg=0 ;;
          38) base=$(pc_colour "${codes[i + 2]:-7}"); i=$((i + 2)) ;;
          48) bg=$(pc_colour "${codes[i + 2]:-0}"); i=$((i + 2)) ;;
        esac
        i=$((i + 1))
      done
      fg=$base
      ((bold && base < 8)) && fg=$((base + 8))
      continue
    fi
    if [[ $rest == $'\e'* ]]; then  # another sequence: not a cell
      rest=${rest:1}
      continue
    fi
    column=$((column + 1))
    if ((column == $2)); then
      echo "$fg/$bg"
      return
    fi
    rest=${rest:1}
  done
  echo "$fg/$bg"  # blanks beyond the captured text keep the last colours
}

expect_colours() {  # row column fg/bg what
  local got
  got=$(colours_at "$1" "$2")
  [[ $got == "$3" ]] || fail "$4 at row $1 column $2 has colours $got, not $3"
}

wait_for_text() {  # text what
  for _ in $(seq 100); do
    screen_text | grep -qF -- "$1" && return 0
    pane_dead && break
    sleep 0.1
  done
  fail "$2: \"$1\" did not appear"
}

wait_for_band() {  # band label
  for _ in $(seq 50); do
    [[ $(row 2) == *"$1 MHz:"* ]] && return 0
    sleep 0.1
  done
  fail "the header did not change to $1 MHz"
}

# --- The timetable, for checking what the monitor shows ---------------------------

seconds_of() { local t=$1; echo $((10#${t:0:2} * 3600 + 10#${t:3:2} * 60 + 10#${t:6:2})); }
beacon_at() {  # second-of-day band
  local minute=$(($1 / 60 % 60)) second=$(($1 % 60))
  local slot=$(((minute % 3) * 6 + second / 10))
  echo $((((slot - ($2 - 1)) % 18 + 18) % 18 + 1))
}
marker_row() { echo $((10 + ($1 - 1) % 9)); }
marker_column() { (($1 <= 9)) && echo 1 || echo 41; }
record_of() { sed -n "${1}p" "$beacon_file" | tr -d '\r' | sed 's/^"//; s/"$//'; }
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

check_against_timetable() {  # band
  local wrong
  for _ in 1 2 3 4 5; do
    wrong=$(timetable_mismatch "$1" "$(screen_text)")
    [[ -z $wrong ]] && return 0
    sleep 0.15
  done
  fail "$wrong"
}

# Seconds the program's clock stands behind the system clock.
clock_lag() {
  local shown system lag
  shown=$(seconds_of "$(header_time)")
  system=$(seconds_of "$(date +%H:%M:%S)")
  lag=$(((system - shown + 86400 + 43200) % 86400 - 43200))
  echo "$lag"
}

# --- The run -------------------------------------------------------------------------

printf -v start 'cd %q && env TERM=tmux-256color LANG=C.UTF-8 setpriv --bounding-set -sys_time --inh-caps -sys_time -- %q; echo "[ended $?]"; sleep 600' \
  "$data_dir" "$bin"
tm start-server \; set-option -g default-terminal tmux-256color \; \
  new-session -d -s monitor -x 80 -y 25 "$start" || fail "tmux did not start"

for _ in $(seq 50); do
  [[ -n $(screen_text | tr -d ' \n') ]] && break
  sleep 0.1
done
pane_dead && fail "the program ended at start"

tm send-keys -t monitor b
wait_for_text "Current transmitting beacon at" "the monitor"

# The frame, against the screen map.
wait_for_band " 14.100"
[[ $(row 20) == "Beacon time slot monitor for NCDXF/IARU beacons. "* ]] || fail "row 20: $(row 20)"
[[ $(row 22) == "1 = 14 Mhz,  2 = 18 MHz,  3 = 21 Mhz,  4 = 24 MHz,  5 = 28 MHz" ]] || fail "row 22: $(row 22)"
[[ $(row 23) == "+ = plus 1 sec,           - = minus 1 sec.          0 = Back to Menu" ]] || fail "row 23: $(row 23)"
[[ $(row 8) == " Remark:  Callsign and 1. dash 100 W, 2. dash 10 W, 3. dash 1 W, 4. dash 0.1 W" ]] || fail "row 8: $(row 8)"
[[ $(row 25) == "                    Your choice (1,2,3,4,5, 0, +,-) ?" ]] || fail "row 25: $(row 25)"
[[ $(row 10) == *"01:United Nations (New York) 4U1UN"* ]] || fail "row 10: $(row 10)"
[[ $(row 6) =~ ^"    Minute "[123]" of 3"$ ]] || fail "row 6: $(row 6)"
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
  tm send-keys -t monitor "${band% *}"
  wait_for_band " ${band#* }"
  sleep 0.4  # let one more pass draw the marker of the new band
  check_against_timetable "${band% *}"
done

# "-" without the right to set the system clock: the program's time moves
# back all the same, the system clock does not, and the program goes on.
lag_before=$(clock_lag)
((lag_before >= -1 && lag_before <= 1)) || fail "the monitor's clock is $lag_before s off before any nudge"
tm send-keys -t monitor - - -
sleep 1.5
pane_dead && fail "the program ended on \"-\""
[[ $(row 2) == *"Current transmitting beacon at"* ]] || fail "the monitor is gone after \"-\""
lag_after=$(clock_lag)
((lag_after >= 1 && lag_after <= 6)) || fail "three \"-\" moved the monitor's clock back by $lag_after s, not 1.5 to 4.5"

tm send-keys -t monitor 0
for _ in $(seq 50); do
  screen_text | grep -qF "Current transmitting beacon at" || break
  sleep 0.1
done
screen_text | grep -qF "Current transmitting beacon at" && fail "\"0\" did not leave the monitor"
pane_dead && fail "the program ended on \"0\""

tm send-keys -t monitor e
for _ in $(seq 50); do
  pane_dead && break
  sleep 0.1
done
pane_dead || fail "\"e\" in the menu did not end the program"
status=$(ended_status)
[[ $status == 0 ]] || fail "the program ended with status $status"
echo "PASS: monitor in tmux (lag before $lag_before s, after three \"-\" $lag_after s)"
