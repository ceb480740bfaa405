#!/usr/bin/env bash
# Builds the Win32 window's benchmark (build-win/) and runs it under Wine on a virtual display, in
# a fresh Wine prefix that is removed afterwards: the window's memory with 1,000,000 rows against
# the row store's own figure. Not part of the test run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" --windows bench_win32_window

source "$root/scripts/wine-prefix.sh"
wine_prefix_create
trap wine_prefix_remove EXIT
wine_on_display /usr/lib/wine/wine64 "$root/build-win/bench/bench_win32_window.exe"
