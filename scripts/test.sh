#!/usr/bin/env bash
# Sets everything up and runs every test: the Linux build's, then the Windows build's under Wine.
# Usage: test.sh [--sanitize] [--no-windows]
#   --sanitize    the Linux tests under sanitizers (build-asan/), without the Windows tests
#   --no-windows  (or VENDREL_NO_WINDOWS=1) only the Linux tests, for a quick local run
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows=1
[ "${VENDREL_NO_WINDOWS:-}" = 1 ] && windows=0
args=()
for arg in "$@"; do
  case "$arg" in
    --no-windows) windows=0 ;;
    *) args+=("$arg") ;;
  esac
done
dir="$root/build"
if [ "${args[0]:-}" = "--sanitize" ]; then
  dir="$root/build-asan"
  windows=0
fi
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "${args[@]}"
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
if [ "$windows" = 1 ]; then
  bash "$root/scripts/test-windows.sh" || status=$?
fi
exit "$status"
