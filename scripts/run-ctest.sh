#!/usr/bin/env bash
# Runs ctest in the build folder under one persistent wineserver; called by
# scripts/test.sh with WINEPREFIX, DISPLAY and VORN_BUILD_DIR set.
set -euo pipefail
# One persistent wineserver for the whole run: a Wine process then starts in
# about 0.2 s instead of 3 s. The warm-up brings Wine's services up before
# ctest, whose output pipe they would otherwise inherit. A server that was
# already running (another run in this prefix) is left alone.
started_server=0
if wineserver -p 2>/dev/null; then started_server=1; fi
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
stop_wine() {
  if [ "$started_server" = 1 ]; then wineserver -k 2>/dev/null || true; fi
}
trap stop_wine EXIT

cd "$VORN_BUILD_DIR"
# No test is run again after a failure: tests/wine-test.sh retries only a
# program that Wine failed to start, and says so.
ctest --output-on-failure -j "$(nproc)" "$@"
