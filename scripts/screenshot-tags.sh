#!/usr/bin/env bash
# Pictures of the tag entries in the real window on a virtual X display, against the fake
# platform with 25,000 followers, 30 tags (and one of id 1), 500 remarks (40 too long for the
# platform), 73 blacklisted and UnionIDs at 5 ms a call: docs/tags-menu.png with the list's menu
# open after the fetch, docs/tags-restored.png with the restore's result box after the read, the
# batch conversion and the restore (typed and clicked with xdotool).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
# The pictures' lists in a folder of their own, empty at the start: the window starts empty.
data=$(mktemp -d)
export VENDREL_DATA_DIR="$data"
source "$root/scripts/demo_platform.sh"
demo_start "$root" 25000 --latency-ms 5 --tags 30 --remarks 500 --long-remarks 40 \
  --unfollowed 200 --blacklisted 73 --starred 30 --tag-one 100 --union-ids 1
mkdir -p "$root/docs"
trap 'kill $demo_platform 2>/dev/null || true; rm -rf "$demo_out" "$data"' EXIT
export VENDREL_BIN="$demo_bin" DOCS="$root/docs"
# The window sits at 50,50 and measures 953 x 637; there is no window manager, so no frame.
# Points below are control centres in screen coordinates.
xvfb-run -a -s "-screen 0 1100x760x24" bash -c '
  set -e
  QT_QPA_PLATFORM=xcb "$VENDREL_BIN" &
  app=$!
  sleep 3
  type_into() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; xdotool type --delay 20 "$3"; }
  menu_entry() {  # the list menu'"'"'s entry $1 (1 the first)
    xdotool mousemove 290 330 click 3; sleep 0.5
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
  }
  type_into 764 111 ORIGINAL_TOKEN
  xdotool mousemove 764 155 click 1; sleep 3
  type_into 764 248 NEW_TOKEN
  type_into 764 302 wx0a1b2c3d4e5f6a7b
  xdotool mousemove 290 330 click 3; sleep 0.5
  xdotool key Down Down; sleep 0.3
  import -window root -crop 953x637+50+50 +repage "$DOCS/tags-menu.png"
  xdotool key Escape; sleep 0.3
  menu_entry 2; sleep 8  # 获取标签和备注（原公众号）
  xdotool key Return; sleep 0.5  # its result box
  menu_entry 1; sleep 8  # 批量转换空白行（每次100个）
  menu_entry 3; sleep 20  # 恢复标签和备注（新公众号）
  # The restore's result box over the window.
  import -window root -crop 953x637+50+50 +repage "$DOCS/tags-restored.png"
  xdotool key Return
  kill "$app"
  wait "$app" || true
'
echo "saved tags-menu.png and tags-restored.png in $root/docs"
