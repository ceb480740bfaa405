#!/usr/bin/env bash
# Builds the Windows program (build-win/) and runs its tests under Wine, on a virtual display, in a fresh Wine prefix that
# is removed afterwards. scripts/test.sh calls it after the Linux tests; it needs the Linux build
# (build/) for the WinHTTP transport and proxy tests, whose servers run on Linux. Arguments go to
# ctest, e.g. test-windows.sh -R WinHttp --repeat until-fail:10
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" http_winhttp_tests windows_proxy_tests fake_platform vendrel_fake_base
bash "$root/scripts/build.sh" --windows

export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vendrel-wine-XXXXXX")
ca=""
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  if [ -n "$ca" ]; then bash "$root/scripts/trusted-test-cert.sh" remove "$ca"; fi
}
trap cleanup EXIT

# WinHTTP checks certificates only against the system's store: a CA for localhost goes into it
# before Wine starts, which reads the store then.
ca=$(bash "$root/scripts/trusted-test-cert.sh" install "$root/build-win/trusted-tls")

# A server that stays up: each test program then starts in about 0.2 s instead of 4 s.
wineserver -p >/dev/null 2>&1
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
# Chinese in Wine's windows: the UI fonts replaced by a CJK font.
/usr/lib/wine/wine64 regedit /S "$root/scripts/wine-fonts.reg" >/dev/null 2>&1
# The window tests show and hide many windows. Unmanaged, Wine need not wait up to 2 s each time
# for a window manager that the virtual display does not have.
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\AppDefaults\win32_window_tests.exe\X11 Driver' \
  /v Managed /d N /f >/dev/null 2>&1

# The window tests need a display: a virtual one for the run.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$root/build-win" --output-on-failure -j "$(nproc)" --timeout 600 "$@"
