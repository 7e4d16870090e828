#!/usr/bin/env bash
# Sets everything up, builds, and runs every test under Wine.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VORN_BUILD_DIR:-$top/build}
bash "$top/scripts/setup.sh"

export WINEPREFIX=${VORN_WINEPREFIX:-${VORN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorn}/wineprefix}
export WINEDEBUG=-all
export VORN_BUILD_DIR="$build"
# The whole run shares one Xvfb display: Wine's desktop process, started by
# whichever test first needs it, must find a display for the window tests.
exec bash "$top/tests/with-xvfb.sh" bash "$top/scripts/run-ctest.sh" "$@"
