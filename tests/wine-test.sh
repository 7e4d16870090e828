#!/usr/bin/env bash
# Runs one test program under Wine: the CTest emulator of every test. A test
# that fails is never run again to a pass. The one exception is Wine itself
# failing to start the program (it happens, rarely, under load): the program
# then exits non-zero before GoogleTest printed a line. That run is retried
# once, and the retry is printed.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for attempt in 1 2; do
  bash "$here/wine-run.sh" "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  # gtest_main's first line, then GoogleTest's own banner.
  if [ "$rc" = 0 ] || grep -q -e '^Running main() from' -e '^\[==========\]' "$log"; then
    exit "$rc"
  fi
  if [ "$attempt" = 1 ]; then
    echo "wine-test: Wine did not start $(basename "$1") (exit status $rc, no test output): starting it once more" >&2
  fi
done
echo "wine-test: Wine did not start $(basename "$1") twice (exit status $rc)" >&2
exit "$rc"
