#!/usr/bin/env bash
# The whole migration as an operator does it, in both programs against the same fake platform:
# vendrel.exe under Wine and the Linux program, each on the virtual display, typed into and
# clicked with xdotool: fetch 25,000 followers, convert them from the list's menu, export all
# data. The two exports must be byte for byte the same. Both are the released programs, pointed at
# the platform at start: vendrel.exe by --api-base, the Linux program by VENDREL_API_BASE. A
# picture of the Windows window goes to $VENDREL_E2E_SHOT when set. With a planted winhttp.dll,
# vendrel.exe runs from a folder that holds it too, Wine told to prefer it over its own: the
# migration must go as ever, and the planted DLL never be loaded.
# With "keys", both programs are driven by keys alone (the window is given the focus as a desktop
# gives it, having no window manager here to do it): the original token typed, the new one from the
# token dialog, the batch from the list's menu by Shift+F10, the export by its shortcut, and the
# list opened again from 以前的列表… after a second fetch, whose export must be the same again.
# Usage: migration_under_wine.sh fake_platform linux-program windows-program [planted-dll] [keys]
set -euo pipefail
platform_bin=$1 linux_bin=$2 windows_bin=$3 planted="" mode=pointer
for extra in "${@:4}"; do
  if [ "$extra" = keys ]; then mode=keys; else planted=$extra; fi
done
[ -n "${DISPLAY:-}" ] || { echo "needs a display (xvfb-run)"; exit 1; }
work=$(mktemp -d)
platform=""
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$platform" ] && kill "$platform" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Sets $base to the address the platform answers on (a free loopback port).
start_platform() {
  rm -f "$work/calls"
  "$platform_bin" --calls-file "$work/calls" >"$work/platform.out" &
  platform=$!
  for _ in $(seq 50); do
    base=$(head -n 1 "$work/platform.out")
    [ -n "$base" ] && return 0
    sleep 0.1
  done
  echo "the fake platform did not start"
  return 1
}
stop_platform() {
  kill "$platform"
  wait "$platform" 2>/dev/null || true
  platform=""
}
calls() {
  local n
  n=$(cat "$work/calls" 2>/dev/null || true)
  echo "${n:-0}"
}
# Waits until the platform has answered $1 calls and nothing more comes for a second.
wait_calls() {
  for _ in $(seq 600); do
    if [ "$(calls)" -ge "$1" ]; then
      sleep 1
      return 0
    fi
    sleep 0.1
  done
  echo "the platform answered $(calls) calls, not $1"
  return 1
}

# The save dialog that is open: the name typed into its file name box, which has the focus; the
# export is written beside the target and then renamed, so once $saved is there it is whole.
save_as() {
  local export=$1 saved=$2 dialog
  dialog=$(timeout 30 xdotool search --sync --onlyvisible --name 'Save|另存为|保存' | head -n 1)
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  sleep 0.3
  xdotool key ctrl+a
  # Slowly: Wine's file name box completes as it is typed.
  xdotool type --delay 40 "$export"
  sleep 1
  xdotool key Return
  for _ in $(seq 300); do [ -s "$saved" ] && break; sleep 0.1; done
}

# Drives the program started by "$@" and saves the export of all data as $export (the name the
# program is given; it adds ".txt"), which appears here as $saved.
drive() {
  local export=$1 saved=$2 shot=$3
  shift 3
  "$@" >/dev/null 2>&1 &
  program=$!
  local window
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Vendrel V1.0$' | head -n 1)
  sleep 2
  # The named window is the client area; the points are control centres in it.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local left=$X top=$Y
  click() { xdotool mousemove $((left + $1)) $((top + $2)) click "${3:-1}"; }
  type_into() {
    click "$1" "$2"
    sleep 0.3
    xdotool type --delay 5 "$3"
  }
  type_into 714 61 ORIGINAL_TOKEN         # 编辑框_原token
  click 714 105                            # 按钮_获取原openid
  wait_calls 4                             # three pages and the empty end
  type_into 714 198 NEW_TOKEN              # 编辑框_新token
  type_into 714 252 wx0a1b2c3d4e5f6a7b     # 编辑框_原appid
  click 244 305 3                          # the list's menu
  sleep 1
  xdotool key Down Return                  # 批量转换空白行（每次100个）
  wait_calls $((4 + 250))
  sleep 1
  if [ -n "$shot" ]; then
    import -window root -crop "${WIDTH}x${HEIGHT}+${left}+${top}" +repage "$shot"
  fi
  click 841 353                            # 按钮2: 导出全部数据
  save_as "$export" "$saved"
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  program=""
}

# The same migration by keys alone; the export goes to $export and, after the list came back from
# 以前的列表…, to $export-again.
drive_by_keys() {
  local export=$1 saved=$2
  shift 2
  "$@" >/dev/null 2>&1 &
  program=$!
  local window
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Vendrel V1.0$' | head -n 1)
  sleep 2
  focus() {
    xdotool windowfocus --sync "$window"
    sleep 0.5
  }
  focus
  key() { xdotool key --delay 80 "$@"; sleep 0.5; }
  text() { xdotool type --delay 20 "$1"; sleep 0.3; }
  text ORIGINAL_TOKEN                  # the focus starts in 编辑框_原token
  key alt+o                            # 获取用户&OPENID
  wait_calls 4
  key alt+k F4                         # 新公众号to&ken's box, and its token dialog
  sleep 1
  text wx9e8d7c6b5a4f3e2d
  key Tab
  text a7c41e0f9b3d6258e4f1c0a9b7d35e2c
  key Return                           # 获取
  wait_calls 5
  key alt+a                            # 原公众号&APPID's box
  text wx0a1b2c3d4e5f6a7b
  key Tab Tab Tab Tab                  # past the three buttons to the list
  key shift+F10 Down Return            # 批量转换空白行（每次100个）
  wait_calls $((5 + 250))
  key ctrl+s                           # 导出全部数据
  save_as "$export" "$saved"
  sleep 1
  focus
  key Tab Tab Return                   # from the list: a second fetch keeps the converted list aside
  wait_calls $((5 + 250 + 4))
  key ctrl+l                           # 以前的列表…
  sleep 1
  key Return                           # 打开
  sleep 1
  key ctrl+s
  save_as "$export-again" "${saved%.txt}-again.txt"
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  program=""
}

if [ "$mode" = keys ]; then
  drive() {
    local export=$1 saved=$2
    shift 3
    drive_by_keys "$export" "$saved" "$@"
    if ! cmp "$saved" "${saved%.txt}-again.txt"; then
      echo "the list opened from 以前的列表… exports otherwise"
      exit 1
    fi
  }
fi

if [ -n "$planted" ]; then
  mkdir "$work/downloads"
  cp "$windows_bin" "$work/downloads/vendrel.exe"
  cp "$planted" "$work/downloads/winhttp.dll"
  windows_bin="$work/downloads/vendrel.exe"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};winhttp=n,b"
  export VENDREL_PLANTED_MARKER="Z:${work//\//\\}\\planted-loaded"
fi

start_platform
# Each program keeps its list in a folder of the test's own: one left in the prefix's user folder
# would come back in the next Windows test's program, ask at its close and keep it open.
VENDREL_DATA_DIR="Z:${work//\//\\}\\data-windows" \
  drive "Z:${work//\//\\}\\windows" "$work/windows.txt" "${VENDREL_E2E_SHOT:-}" \
  /usr/lib/wine/wine64 "$windows_bin" --api-base "$base"
windows_calls=$(calls)
stop_platform
start_platform
QT_QPA_PLATFORM=xcb VENDREL_API_BASE=$base VENDREL_DATA_DIR="$work/data" drive "$work/linux" "$work/linux.txt" "" "$linux_bin"
linux_calls=$(calls)
stop_platform

echo "requests: Windows $windows_calls, Linux $linux_calls"
for side in windows linux; do
  [ -s "$work/$side.txt" ] || { echo "the $side program saved no export"; exit 1; }
done
for data in data-windows data; do
  [ -s "$work/$data/current.vendrel" ] || { echo "no list kept in $data"; exit 1; }
done
lines=$(grep -c $'\r$' "$work/windows.txt")
echo "export: $lines lines, $(stat -c %s "$work/windows.txt") bytes"
[ "$lines" = 25000 ] || { echo "the export has $lines lines, not 25000"; exit 1; }
if ! cmp "$work/windows.txt" "$work/linux.txt"; then
  echo "the Windows and Linux exports differ"
  exit 1
fi
# Every row converted: no line ends in "|".
if grep -q '|'$'\r$' "$work/windows.txt"; then
  echo "rows without a new OPENID"
  exit 1
fi
echo "the exports are identical"
if [ -e "$work/planted-loaded" ]; then
  echo "vendrel.exe loaded the winhttp.dll beside it"
  exit 1
fi
