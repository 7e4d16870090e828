#!/usr/bin/env bash
# Starts tests/desktop_hold.cpp's program in $WINEPREFIX on $DISPLAY, in the
# background, and returns once it has its window: Wine's desktop process is
# then up, and stays up until the prefix's wineserver ends the holder. A
# holder whose desktop start failed (it ends without "ready") is started
# again, up to VORN_DESKTOP_WAIT seconds (120) in all.
#   wine-desktop.sh HOLDER.exe
set -uo pipefail
holder=$1
wait_s=${VORN_DESKTOP_WAIT:-120}
if [ ! -f "$holder" ]; then
  echo "wine-desktop: $holder is not built" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
deadline=$((SECONDS + wait_s))
attempt=0
while [ "$SECONDS" -lt "$deadline" ]; do
  attempt=$((attempt + 1))
  : >"$log"
  WINEDEBUG=${WINEDEBUG:--all,err+all} wine "$holder" </dev/null >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && ! grep -q '^ready' "$log" && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
  done
  if grep -q '^ready' "$log"; then
    [ "$attempt" = 1 ] || echo "wine-desktop: the desktop process came up at attempt $attempt" >&2
    exit 0
  fi
  if kill -0 "$pid" 2>/dev/null; then
    break
  fi
  echo "wine-desktop: no window at attempt $attempt: $(grep -v '^ALSA' "$log" | tail -n 3 | tr '\n' ' ')" >&2
  sleep 1
done
echo "wine-desktop: Wine's desktop process did not come up within $wait_s s" >&2
exit 1
