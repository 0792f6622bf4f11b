# What the script tests without a terminal share: counting failed checks,
# starting the real binary without the right to set the clock, and the
# closing line. Sourced, after `set -u`.

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Root may set the clock; the program runs without that right all the same.
launch=()
if [ "$(id -u)" = 0 ]; then launch=(setpriv --bounding-set -sys_time --inh-caps -sys_time --); fi

# finish_checks SUMMARY: fails the script if a check failed, else passes
# it with SUMMARY.
finish_checks() {
  if ((failures > 0)); then
    echo "FAIL: $failures check(s) failed"
    exit 1
  fi
  echo "PASS: $*"
}
