#!/usr/bin/env bash
# Sets everything up on a fresh machine and builds: Debian packages, the
# cross-built dependencies (cached), the Wine prefix, and the program folder.
# Prints nothing but progress; the build lands in VORN_BUILD_DIR (scripts/env.sh).
# Arguments name the targets to build (scripts/run.sh: the program folder
# alone); without any, everything is built, tests and benchmarks included.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$VORN_TOP/deps/install-packages.sh"
VORN_DEPS_PREFIX=$(bash "$VORN_TOP/deps/build-deps.sh")
export VORN_DEPS_PREFIX
bash "$VORN_TOP/scripts/wine-prefix.sh"

cmake -S "$VORN_TOP" -B "$VORN_BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$VORN_TOP/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE="$VORN_BUILD_TYPE" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$VORN_BUILD_DIR" -j "$(nproc)" "${targets[@]}"
