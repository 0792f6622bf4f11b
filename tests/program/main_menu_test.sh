#!/usr/bin/env bash
# The main menu as a user meets it: the program started in data/ the way
# `make run` starts it, in an 80x25 tmux pane; the menu's text and colours
# read back from the pane; "e" ends it with the screen cleared and the
# terminal as it was before.
set -uo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the program to test}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}
# shellcheck source=../tmux_lib.sh
source "$source_dir/tests/tmux_lib.sh"
tmux_setup menu

title="        VELMARIS V 1.11      Time slot monitor for NCDXF/IARU sw beacons        "
menu="   (I)nstruction, (B)eacon monitor, (V)iew data base, (A)djust time, (E)nd ?    "
credit=" VELMARIS tells from the computer's clock which NCDXF/IARU beacon is on the air"
version="NCDXF beacon status 11.2026             "

# Each row: its text, the colour of its characters, the colour behind
# every cell. A blank shows no foreground, so blanks are checked for
# their background alone.
declare -A row_text row_fg row_bg
for row in $(seq 1 25); do
  row_text[$row]=$(printf '%80s' '')
  row_fg[$row]=-
  row_bg[$row]=1
done
pad() { printf '%-80s' "$1"; }
for row in 1 3; do row_bg[$row]=4; done
row_text[2]=$title; row_fg[2]=15; row_bg[2]=4
row_text[5]=$(pad "$credit"); row_fg[5]=14
row_text[7]=$(pad "$(printf '%22s%s' '' "$version")"); row_fg[7]=7
for row in 23 25; do row_bg[$row]=4; done
row_text[24]=$menu; row_fg[24]=0; row_bg[24]=4

# The menu in the form of screen_cells.
wanted_menu() {
  local row column char tokens
  for ((row = 1; row <= 25; row++)); do
    tokens=""
    for ((column = 0; column < 80; column++)); do
      char=${row_text[$row]:column:1}
      if [[ $char == " " ]]; then tokens+=" -/${row_bg[$row]}"; else tokens+=" ${row_fg[$row]}/${row_bg[$row]}"; fi
    done
    printf '%02d T |%s|\n%02d C%s\n' "$row" "${row_text[$row]}" "$row" "$tokens"
  done
}
wanted_menu >"$TMUX_WORK/wanted"

menu_shown() {  # every cell, character and colours, of session NAME (menu)
  screen_cells "${1:-menu}" >"$TMUX_WORK/seen"
  cmp -s "$TMUX_WORK/wanted" "$TMUX_WORK/seen" && return 0
  echo "    the pane differs from the menu (< wanted, > seen):"
  diff <(squeeze_runs <"$TMUX_WORK/wanted") <(squeeze_runs <"$TMUX_WORK/seen") | sed -n '/^[<>]/s/^/    /p' | head -20
  return 1
}

# Cleared to light grey on black (or the terminal's own colours), with
# nothing left of the menu.
cleared() {
  screen_cells menu | awk '
    $2 == "T" && substr($0, 6) !~ /^\| *\|$/ { bad = 1 }
    $2 == "C" { for (i = 3; i <= NF; i++) if ($i != "-/0" && $i != "-/d") bad = 1 }
    END { exit bad }'
}

start_program menu "$source_dir/data" || give_up menu "the program did not start"
eventually -t 10 pane_shows menu "(E)nd ?" || give_up menu "no menu"

check "the menu: every cell's character and colours" menu_shown

# A key that chooses nothing leaves the menu standing: the "i" behind it
# opens the instructions as the next key read in the menu, and two more
# keys bring the menu back.
keys menu x i
check "a key that chooses nothing leaves the menu standing" eventually pane_shows menu "Page 1 of 2"
keys menu x x
check "  ...the menu, drawn again after the instructions" eventually menu_shown

keys menu e
check "\"e\" ends the program with status 0" eventually -t 10 status_is menu 0
check "  ...the screen cleared" cleared

# The terminal is as it was: line modes, a visible cursor, auto-wrap,
# normal cursor keys and keypad, the normal screen.
check "  ...terminal modes as before the start" modes_as_before menu after
flags=$(tm display -p -t menu \
  'cursor=#{cursor_flag} wrap=#{wrap_flag} keypad=#{keypad_flag} cursorkeys=#{keypad_cursor_flag} alternate=#{alternate_on} mouse=#{mouse_any_flag}')
check "  ...the terminal left with a visible cursor, auto-wrap, normal keys and screen ($flags)" \
  test "$flags" = "cursor=1 wrap=1 keypad=0 cursorkeys=0 alternate=0 mouse=0"

# --- Colour modes ----------------------------------------------------------
# The PC's blue behind the menu in the form that TERM and COLORTERM allow:
# the ANSI blue, the nearest 256-colour entry, or the PC's own (0,0,170).
# Every cell reads back the same in each, and no other form is sent.

# The forms of colour in the pane, among "ansi", "256" and "rgb".
colour_forms() {
  tm capture-pane -p -e -N -t "$1" | grep -oE $'\e\\[[0-9;]*m' | LC_ALL=C awk '
    /\[[34]8;5;/ { seen["256"] = 1 } /\[[34]8;2;/ { seen["rgb"] = 1 } /\[[349][0-7]m/ { seen["ansi"] = 1 }
    END { for (form in seen) print form }' | sort | paste -sd' '
}
sends() { tm capture-pane -p -e -N -t "$1" | grep -qF -- $'\e['"$2"; }
forms_are() { [[ $(colour_forms "$1") == "$2" ]]; }

# TERM, COLORTERM, the blue's SGR, the one form of colour
for mode in "xterm||44m|ansi" "tmux-256color||48;5;19m|256" "xterm-256color|truecolor|48;2;0;0;170m|rgb"; do
  IFS='|' read -r term colorterm blue form <<<"$mode"
  name=colours-$form
  LAUNCH_TERM=$term LAUNCH_COLORTERM=$colorterm start_program "$name" "$source_dir/data" ||
    give_up "$name" "the program did not start"
  eventually -t 10 pane_shows "$name" "(E)nd ?" || give_up "$name" "no menu"
  check "TERM=$term COLORTERM=$colorterm: the menu, every cell's character and colours" menu_shown "$name"
  check "  ...the PC blue sent as ESC[$blue" sends "$name" "$blue"
  check "  ...and every colour as $form" forms_are "$name" "$form"
  keys "$name" e
  check "  ...\"e\" ends it" eventually -t 10 status_is "$name" 0
done

checks_done "main menu in tmux"
