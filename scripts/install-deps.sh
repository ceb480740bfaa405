#!/usr/bin/env bash
# Installs every Debian package Vendrel needs to build, test, package, benchmark and show its
# window.
# Skips what is present, so a second run takes a moment.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  duktape-dev
  libgtest-dev libgmock-dev
  libcpp-httplib-dev
  # vendrel-cli's command line (header-only: the Windows build takes the same headers).
  libcli11-dev
  clang-format clang-tidy
  # scripts/check-layers.sh reads the include lines with it.
  python3
  dpkg-dev file desktop-file-utils appstream
  # The CJK fonts the window's texts are measured with: the common one and a narrower one.
  fonts-noto-cjk fonts-wqy-microhei
  # The Windows core: cross-compiler, GoogleTest from source, Wine to run the tests.
  g++-mingw-w64-x86-64-posix googletest wine wine64
  # The Win32 window's tests: a virtual display for Wine's windows, typed into and clicked; curl
  # asks the fake platform what a driven program left undone.
  xvfb xauth xdotool curl
  # The Windows installer, built and tried under Wine by the tests.
  nsis
  # The mapping's SQL script, loaded into a real database by the tests.
  sqlite3
)
# Fuzzing (clang, libFuzzer), the window picture (virtual display, screen grab) and rendering the
# icon's PNG sizes.
# VENDREL_MINIMAL=1 leaves them out, for a machine that only builds and tests.
extras=(clang libclang-rt-14-dev imagemagick librsvg2-bin)
if [ "${VENDREL_MINIMAL:-}" != 1 ]; then
  packages+=("${extras[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
