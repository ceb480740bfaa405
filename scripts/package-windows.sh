#!/usr/bin/env bash
# Builds what a Windows user downloads: vendrel-1.0-win64.zip (vendrel.exe and 使用说明.txt) and
# vendrel-1.0-win64-setup.exe (a 64-bit installer with a Start-menu shortcut and an uninstaller),
# cross-compiled with mingw-w64 and packed by CPack (ZIP, NSIS), into build-win-pkg/ or
# VENDREL_WIN_PACKAGE_DIR. Prints the two paths on stdout, progress on stderr; builds
# incrementally. Arguments go to cmake as configure options.
# Code signing would go here, after CPack: signtool (or osslsigncode on Linux) with the project's
# certificate over vendrel.exe before packing and over the installer after; none exists yet, so the
# files are unsigned and SmartScreen warns on first start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VENDREL_WIN_PACKAGE_DIR:-$root/build-win-pkg}
bash "$root/scripts/install-deps.sh" >&2
mkdir -p "$dir"
# Two runs sharing one folder would overwrite each other's packages.
exec 9>"$dir/.package.lock"
flock 9
# The time stamp in the programs' headers: the last commit's, so the zip and the installer carry
# the same vendrel.exe byte for byte (each CPack run strips its own copy), the same on every build.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
# Warnings are errors in the test builds; GCC 12 at -O3 warns falsely (-Wrestrict) in libstdc++.
# Only the programs are built: installing depends on them alone, not on everything in the tree.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVENDREL_BUILD_TESTS=OFF -DVENDREL_BUILD_BENCH=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target vendrel vendrel-cli >&2
rm -f "$dir"/vendrel-*-win64.zip "$dir"/vendrel-*-win64-setup.exe
(cd "$dir" && cpack -G ZIP >&2 && cpack -G NSIS >&2)
ls "$dir"/vendrel-*-win64.zip "$dir"/vendrel-*-win64-setup.exe
