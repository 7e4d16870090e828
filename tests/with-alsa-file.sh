#!/usr/bin/env bash
# Runs a command with ALSA's default device writing every byte played into a
# file, as the machines without a sound card allow: HOME points at a fresh
# folder whose .asoundrc names the file device, and VORN_TEST_ALSA_FILE gives
# the file's path. With VORN_TEST_ALSA=none the folder holds no .asoundrc, so
# there is no device at all. The folder is removed afterwards.
set -euo pipefail
# The Wine prefix is found from HOME unless named: name it before HOME moves,
# and make or check it with the real HOME (scripts/wine-prefix.sh): a prefix
# first made under the HOME below would keep links into a folder that is gone
# once this script ends.
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/env.sh"
export VORN_WINEPREFIX=$WINEPREFIX
bash "$VORN_TOP/scripts/wine-prefix.sh"
dir=$(mktemp -d "${TMPDIR:-/tmp}/vorn-alsa.XXXXXX")
trap 'rm -rf "$dir"' EXIT
if [ "${VORN_TEST_ALSA:-file}" != none ]; then
  printf 'pcm.!default { type file slave.pcm "null" file "%s/out.raw" format "raw" }\n' "$dir" >"$dir/.asoundrc"
  export VORN_TEST_ALSA_FILE="$dir/out.raw"
fi
export HOME="$dir"
"$@"
