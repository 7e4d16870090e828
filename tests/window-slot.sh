#!/usr/bin/env bash
# Runs one window test in a window slot: an Xvfb display of its own and a
# Wine prefix of the slot's own ($WINEPREFIX-window<N>, kept between runs),
# so window tests run side by side without taking each other's keys, focus
# or desktop process.
#   window-slot.sh SECONDS COMMAND...
# CTest hands out the slot (the "window" resource, see scripts/run-ctest.sh);
# run without it, the first free slot is taken. A lock on the slot's prefix
# keeps two runs out of one prefix. Before the command, whatever a test that
# timed out left in the prefix is ended; after it (and after SECONDS, well
# within the CTest time-out, the command is ended) the prefix's wineserver
# ends every process of the prefix, the desktop process included, while the
# display it is bound to still exists.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1:-}" = "--inside" ]; then
  # Under the slot's own display (tests/with-xvfb.sh).
  limit=$2
  shift 2
  # One persistent wineserver for the test: each Wine process then starts in
  # a fraction of a second; the warm-up brings up its services.
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # The desktop process up before the test's programs start (see
  # tests/desktop_hold.cpp): a program must not be the one to start it.
  # Its wait counts against the slot's limit.
  started=$SECONDS
  if ! VORN_DESKTOP_WAIT=$((limit / 2)) bash "$here/wine-desktop.sh" "$VORN_BUILD_DIR/tests/desktop-hold.exe"; then
    wineserver -k 2>/dev/null
    exit 1
  fi
  limit=$((limit - (SECONDS - started)))
  timeout -k 5 "$limit" "$@"
  rc=$?
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    echo "window-slot: $(basename "$1") ended after $limit s" >&2
  fi
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  exit "$rc"
fi

limit=$1
shift
. "$here/../scripts/env.sh"
base_prefix=$WINEPREFIX
slots=${VORN_WINDOW_SLOTS:-4}

lock_slot() { # slot, flock options; sets prefix and holds the lock on fd 9
  prefix="$base_prefix-window$1"
  exec 9>"$prefix.lock"
  flock "${@:2}" 9
}
if [[ "${CTEST_RESOURCE_GROUP_0_WINDOW:-}" =~ id:([0-9]+) ]]; then
  lock_slot "${BASH_REMATCH[1]}"
else
  taken=0
  for ((n = 0; n < slots; n++)); do
    if lock_slot "$n" -n; then taken=1; break; fi
  done
  [ "$taken" = 1 ] || lock_slot 0
fi
export WINEPREFIX=$prefix VORN_WINEPREFIX=$prefix
unset VORN_XVFB_ACTIVE

# The lock is this script's alone: no Wine process (the wineserver outlives
# a test that timed out) may hold it.
wineserver -k 9>&- 2>/dev/null
wineserver -w 9>&- 2>/dev/null
# Made as the project's prefix is, with its font substitutes: without them
# the windows of a test would draw in other fonts than the program's.
if ! bash "$here/../scripts/wine-prefix.sh" 9>&-; then
  echo "window-slot: the prefix $prefix could not be made" >&2
  exit 1
fi
bash "$here/with-xvfb.sh" bash "$here/window-slot.sh" --inside "$limit" "$@" 9>&-
