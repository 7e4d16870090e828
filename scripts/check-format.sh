#!/usr/bin/env bash
# Checks every C and C++ source file of the checkout against .clang-format;
# lists the files that differ and fails when there is one. Fix with
# `clang-format -i FILE`.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$VORN_TOP"
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
# Every source folder of the checkout, the build folders left out.
mapfile -d '' files < <(find . \( -path ./build -o -path './build-*' -o -path ./.git \) -prune -o \
  -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0 | sort -z)
# One clang-format run for all of them: each difference is reported as
# "FILE:LINE:COL: error: ...", of which the file names are kept.
mapfile -t bad < <(clang-format --dry-run -Werror "${files[@]}" 2>&1 >/dev/null |
  sed -n 's|^\./\([^:]*\):[0-9]*:[0-9]*: error:.*|\1|p' | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: ${#bad[@]} of ${#files[@]} files differ from .clang-format:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format has them"
