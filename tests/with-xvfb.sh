#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own on a free
# display number, and ends the server afterwards.
set -uo pipefail
# Inside a run that already has its own server (scripts/test.sh starts one for
# the whole run, so Wine's desktop process gets a display), reuse it.
if [ -n "${VORN_XVFB_ACTIVE:-}" ] && [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
display=""
for n in $(seq 90 199); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "with-xvfb: no free display" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display" VORN_XVFB_ACTIVE=1
"$@"
rc=$?
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
exit $rc
