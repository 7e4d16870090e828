#!/usr/bin/env bash
# Sets everything up on a fresh machine and builds: Debian packages, the
# cross-built dependencies (cached), the Wine prefix, and the program folder.
# Prints nothing but progress; the build lands in ./build.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VORN_BUILD_DIR:-$top/build}

bash "$top/deps/install-packages.sh"
VORN_DEPS_PREFIX=$(bash "$top/deps/build-deps.sh")
export VORN_DEPS_PREFIX
bash "$top/scripts/wine-prefix.sh"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"
