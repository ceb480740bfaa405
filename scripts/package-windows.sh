#!/usr/bin/env bash
# Builds what a Windows user downloads: build-win-pkg/vendrel-1.0-win64.zip (vendrel.exe and
# 使用说明.txt) and build-win-pkg/vendrel-1.0-win64-setup.exe (an installer with a Start-menu
# shortcut and an uninstaller), cross-compiled with mingw-w64 and packed by CPack (ZIP, NSIS).
# Code signing would go here, after CPack: signtool (or osslsigncode on Linux) with the project's
# certificate over vendrel.exe before packing and over the installer after; none exists yet, so the
# files are unsigned and SmartScreen warns on first start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
dir="$root/build-win-pkg"
# Warnings are errors in the test builds; GCC 12 at -O3 warns falsely (-Wrestrict) in libstdc++.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVENDREL_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target vendrel
(cd "$dir" && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null)
ls -l "$dir"/vendrel-*-win64.zip "$dir"/vendrel-*-win64-setup.exe
