#!/usr/bin/env bash
# Runs a test program (through the command given, tests/wine-test.sh) with
# two other ways to reach one folder that a Windows program cannot make
# under Wine (its junctions and DefineDosDevice do not reach the file
# system): a Unix symbolic link to the folder, and a drive letter mapped in
# the prefix's dosdevices onto the folder above it. Tells the program where
# they are:
#   VORN_TEST_SPELLINGS_BASE   the folder above, as Z:\...\ (it holds
#                              "Vorn User Folder", "Another User Folder" and
#                              the link "Folder Link" to the first)
#   VORN_TEST_SPELLINGS_DRIVE  the mapped drive, "R:" or another free letter
# Both are removed afterwards.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"
bash "$VORN_TOP/scripts/wine-prefix.sh" --check
base=$(mktemp -d "${TMPDIR:-/tmp}/vorn-spellings.XXXXXX")
drive=""
cleanup() {
  [ -n "$drive" ] && rm -f "$WINEPREFIX/dosdevices/$drive"
  rm -rf "$base"
}
trap cleanup EXIT
mkdir "$base/Vorn User Folder" "$base/Another User Folder"
ln -s "$base/Vorn User Folder" "$base/Folder Link"
# ln -s fails on a letter already taken, so two runs side by side never
# share one.
for letter in r s t u v w x y; do
  if ln -s "$base" "$WINEPREFIX/dosdevices/$letter:" 2>/dev/null; then
    drive="$letter:"
    break
  fi
done
if [ -z "$drive" ]; then
  echo "folder-spellings: no free drive letter in $WINEPREFIX/dosdevices" >&2
  exit 1
fi
export VORN_TEST_SPELLINGS_BASE="Z:${base//\//\\}\\"
export VORN_TEST_SPELLINGS_DRIVE="${drive^^}"
"$@"
