#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's private prefix.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/env.sh"
# Made when missing, else checked, first: a case may have moved HOME, with
# which Wine would otherwise make a new prefix.
bash "$VORN_TOP/scripts/wine-prefix.sh" --check
exec wine "$@"
