#!/usr/bin/env bash
# Where the real binary holds the right to set the clock, given it the way
# the README tells operators to: a copy of the built binary in a scratch
# folder gets `setcap cap_sys_time+ep` and runs as nobody. Its capability
# sets are read from /proc while it waits:
# - the full-screen program, in the menu (in tmux) and without a terminal,
#   keeps the right permitted but not effective;
# - every plain-text mode and a usage error hold it in no set at all;
# - --clock from the same copy still says that the right was held.
# A plain-text mode is made to wait on its first write: its standard
# output and error go into a pipe filled beforehand, so it sleeps there,
# after the point where it must have given the right up.
#
# No key is pressed, ever: the menu is read and then ended by a signal.
# Needs root (to give the copy the right) and setcap (libcap2-bin).
set -uo pipefail

bin=${VELMARIS_BIN:?VELMARIS_BIN names the program to test}
source_dir=${VELMARIS_SOURCE_DIR:?VELMARIS_SOURCE_DIR names the source tree}
# shellcheck source=../tmux_lib.sh
source "$source_dir/tests/tmux_lib.sh"

skip() {
  echo "SKIP: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "needs root, to give a copy of the binary the right to set the clock"
command -v setcap >/dev/null || { echo "FAIL: setcap is missing (Debian package libcap2-bin)"; exit 1; }
id -u nobody >/dev/null 2>&1 && getent group nogroup >/dev/null || skip "no user nobody or group nogroup"

# held_in SET < STATUS: whether the /proc status text holds the right in
# SET (CapEff, CapPrm, CapInh, CapAmb, CapBnd).
held_in() {
  local name value
  while read -r name value; do
    [[ $name == "$1:" ]] && (((16#$value >> CAP_SYS_TIME) & 1)) && return 0
  done
  return 1
}
# sets_of PID: where the process holds the right, as "effective=1 ...".
sets_of() {
  local set status
  status=$(cat "/proc/$1/status") || return 1
  for set in Eff Prm Inh Amb; do
    if held_in "Cap$set" <<<"$status"; then printf '%s=1 ' "$set"; else printf '%s=0 ' "$set"; fi
  done
}
readonly ONLY_PERMITTED="Eff=0 Prm=1 Inh=0 Amb=0 "
readonly NONE="Eff=0 Prm=0 Inh=0 Amb=0 "

held_in CapBnd </proc/self/status || skip "CAP_SYS_TIME is not in this machine's bounding set: no file can give it"

tmux_setup clock-right
scratch=$(mktemp -d)
trap 'tmux_cleanup; rm -rf "$scratch"' EXIT
mkdir "$scratch/data" "$scratch/home" "$scratch/xdg-config" "$scratch/xdg-data"
cp "$source_dir/data/velmaris.cfg" "$scratch/data/"
copy=$scratch/velmaris
cp "$bin" "$copy"
chmod -R a+rX "$scratch"  # mktemp -d makes it 0700: nobody must get in
setcap cap_sys_time+ep "$copy" || { echo "FAIL: setcap could not give the copy the right"; exit 1; }

as_nobody=(setpriv --reuid nobody --regid nogroup --clear-groups --)
program_env=(env TZ=UTC0 LANG=C.UTF-8 HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/xdg-config"
  XDG_DATA_DIRS="$scratch/xdg-data")

# Whether this machine honours file capabilities there at all (not on a
# nosuid mount, say): a copy of cat given the right only reads its status.
cp /bin/cat "$scratch/cat"
setcap cap_sys_time+ep "$scratch/cat"
"${as_nobody[@]}" "$scratch/cat" /proc/self/status | held_in CapPrm ||
  skip "a file given the right in $scratch does not get it here (a nosuid mount?)"
rm -f "$scratch/cat"

# The copy, running as PID, sleeps: on its full output, on its input or
# in its own wait.
asleep() {
  [[ $(readlink "/proc/$1/exe" 2>/dev/null) == "$copy" ]] || return 1
  [[ $(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) == S ]]
}

# sets_while_waiting ARGUMENTS...: the copy run as nobody without a
# terminal, its output and error into a full pipe and its input a pipe
# that stays empty; prints where it holds the right once it waits, or
# nothing when it ended first.
sets_while_waiting() {
  local fifo=$scratch/pipe pid out input sets=""
  rm -f "$fifo" "$fifo.in"
  mkfifo "$fifo" "$fifo.in"
  exec {out}<>"$fifo" {input}<>"$fifo.in"
  # Writes of one page each until the pipe refuses more.
  dd if=/dev/zero of="/proc/self/fd/$out" bs=4096 count=100000 oflag=nonblock 2>/dev/null
  (cd "$scratch/data" && exec "${program_env[@]}" "${as_nobody[@]}" "$copy" "$@" <&"$input" >&"$out" 2>&"$out") &
  pid=$!
  if eventually -t 10 asleep "$pid"; then sets=$(sets_of "$pid"); fi
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exec {out}>&- {input}>&-
  rm -f "$fifo" "$fifo.in"
  echo "$sets"
}

# Each row: the arguments, and where the right must then be held. The
# screens lower it at start, before they find that there is no terminal.
while IFS='|' read -r arguments wanted; do
  # shellcheck disable=SC2086 # split on purpose: some rows are two arguments
  sets=$(sets_while_waiting $arguments)
  shown=${arguments:-"(no arguments)"}
  if [[ -z $sets ]]; then
    fail "velmaris $shown ended before its capability sets could be read"
  else
    check "velmaris $shown holds the right: $sets(wanted $wanted)" [ "$sets" = "$wanted" ]
  fi
done <<EOF
--help|$NONE
--version|$NONE
--clock|$NONE
--check|$NONE
--import-status -|$NONE
--now|$NONE
--follow|$NONE
--follow --band 1|$NONE
--frobnicate|$NONE
|$ONLY_PERMITTED
EOF

# --clock noted the right before giving it up.
clock_answer=$(cd "$scratch/data" && "${program_env[@]}" "${as_nobody[@]}" "$copy" --clock </dev/null 2>&1)
check "--clock from the copy says the right is held" \
  grep -qx 'Right to set the system clock (CAP_SYS_TIME): held' <<<"$clock_answer"

# The menu in a terminal: read, then ended by SIGTERM, no key pressed.
cat >"$scratch/menu.sh" <<EOF
echo \$\$ >"$TMUX_WORK/menu.pid"
cd "$scratch/data" || exit 1
exec ${program_env[*]} TERM=tmux-256color ${as_nobody[*]} "$copy"
EOF
tm new-session -d -s menu -x 80 -y 25 "sh $scratch/menu.sh"
eventually -t 10 pane_shows menu "(E)nd ?" || give_up menu "the menu of the copy did not come up"
pid=$(cat "$TMUX_WORK/menu.pid")
check "the menu is the copy's" [ "$(readlink "/proc/$pid/exe")" = "$copy" ]
sets=$(sets_of "$pid")
check "in the menu the right is permitted, not effective, inheritable or ambient: $sets" [ "$sets" = "$ONLY_PERMITTED" ]
kill -TERM "$pid"
eventually test ! -e "/proc/$pid/exe" || fail "the menu did not end on SIGTERM"

checks_done "the copy given the right holds it only permitted in the screens, and in no set in the plain-text modes"
