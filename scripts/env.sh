# Sourced by every script (never run): the paths and settings they share,
# computed here and nowhere else.
#   VORN_TOP         the checkout
#   VORN_CACHE       dependencies and Wine prefixes: $VORN_CACHE, else
#                    $XDG_CACHE_HOME/vorn, else ~/.cache/vorn
#   WINEPREFIX       the private Wine prefix: $VORN_WINEPREFIX, else
#                    $VORN_CACHE/wineprefix
#   VORN_BUILD_TYPE  Release (the default) or Checked (optimised, assertions on)
#   VORN_BUILD_DIR   $VORN_BUILD_DIR, else build/ (Release) or build-assert/ (Checked)
#   VORN_REAL_HOME   the user's HOME as the first script of a run found it:
#                    a wrapper may move HOME (tests/with-alsa-file.sh), but a
#                    Wine prefix is made and checked against this one
#                    (scripts/wine-prefix.sh)
VORN_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VORN_CACHE=${VORN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorn}
VORN_BUILD_TYPE=${VORN_BUILD_TYPE:-Release}
case "$VORN_BUILD_TYPE" in
  Release) VORN_BUILD_DIR=${VORN_BUILD_DIR:-$VORN_TOP/build} ;;
  Checked) VORN_BUILD_DIR=${VORN_BUILD_DIR:-$VORN_TOP/build-assert} ;;
  *) echo "VORN_BUILD_TYPE must be Release or Checked, not $VORN_BUILD_TYPE" >&2; exit 1 ;;
esac
VORN_REAL_HOME=${VORN_REAL_HOME:-$HOME}
export VORN_TOP VORN_CACHE VORN_BUILD_TYPE VORN_BUILD_DIR VORN_REAL_HOME
export WINEPREFIX=${VORN_WINEPREFIX:-$VORN_CACHE/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: the program needs neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
