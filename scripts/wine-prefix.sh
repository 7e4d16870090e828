#!/usr/bin/env bash
# Creates the project's private Wine prefix once (wineboot), outside the checkout.
set -euo pipefail
export WINEPREFIX=${VORN_WINEPREFIX:-${VORN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorn}/wineprefix}
export WINEDEBUG=-all
# No Mono or Gecko installers: the program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.vorn-ready" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w || true
  touch "$WINEPREFIX/.vorn-ready"
fi
