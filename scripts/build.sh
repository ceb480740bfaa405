#!/usr/bin/env bash
# Configures and builds Vendrel into a build folder. Usage: build.sh [--sanitize] [targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build"
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir="$root/build-asan"
  extra+=(-DVENDREL_SANITIZE=ON -DVENDREL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S "$root" -B "$dir" -G Ninja -DVENDREL_WERROR=ON "${extra[@]}" >/dev/null
jobs=$(nproc)
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "$@"
else
  cmake --build "$dir" -j "$jobs"
fi
