#!/usr/bin/env bash
# Sets everything up and runs every test. Usage: test.sh [--sanitize]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
dir="$root/build"
[ "${1:-}" = "--sanitize" ] && dir="$root/build-asan"
bash "$root/scripts/build.sh" "$@"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600
