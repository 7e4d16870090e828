#!/usr/bin/env bash
# Sets everything up, builds the program folder and starts vorn.exe under Wine.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$VORN_TOP/scripts/setup.sh"
exec bash "$VORN_TOP/tests/wine-run.sh" "$VORN_BUILD_DIR/program/vorn.exe"
