#!/usr/bin/env bash
# Sets everything up, builds the program folder and starts vorn.exe under Wine.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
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
  echo "run.sh: no DISPLAY: Vorn runs on a private Xvfb screen" >&2
  run=(bash "$VORN_TOP/tests/with-xvfb.sh" "${run[@]}")
fi
exec "${run[@]}"
