#!/usr/bin/env bash
# Sets everything up, builds, and runs every test under Wine, in one build
# type (VORN_BUILD_TYPE, see scripts/env.sh). .ci/run calls it for both.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$VORN_TOP/scripts/setup.sh"

# The whole run shares one Xvfb display: Wine's desktop process, started by
# whichever test first needs it, must find a display for the window tests.
exec bash "$VORN_TOP/tests/with-xvfb.sh" bash "$VORN_TOP/scripts/run-ctest.sh" "$@"
