#!/usr/bin/env bash
# Pictures of the real window on a virtual X display: docs/window.png as it starts,
# docs/batch-running.png during a batch conversion from the list's menu and docs/migration.png with
# its summary, after a fetch, against the fake platform at 30 ms a call (typed and clicked with
# xdotool). The system's font is Noto Sans CJK SC, the common CJK font; docs/window-wqy.png shows
# the window as it starts with WenQuanYi Micro Hei instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
# The pictures' lists in a folder of their own, empty at the start.
data=$(mktemp -d)
export VENDREL_DATA_DIR="$data"
source "$root/scripts/demo_platform.sh"
demo_start "$root" 25000 --latency-ms 30 --fail-share 0.002
mkdir -p "$root/docs"
export VENDREL_BIN="$demo_bin" DOCS="$root/docs"

# A fontconfig setup whose sans-serif font, the window system's default, is family $1.
fonts=$(mktemp -d)
trap 'kill $demo_platform 2>/dev/null || true; rm -rf "$demo_out" "$fonts" "$data"' EXIT
prefer_font() {
  cat <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="pattern">
    <test qual="any" name="family"><string>sans-serif</string></test>
    <edit name="family" mode="prepend_first" binding="strong"><string>$1</string></edit>
  </match>
</fontconfig>
CONF
}
prefer_font "Noto Sans CJK SC" >"$fonts/noto.conf"
prefer_font "WenQuanYi Micro Hei" >"$fonts/wqy.conf"

FONTCONFIG_FILE="$fonts/wqy.conf" xvfb-run -a -s "-screen 0 1100x760x24" bash -c '
  QT_QPA_PLATFORM=xcb "$VENDREL_BIN" &
  app=$!
  sleep 3
  import -window root -crop 953x637+50+50 +repage "$DOCS/window-wqy.png"
  kill "$app"
  wait "$app" || true
'
export FONTCONFIG_FILE="$fonts/noto.conf"
# The window sits at 50,50 and measures 953 x 637; there is no window manager, so no frame.
# Points below are control centres in screen coordinates.
xvfb-run -a -s "-screen 0 1100x760x24" bash -c '
  set -e
  QT_QPA_PLATFORM=xcb "$VENDREL_BIN" &
  app=$!
  sleep 3
  import -window root -crop 953x637+50+50 +repage "$DOCS/window.png"
  type_into() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; xdotool type --delay 20 "$3"; }
  type_into 764 111 ORIGINAL_TOKEN
  xdotool mousemove 764 155 click 1; sleep 3
  type_into 764 248 NEW_TOKEN
  type_into 764 302 wx0a1b2c3d4e5f6a7b
  # Right-click the list, first menu entry: 250 requests of 100 OPENIDs.
  xdotool mousemove 290 330 click 3; sleep 0.5
  xdotool key Down Return; sleep 4
  import -window root -crop 953x637+50+50 +repage "$DOCS/batch-running.png"
  sleep 10
  import -window root -crop 953x637+50+50 +repage "$DOCS/migration.png"
  # SIGTERM, as a shutdown sends it: the program keeps its list on disk and ends asking nothing.
  kill "$app"
  wait "$app" || true
  # The next start shows the list again; a second fetch then keeps it as an earlier list.
  QT_QPA_PLATFORM=xcb "$VENDREL_BIN" &
  app=$!
  sleep 3
  import -window root -crop 953x637+50+50 +repage "$DOCS/restored-list.png"
  xdotool mousemove 764 111 click 1; sleep 0.3; xdotool type --delay 20 ORIGINAL_TOKEN
  xdotool mousemove 764 155 click 1; sleep 3
  # Right-click the list, the fifth entry: 以前的列表…
  xdotool mousemove 290 330 click 3; sleep 0.5
  xdotool key Down Down Down Down Down Return; sleep 1
  import -window root -crop 953x637+50+50 +repage "$DOCS/earlier-lists.png"
  kill "$app"
  wait "$app" || true
'
# The token dialog of the original account after a mistyped AppSecret, opened by the key at the
# right end of 编辑框_原token.
xvfb-run -a -s "-screen 0 1100x760x24" bash -c '
  set -e
  QT_QPA_PLATFORM=xcb "$VENDREL_BIN" &
  app=$!
  sleep 3
  xdotool mousemove 974 111 click 1; sleep 1
  xdotool type --delay 20 wx0a1b2c3d4e5f6a7b; xdotool key Tab
  xdotool type --delay 20 not-the-secret; xdotool key Return; sleep 1.5
  import -window root -crop 953x637+50+50 +repage "$DOCS/token-dialog.png"
  kill "$app"
  wait "$app" || true
'
echo "saved window.png, window-wqy.png, batch-running.png, migration.png, restored-list.png," \
  "earlier-lists.png and token-dialog.png in" \
  "$root/docs"
