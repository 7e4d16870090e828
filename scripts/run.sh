#!/usr/bin/env bash
# Sets everything up, builds the program folder and starts vorn.exe under Wine.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

# On the private screen (tests/with-xvfb.sh has set DISPLAY): says which
# screen it is and how to see it, runs the program, and lets Wine's
# processes end before the screen does. Killed under them, the screen makes
# Wine's desktop process print "X connection to :N broken".
if [ "${1:-}" = --on-private-screen ]; then
  shift
  echo "run.sh: no DISPLAY: Vorn runs on the private Xvfb screen $DISPLAY until it ends (Ctrl+Q)." >&2
  echo "run.sh: to see it: DISPLAY=$DISPLAY import -window root vorn.png (then open vorn.png);" \
    "to press its keys: DISPLAY=$DISPLAY xdotool key ctrl+q" >&2
  set +e
  "$@"
  rc=$?
  # The prefix's server ends about 2 s after its last program; one that
  # another run keeps up holds none of this screen's windows.
  timeout 10 wineserver -w 2>/dev/null
  exit "$rc"
fi

# The program folder only: the tests and benchmarks are built by scripts/test.sh.
bash "$VORN_TOP/scripts/setup.sh" vorn_program
run=(bash "$VORN_TOP/tests/wine-run.sh" "$VORN_BUILD_DIR/program/vorn.exe")
# A machine without a sound card (no /dev/snd, no ALSA set-up of its own)
# gets ALSA's file device, so the program still opens a device and plays.
if [ ! -e /dev/snd ] && [ ! -f "$HOME/.asoundrc" ]; then
  echo "run.sh: no sound card here: what Vorn plays is written to a file that is removed at exit" >&2
  run=(bash "$VORN_TOP/tests/with-alsa-file.sh" "${run[@]}")
fi
# Without a display the window goes to an Xvfb screen of its own.
if [ -z "${DISPLAY:-}" ]; then
  run=(bash "$VORN_TOP/tests/with-xvfb.sh" bash "$VORN_TOP/scripts/run.sh" --on-private-screen "${run[@]}")
fi
exec "${run[@]}"
