#!/usr/bin/env bash
# Makes the project's private Wine prefix once (wineboot), outside the
# checkout, and checks it at every call: every wrapper that starts Wine comes
# through here first (scripts/setup.sh, tests/window-slot.sh,
# tests/with-alsa-file.sh, tests/wine-run.sh). The ready stamp is written only
# after wineboot succeeded, so a prefix that failed half-way is made again by
# the next run. With --check (tests/wine-run.sh, whose prefix may be running
# a persistent wineserver), a prefix that exists is only checked, not set up:
# its set-up would wait for that server to end.
#
# Wine links the prefix's Desktop, Documents, Downloads, Music, Pictures and
# Videos into the HOME it was made under, and its open-file dialog ends the
# program when one of those links leads nowhere. So the prefix is always made
# with the user's real HOME (VORN_REAL_HOME, scripts/env.sh), never with a
# HOME a wrapper moved to a folder of its own, and a link that leads nowhere
# (a prefix made that way before) is pointed at the real HOME again.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

repair_shell_folder_links() {
  local user link
  for user in "$WINEPREFIX"/drive_c/users/*/; do
    for link in Desktop Documents Downloads Music Pictures Videos; do
      link="$user$link"
      if [ -L "$link" ] && [ ! -e "$link" ]; then
        echo "wine-prefix: $link led to $(readlink "$link"), which is gone: it now leads to $VORN_REAL_HOME" >&2
        ln -sfn "$VORN_REAL_HOME" "$link"
      fi
    done
  done
}

# The common case: a prefix made and set up, links whole. Nothing to lock.
if [ -f "$WINEPREFIX/.vorn-ready" ] && [ -f "$WINEPREFIX/.vorn-fonts" ] && [ -f "$WINEPREFIX/.vorn-font-links" ]; then
  repair_shell_folder_links
  exit 0
fi
if [ "${1:-}" = --check ] && [ -d "$WINEPREFIX/dosdevices" ]; then
  repair_shell_folder_links
  exit 0
fi

# Two runs that find the prefix unmade (test programs started side by side)
# make it once: the second waits, then finds it ready.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 8>"$WINEPREFIX.make-lock"
flock 8
export HOME="$VORN_REAL_HOME"

if [ ! -f "$WINEPREFIX/.vorn-ready" ]; then
  mkdir -p "$WINEPREFIX"
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! wineboot -i </dev/null >"$log" 2>&1 8>&- || ! wineserver -w 8>&-; then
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
      /v "$face" /t REG_SZ /d "Liberation Sans" /f </dev/null >/dev/null 2>&1 8>&- || true
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' \
      /v "$face" /t REG_SZ /d "Liberation Sans" /f </dev/null >/dev/null 2>&1 8>&- || true
  done
  wineserver -w 8>&- || true
  touch "$WINEPREFIX/.vorn-fonts"
fi
# Japanese and Chinese titles: the panels' font falls back to Debian's
# WenQuanYi Micro Hei for the characters it lacks, as Windows links its CJK
# fonts behind Arial (font links in the registry).
if [ ! -f "$WINEPREFIX/.vorn-font-links" ]; then
  for face in "Liberation Sans" "Arial"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f </dev/null >/dev/null 2>&1 8>&- || true
  done
  wineserver -w 8>&- || true
  touch "$WINEPREFIX/.vorn-font-links"
fi
repair_shell_folder_links
