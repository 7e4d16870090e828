#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own on a free
# display number, and ends the server afterwards. Fails, without running the
# command, when no server comes up.
set -uo pipefail
# Inside a run that already has its own server (scripts/test.sh starts one for
# the whole run, so Wine's desktop process gets a display), reuse it.
if [ -n "${VORN_XVFB_ACTIVE:-}" ] && [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
server=""
log=$(mktemp)
for n in $(seq 90 199); do
  if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$log" 2>&1 &
  pid=$!
  # Up since its socket exists while it still runs; a server that exits
  # (another run took the number a moment before) leaves the next number.
  for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if [ -S "/tmp/.X11-unix/X$n" ]; then server=$pid; display=$n; break 2; fi
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "with-xvfb: Xvfb on :$n did not come up within 5 s" >&2
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    cat "$log" >&2; rm -f "$log"
    exit 1
  fi
  wait "$pid" 2>/dev/null
done
if [ -z "$server" ]; then
  echo "with-xvfb: no Xvfb server started" >&2
  cat "$log" >&2; rm -f "$log"
  exit 1
fi
rm -f "$log"
export DISPLAY=":$display" VORN_XVFB_ACTIVE=1
"$@"
rc=$?
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
exit $rc
