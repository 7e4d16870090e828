#!/usr/bin/env bash
# Sets everything up, builds, and runs every test under Wine.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VORN_BUILD_DIR:-$top/build}
bash "$top/scripts/setup.sh"

export WINEPREFIX=${VORN_WINEPREFIX:-${VORN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorn}/wineprefix}
export WINEDEBUG=-all
# One persistent wineserver for the whole run: a Wine process then starts in
# about 0.2 s instead of 3 s. The warm-up brings Wine's services up before
# ctest, whose output pipe they would otherwise inherit.
# A server that was already running (another run in this prefix) is left alone.
started_server=0
if wineserver -p 2>/dev/null; then started_server=1; fi
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
stop_wine() {
  if [ "$started_server" = 1 ]; then wineserver -k 2>/dev/null || true; fi
}
trap stop_wine EXIT

cd "$build"
# A test that fails is run once more: a Wine process can, rarely, fail to
# start under load. A real fault fails both times; the log shows both runs.
ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"
