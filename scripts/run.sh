#!/usr/bin/env bash
# Sets everything up, builds the program folder and starts vorn.exe under Wine.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VORN_BUILD_DIR:-$top/build}
bash "$top/scripts/setup.sh"
exec bash "$top/tests/wine-run.sh" "$build/program/vorn.exe"
