#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own, and ends the
# server afterwards. Fails, without running the command, when no server
# comes up.
set -uo pipefail
# Inside a run that already has its own server (scripts/test.sh starts one for
# the whole run, so Wine's desktop process gets a display), reuse it.
if [ -n "${VORN_XVFB_ACTIVE:-}" ] && [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
log=$(mktemp)
number=$(mktemp)
# Xvfb picks a free display number itself and writes it once it is ready:
# servers started at the same moment never share a number (choosing one by
# its lock file is a race that hands two runs the same display).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" >"$log" 2>&1 &
server=$!
display=""
for _ in $(seq 1 200); do
  if ! kill -0 "$server" 2>/dev/null; then break; fi
  if [ "$(tail -c 1 "$number")" = "" ] && [ -s "$number" ]; then display=$(tr -d '\n' <"$number"); break; fi
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not come up within 10 s" >&2
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
  cat "$log" >&2; rm -f "$log" "$number"
  exit 1
fi
rm -f "$log" "$number"
export DISPLAY=":$display" VORN_XVFB_ACTIVE=1
"$@"
rc=$?
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
exit $rc
