#!/usr/bin/env bash
# VELMARIS as a user meets it at a real terminal: the real binary in an
# 80x25 tmux pane, never with the right to set this machine's clock, keys
# typed with send-keys and every screen read back cell by cell (character,
# foreground, background) with capture-pane -e and compared whole with the
# picture it must show. Then the hard cases: a data file full of terminal
# control bytes, no data file at all, one found beyond the current folder,
# a terminal too small, a stop and a resume, output of other programs on
# the same terminal, and the signals that end the program.
set -u
export LC_ALL=C.UTF-8  # the expected texts are cut by character, not byte

bin=${VELMARIS_BIN:?VELMARIS_BIN names the binary}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}
VELMARIS_BIN=$(realpath "$bin")
# shellcheck source=../tmux_lib.sh
source "$source_dir/tests/tmux_lib.sh"
tmux_setup acceptance
work=$TMUX_WORK

# --- The picture a screen must show --------------------------------------------
# Painted like the program paints: a clear in one colour pair, then texts
# at positions, each character a cell. Blanks show no foreground, so only
# their background counts.

declare -a want_char want_fg want_bg
want_cursor=hidden
blanks() { printf '%*s' "$1" ''; }

paint_clear() {  # paint_clear FG BG
  local i
  for ((i = 0; i < 2000; i++)); do
    want_char[i]=" " want_fg[i]=$1 want_bg[i]=$2
  done
  want_cursor=hidden
}

paint() {  # paint ROW COLUMN FG BG TEXT
  local base=$((($1 - 1) * 80 + $2 - 1)) text=$5 i
  ((${#text} + $2 - 1 <= 80)) || { echo "test fault: row $1 column $2 overflows: [$text]"; exit 2; }
  for ((i = 0; i < ${#text}; i++)); do
    want_char[base + i]=${text:i:1} want_fg[base + i]=$3 want_bg[base + i]=$4
  done
}

paint_cursor() { want_cursor="$1,$2"; }  # row, column, 1-based

# The painted picture in the form of screen_cells, and the cursor.
render_wanted() {
  local row column i text tokens
  for ((row = 1; row <= 25; row++)); do
    text="" tokens=""
    for ((column = 1; column <= 80; column++)); do
      i=$(((row - 1) * 80 + column - 1))
      text+=${want_char[i]}
      if [[ ${want_char[i]} == " " ]]; then tokens+=" -/${want_bg[i]}"; else tokens+=" ${want_fg[i]}/${want_bg[i]}"; fi
    done
    printf '%02d T |%s|\n%02d C%s\n' "$row" "$text" "$row" "$tokens"
  done
  echo "cursor $want_cursor"
}

# The pane now: screen_cells and the cursor, in $work/seen.
seen=$work/seen
look() {
  local flag y x
  screen_cells "$1" >"$seen"
  read -r flag y x < <(tm display -p -t "$1" '#{cursor_flag} #{cursor_y} #{cursor_x}')
  if [[ $flag == 1 ]]; then echo "cursor $((y + 1)),$((x + 1))" >>"$seen"; else echo "cursor hidden" >>"$seen"; fi
}
seen_row() { sed -n "s/^$(printf %02d "$1") T |\(.*\)|\$/\1/p" "$seen"; }

# Looks at pane NAME until it shows what PAINTER paints (the painter may
# read the pane's dynamic parts, a time, from $seen), for SECONDS (5).
await_screen() {  # await_screen [-t SECONDS] NAME DESCRIPTION PAINTER ARGS...
  local seconds=5 i
  if [[ $1 == -t ]]; then
    seconds=$2
    shift 2
  fi
  local name=$1 description=$2
  shift 2
  for ((i = 0; i < seconds * 10; i++)); do
    look "$name"
    "$@"
    render_wanted >"$work/wanted"
    if cmp -s "$work/wanted" "$seen"; then
      pass "$description"
      return 0
    fi
    sleep 0.1
  done
  fail "$description: the pane differs (< wanted, > seen):"
  diff <(squeeze_runs <"$work/wanted") <(squeeze_runs <"$seen") | sed -n '/^[-+<>]/s/^/    /p' | head -40
  return 1
}

# --- The screens ---------------------------------------------------------------

menu_title="        VELMARIS V 1.11      Time slot monitor for NCDXF/IARU sw beacons        "
menu_credit=" VELMARIS tells from the computer's clock which NCDXF/IARU beacon is on the air"
menu_bar="   (I)nstruction, (B)eacon monitor, (V)iew data base, (A)djust time, (E)nd ?    "

paint_menu() {
  paint_clear 15 1
  paint 1 1 15 4 "$(blanks 80)"
  paint 2 1 15 4 "$menu_title"
  paint 3 1 15 4 "$(blanks 80)"
  paint 5 1 14 1 "$menu_credit"
  paint 7 23 7 1 "$version"
  paint 23 1 0 4 "$(blanks 80)"
  paint 24 1 0 4 "$menu_bar"
  paint 25 1 0 4 "$(blanks 80)"
}

timetable=(""
  "01  00  10  20  30  40 sec" "01  10  20  30  40  50 sec" "01  20  30  40  50 x00 sec"
  "01  30  40  50 x00 x10 sec" "01  40  50 x00 x10 x20 sec" "01  50 x00 x10 x20 x30 sec"
  "02  00  10  20  30  40 sec" "02  10  20  30  40  50 sec" "02  20  30  40  50 x00 sec"
  "02  30  40  50 x00 x10 sec" "02  40  50 x00 x10 x20 sec" "02  50 x00 x10 x20 x30 sec"
  "03  00  10  20  30  40 sec" "03  10  20  30  40  50 sec" "03  20  30  40  50 y00 sec"
  "03  30  40  50 y00 y10 sec" "03  40  50 y00 y10 y20 sec" "03  50 y00 y10 y20 y30 sec")

paint_data_base() {
  local n
  paint_clear 15 1
  paint 1 1 15 1 "View data base: $version"
  paint 2 1 7 1 "            12345                                    Min 14  18  21  24  28 Mhz"
  for ((n = 1; n <= 18; n++)); do
    paint $((n + 2)) 1 14 1 " Beacon $(printf %02d "$n"): ${records[n]}"
    paint $((n + 2)) 54 14 1 "${timetable[n]}"
  done
  paint 22 1 7 1 " 1=14 MHz, 2=18 MHz, 3=21 MHz, 4=24 MHz, 5=28 MHz. y=yes active, n=no inactive"
  paint 23 1 7 1 " x= + 1 minute, y= - 2 minutes"
  paint 24 1 15 1 " .....continue with any key ......"
}

# Body rows of the instruction pages: "row colour text".
page_1=(
  "4 14  A worldwide beacons - network set up by the NCDXF.  On 14 MHz, 18 MHz,"
  "5 14  21 MHz, 24 MHz and 28 MHz are pursued respectively up to 18 beacons.  On"
  "6 14  each band the beacons will send within three minutes for respectively 10"
  "7 14  seconds."
  "9 14  The beacons send on the individual bands successively.  After the call sign"
  "10 14  four dashs are sent still, which decreases in 10 dB steps."
  "12 14  VELMARIS shows for the chosen band the beacon sending in the moment."
  "13 14  Change the bands with the keys 1-5."
  "15 14  Please put before program  start the system - clock of the computer on the"
  "16 14  exact local time or UTC!  You can set also the time at main menu or with the"
  "17 14  <+> or <-> keys (seconds) in beacon monitor menu."
  "19 14  The ASCII - format - file  VELMARIS.CFG belongs to the program.  Here are"
  "20 14  the beacons stored with call sign and country.  Per beacon is determined,"
  "21 14  on which bands it is active.  If this file should be missing or be no more"
  "22 14  actual, it can be created or processed with an ASCII - Editor."
  "24 7  .......continue with any key........"
)
page_2=(
  "4 14  This file (VELMARIS.CFG) must have following format:"
  "5 14  19 lines with 40 signs.  Each line begins and ends with a quotation mark"
  "6 14  (don´t forget)! Fill each line with Empty - signs up to position 40!"
  "8 14  2 example lines of 18 lines:"
  "9 14  yynyy United of nation 4U1UN"
  "10 14  yyyyy Canada VE8AT"
  "12 14  (y=yes or actively. n=no or inactive.  The five letters at the beginning of"
  "13 14  the line are responsible for 14 MHz, 18 MHz, 21 MHz, 24 MHz, 28 MHz.)"
  "15 14  In line 19 is noted the data version:"
  "16 14  VELMARIS Data version 03.23.98 VLM"
  "19 14                  Internet    VELMARIS project: releases and data/velmaris.cfg"
  "20 15  VELMARIS V 1.11 - time slot monitor for the NCDXF/IARU beacons, free to use"
  "22 14  Actually beacon data sheet NCDXF:  Internet https://www.ncdxf.org/beacon/"
  "24 7  ........ Back to menu ...... with any key"
)

paint_page() {  # paint_page 1|2
  local -n body=page_$1
  local line row colour
  paint_clear 15 1
  paint 1 1 15 4 "$(blanks 80)"
  paint 2 1 15 4 " VELMARIS V 1.11 Instruction:                                       Page $1 of 2 "
  paint 3 1 15 4 "$(blanks 80)"
  for line in "${body[@]}"; do
    row=${line%% *} line=${line#* }
    colour=${line%% *} line=${line#* }
    paint "$row" 1 "$colour" 1 "$line"
  done
}

# The set-clock dialog: the question, or the entry typed so far, or the
# message after a wrong entry. The time it shows is read from the pane and
# judged apart.
paint_dialog() {  # paint_dialog question | entry TEXT | wrong TEXT
  local shown
  shown=$(seen_row 3 | cut -c19-26)
  [[ $shown =~ ^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$ ]] || shown="hh:mm:ss"
  paint_clear 15 1
  paint 1 1 15 1 "Set system-clock"
  paint 3 1 7 1 "current time was: $shown"
  case $1 in
    question) paint 5 1 7 1 "Change time (y)es or (n)o ?" ;;
    entry)
      paint 5 1 7 1 "New time (hh:mm:ss) $2"
      paint_cursor 5 $((21 + ${#2}))
      ;;
    wrong)
      paint 5 1 7 1 "New time (hh:mm:ss) $2"
      paint 7 1 7 1 "Time format wrong. Abort!"
      ;;
  esac
}

paint_missing_file() {
  paint_clear 7 0
  paint 1 1 7 0 "Datei VELMARIS.CFG missing! Take a look at instruction."
}

# What the program leaves when it ends: cleared to light grey on black,
# the cursor shown at the top left.
paint_ended() {
  paint_clear 7 0
  paint_cursor 1 1
}

# The end after a failure: the screen cleared, then the one line that
# main writes to standard error once the terminal is given back, from the
# top left in the terminal's own colours, and the cursor below it.
paint_ended_reporting() {  # paint_ended_reporting LINE
  local line=$1 row=1
  paint_ended
  while ((${#line} > 0)); do
    paint $row 1 d d "${line:0:80}"
    line=${line:80}
    row=$((row + 1))
  done
  paint_cursor $row 1
}

# --- The monitor and the timetable -------------------------------------------------

band_labels=("" " 14.100 MHz:                " " 18.110 MHz:                " " 21.150 MHz:                "
  " 24.930 MHz:                " " 28.200 MHz:                ")
label_of() {  # the last 34 characters of a record
  local text=$1
  ((${#text} > 34)) && text=${text: -34}
  printf '%s' "$text"
}

# The monitor on BAND. The header's time is read from the pane; the rest
# must belong to the slot of that time or of the second before it (the
# header is read after the pass's wait, the slot before it): of the two,
# the one whose marker the pane shows. With NEXT_TO, only the beacon after
# that one will do. Leaves the beacon and the time in monitor_beacon and
# monitor_time.
paint_monitor() {  # paint_monitor BAND [NEXT_TO]
  local band=$1 time now sample beacon="" candidate k line wanted=""
  [[ -n ${2:-} ]] && wanted=$(($2 % 18 + 1))
  time=$(seen_row 2 | cut -c2-9)
  [[ $time =~ ^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$ ]] || time="00:00:00"
  now=$(seconds_of "$time")
  for sample in "$now" $(((now + 86399) % 86400)); do
    candidate=$(beacon_at "$sample" "$band")
    [[ -n $wanted && $candidate != "$wanted" ]] && continue
    [[ -z $beacon ]] && beacon=$candidate monitor_sample=$sample
    line=$(seen_row "$(marker_row "$candidate")")
    if [[ ${line:$(($(marker_column "$candidate") - 1)):1} == ">" ]]; then
      beacon=$candidate monitor_sample=$sample
      break
    fi
  done
  [[ -z $beacon ]] && beacon=$wanted monitor_sample=$now
  monitor_beacon=$beacon monitor_time=$time

  paint_clear 15 1
  paint 1 1 15 4 "$(blanks 80)"
  paint 2 1 15 4 " $time"
  paint 2 10 14 4 "  VELMARIS. Current transmitting beacon at "
  paint 2 53 15 4 "${band_labels[band]}"
  paint 3 1 15 4 "$(blanks 80)"
  paint 4 2 2 1 ">"
  [[ ${records[beacon]:band-1:1} == y ]] && paint 4 4 7 1 " on air: $(label_of "${records[beacon]}")"
  paint 6 5 7 1 "Minute $((monitor_sample / 60 % 3 + 1)) of 3"
  paint 8 1 14 1 " Remark:  Callsign and 1. dash 100 W, 2. dash 10 W, 3. dash 1 W, 4. dash 0.1 W"
  for ((k = 1; k <= 18; k++)); do
    paint "$(marker_row $k)" $(($(marker_column $k) + 1)) 2 1 "$(printf %02d $k):$(label_of "${records[k]}")"
  done
  paint "$(marker_row "$beacon")" "$(marker_column "$beacon")" 7 1 ">"
  paint 20 1 15 4 "Beacon time slot monitor for NCDXF/IARU beacons. VELMARIS: 73 and good DX to you"
  paint 22 1 10 1 "1 = 14 Mhz,  2 = 18 MHz,  3 = 21 Mhz,  4 = 24 MHz,  5 = 28 MHz"
  paint 23 1 10 1 "+ = plus 1 sec,           - = minus 1 sec.          0 = Back to Menu"
  paint 25 20 15 1 " Your choice (1,2,3,4,5, 0, +,-) ?"
}

# Seconds between the system clock and TIME (hh:mm:ss), across midnight.
seconds_off() {
  local off=$((($(seconds_of "$(date +%H:%M:%S)") - $(seconds_of "$1") + 86400 + 43200) % 86400 - 43200))
  echo "${off#-}"
}
# Near: the time shown was read a moment before the pane was, and rounded.
near_the_clock() { (($(seconds_off "$1") <= 2)); }

# The system clock against the time since boot: moves only when the clock is set.
clock_offset() { awk -v now="$(date +%s)" '{ printf "%d\n", now - $1 }' /proc/uptime; }
clock_unmoved() { local d=$(($(clock_offset) - $1)); ((${d#-} <= 2)); }

# --- The terminal around the program ------------------------------------------------

cooked_after() { has_modes "$(cat "$work/$1.stty-after")" icanon echo; }
stop_count_is() { [[ $(stops_of "$1" | wc -l) == "$2" ]]; }
process_state_is() { [[ $(awk '{print $3}' "/proc/$(pid_of "$1")/stat" 2>/dev/null) == "$2" ]]; }

# Ends a run with "e" from the menu: the screen cleared, status 0 and the
# terminal as it was before the program started.
end_from_menu() {  # end_from_menu NAME
  keys "$1" e
  await_screen "$1" "$1: \"e\" leaves the screen cleared, the cursor shown at the top left" paint_ended
  check "$1: status 0 after \"e\"" eventually status_is "$1" 0
  check "$1: terminal modes as before the start" modes_as_before "$1" after
  check "$1: auto-wrap on again" flags_are "$1" 11
}

# --- Fixtures ------------------------------------------------------------------------

use_sample_data() {
  local n
  for ((n = 1; n <= 18; n++)); do records[n]=$(field_of "$source_dir/data/velmaris.cfg" "$n"); done
  version=$(field_of "$source_dir/data/velmaris.cfg" 19)
}
mkdir "$work/sample" "$work/escapes" "$work/missing"
cp "$source_dir/data/velmaris.cfg" "$work/sample/velmaris.cfg"

# Records that a careless program would hand to the terminal as commands:
# the bytes in the file (printf %b), then the PC glyphs that must show.
hostile_bytes=(
  'yyyyy \e]2;pwned\a title 4U1UN'
  'yyyyy \e[31mred\e[0m \e[5m VE8AT'
  'yyyyy \x9b2J\x9bH 8-bit CSI W6WX'
  'yyyyy \ec reset \x0eshift\x0f KH6RS'
  'yyyyy CR\rLF\nBS\bTAB\tDEL\x7f ZL6B'
  'yyyyy \e[?25h\e[?7h\e[2J VK6RBP'
  'yyyyy \eP+q544e\e\\ DCS JA2IGY'
  'yyyyy NUL\x00 bell\a\a\e[8;5;5t RR9O'
)
hostile_glyphs=(
  'yyyyy ←]2;pwned• title 4U1UN'
  'yyyyy ←[31mred←[0m ←[5m VE8AT'
  'yyyyy ø2JøH 8-bit CSI W6WX'
  'yyyyy ←c reset ♫shift☼ KH6RS'
  'yyyyy CR♪LF◙BS◘TAB○DEL⌂ ZL6B'
  'yyyyy ←[?25h←[?7h←[2J VK6RBP'
  'yyyyy ←P+q544e←\ DCS JA2IGY'
  'yyyyy NUL  bell••←[8;5;5t RR9O'
)
hostile_version_bytes='Escapes \e]0;version\a \x9b31m 07.2026'
hostile_version_glyphs='Escapes ←]0;version• ø31m 07.2026'

# Writes one quoted field of 40 bytes; the glyph text, padded alike, goes
# to the array element named by $2.
write_hostile_field() {  # write_hostile_field BYTES VARIABLE GLYPHS
  local bytes length
  length=$(printf '%b' "$1" | wc -c)
  ((length <= 40 && ${#3} == length)) || { echo "test fault: fixture [$3] is $length bytes"; exit 2; }
  printf '"%b%*s"\r\n' "$1" $((40 - length)) '' >>"$work/escapes/velmaris.cfg"
  printf -v "$2" '%s%*s' "$3" $((40 - length)) ''
}
use_hostile_data() {
  local n
  : >"$work/escapes/velmaris.cfg"
  for ((n = 1; n <= 18; n++)); do
    if ((n <= ${#hostile_bytes[@]})); then
      write_hostile_field "${hostile_bytes[n - 1]}" "records[$n]" "${hostile_glyphs[n - 1]}"
    else
      write_hostile_field "yyyyy plain record $n" "records[$n]" "yyyyy plain record $n"
    fi
  done
  write_hostile_field "$hostile_version_bytes" version "$hostile_version_glyphs"
}

# --- A tour of every screen on the sample data ---------------------------------------

tour() {
  local t=tour offset first
  use_sample_data
  offset=$(clock_offset)
  start_program $t "$work/sample" || { fail "$t: the program did not start"; return 1; }
  await_screen $t "main menu: text and colours" paint_menu || return 1
  check "raw mode while running, signal keys kept" raw_now $t
  check "cursor hidden and auto-wrap off while running" flags_are $t 00

  keys $t v
  await_screen $t "data base view: text and colours" paint_data_base || return 1
  keys $t Space
  await_screen $t "any key leaves the data base view for the menu" paint_menu || return 1

  keys $t i
  await_screen $t "instruction page 1: text and colours" paint_page 1 || return 1
  keys $t Enter
  await_screen $t "instruction page 2: text and colours" paint_page 2 || return 1
  keys $t F1
  await_screen $t "an extended key leaves page 2 for the menu" paint_menu || return 1

  keys $t b
  await_screen $t "monitor on 14.100 MHz: text, colours, timetable" paint_monitor 1 || return 1
  check "  ...its time is the system clock's (shown $monitor_time)" near_the_clock "$monitor_time"
  keys $t 3
  await_screen $t "band key 3: the monitor on 21.150 MHz" paint_monitor 3 || return 1
  first=$monitor_beacon
  await_screen -t 13 $t "the next slot: marker and on-air line move from beacon $first to the next" \
    paint_monitor 3 "$first" || return 1
  keys $t 0
  await_screen $t "\"0\" leaves the monitor for the menu" paint_menu || return 1

  keys $t a
  await_screen $t "set-clock dialog: the question" paint_dialog question || return 1
  check "  ...showing the time of the clock ($(seen_row 3 | cut -c19-26))" \
    near_the_clock "$(seen_row 3 | cut -c19-26)"
  keys $t n
  await_screen $t "\"n\" leaves the dialog for the menu" paint_menu || return 1

  keys $t a
  await_screen $t "set-clock dialog again" paint_dialog question || return 1
  keys $t y
  await_screen $t "\"y\": the entry prompt, the cursor after it" paint_dialog entry "" || return 1
  keys $t -l "12:30:00"
  await_screen $t "the typed time echoed, the cursor following it" paint_dialog entry "12:30:00" || return 1
  keys $t Enter
  await_screen $t "Enter sets the time and goes back to the menu" paint_menu || return 1
  keys $t a
  await_screen $t "the next opening of the dialog" paint_dialog question || return 1
  check "  ...shows the time that was set ($(seen_row 3 | cut -c19-26))" \
    grep -qE '^current time was: 12:30:0[0-9] *$' <<<"$(seen_row 3)"
  check "  ...while this machine's clock did not move" clock_unmoved "$offset"

  keys $t y
  await_screen $t "the entry prompt" paint_dialog entry "" || return 1
  keys $t -l "25:00:00"
  keys $t Enter
  await_screen $t "a wrong time: the message under the entry" paint_dialog wrong "25:00:00" || return 1
  keys $t v
  await_screen -t 8 $t "a key typed during the message chooses from the menu after it" paint_data_base || return 1
  keys $t Space
  await_screen $t "back in the menu" paint_menu || return 1

  tm resize-window -t $t -x 60 -y 20
  check "a 60x20 terminal: the notice of the size needed" eventually size_notice_shown $t 60x20
  tm resize-window -t $t -x 80 -y 25
  await_screen $t "back at 80x25: the menu again, whole" paint_menu || return 1

  suspend_and_resume $t || return 1
  end_from_menu $t
}

# Only the notice stands: it names the size needed and the size there is,
# and says how to go on.
size_notice_shown() {  # NAME SIZE
  local text
  text=$(tm capture-pane -p -t "$1" | tr -s ' \n' '  ')
  [[ $text == *"needs 80x25"*"$2."*"Make it larger to go on, or press Ctrl-C to end."* && $text != *"(E)nd ?"* &&
    $(tm capture-pane -p -t "$1" | grep -c .) -le 3 ]]
}

# Stopped by SIGTSTP (as Ctrl-Z does), the program gives the terminal back
# and stops; continued by the shell's fg, it takes the terminal again and
# draws its screen anew over what the shell wrote meanwhile. A SIGSTOP,
# which it cannot see coming, is mended the same way on SIGCONT.
suspend_and_resume() {
  local t=$1
  keys $t v
  await_screen $t "data base view before the stop" paint_data_base || return 1
  kill -TSTP "$(pid_of $t)"
  check "SIGTSTP: the program stops (the shell sees status 148)" eventually last_stop_is $t 148
  check "  ...the process is stopped" process_state_is $t T
  check "  ...the terminal modes as before the start" modes_as_before $t stopped
  check "  ...the cursor shown and auto-wrap on" flags_are $t 11
  check "  ...the shell writes to the terminal" eventually pane_shows $t "[the shell has the terminal"
  resume_program $t
  check "SIGCONT (fg): raw mode again" eventually raw_now $t
  await_screen $t "  ...the data base view drawn anew, whole" paint_data_base || return 1
  keys $t Space
  await_screen $t "  ...and keys read again" paint_menu || return 1


  kill -STOP "$(pid_of $t)"
  check "SIGSTOP: the program stops" eventually stop_count_is $t 2
  check "  ...the shell writes to the terminal" eventually pane_shows $t "[the shell has the terminal"
  resume_program $t
  check "SIGCONT after SIGSTOP: raw mode again" eventually raw_now $t
  await_screen $t "  ...the menu drawn anew, whole" paint_menu
}

# No resize reaches a stopped program, so the size is read again on resume:
# shrunk meanwhile, the notice; grown back to 80x25, the screen whole. In
# sessions of their own, one stop each.
tty_size_is() { [[ $(stty size -F "$(pane_tty "$1")") == "$2" ]]; }
resized_while_stopped() {
  local t size
  use_sample_data
  for t in shrunk grown; do
    start_program $t "$work/sample" || { fail "$t: the program did not start"; continue; }
    await_screen $t "$t: the menu" paint_menu || continue
    if [[ $t == grown ]]; then
      tm resize-window -t $t -x 60 -y 20
      eventually size_notice_shown $t 60x20 || { fail "$t: no notice at 60x20"; continue; }
    fi
    kill -TSTP "$(pid_of $t)"
    eventually last_stop_is $t 148 || { fail "$t: the program did not stop"; continue; }
    if [[ $t == shrunk ]]; then size="20 60"; else size="25 80"; fi
    tm resize-window -t $t -x "${size#* }" -y "${size% *}"
    # tmux resizes the terminal a moment later; it must be done before fg.
    eventually tty_size_is $t "$size" || { fail "$t: the terminal did not take the size $size"; continue; }
    resume_program $t
    if [[ $t == shrunk ]]; then
      check "shrunk to 60x20 while stopped: the notice on resume" eventually size_notice_shown $t 60x20
      tm resize-window -t $t -x 80 -y 25
      await_screen $t "  ...and the menu once the terminal is large enough" paint_menu
    else
      await_screen $t "grown back to 80x25 while stopped: the menu on resume, whole" paint_menu
    fi
    keys $t e
    check "$t: status 0 after \"e\"" eventually status_is $t 0
  done
}

# --- The size notice -------------------------------------------------------------------

# Bytes the program has read so far (from its terminal, and the wake-ups
# of its signals).
read_by() { awk '$1 == "rchar:" { print $2 }' "/proc/$(pid_of "$1")/io"; }
read_at_least() { (($(read_by "$1") >= $2)); }
# The rows the notice takes: up to the last one that is not blank.
notice_rows() { tm capture-pane -p -t "$1" | grep -n . | tail -1 | cut -d: -f1; }
row_reads() { [[ "$(row_of "$1" "$2")" == "$3" ]]; }
cursor_at_start_of_row() { [[ $(tm display -p -t "$1" '#{cursor_y},#{cursor_x}') == "$(($2 - 1)),0" ]]; }

# Keys typed while the notice stands act on no screen: the menu's "b" and
# "e" are read and dropped, and the program runs on.
keys_under_the_notice() {
  local t=blind before
  use_sample_data
  start_program $t "$work/sample" || { fail "$t: the program did not start"; return 1; }
  await_screen $t "$t: the menu" paint_menu || return 1
  tm resize-window -t $t -x 79 -y 25
  check "a 79x25 terminal: the notice, with how to go on" eventually size_notice_shown $t 79x25
  before=$(read_by $t)
  keys $t b e
  # Both read before the resize, or the "e" could come after it and count.
  check "  ...the keys typed under it are read" eventually read_at_least $t $((before + 2))
  tm resize-window -t $t -x 80 -y 25
  await_screen $t "  ...and dropped: back at 80x25, the menu, not the monitor" paint_menu
  check "  ...the program still running" eval '! ended blind'
  tm resize-window -t $t -x 79 -y 25
  eventually size_notice_shown $t 79x25
  keys $t C-c
  check "Ctrl-C under the notice ends the program (status 130)" eventually status_is $t 130
  check "  ...terminal modes as before the start" modes_as_before $t after
}

# Every ending while the notice stands leaves the notice whole and the
# cursor at the start of the line below it, where the shell goes on: after
# SIGTERM bash's report stands there; after SIGINT, and after the end of a
# failure ("Program abort" for a data file of 18 lines), the cursor.
endings_under_the_notice() {
  local way t rows
  use_sample_data
  mkdir -p "$work/short"
  head -n 18 "$work/sample/velmaris.cfg" >"$work/short/velmaris.cfg"
  for way in TERM INT abort; do
    t=notice$way
    if [[ $way == abort ]]; then
      open_program $t "$work/short" || { fail "$t: no session"; continue; }
      tm resize-window -t $t -x 79 -y 25
      launch_program $t || { fail "$t: the program did not start"; continue; }
    else
      start_program $t "$work/sample" || { fail "$t: the program did not start"; continue; }
      await_screen $t "$t: the menu" paint_menu || continue
      tm resize-window -t $t -x 79 -y 25
    fi
    eventually size_notice_shown $t 79x25 || { fail "$t: no notice at 79x25"; continue; }
    rows=$(notice_rows $t)
    case $way in
      TERM)
        kill -TERM "$(pid_of $t)"
        check "SIGTERM under the notice: status 143" eventually status_is $t 143
        check "  ...the shell's report on the line below the notice" eventually row_reads $t $((rows + 1)) "Terminated"
        ;;
      INT)
        kill -INT "$(pid_of $t)"
        check "SIGINT under the notice: status 130" eventually status_is $t 130
        check "  ...the cursor at the start of the line below the notice" cursor_at_start_of_row $t $((rows + 1))
        ;;
      abort)
        check "a failure under the notice ends the program after its message time (status 1)" \
          eventually -t 8 status_is $t 1
        check "  ...its reason on the line below the notice" \
          row_reads $t $((rows + 1)) "velmaris: ./velmaris.cfg: the file ends after 18 of its 19 lines"
        check "  ...the cursor at the start of the line below that" cursor_at_start_of_row $t $((rows + 2))
        ;;
    esac
    check "  ...the notice left whole" size_notice_shown $t 79x25
    check "  ...terminal modes as before the start" modes_as_before $t after
  done
}

# --- Output of other programs on the same terminal ------------------------------------

# What a background job writes to the terminal the program runs on: text in
# colours of its own, the cursor moved and shown, auto-wrap on.
foreign_output() {  # foreign_output NAME
  printf '\033[5;5H\033[31;43mFOREIGN job output\033[?25h\033[?7h\r\ndone\r\n' >"$(pane_tty "$1")"
  eventually pane_shows "$1" "FOREIGN job output"
}

# Ctrl-L draws the whole screen anew, on the monitor and in the time entry
# alike, and is never taken as a key: the entry keeps what was typed.
redraw_on_ctrl_l() {
  local t=redraw
  use_sample_data
  start_program $t "$work/sample" || { fail "$t: the program did not start"; return 1; }
  await_screen $t "$t: the menu" paint_menu || return 1
  keys $t b
  await_screen $t "$t: the monitor" paint_monitor 1 || return 1
  foreign_output $t || fail "$t: the foreign output did not show"
  keys $t C-l
  await_screen $t "Ctrl-L over foreign output in the monitor: the whole screen drawn anew" paint_monitor 1
  check "  ...the cursor hidden and auto-wrap off again" flags_are $t 00
  keys $t 0
  await_screen $t "  ...and the monitor's keys still read" paint_menu || return 1
  keys $t a y
  await_screen $t "$t: the entry prompt" paint_dialog entry "" || return 1
  keys $t -l "12:3"
  await_screen $t "$t: a time half typed" paint_dialog entry "12:3" || return 1
  foreign_output $t || fail "$t: the foreign output did not show"
  keys $t C-l
  await_screen $t "Ctrl-L over foreign output in the time entry: drawn anew, the entry as typed" \
    paint_dialog entry "12:3"
  check "  ...the cursor shown after the entry, auto-wrap off" flags_are $t 10
  keys $t -l "0"
  await_screen $t "  ...and the typing goes on" paint_dialog entry "12:30"
  kill -TERM "$(pid_of $t)"
  eventually status_is $t 143
}

# --- Control bytes in the data file --------------------------------------------------

pane_title_of() { tm display -p -t "$1" '#{pane_title}'; }

# Printable UTF-8 and the few sequences the screen is drawn with (cursor
# moves, colours, clear, cursor and auto-wrap modes), nothing else: no
# other escape sequence, no other control byte, no 8-bit control.
only_drawing_bytes() {  # only_drawing_bytes FILE
  iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1 || { echo "    not valid UTF-8"; return 1; }
  if LC_ALL=C grep -q $'\xc2[\x80-\x9f]' "$1"; then echo "    an 8-bit control"; return 1; fi
  local left
  left=$(LC_ALL=C sed -E 's/\x1b\[(\?(25|7)[hl]|[0-9;]*[HGABCDJm])//g' "$1" | LC_ALL=C tr -d '\r\n\b\040-\176\200-\377' |
    od -An -c | tr -s ' \n' '  ')
  [[ -z ${left// /} ]] || { echo "    other bytes: $left"; return 1; }
}
recorded_to_the_end() { [[ $(tail -c 6 "$1") == $'\e[?25h' ]]; }

hostile_data() {
  local t=escapes record=$work/escapes.out
  use_hostile_data

  # Without this the title check below would prove nothing.
  # The title is sent again and again: one sent while tmux still sets the
  # new pane up can be lost on a loaded machine.
  tm new-session -d -s probe -x 80 -y 25 "while :; do printf '\\033]2;probe-title\\007'; sleep 0.2; done"
  if ! eventually test "$(pane_title_of probe)" = probe-title; then
    fail "this tmux does not let a program set the pane title; the title check would prove nothing"
  fi

  start_program $t "$work/escapes" "$record" || { fail "$t: the program did not start"; return 1; }
  # Each screen is left with its key whatever it showed: what reached the
  # terminal is judged at the end.
  await_screen $t "control bytes in the data version: glyphs on the menu, colours kept" paint_menu
  keys $t v
  await_screen $t "control bytes in the records: glyphs in the data base view, colours kept" paint_data_base
  keys $t Space
  await_screen $t "back in the menu" paint_menu
  keys $t b
  await_screen $t "control bytes in the records: glyphs in the monitor, colours kept" paint_monitor 1
  keys $t 0
  await_screen $t "back in the menu" paint_menu
  end_from_menu $t
  check "the pane title stays \"$t\"" test "$(pane_title_of $t)" = $t
  check "  ...the program's whole output recorded" eventually recorded_to_the_end "$record"
  check "  ...holds nothing but printable text and the drawing sequences" only_drawing_bytes "$record"
}

# --- No data file ------------------------------------------------------------------------

missing_file() {
  local t=missing record=$work/missing.out
  start_program $t "$work/missing" "$record" || { fail "$t: the program did not start"; return 1; }
  await_screen $t "no data file: the message, light grey on black" paint_missing_file || return 1
  await_screen -t 8 $t "  ...then instruction page 1" paint_page 1 || return 1
  keys $t x
  await_screen $t "  ...page 2 after a key" paint_page 2 || return 1
  keys $t x
  local report="velmaris: velmaris.cfg: no such file; searched ./velmaris.cfg (the name in any letter case),"
  report+=" $TMUX_WORK/xdg-config/velmaris/velmaris.cfg, $TMUX_WORK/xdg-data/velmaris/velmaris.cfg"
  await_screen $t "  ...the screen cleared after another key, then every place searched on standard error" \
    paint_ended_reporting "$report" || return 1
  check "  ...status 1" eventually status_is $t 1
  check "  ...terminal modes as before the start" modes_as_before $t after
  check "  ...the menu never drawn" eval "! grep -qF '(E)nd ?' '$record'"
}

# --- A data file of 18 lines -------------------------------------------------------------

paint_abort() {
  paint_clear 7 0
  paint 1 1 7 0 "Program abort"
}

short_file() {
  local t=short
  mkdir "$work/short"
  head -n 18 "$source_dir/data/velmaris.cfg" >"$work/short/velmaris.cfg"
  start_program $t "$work/short" || { fail "$t: the program did not start"; return 1; }
  await_screen $t "a file of 18 lines: \"Program abort\", light grey on black" paint_abort || return 1
  await_screen $t "  ...the screen cleared, then the file and what is wrong with it on standard error" \
    paint_ended_reporting "velmaris: ./velmaris.cfg: the file ends after 18 of its 19 lines" || return 1
  check "  ...status 1" eventually status_is $t 1
  check "  ...terminal modes as before the start" modes_as_before $t after
}

# --- The data file found beyond the current folder ------------------------------------

# Started from an empty folder, the program reads the user's own list in
# XDG_CONFIG_HOME; without it, the installed list in the first folder of
# XDG_DATA_DIRS that holds one.
found_from_anywhere() {
  local t config_home place=$work/anywhere
  mkdir -p "$place/empty" "$place/config/velmaris" "$place/no-config" "$place/share1" "$place/share2/velmaris"
  { head -n 18 "$source_dir/data/velmaris.cfg" && printf '"%-40s"\r\n' "User's own list 08.2026"; } \
    >"$place/config/velmaris/velmaris.cfg"
  cp "$source_dir/data/velmaris.cfg" "$place/share2/velmaris/velmaris.cfg"
  for t in config installed; do
    if [[ $t == config ]]; then
      version=$(field_of "$place/config/velmaris/velmaris.cfg" 19)
      config_home=$place/config
    else
      use_sample_data
      config_home=$place/no-config
    fi
    LAUNCH_CONFIG_HOME=$config_home LAUNCH_DATA_DIRS=$place/share1:$place/share2 \
      start_program $t "$place/empty" || { fail "$t: the program did not start"; continue; }
    await_screen $t "from an empty folder, the $t list's data version on the menu" paint_menu || continue
    end_from_menu $t
  done
}

# --- Signals that end the program ------------------------------------------------------

# The shell's report of a job a signal ended (bash names the signal) stands
# on the row right below the picture's last row, which is left whole.
shell_report_below() {  # NAME REPORT LAST-ROW
  local capture
  capture=$(tm capture-pane -p -t "$1")
  grep -qxF -- "$3" <<<"$capture" && [[ $(grep -xF -A1 -- "$3" <<<"$capture" | tail -1) == "$2" ]]
}

# SIGHUP in the menu, SIGTERM in the monitor, SIGINT while a time is
# typed: status 128+N, the terminal in line mode again, the cursor shown,
# auto-wrap on and the attributes reset. A SIGHUP sent with kill leaves
# the terminal there, to be given back like after the others.
ended_by_signals() {
  local way signal status where t
  use_sample_data
  for way in "HUP 129 menu" "TERM 143 monitor" "INT 130 entry"; do
    read -r signal status where <<<"$way"
    t=sig$signal
    start_program $t "$work/sample" || { fail "$t: the program did not start"; continue; }
    await_screen $t "$t: the menu" paint_menu || continue
    case $where in
      monitor)
        keys $t b
        await_screen $t "$t: the monitor" paint_monitor 1 || continue
        ;;
      entry)
        keys $t a y
        await_screen $t "$t: the entry prompt" paint_dialog entry "" || continue
        keys $t -l "12:3"
        await_screen $t "$t: a time half typed" paint_dialog entry "12:3" || continue
        ;;
    esac
    kill -"$signal" "$(pid_of $t)"
    check "SIG$signal in the $where: status $status" eventually status_is $t "$status"
    [[ $where == monitor ]] &&
      check "  ...the shell's report on the line below the prompt row" shell_report_below $t "Terminated" \
        "                    Your choice (1,2,3,4,5, 0, +,-) ?"
    check "  ...icanon and echo on again" cooked_after $t
    check "  ...terminal modes as before the start" modes_as_before $t after
    check "  ...the cursor shown and auto-wrap on" flags_are $t 11
    check "  ...the attributes reset" attributes_reset $t
  done
}

# The sections, each on panes of its own: all of them, or those named on
# the command line, so that they can run side by side as tests of their own.
sections=(tour resized_while_stopped hostile_data missing_file short_file found_from_anywhere keys_under_the_notice
  endings_under_the_notice redraw_on_ctrl_l ended_by_signals)
if (($# > 0)); then
  for section in "$@"; do
    [[ " ${sections[*]} " == *" $section "* ]] || { echo "FAIL: no section \"$section\"; there are: ${sections[*]}"; exit 1; }
  done
  sections=("$@")
fi
for section in "${sections[@]}"; do "$section"; done

checks_done "acceptance in tmux: ${sections[*]}"
