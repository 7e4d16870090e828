#!/usr/bin/env bash
# Runs one test program under Wine: the CTest emulator of every test. A test
# that fails is never run again to a pass. The one exception is Wine itself
# failing to start the program (it happens, rarely, under load): the program
# then exits non-zero before GoogleTest printed a line. That run is retried
# once, and the retry is printed.
# A program that ends without GoogleTest's own summary line ("[==========] N
# tests from M test suites ran.") fails whatever its exit status: it stopped
# in the middle of its cases. So does one that ran no test at all (a filter
# that names no case).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The output goes to a file that is followed while the program runs, not
# through a pipe: a process the program starts (Wine's desktop process, the
# first time a window test draws) inherits its standard output and would
# hold a pipe open, and its reader with it, until that process ends, which
# can be minutes later.
run_once() {
  : >"$log"
  bash "$here/wine-run.sh" "$@" >"$log" 2>&1 &
  local pid=$!
  tail -s 0.2 -n +1 -f --pid="$pid" "$log"
  wait "$pid"
}
for attempt in 1 2; do
  run_once "$@"
  rc=$?
  # gtest_main's first line, then GoogleTest's own banner.
  if grep -q -e '^Running main() from' -e '^\[==========\]' "$log"; then
    summary=$(grep -E '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.' "$log" | tail -n 1)
    if [ -z "$summary" ]; then
      echo "wine-test: $(basename "$1") ended without GoogleTest's summary line (exit status $rc): it stopped in the middle of its cases" >&2
      [ "$rc" = 0 ] && rc=1
    elif [[ "$summary" == '[==========] 0 tests from'* ]]; then
      echo "wine-test: $(basename "$1") ran no test" >&2
      [ "$rc" = 0 ] && rc=1
    fi
    exit "$rc"
  fi
  if [ "$rc" = 0 ]; then
    echo "wine-test: $(basename "$1") ended with exit status 0 without a line of GoogleTest" >&2
    exit 1
  fi
  if [ "$attempt" = 1 ]; then
    echo "wine-test: Wine did not start $(basename "$1") (exit status $rc, no test output): starting it once more" >&2
  fi
done
echo "wine-test: Wine did not start $(basename "$1") twice (exit status $rc)" >&2
exit "$rc"
