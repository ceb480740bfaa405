#!/usr/bin/env bash
# Configures and builds Vendrel into a build folder.
# Usage: build.sh [--sanitize | --windows] [targets...]
#   --sanitize  address and undefined-behaviour sanitizers, into build-asan/
#   --windows   the Windows core (mingw-w64, cmake/mingw-w64.cmake), into build-win/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build"
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir="$root/build-asan"
  extra+=(-DVENDREL_SANITIZE=ON -DVENDREL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
elif [ "${1:-}" = "--windows" ]; then
  shift
  dir="$root/build-win"
  # The WinHTTP transport tests are Linux programs of the Linux build (build/).
  # The Win32 window's benchmark too: folders configured earlier hold it off in their cache.
  extra+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
          -DVENDREL_LINUX_BUILD_DIR="$root/build" -DVENDREL_BUILD_BENCH=ON)
fi
cmake -S "$root" -B "$dir" -G Ninja -DVENDREL_WERROR=ON "${extra[@]}" >/dev/null
jobs=$(nproc)
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "$@"
else
  cmake --build "$dir" -j "$jobs"
fi
