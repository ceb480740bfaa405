#!/usr/bin/env bash
# Pictures of the tag entries in the Windows window under Wine on a virtual X display, against the
# fake platform (the Linux build's) with 5,000 followers, 30 tags (and one of id 1), 100 remarks
# (10 too long for the platform) and 20 blacklisted at 5 ms a call (fewer than for the Linux
# pictures: Wine's WinHTTP takes longer a request on loopback): docs/tags-menu-windows.png with
# the list's menu open after the fetch, and docs/tags-restored-windows.png with the restore's
# result box after the read, the batch conversion and the restore.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" fake_platform
bash "$root/scripts/build.sh" --windows vendrel

export DOCS="$root/docs"
export PROGRAM="$root/build-win/window/win32/vendrel.exe"
source "$root/scripts/wine-prefix.sh"
wine_prefix_create
platform_out=$(mktemp)
"$root/build/tools/fake_platform" --followers 5000 --latency-ms 5 --tags 30 --remarks 100 \
  --long-remarks 10 --unfollowed 40 --blacklisted 20 --starred 10 --tag-one 30 --union-ids 1 \
  >"$platform_out" &
platform=$!
cleanup() {
  kill "$platform" 2>/dev/null || true
  rm -f "$platform_out"
  wine_prefix_remove
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$platform_out" ] && break; sleep 0.1; done
API_BASE=$(head -n 1 "$platform_out")
export API_BASE
[ -n "$API_BASE" ] || { echo "the fake platform did not start"; exit 1; }

# The window sits at 50,50 and measures 953 x 637 with its frame; points are screen coordinates.
wine_on_display bash -c '
  set -e
  wine_show_window "$PROGRAM" --api-base "$API_BASE"
  sleep 2
  type_into() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; xdotool type --delay 20 "$3"; }
  menu_entry() {  # the list menu'"'"'s entry $1 (1 the first)
    xdotool mousemove 290 351 click 3; sleep 0.7
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
  }
  type_into 764 132 ORIGINAL_TOKEN
  xdotool mousemove 764 176 click 1; sleep 4
  type_into 764 269 NEW_TOKEN
  type_into 764 323 wx0a1b2c3d4e5f6a7b
  xdotool mousemove 290 351 click 3; sleep 0.7
  xdotool key Down Down; sleep 0.5
  import -window root -crop 953x637+50+50 +repage "$DOCS/tags-menu-windows.png"
  xdotool key Escape; sleep 0.5
  menu_entry 2; sleep 30  # 获取标签和备注（原公众号）
  xdotool key Return; sleep 0.5  # its result box
  menu_entry 1; sleep 30  # 批量转换空白行（每次100个）
  menu_entry 3; sleep 90  # 恢复标签和备注（新公众号）
  # The restore'"'"'s result box over the window.
  import -window root -crop 953x637+50+50 +repage "$DOCS/tags-restored-windows.png"
  xdotool key Return
  kill "$app"
  wait "$app" || true
'
echo "saved tags-menu-windows.png and tags-restored-windows.png in $root/docs"
