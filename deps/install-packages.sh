#!/usr/bin/env bash
# Installs every Debian package the cross-build, the tests and the fixtures need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  cmake ninja-build pkgconf make python3 tcl dpkg-dev bzip2 xz-utils
  wine wine64 xvfb xauth xdotool imagemagick fonts-liberation fonts-dejavu-core fonts-wqy-microhei
  googletest sox libsox-fmt-all opus-tools vorbis-tools lame
  sqlite3 clang-format
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
