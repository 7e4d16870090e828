#!/usr/bin/env bash
# The program benchmarks (bench/bench_program.py) in one run: start-up and
# exit, key to sound, CPU while playing. Gives them ALSA's file device and one
# persistent wineserver (a Wine process then starts in a fraction of a second;
# the start-up figures are warm starts), warmed up on a display of its own as
# scripts/test.sh does: Wine's desktop process takes the display of the first
# process that needs it. Needs a built tree (scripts/setup.sh).
#   VORN_WINEPREFIX=... bash bench/bench_program.sh [--only startup|latency|cpu|load ...]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/env.sh"
run() {
  started_server=0
  if wineserver -p 2>/dev/null; then started_server=1; fi
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  rc=0
  PYTHONPATH="$VORN_TOP/tests" python3 "$VORN_TOP/bench/bench_program.py" --build "$VORN_BUILD_DIR" --source "$VORN_TOP" "$@" || rc=$?
  if [ "$started_server" = 1 ]; then wineserver -k 2>/dev/null || true; fi
  return $rc
}
export -f run
exec bash "$VORN_TOP/tests/with-alsa-file.sh" bash "$VORN_TOP/tests/with-xvfb.sh" bash -c 'run "$@"' run "$@"
