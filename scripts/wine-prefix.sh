#!/usr/bin/env bash
# Creates the project's private Wine prefix once (wineboot), outside the
# checkout. The ready stamp is written only after wineboot succeeded, so a
# prefix that failed half-way is made again by the next run.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
if [ ! -f "$WINEPREFIX/.vorn-ready" ]; then
  mkdir -p "$WINEPREFIX"
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! wineboot -i </dev/null >"$log" 2>&1 || ! wineserver -w; then
    echo "wine-prefix: wineboot failed for $WINEPREFIX:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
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
# Japanese and Chinese titles: the panels' font falls back to Debian's
# WenQuanYi Micro Hei for the characters it lacks, as Windows links its CJK
# fonts behind Arial (font links in the registry).
if [ ! -f "$WINEPREFIX/.vorn-font-links" ]; then
  for face in "Liberation Sans" "Arial"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f </dev/null >/dev/null 2>&1 || true
  done
  wineserver -w || true
  touch "$WINEPREFIX/.vorn-font-links"
fi
