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
# Wine's desktop process up for the whole run, before any test draws (see
# tests/desktop_hold.cpp); its holder ends with the server.
if [ "$started_server" = 1 ]; then
  bash "$VORN_TOP/tests/wine-desktop.sh" "$VORN_BUILD_DIR/tests/desktop-hold.exe" ||
    echo "run-ctest: going on without it: each test that draws starts it itself" >&2
fi
stop_wine() {
  if [ "$started_server" = 1 ]; then wineserver -k 2>/dev/null || true; fi
}
trap stop_wine EXIT

cd "$VORN_BUILD_DIR"
# The window slots' prefixes (tests/window-slot.sh), made or warmed up side
# by side before the clock of any window test runs.
slots=$(grep -o '"id"' window-slots.json | wc -l)
for ((n = 0; n < slots; n++)); do
  CTEST_RESOURCE_GROUP_0_WINDOW="id:$n,slots:1" bash "$VORN_TOP/tests/window-slot.sh" 600 true &
done
wait
# No test is run again after a failure: tests/wine-test.sh retries only a
# program that Wine failed to start, and says so. The resource file hands
# each window test a window slot.
# A window test mostly waits (on Wine, the display, the program's events):
# each slot runs on top of one job per core.
ctest --output-on-failure -j "$(($(nproc) + slots))" --resource-spec-file "$VORN_BUILD_DIR/window-slots.json" "$@"
