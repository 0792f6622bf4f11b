#!/usr/bin/env bash
# The main menu as a user meets it: the program started in data/ the way
# `make run` starts it, in an 80x25 tmux pane; the menu's text and colours
# read back from the pane; "e" ends it with the screen cleared and the
# terminal as it was before.
set -euo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the program to test}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}
export LANG=C.UTF-8 TERM=xterm-256color

work=$(mktemp -d)
sock="velmaris-$$-menu"
pane="menu:0.0"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Root may set the clock: the program runs without that right.
launch=()
if [ "$(id -u)" = 0 ]; then launch=(setpriv --bounding-set -sys_time --inh-caps -sys_time --); fi

# The pane runs a plain shell that notes the terminal modes before and
# after the program and its exit status, then idles so the pane stays.
cat >"$work/run.sh" <<EOF
cd '$source_dir/data' || exit 1
stty -g >'$work/modes.before'
${launch[*]} '$bin'
status=\$?
stty -g >'$work/modes.after'
echo "\$status" >'$work/status'
exec sleep 600
EOF
cat >"$work/tmux.conf" <<'EOF'
set -g status off
set -g default-terminal tmux-256color
EOF

tmux -u -L "$sock" -f "$work/tmux.conf" new-session -d -s menu -x 80 -y 25 -e LANG=C.UTF-8 "sh '$work/run.sh'"

capture() { tmux -L "$sock" capture-pane -p -e -N -t "$pane"; }

# One line per row: the 80 characters, a tab, then 80 "foreground,background"
# pairs in PC palette numbers ("d" for the terminal's default).
cells() {
  capture | awk '
    BEGIN {
      split("0 4 2 6 1 5 3 7", pc, " ")
      esc = sprintf("%c", 27)
    }
    function reset() { fg = "d"; bg = "d"; bold = 0 }
    function colour(ansi, bright) { return pc[ansi + 1] + (bright ? 8 : 0) }
    function sgr(params,   n, p, i, v) {
      n = split(params, p, ";")
      if (n == 0) { reset(); return }
      for (i = 1; i <= n; i++) {
        v = p[i] + 0
        if (p[i] == "" || v == 0) reset()
        else if (v == 1) bold = 1
        else if (v == 22) bold = 0
        else if (v >= 30 && v <= 37) fg = colour(v - 30, 0)
        else if (v >= 90 && v <= 97) fg = colour(v - 90, 1)
        else if (v == 39) fg = "d"
        else if (v >= 40 && v <= 47) bg = colour(v - 40, 0)
        else if (v >= 100 && v <= 107) bg = colour(v - 100, 1)
        else if (v == 49) bg = "d"
        else if ((v == 38 || v == 48) && p[i + 1] == 5) {
          c = p[i + 2] + 0
          c = c < 8 ? colour(c, 0) : c < 16 ? colour(c - 8, 1) : "x" c
          if (v == 38) fg = c; else bg = c
          i += 2
        } else if ((v == 38 || v == 48) && p[i + 1] == 2) {
          if (v == 38) fg = "rgb"; else bg = "rgb"
          i += 4
        }
      }
    }
    {
      reset_line = 1
      text = ""; colours = ""; count = 0
      line = $0
      while (length(line) > 0) {
        ch = substr(line, 1, 1)
        if (ch == esc && substr(line, 2, 1) == "[") {
          match(line, /^\033\[[0-9;]*[A-Za-z]/)
          seq = substr(line, 1, RLENGTH)
          if (substr(seq, RLENGTH, 1) == "m") sgr(substr(seq, 3, RLENGTH - 3))
          line = substr(line, RLENGTH + 1)
          continue
        }
        line = substr(line, 2)
        # UTF-8 continuation bytes belong to the cell before them.
        if (ch >= "\200" && ch < "\300" && count > 0) { text = text ch; continue }
        shown = (bold && fg != "d" && fg < 8) ? fg + 8 : fg
        text = text ch; colours = colours " " shown "," bg; count++
      }
      while (count < 80) { text = text " "; colours = colours " d,d"; count++ }
      print text "\t" substr(colours, 2)
    }'
}

# Polls the pane for up to about 10 seconds until `pattern` shows.
wait_for() {
  local pattern=$1
  for _ in $(seq 50); do
    if capture | grep -qF -- "$pattern"; then return 0; fi
    sleep 0.2
  done
  return 1
}

title="        VELMARIS V 1.11      Time slot monitor for NCDXF/IARU sw beacons        "
menu="   (I)nstruction, (B)eacon monitor, (V)iew data base, (A)djust time, (E)nd ?    "
credit=" VELMARIS tells from the computer's clock which NCDXF/IARU beacon is on the air"
version="Sample beacon data 07.2026, see NCDXF   "

for _ in $(seq 50); do
  screen=$(capture)
  grep -qF "(E)nd ?" <<<"$screen" && break
  sleep 0.2
done
wait_for "(E)nd ?" || fail "no menu; the pane shows:
$(capture)"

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

check_menu() {
  local row=0 text colours
  while IFS=$'\t' read -r text colours; do
    row=$((row + 1))
    [ "$text" = "${row_text[$row]}" ] || fail "row $row reads [$text], not [${row_text[$row]}]"
    local column=0 pair
    for pair in $colours; do
      column=$((column + 1))
      local char=${text:column-1:1} fg=${pair%,*} bg=${pair#*,}
      [ "$bg" = "${row_bg[$row]}" ] || fail "row $row column $column: background $bg, not ${row_bg[$row]}"
      if [ "$char" != " " ] && [ "$fg" != "${row_fg[$row]}" ]; then
        fail "row $row column $column: '$char' in colour $fg, not ${row_fg[$row]}"
      fi
    done
    [ "$column" = 80 ] || fail "row $row has $column cells"
  done < <(cells)
  [ "$row" = 25 ] || fail "the pane has $row rows"
}
check_menu

# A key that chooses nothing leaves the menu standing.
tmux -L "$sock" send-keys -t "$pane" x
sleep 0.3
check_menu

tmux -L "$sock" send-keys -t "$pane" e
for _ in $(seq 50); do
  [ -s "$work/status" ] && break
  sleep 0.2
done
[ -s "$work/status" ] || fail "\"e\" did not end the program"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status"), not 0"

# The screen is cleared to light grey on black (or the terminal's own
# colours), with nothing left of the menu.
row=0
while IFS=$'\t' read -r text colours; do
  row=$((row + 1))
  [ -z "${text// /}" ] || fail "row $row still reads [$text]"
  for pair in $colours; do
    case ${pair#*,} in 0 | d) ;; *) fail "row $row keeps background ${pair#*,}" ;; esac
  done
done < <(cells)

# The terminal is as it was: line modes, a visible cursor, auto-wrap,
# normal cursor keys and keypad, the normal screen.
cmp -s "$work/modes.before" "$work/modes.after" ||
  fail "terminal modes changed: $(cat "$work/modes.before") -> $(cat "$work/modes.after")"
flags=$(tmux -L "$sock" display -p -t "$pane" \
  'cursor=#{cursor_flag} wrap=#{wrap_flag} keypad=#{keypad_flag} cursorkeys=#{keypad_cursor_flag} alternate=#{alternate_on} mouse=#{mouse_any_flag}')
[ "$flags" = "cursor=1 wrap=1 keypad=0 cursorkeys=0 alternate=0 mouse=0" ] || fail "terminal left with $flags"

echo "PASS: main menu in tmux"
