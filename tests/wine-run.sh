#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's private prefix.
set -euo pipefail
export WINEPREFIX=${VORN_WINEPREFIX:-${VORN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorn}/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
