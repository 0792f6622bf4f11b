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

work=$(mktemp -d)
socket=velmaris-$$-terminal
failures=0

tm() { tmux -f /dev/null -u -L "$socket" "$@"; }
cleanup() { tm kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if "$@"; then pass "$description"; else fail "$description"; fi
}
# Polls COMMAND for up to 5 s.
eventually() {
  local i
  for ((i = 0; i < 100; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# The pane runs the program through this script: its pid, its exit status
# and the terminal's modes after it ended go to files named after the run.
cat >"$work/run.sh" <<EOF
#!/bin/sh
name=\$1; dir=\$2; shift 2
export LANG=\${RUN_LANG:-C.UTF-8} TERM=screen
trap : INT QUIT  # Ctrl-C and Ctrl-\ are the program's to answer
cd "\$dir" || exit
sh -c 'echo \$\$ > "\$0"; exec "\$@"' "$work/\$name.pid" \
  setpriv --bounding-set -sys_time --inh-caps -sys_time -- "\$@"
echo \$? > "$work/\$name.status"
stty -a > "$work/\$name.stty"
exec sleep 600
EOF

# start NAME DIRECTORY PROGRAM: a new 80x25 session running PROGRAM.
start() {
  tm new-session -d -s "$1" -x 80 -y 25 "sh $work/run.sh $1 $2 $3"
  eventually test -s "$work/$1.pid"
}
screen_of() { tm capture-pane -p -N -t "$1"; }
row_of() { screen_of "$1" | sed -n "$2p"; }
row_is() { [[ "$(row_of "$1" "$2")" == "$3"* ]]; }
row_has() { [[ "$(row_of "$1" "$2")" == *"$3"* ]]; }
flags_of() { tm display -p -t "$1" '#{cursor_flag}#{wrap_flag}'; }
flags_are() { [[ "$(flags_of "$1")" == "$2" ]]; }  # cursor shown, auto-wrap on: 1 or 0 each
pid_of() { cat "$work/$1.pid"; }
no_default_colours() {
  local capture
  capture=$(tm capture-pane -p -e -N -t "$1")
  [[ $capture != *$'\e[0m'* && $capture != *$'\e[39m'* && $capture != *$'\e[49m'* ]]
}
ended() { test -s "$work/$1.stty"; }
status_of() { cat "$work/$1.status"; }
status_is() { [[ "$(cat "$work/$1.status" 2>/dev/null)" == "$2" ]]; }
# The modes the pane's terminal had after the program ended.
restored() {
  local modes
  modes=$(tr -s ' \n' '\n\n' <"$work/$1.stty")
  grep -qx echo <<<"$modes" && grep -qx icanon <<<"$modes" && grep -qx icrnl <<<"$modes" &&
    grep -qx opost <<<"$modes"
}
raw_now() {
  local modes
  modes=$(stty -a -F "$(tm display -p -t "$1" '#{pane_tty}')" | tr -s ' \n' '\n\n')
  grep -qx -- -echo <<<"$modes" && grep -qx -- -icanon <<<"$modes" && grep -qx isig <<<"$modes"
}
# Sends KEYS and waits for the demo to show the bytes it decoded.
key_reads() {  # key_reads SESSION "HEX" send-keys-arguments...
  local session=$1 hex=$2
  shift 2
  tm send-keys -t "$session" "$@"
  eventually row_is "$session" 20 "key: $hex "
}
ends_stopped() { test -s "$work/$1.stty" && [[ "$(cat "$work/$1.stopped")" == 148 ]] && restored "$1"; }
ends_with() {  # ends_with SESSION STATUS
  eventually ended "$1" && [[ "$(status_of "$1")" == "$2" ]] && restored "$1"
}

# --- Not a terminal -----------------------------------------------------
"$bin" </dev/null >"$work/notty.out" 2>"$work/notty.err"
status=$?
check "stdin not a terminal: status 2, one line on stderr, nothing drawn" \
  test "$status" = 2 -a ! -s "$work/notty.out" -a "$(wc -l <"$work/notty.err")" = 1
grep -q terminal "$work/notty.err" || fail "the message says a terminal is needed"

tm new-session -d -s nostdout -x 80 -y 25 \
  "sh -c '$bin >$work/nostdout.out 2>$work/nostdout.err; echo \$? >$work/nostdout.status; sleep 600'"
eventually test -s "$work/nostdout.status"
check "stdout not a terminal: status 2, nothing drawn" \
  test "$(cat "$work/nostdout.status")" = 2 -a ! -s "$work/nostdout.out"

# --- The picture ----------------------------------------------------------
start demo "$work" "$demo"
check "the picture is drawn at the top left" eventually row_is demo 1 " VELMARIS terminal demo"
check "control bytes as PC glyphs" row_is demo 3 " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
check "DEL as its glyph" row_is demo 6 '`abcdefghijklmnopqrstuvwxyz{|}~⌂'
check "code page 850 letters" row_is demo 7 "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒ"
check "code page 850 box glyphs" row_is demo 9 "└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀"
check "the last cell drawn without scrolling" row_is demo 25 "$(printf '%79s#' '')"
check "explicit colours: bright white on blue" eventually grep -q $'\e\\[97m\e\\[44m VELMARIS' <(tm capture-pane -p -e -t demo)
check "explicit colours: no cell in the terminal's default colours" no_default_colours demo
check "  ...black foreground set explicitly" \
  grep -q $'^\e\\[30mAb' <(tm capture-pane -p -e -N -t demo | sed -n 12p)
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
tm send-keys -t demo w a b d
check "keys typed during a wait stay queued, in order" eventually row_is demo 22 "keys: 17"
check "  ...the last of them read last" row_is demo 20 "key: 64 "

# --- A typed line ---------------------------------------------------------------
tm send-keys -t demo l
check "the cursor shows while a line is read" eventually flags_are demo 10
tm send-keys -t demo h i BSpace o Enter
check "the line is read with its editing" eventually row_is demo 24 "read: ho"
check "the cursor is hidden again" flags_are demo 00

# --- Size -------------------------------------------------------------------
tm resize-window -t demo -x 60 -y 20
check "a small terminal shows the size needed" eventually grep -q "80x25" <(screen_of demo)
tm send-keys -t demo z
tm resize-window -t demo -x 80 -y 25
check "the picture comes back when the terminal is large enough" eventually row_is demo 1 " VELMARIS terminal demo"
check "  ...with what changed meanwhile" row_is demo 20 "key: 7A "
check "  ...and the whole screen redrawn" row_is demo 7 "ÇüéâäàåçêëèïîìÄÅ"

# --- Ways out -----------------------------------------------------------------
tm send-keys -t demo q
check "the exit key: status 0, terminal restored" ends_with demo 0
check "  ...cursor shown and auto-wrap on" flags_are demo 11
check "  ...the picture left standing" row_is demo 1 " VELMARIS terminal demo"

# SEGV and ABRT stand for the crashes: given back by the handler itself.
for way in TERM:143 INT:130 HUP:129 QUIT:131 SEGV:139 ABRT:134; do
  signal=${way%%:*}
  start "sig$signal" "$work" "$demo"
  eventually row_is "sig$signal" 1 " VELMARIS terminal demo"
  kill -"$signal" "$(pid_of "sig$signal")"
  check "SIG$signal: status ${way##*:}, terminal restored" ends_with "sig$signal" "${way##*:}"
done
check "  ...the picture left standing after SIGTERM" row_is sigTERM 1 " VELMARIS terminal demo"

start ctrlc "$work" "$demo"
eventually row_is ctrlc 1 " VELMARIS terminal demo"
tm send-keys -t ctrlc C-c
check "Ctrl-C: status 130, terminal restored" ends_with ctrlc 130

start failure "$work" "$demo"
eventually row_is failure 1 " VELMARIS terminal demo"
tm send-keys -t failure x
check "an uncaught exception: nonzero status, terminal restored" ends_with failure 3
check "  ...with a short message" eventually grep -q "demo failure" <(screen_of failure)

# --- A locale that is not UTF-8 ------------------------------------------------
tm new-session -d -s ascii -x 80 -y 25 -e RUN_LANG=C "sh $work/run.sh ascii $work $demo"
check "without UTF-8, ASCII stand-ins for the code page" \
  eventually row_is ascii 7 "CueaaaaceeeiiiAAEaAooouuyOUoLOxf"
check "  ...and for the control bytes" row_is ascii 3 " oo*****"
tm send-keys -t ascii q

# --- Suspend and resume (needs a shell with job control) ----------------------
cat >"$work/suspend.sh" <<EOF
set -m
export LANG=C.UTF-8 TERM=screen
sh -c 'echo \$\$ > $work/suspend.pid; exec "\$@"' x \
  setpriv --bounding-set -sys_time --inh-caps -sys_time -- "$demo"
echo \$? > $work/suspend.stopped
stty -a > $work/suspend.stty
fg >/dev/null
echo \$? > $work/suspend.status
exec sleep 600
EOF
tm new-session -d -s suspend -x 80 -y 25 "bash $work/suspend.sh"
eventually row_is suspend 1 " VELMARIS terminal demo"
tm send-keys -t suspend C-z
check "Ctrl-Z stops the program (status 148), the terminal restored" \
  eventually ends_stopped suspend
check "  ...and it resumes in raw mode" eventually raw_now suspend
check "  ...with the screen redrawn" eventually row_is suspend 7 "ÇüéâäàåçêëèïîìÄÅ"
check "  ...and keys read again" key_reads suspend "00 48" Up
tm send-keys -t suspend q
check "  ...until it ends with status 0" eventually status_is suspend 0

# --- The binary itself --------------------------------------------------------
directory=$work
[[ -d $source_dir/data ]] && directory=$source_dir/data
start binary "$directory" "$bin"
drawn() { ended binary || [[ -n "$(screen_of binary | tr -d ' \n')" ]]; }
eventually drawn
sleep 0.2
ended binary || tm send-keys -t binary e  # the menu's exit key
eventually ended binary
status=$(status_of binary 2>/dev/null)
check "the binary ends with status 0 or 1 (was: $status), terminal restored" \
  test "$status" = 0 -o "$status" = 1
check "  ...terminal restored" restored binary
check "  ...cursor shown and auto-wrap on" flags_are binary 11

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all terminal checks passed"
