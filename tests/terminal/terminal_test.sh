#!/usr/bin/env bash
# The real terminal as a user meets it: the terminal demo (a small program
# on the real terminal machine, built next to the binary) and the binary
# itself run in tmux without the right to set the clock; keys go in with
# send-keys, the screen comes back with capture-pane, and after every way
# out the terminal must be given back (stty -a run in the same pane).
set -u

bin=${VELMARIS_BIN:?VELMARIS_BIN names the binary}
demo=$(dirname "$bin")/velmaris_terminal_demo
source_dir=${VELMARIS_SOURCE_DIR:-.}

[[ -x $demo ]] || { echo "FAIL: no terminal demo at $demo"; exit 1; }

# shellcheck source=../tmux_lib.sh
source "$source_dir/tests/tmux_lib.sh"
tmux_setup terminal
work=$TMUX_WORK

# start NAME: a new 80x25 session running the demo in the work folder.
start() { LAUNCH_PROGRAM=$demo start_program "$1" "$work"; }
row_is() { [[ "$(row_of "$1" "$2")" == "$3"* ]]; }
row_reads() { [[ "$(row_of "$1" "$2")" == "$3" ]]; }
no_default_colours() {
  local capture
  capture=$(tm capture-pane -p -e -N -t "$1")
  [[ $capture != *$'\e[0m'* && $capture != *$'\e[39m'* && $capture != *$'\e[49m'* ]]
}
# The terminal's modes after the program ended, or while it was stopped.
restored() { has_modes "$(cat "$work/$1.stty-${2:-after}" 2>/dev/null)" echo icanon icrnl opost; }
# Sends KEYS and waits for the demo to show the bytes it decoded.
key_reads() {  # key_reads SESSION "HEX" send-keys-arguments...
  local session=$1 hex=$2
  shift 2
  keys "$session" "$@"
  eventually row_reads "$session" 20 "key: $hex"
}
ends_stopped() { last_stop_is "$1" 148 && restored "$1" stopped; }
ends_with() {  # ends_with SESSION STATUS
  eventually status_is "$1" "$2" && restored "$1"
}

# --- Not a terminal -----------------------------------------------------
"${NO_CLOCK[@]}" "$bin" </dev/null >"$work/notty.out" 2>"$work/notty.err"
status=$?
check "stdin not a terminal: status 2, one line on stderr, nothing drawn" \
  test "$status" = 2 -a ! -s "$work/notty.out" -a "$(wc -l <"$work/notty.err")" = 1
grep -q terminal "$work/notty.err" || fail "the message says a terminal is needed"

tm new-session -d -s nostdout -x 80 -y 25 \
  "sh -c '${NO_CLOCK[*]} $bin >$work/nostdout.out 2>$work/nostdout.err; echo \$? >$work/nostdout.status; sleep 600'"
eventually test -s "$work/nostdout.status"
check "stdout not a terminal: status 2, nothing drawn" \
  test "$(cat "$work/nostdout.status")" = 2 -a ! -s "$work/nostdout.out"

# --- Terminals that cannot draw the screen ------------------------------------
# TERM=dumb, empty or unset: one line on stderr and status 2, before the
# terminal is touched. Each runs through a small script that sets TERM
# and sends the program's stderr to a file; the pane records every byte.
with_term() {  # with_term NAME SETTING: the script $work/NAME.sh
  printf '#!/bin/sh\n%s\nexec "%s" 2>"%s"\n' "$2" "$bin" "$work/$1.err" >"$work/$1.sh"
  chmod +x "$work/$1.sh"
}
for way in "dumb:TERM=dumb; export TERM" "empty:TERM=; export TERM" "unset:unset TERM"; do
  name=term_${way%%:*}
  with_term "$name" "${way#*:}"
  # Released, not launched: it ends before its rights could be looked at.
  LAUNCH_PROGRAM=$work/$name.sh open_program "$name" "$work" "$work/$name.out" && release_program "$name"
  eventually ended "$name"
  check "TERM ${way%%:*}: status 2, one line on stderr naming TERM" \
    test "$(status_of "$name")" = 2 -a "$(wc -l <"$work/$name.err")" = 1 -a -n "$(grep TERM "$work/$name.err")"
  check "  ...nothing written to the terminal, its modes as before" \
    test ! -s "$work/$name.out" -a "$(modes_of "$name" after)" = "$(modes_of "$name" before)"
done

# Any other TERM draws the screen: terminals that name no more than the 16
# colours get the very bytes that xterm gets, from the start to the menu's
# exit key (a 256-colour name changes only the colours, tested apart);
# the Linux console does so whatever COLORTERM it inherited.
# Terminals without colour (vt100), and any terminal when NO_COLOR is set,
# get the same menu without a colour: its bars in reverse video instead.
data_dir=$work
[[ -d $source_dir/data ]] && data_dir=$source_dir/data
for way in "xterm:TERM=xterm" "vt100:TERM=vt100" "linux:TERM=linux COLORTERM=truecolor" \
  "no_color:TERM=xterm-256color COLORTERM=truecolor NO_COLOR=1"; do
  name=term_${way%%:*}
  with_term "$name" "export ${way#*:}"
  LAUNCH_PROGRAM=$work/$name.sh start_program "$name" "$data_dir" "$work/$name.out"
  eventually pane_shows "$name" "(E)nd ?"
  screen_cells -f "$name" >"$work/$name.cells"
  tm capture-pane -p -t "$name" >"$work/$name.text"
  keys "$name" e
  eventually ended "$name"
done
same_bytes() { [[ -s $1 ]] && cmp -s "$1" "$2"; }
check "TERM linux, COLORTERM truecolor: the same bytes as xterm" same_bytes "$work/term_xterm.out" "$work/term_linux.out"
# The parameters of every SGR sequence recorded: none but a reset and
# reverse video on and off.
only_reverse_sgr() {
  local others
  others=$(LC_ALL=C grep -aoE $'\e\\[[0-9;]*m' "$1" | LC_ALL=C sed 's/^.\[//; s/m$//' | tr ';' '\n' |
    grep -vxE '0?|7|27' | sort -u | tr '\n' ' ')
  [[ -s $1 && -z $others ]] || { echo "    colour SGR parameters: $others"; return 1; }
}
same_texts() { [[ -s $1 ]] && cmp -s "$1" "$2"; }
# Row ROW of a cells file: every cell "d/d", the terminal's own colours,
# reversed (+7) or not as WANT says.
row_without_colour() {  # FILE ROW reversed|plain
  local want=d/d
  [[ $3 == reversed ]] && want=d/d+7
  awk -v row="$(printf %02d "$2")" -v want="$want" \
    '$1 == row && $2 == "C" { for (i = 3; i <= NF; i++) if ($i != want) exit 1; found = 1 } END { exit !found }' "$1"
}
for name in vt100 no_color; do
  what="TERM=vt100"
  [[ $name == no_color ]] && what="NO_COLOR=1 (TERM=xterm-256color COLORTERM=truecolor)"
  check "$what: not one colour sent, from the start to the end" only_reverse_sgr "$work/term_$name.out"
  check "  ...the menu's text as in colour" same_texts "$work/term_$name.text" "$work/term_xterm.text"
  check "  ...its title bar and menu bar in reverse video" \
    eval "row_without_colour $work/term_$name.cells 2 reversed && row_without_colour $work/term_$name.cells 24 reversed"
  check "  ...the rest plain" row_without_colour "$work/term_$name.cells" 5 plain
done

# --- The picture ----------------------------------------------------------
start demo
check "the picture is drawn at the top left" eventually row_is demo 1 " VELMARIS terminal demo"
check "control bytes as PC glyphs" row_is demo 3 " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
check "DEL as its glyph" row_is demo 6 '`abcdefghijklmnopqrstuvwxyz{|}~⌂'
check "code page 850 letters" row_is demo 7 "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒ"
check "code page 850 box glyphs" row_is demo 9 "└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀"
check "the last cell drawn without scrolling" row_is demo 25 "$(printf '%79s#' '')"
title_in_colour() { [[ $(cell_colours "$1" 1 2) == 15/1 ]]; }
check "explicit colours: bright white on blue" eventually title_in_colour demo
check "explicit colours: no cell in the terminal's default colours" no_default_colours demo
check "  ...black foreground set explicitly" test "$(cell_colours demo 12 1)" = 0/0
check "cursor hidden and auto-wrap off while running" flags_are demo 00
check "raw mode while running, signal keys kept" raw_now demo

# --- Keys -------------------------------------------------------------------
check "Up is 0,72" key_reads demo "00 48" Up
check "F1 is 0,59" key_reads demo "00 3B" F1
check "F12 is 0,134" key_reads demo "00 86" F12
check "Home is 0,71" key_reads demo "00 47" Home
check "PgUp is 0,73" key_reads demo "00 49" PPage
check "Del is 0,83" key_reads demo "00 53" DC
check "Ctrl+Left is 0,115" key_reads demo "00 73" C-Left
check "Alt+A is 0,30" key_reads demo "00 1E" M-a
check "typed é is code page byte 0x82" key_reads demo "82" -l "é"
check "a lone Esc is 27" key_reads demo "1B" Escape
check "Backspace is 8" key_reads demo "08" BSpace
check "Enter is 13" key_reads demo "0D" Enter
check "Ctrl-A is 1" key_reads demo "01" C-a
check "every key counted once" row_is demo 22 "keys: 13"
keys demo w a b d
check "keys typed during a wait stay queued, in order" eventually row_is demo 22 "keys: 17"
check "  ...the last of them read last" row_reads demo 20 "key: 64"

# --- A typed line ---------------------------------------------------------------
keys demo l
check "the cursor shows while a line is read" eventually flags_are demo 10
keys demo h i BSpace o Enter
check "the line is read with its editing" eventually row_is demo 24 "read: ho"
check "the cursor is hidden again" flags_are demo 00

# --- Size -------------------------------------------------------------------
# Bytes the program has read from the terminal so far.
read_by() { awk '$1 == "rchar:" { print $2 }' "/proc/$1/io"; }
read_more_than() { (($(read_by "$1") > $2)); }
last_key=$(row_of demo 20)
key_count=$(row_of demo 22)
tm resize-window -t demo -x 60 -y 20
check "a small terminal shows the size needed" eventually pane_shows demo "80x25"
read_before=$(read_by "$(pid_of demo)")
keys demo z
check "  ...and reads what is typed" eventually read_more_than "$(pid_of demo)" "$read_before"
tm resize-window -t demo -x 80 -y 25
check "the picture comes back when the terminal is large enough" eventually row_is demo 1 " VELMARIS terminal demo"
check "  ...the key typed under the notice dropped" \
  eval 'row_reads demo 20 "$last_key" && row_reads demo 22 "$key_count"'
check "  ...and the whole screen redrawn" row_is demo 7 "ÇüéâäàåçêëèïîìÄÅ"

# --- Ways out -----------------------------------------------------------------
keys demo q
check "the exit key: status 0, terminal restored" ends_with demo 0
check "  ...cursor shown and auto-wrap on" flags_are demo 11
check "  ...the picture left standing" row_is demo 1 " VELMARIS terminal demo"

# SEGV and ABRT stand for the crashes: given back by the handler itself.
# SIGHUP sent by kill leaves the terminal standing: given back as after
# SIGTERM.
for way in TERM:143 INT:130 HUP:129 QUIT:131 SEGV:139 ABRT:134; do
  signal=${way%%:*}
  start "sig$signal"
  eventually row_is "sig$signal" 1 " VELMARIS terminal demo"
  kill -"$signal" "$(pid_of "sig$signal")"
  check "SIG$signal: status ${way##*:}, terminal restored" ends_with "sig$signal" "${way##*:}"
  check "  ...cursor shown and auto-wrap on" flags_are "sig$signal" 11
done

# A stack overflow leaves no room on the stack for the crash handler: it
# runs on a stack of its own.
start overflow
eventually row_is overflow 1 " VELMARIS terminal demo"
keys overflow s
check "a stack overflow: status 139 (SIGSEGV), terminal restored" ends_with overflow 139
check "  ...cursor shown and auto-wrap on" flags_are overflow 11
# A signal's end leaves the cursor at the start of a fresh line below the
# picture, which scrolls up one row for it: the shell writes there, and
# bash's report of the signal ("Terminated") lands below the last row.
last_row="$(printf '%79s#' '')"
cursor_at() { [[ $(tm display -p -t "$1" '#{cursor_y},#{cursor_x}') == "$(($2 - 1)),$(($3 - 1))" ]]; }
shell_report_below() {  # NAME REPORT: the row after the picture's last row
  local capture
  capture=$(tm capture-pane -p -t "$1")
  grep -qxF -- "$last_row" <<<"$capture" && [[ $(grep -xF -A1 -- "$last_row" <<<"$capture" | tail -1) == "$2" ]]
}
check "  ...the picture left standing after SIGTERM, the shell's report below it" \
  shell_report_below sigTERM "Terminated"
check "  ...after SIGINT the cursor at the start of the row below the picture" \
  eval 'cursor_at sigINT 25 1 && row_reads sigINT 24 "$last_row" && row_is sigINT 2 " ☺☻♥♦♣♠"'

for signal in TERM INT HUP QUIT SEGV ABRT; do
  check "SIG$signal: the attributes reset after it" attributes_reset "sig$signal"
done

start ctrlc
eventually row_is ctrlc 1 " VELMARIS terminal demo"
keys ctrlc C-c
check "Ctrl-C: status 130, terminal restored" ends_with ctrlc 130

# A script that runs the program and then goes on: Ctrl-C ends the program
# by its signal, so the script sees it was interrupted and ends too.
printf '#!/bin/bash\n"%s"\necho went on >"%s"\n' "$demo" "$work/script.went-on" >"$work/script.sh"
chmod +x "$work/script.sh"
LAUNCH_PROGRAM=$work/script.sh start_program script "$work"
eventually row_is script 1 " VELMARIS terminal demo"
keys script C-c
check "Ctrl-C under a calling script: the script ends with it (status 130)" ends_with script 130
check "  ...and does not go on after the program" test ! -e "$work/script.went-on"

# --- A terminal that stops reading ------------------------------------------
# With the tmux server stopped nothing reads the pane: each SIGWINCH makes
# the demo draw its whole screen again, until a frame stays unfinished.
# SIGTERM must end the program all the same, and soon. Nothing here may
# ask the stopped server anything.
start stall
eventually row_is stall 1 " VELMARIS terminal demo"
pid=$(pid_of stall)
server=$(tm display -p '#{pid}')
trap 'kill -CONT "$server" 2>/dev/null; tmux_cleanup' EXIT
written_by() { awk '$1 == "wchar:" { print $2 }' "/proc/$1/io"; }
gone() { local state; state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null); [[ -z $state || $state == Z ]]; }
# The bytes the demo wrote since SINCE have stopped growing, after they grew.
settled_after() {  # SINCE
  local now
  now=$(written_by "$pid")
  ((now > $1)) && [[ $now == "${previous:-}" ]] && return 0
  previous=$now
  return 1
}
whole_frame_since() { (($(written_by "$pid") - $1 >= frame)); }  # SINCE
kill -STOP "$server"
before=$(written_by "$pid")
kill -WINCH "$pid"
previous=
eventually -t 3 settled_after "$before"
last=$(written_by "$pid")
frame=$((last - before))
# A frame that does not come whole within 2 s is left unfinished.
stalled=0
for _ in $(seq 40); do
  kill -WINCH "$pid"
  eventually -t 2 whole_frame_since "$last" || { stalled=1 && break; }
  last=$(written_by "$pid")
done
kill -TERM "$pid"
ended_soon=0
eventually -t 3 gone "$pid" && ended_soon=1
kill -CONT "$server"
trap tmux_cleanup EXIT
check "the pane filled up, a frame of $frame bytes left unfinished" test "$stalled" = 1
check "  ...SIGTERM ends the program within 3 s all the same" test "$ended_soon" = 1
check "  ...status 143, the terminal's modes restored" ends_with stall 143

# The pane closed under the binary: the terminal hangs up for real, and
# every write to give it back fails. The program must not block on them,
# and ends by the hang-up without a word. The script around it outlives
# the hang-up, to note the status.
printf '#!/bin/bash\ntrap "" HUP\n"%s" 2>"%s"\necho $? >"%s"\n' \
  "$bin" "$work/gone.err" "$work/gone.status" >"$work/gone.sh"
chmod +x "$work/gone.sh"
LAUNCH_PROGRAM=$work/gone.sh start_program gone "$data_dir"
eventually pane_shows gone "(E)nd ?"
tm kill-session -t gone
check "the terminal gone: the program ends within 3 s, by SIGHUP (129)" \
  eval 'eventually -t 3 test -s "$work/gone.status" && test "$(cat "$work/gone.status")" = 129'
check "  ...without a word on standard error" test ! -s "$work/gone.err"

start failure
eventually row_is failure 1 " VELMARIS terminal demo"
keys failure x
check "an uncaught exception: nonzero status, terminal restored" ends_with failure 3
check "  ...with a short message" eventually pane_shows failure "demo failure"

# --- A locale that is not UTF-8 ------------------------------------------------
LAUNCH_PROGRAM=$demo LAUNCH_LANG=C start_program ascii "$work"
check "without UTF-8, ASCII stand-ins for the code page" \
  eventually row_is ascii 7 "CueaaaaceeeiiiAAEaAooouuyOUoLOxf"
check "  ...and for the control bytes" row_is ascii 3 " oo*****"
keys ascii q

# --- Suspend and resume --------------------------------------------------------
start suspend
eventually row_is suspend 1 " VELMARIS terminal demo"
keys suspend C-z
check "Ctrl-Z stops the program (status 148), the terminal restored" \
  eventually ends_stopped suspend
resume_program suspend
check "  ...and it resumes in raw mode" eventually raw_now suspend
check "  ...with the screen redrawn" eventually row_is suspend 7 "ÇüéâäàåçêëèïîìÄÅ"
check "  ...and keys read again" key_reads suspend "00 48" Up
keys suspend q
check "  ...until it ends with status 0" eventually status_is suspend 0

# --- The binary itself --------------------------------------------------------
directory=$work
[[ -d $source_dir/data ]] && directory=$source_dir/data
start_program binary "$directory"
drawn() { ended binary || [[ -n "$(tm capture-pane -p -t binary | tr -d ' \n')" ]]; }
eventually drawn
menu_up() { ended binary || pane_shows binary "(E)nd ?"; }
eventually menu_up
ended binary || keys binary e  # the menu's exit key
eventually ended binary
status=$(status_of binary)
check "the binary ends with status 0 or 1 (was: $status), terminal restored" \
  test "$status" = 0 -o "$status" = 1
check "  ...terminal restored" restored binary
check "  ...cursor shown and auto-wrap on" flags_are binary 11

checks_done "terminal"
