# Helpers for the scripts that drive the real binary in tmux (sourced, not
# run): a private tmux server, the binary started in a pane without the
# right to set the clock, and the pane read back cell by cell.
#
#   tmux_setup NAME        a work folder ($TMUX_WORK) and a private server;
#                          both go when the script exits
#   tm ARGS...             tmux on that server
#   start_program NAME DIR [RECORD_FILE]
#                          a new 80x25 session NAME running $VELMARIS_BIN in
#                          DIR; RECORD_FILE, when given, receives every byte
#                          the program writes to the terminal; the pane's
#                          title is NAME. In two steps: open_program, then
#                          launch_program (or release_program, not waiting)
#                          LAUNCH_PROGRAM and LAUNCH_LANG, set for the call,
#                          start another program or set another LANG;
#                          LAUNCH_TERM (default tmux-256color),
#                          LAUNCH_COLORTERM and LAUNCH_NO_COLOR (default
#                          unset) the colours.
#                          The program looks for its data file beyond DIR
#                          only in scratch folders, empty unless a script
#                          fills them, never in a copy installed on this
#                          machine: XDG_CONFIG_HOME, XDG_DATA_DIRS and HOME
#                          are $TMUX_WORK/xdg-config, $TMUX_WORK/xdg-data
#                          and $TMUX_WORK/home, or LAUNCH_CONFIG_HOME,
#                          LAUNCH_DATA_DIRS and LAUNCH_HOME for the call
#   pid_of, ended, status_of, stops_of, resume_program NAME
#   eventually [-t SECONDS] COMMAND...
#   screen_cells [-f] NAME the pane as text and colours, one line each per row
#   cell_colours NAME ROW COLUMN, row_of NAME ROW, pane_shows NAME TEXT
#   keys NAME KEYS...      send-keys to the pane
#   check DESCRIPTION COMMAND..., pass, fail, checks_done SUMMARY
#   give_up NAME WHY       fails at once, showing the pane
#
# The pane runs the program as a job of a shell with job control, so that
# a stop really stops it; the shell notes the terminal's modes before the
# start, at every stop and after the end, and the exit status.

# The one way these scripts start the binary: root may set the clock, the
# program started this way may not.
NO_CLOCK=(setpriv --bounding-set -sys_time --inh-caps -sys_time --)
readonly CAP_SYS_TIME=25

# True when none of the capability sets in the /proc status text on stdin
# holds the right to set the clock.
lacks_clock_right() {
  local name value
  while read -r name value; do
    case $name in
      CapInh: | CapPrm: | CapEff: | CapBnd: | CapAmb:)
        (((16#$value >> CAP_SYS_TIME) & 1)) && return 1 ;;
    esac
  done
  return 0
}

# Refuses to go on unless a process started through NO_CLOCK is without
# the right.
require_clock_right_dropped() {
  if ! "${NO_CLOCK[@]}" cat /proc/self/status | lacks_clock_right; then
    echo "FAIL: setpriv did not drop CAP_SYS_TIME; not starting the binary"
    exit 1
  fi
}

tmux_setup() {
  TMUX_WORK=$(mktemp -d)
  TMUX_SOCKET=velmaris-$$-$1
  trap tmux_cleanup EXIT
  require_clock_right_dropped
  mkdir "$TMUX_WORK/xdg-config" "$TMUX_WORK/xdg-data" "$TMUX_WORK/home"
  write_launcher
}

tmux_cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$TMUX_WORK"
}

tm() { LANG=C.UTF-8 tmux -f /dev/null -u -L "$TMUX_SOCKET" "$@"; }

# Polls COMMAND every 0.05 s until it succeeds, for at most SECONDS (5).
eventually() {
  local seconds=5 i
  if [[ $1 == -t ]]; then
    seconds=$2
    shift 2
  fi
  for ((i = 0; i < seconds * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  "$@"
}

write_launcher() {
  cat >"$TMUX_WORK/launch.sh" <<'EOF'
# launch.sh WORK NAME DIR BINARY LANG TERM COLORTERM CONFIG_HOME DATA_DIRS HOME NO_COLOR
set -m
# A shell with job control ends itself when its job dies of SIGINT; this
# one must live on to note the status. The job still gets SIGINT's default.
trap : INT
work=$1 name=$2 dir=$3 binary=$4
at=$work/$name
export LANG=$5 TERM=$6 XDG_CONFIG_HOME=$8 XDG_DATA_DIRS=$9 HOME=${10}
# Whatever the server's environment holds, the colours are the test's choice.
if [ -n "$7" ]; then export COLORTERM=$7; else unset COLORTERM; fi
if [ -n "${11}" ]; then export NO_COLOR=${11}; else unset NO_COLOR; fi
cd "$dir" || exit 1
read -r _ <"$at.go"
stty -g >"$at.modes-before"
echo "$EPOCHREALTIME" >"$at.started"
# The pid is noted by the process that becomes the program (NO_CLOCK below).
sh -c 'echo $$ >"$0"; exec "$@"' "$at.pid" \
  setpriv --bounding-set -sys_time --inh-caps -sys_time -- "$binary"
status=$?
jobs -s >"$at.jobs"
while [ -s "$at.jobs" ]; do
  stty -g >"$at.modes-stopped"
  stty -a >"$at.stty-stopped"
  echo "$status" >>"$at.stops"
  printf '\r\n[the shell has the terminal while the program is stopped]\r\n'
  read -r _ <"$at.resume"
  fg >/dev/null
  status=$?
  jobs -s >"$at.jobs"
done
stty -g >"$at.modes-after"
stty -a >"$at.stty-after"
echo "$status" >"$at.status"
exec sleep 3600
EOF
}

start_program() {  # start_program NAME DIR [RECORD_FILE]
  open_program "$@" && launch_program "$1"
}

# A new session NAME whose shell waits in DIR to start the program.
open_program() {  # open_program NAME DIR [RECORD_FILE]
  local name=$1 search
  search="'${LAUNCH_CONFIG_HOME:-$TMUX_WORK/xdg-config}' '${LAUNCH_DATA_DIRS:-$TMUX_WORK/xdg-data}'"
  search+=" '${LAUNCH_HOME:-$TMUX_WORK/home}'"
  mkfifo "$TMUX_WORK/$name.go" "$TMUX_WORK/$name.resume"
  tm new-session -d -s "$name" -x 80 -y 25 \
    "bash $TMUX_WORK/launch.sh $TMUX_WORK $name '$2' '${LAUNCH_PROGRAM:-$VELMARIS_BIN}' '${LAUNCH_LANG:-C.UTF-8}' \
      '${LAUNCH_TERM:-tmux-256color}' '${LAUNCH_COLORTERM:-}' $search '${LAUNCH_NO_COLOR:-}'" ||
    return 1
  [[ -n ${3:-} ]] && tm pipe-pane -t "$name" "cat >'$3'"
  tm select-pane -t "$name" -T "$name"  # a pane title that only the program could change
}

# Lets the shell of session NAME start the program; returns once it runs.
launch_program() {
  if ! release_program "$1"; then
    echo "FAIL: $1: the shell in the pane did not take the go within 5 s"
    return 1
  fi
  if ! eventually test -s "$TMUX_WORK/$1.pid"; then
    echo "FAIL: $1: the program's pid was not noted within 5 s of the go"
    return 1
  fi
  check_clock_right_of "$1"
}
release_program() { timeout 5 sh -c 'echo go >"$1"' - "$TMUX_WORK/$1.go"; }

# The program itself, checked once it runs: it must not hold the right.
# One that has already ended cannot be looked at; that is said, with the
# status the shell noted. Either way the script ends.
check_clock_right_of() {  # check_clock_right_of NAME
  local pid capabilities
  pid=$(pid_of "$1")
  # The pid is noted before setpriv drops the right and becomes the
  # program: until then the process is the shell's or setpriv's, which
  # hold the right, and looking then would blame the program for it.
  eventually runs_program "$pid" || true
  if ! capabilities=$(cat "/proc/$pid/status" 2>/dev/null); then
    eventually ended "$1"
    local status
    status=$(status_of "$1")
    echo "FAIL: $1: the program ended before its rights could be checked, with status ${status:-unknown (the shell noted none)}"
    exit 1
  fi
  lacks_clock_right <<<"$capabilities" && return 0
  kill -KILL "$pid"
  echo "FAIL: the program holds CAP_SYS_TIME; killed it"
  exit 1
}

pid_of() { cat "$TMUX_WORK/$1.pid"; }
# Whether process PID is past the shell and setpriv that start it (or has
# ended, which the caller tells).
runs_program() {
  local exe
  exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 0
  case ${exe##*/} in dash | sh | bash | setpriv) return 1 ;; esac
}
ended() { [[ -s $TMUX_WORK/$1.status ]]; }
status_of() { cat "$TMUX_WORK/$1.status" 2>/dev/null; }
# The shell's status for each stop so far, one a line.
stops_of() { cat "$TMUX_WORK/$1.stops" 2>/dev/null; }
resume_program() { timeout 5 sh -c 'echo go >"$1"' - "$TMUX_WORK/$1.resume"; }
# Terminal modes ("stty -g") noted by the shell: before, stopped or after.
modes_of() { cat "$TMUX_WORK/$1.modes-$2" 2>/dev/null; }
pane_tty() { tm display -p -t "$1" '#{pane_tty}'; }

# The pane's text and colours: for each row "NN T |text|" and "NN C" with
# one token per cell, "foreground/background" in PC palette numbers ("d"
# for the terminal's default), "-" in place of the foreground of a blank
# (with -f, a blank keeps its foreground too), and "+N" for each other
# attribute in force (bold, reverse, ...). The PC colours are read back
# from each form the program sends them in: the 16 ANSI colours, the
# 256-colour entries nearest to them, or their own red, green and blue;
# any other 256-colour entry shows as "xN", any other colour as "rgbR;G;B".
screen_cells() {  # screen_cells [-f] NAME
  local blank_foreground=0
  if [[ $1 == -f ]]; then
    blank_foreground=1
    shift
  fi
  tm capture-pane -p -e -N -t "$1" |
    LC_ALL=C awk -v width="$(tm display -p -t "$1" '#{pane_width}')" -v blank_foreground=$blank_foreground '
    BEGIN {
      esc = sprintf("%c", 27); split("0 4 2 6 1 5 3 7", pc, " ")
      split("16 19 34 37 124 127 130 248 240 63 83 87 203 207 227 231", entry, " ")
      split("0;0;0 0;0;170 0;170;0 0;170;170 170;0;0 170;0;170 170;85;0 170;170;170 " \
            "85;85;85 85;85;255 85;255;85 85;255;255 255;85;85 255;85;255 255;255;85 255;255;255", rgb, " ")
      for (k = 1; k <= 16; k++) { pc_of_entry[entry[k]] = k - 1; pc_of_rgb[rgb[k]] = k - 1 }
      reset()
    }
    function reset(   k) { fg = "d"; bg = "d"; for (k = 1; k <= 9; k++) attr[k] = 0 }
    function colour(n) { return n < 8 ? pc[n + 1] : n < 16 ? pc[n - 7] + 8 : (n in pc_of_entry) ? pc_of_entry[n] : "x" n }
    function true_colour(r, g, b,   key) { key = (r + 0) ";" (g + 0) ";" (b + 0); return (key in pc_of_rgb) ? pc_of_rgb[key] : "rgb" key }
    function sgr(params,   n, p, i, v, c) {
      if (params == "") params = "0"
      n = split(params, p, ";")
      for (i = 1; i <= n; i++) {
        v = p[i] + 0
        if (v == 0) reset()
        else if (v >= 1 && v <= 9) attr[v] = 1
        else if (v == 22) attr[1] = attr[2] = 0
        else if (v >= 23 && v <= 29) attr[v - 20] = 0
        else if (v >= 30 && v <= 37) fg = colour(v - 30)
        else if (v >= 90 && v <= 97) fg = colour(v - 82)
        else if (v == 39) fg = "d"
        else if (v >= 40 && v <= 47) bg = colour(v - 40)
        else if (v >= 100 && v <= 107) bg = colour(v - 92)
        else if (v == 49) bg = "d"
        else if (v == 38 || v == 48) {
          if (p[i + 1] == 5) { c = colour(p[i + 2] + 0); i += 2 } else { c = true_colour(p[i + 2], p[i + 3], p[i + 4]); i += 4 }
          if (v == 38) fg = c; else bg = c
        }
      }
    }
    function token(ch,   t, k) {
      t = (ch == " " && !blank_foreground ? "-" : fg) "/" bg
      for (k = 1; k <= 9; k++) if (attr[k]) t = t "+" k
      return t
    }
    {
      line = $0; text = ""; tokens = ""; count = 0; i = 1; n = length(line)
      while (i <= n) {
        ch = substr(line, i, 1)
        if (ch == esc && substr(line, i + 1, 1) == "[") {
          j = i + 2
          while (j <= n && substr(line, j, 1) !~ /[@-~]/) j++
          if (substr(line, j, 1) == "m") sgr(substr(line, i + 2, j - i - 2))
          i = j + 1
          continue
        }
        # A UTF-8 character: its lead byte and the continuation bytes after it.
        j = i + 1
        while (j <= n && substr(line, j, 1) >= "\200" && substr(line, j, 1) < "\300") j++
        glyph = substr(line, i, j - i)
        text = text glyph; tokens = tokens " " token(glyph); count++
        i = j
      }
      for (; count < width; count++) { text = text "?"; tokens = tokens " ?" }
      printf "%02d T |%s|\n%02d C%s\n", NR, text, NR, tokens
    }'
}

# Shortens the colour lines of screen_cells for reading: runs of one
# colour pair as "fg/bg*N", blanks joined to the run around them.
squeeze_runs() {
  awk '$2 != "C" { print; next }
    function flush() { if (count) out = out " " run (count > 1 ? "*" count : "") }
    {
      out = $1 " C"; run = ""; count = 0
      for (i = 3; i <= NF; i++) {
        split($i, pair, "/"); split(run, current, "/")
        if (count && pair[2] == current[2] && (pair[1] == "-" || current[1] == "-" || pair[1] == current[1])) {
          if (current[1] == "-") run = $i
          count++
          continue
        }
        flush(); run = $i; count = 1
      }
      flush()
      print out
    }'
}

# The colours of one cell as screen_cells gives them, a blank's
# foreground included: "foreground/background" and any attributes.
cell_colours() {  # cell_colours NAME ROW COLUMN
  screen_cells -f "$1" | awk -v row="$(printf %02d "$2")" -v column="$3" '$1 == row && $2 == "C" { print $(column + 2) }'
}
# The text of one row, trailing blanks dropped.
row_of() { tm capture-pane -p -t "$1" | sed -n "${2}p"; }
pane_shows() { tm capture-pane -p -t "$1" | grep -qF -- "$2"; }

# attributes_reset NAME: text written to NAME's terminal once the program
# has ended comes in the terminal's own colours, the attributes reset.
attributes_reset() {
  local capture
  printf '\r\nafter-%s' "$1" >"$(pane_tty "$1")"
  eventually pane_shows "$1" "after-$1" || return 1
  capture=$(screen_cells -f "$1" | grep -A1 -F "|after-$1" | tail -1)
  [[ -n $capture && $(awk '{ print $3, $4, $5 }' <<<"$capture") == "d/d d/d d/d" ]]
}

keys() {
  local name=$1
  shift
  tm send-keys -t "$name" "$@"
}

# --- The terminal around the program ------------------------------------------------

has_modes() {  # has_modes STTY-A-TEXT MODE...
  local modes mode
  modes=$(tr -s ' \n' '\n\n' <<<"$1")
  shift
  for mode in "$@"; do grep -qx -- "$mode" <<<"$modes" || return 1; done
}
raw_now() { has_modes "$(stty -a -F "$(pane_tty "$1")")" -icanon -echo isig; }
modes_as_before() { [[ -n $(modes_of "$1" before) && $(modes_of "$1" "$2") == "$(modes_of "$1" before)" ]]; }
flags_are() { [[ $(tm display -p -t "$1" '#{cursor_flag}#{wrap_flag}') == "$2" ]]; }  # cursor shown, auto-wrap
status_is() { ended "$1" && [[ $(status_of "$1") == "$2" ]]; }
last_stop_is() { [[ $(stops_of "$1" | tail -1) == "$2" ]]; }

# --- Checks ----------------------------------------------------------------------------
# check counts a failure and goes on; give_up ends the script where going
# on would prove nothing.

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if "$@"; then pass "$description"; else fail "$description"; fi
}
checks_done() {  # checks_done SUMMARY: the script's end
  if ((failures > 0)); then
    echo "FAIL: $failures check(s) failed"
    exit 1
  fi
  echo "PASS: $1"
}
give_up() {  # give_up NAME WHY
  echo "FAIL: $2"
  echo "--- the screen:"
  tm capture-pane -p -t "$1" 2>/dev/null
  exit 1
}

# --- The data file and the timetable ------------------------------------------------

field_of() { sed -n "${2}p" "$1" | tr -d '\r' | sed 's/^[[:space:]]*"//; s/"[[:space:]]*$//'; }  # FILE LINE
seconds_of() { local t=$1; echo $((10#${t:0:2} * 3600 + 10#${t:3:2} * 60 + 10#${t:6:2})); }
beacon_at() {  # beacon_at SECOND-OF-DAY BAND
  local minute=$(($1 / 60 % 60)) second=$(($1 % 60))
  local slot=$(((minute % 3) * 6 + second / 10))
  echo $((((slot - ($2 - 1)) % 18 + 18) % 18 + 1))
}
marker_row() { echo $((10 + ($1 - 1) % 9)); }
marker_column() { (($1 <= 9)) && echo 1 || echo 41; }
