#!/usr/bin/env bash
# Builds Vendrel, starts the real window on a virtual X display and saves a picture of it as
# docs/window.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" vendrel
mkdir -p "$root/docs"
export VENDREL_BIN="$root/build/app/vendrel" VENDREL_SHOT="$root/docs/window.png"
# The window sits at 50,50 and measures 953 x 637; there is no window manager, so no frame.
xvfb-run -a -s "-screen 0 1100x760x24" bash -c '
  QT_QPA_PLATFORM=xcb "$VENDREL_BIN" &
  app=$!
  sleep 3
  import -window root -crop 953x637+50+50 +repage "$VENDREL_SHOT"
  kill "$app"
  wait "$app" || true
'
echo "saved $VENDREL_SHOT"
