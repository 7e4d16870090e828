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
# The fonts the templates and panels ask for, drawn with Debian's Liberation
# Sans (metric-compatible with Arial): font substitutes in the registry.
if [ ! -f "$WINEPREFIX/.vorn-fonts" ]; then
  for face in "MS Shell Dlg" "MS Shell Dlg 2" "Arial"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v "$face" /t REG_SZ /d "Liberation Sans" /f </dev/null >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' \
      /v "$face" /t REG_SZ /d "Liberation Sans" /f </dev/null >/dev/null 2>&1 || true
  done
  wineserver -w || true
  touch "$WINEPREFIX/.vorn-fonts"
fi
