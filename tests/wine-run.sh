#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's private prefix.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/env.sh"
exec wine "$@"
