#!/usr/bin/env bash
# Builds the Windows program (build-win/) and runs its tests under Wine, on a virtual display, in a
# fresh Wine prefix that is removed afterwards. scripts/test.sh calls it after the Linux tests; it
# needs the Linux build (build/) for the WinHTTP transport and proxy tests, whose servers run on
# Linux.
# Arguments go to ctest, e.g. test-windows.sh -R WinHttp --repeat until-fail:10
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" http_winhttp_tests windows_proxy_tests fake_platform vendrel
bash "$root/scripts/build.sh" --windows

source "$root/scripts/wine-prefix.sh"
wine_prefix_create
ca=""
cleanup() {
  wine_prefix_remove
  if [ -n "$ca" ]; then bash "$root/scripts/trusted-test-cert.sh" remove "$ca"; fi
}
trap cleanup EXIT

# WinHTTP checks certificates only against the system's store: a CA for localhost goes into it
# before Wine starts, which reads the store then.
ca=$(bash "$root/scripts/trusted-test-cert.sh" install "$root/build-win/trusted-tls")

# The window tests need a display: a virtual one for the run.
wine_on_display bash "$root/scripts/wine-ctest.sh" "$root/build-win" "$@"
