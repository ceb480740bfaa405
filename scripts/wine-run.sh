#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly and without Mono or Gecko prompts, in the prefix that
# WINEPREFIX names (scripts/test.sh sets up a fresh one). Usage: wine-run.sh program.exe [args...]
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run.sh: WINEPREFIX is not set (scripts/test.sh sets up a prefix)" >&2
  exit 2
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# wine64 directly: the plain wine launcher asks for the 32-bit half, which is not installed.
exec /usr/lib/wine/wine64 "$@"
