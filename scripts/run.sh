#!/usr/bin/env bash
# Sets everything up, builds Vendrel and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
if [ -x "$root/build/app/vendrel" ]; then
  exec "$root/build/app/vendrel"
fi
echo "Vendrel is built up to its libraries; the window is not part of this build yet." >&2
