#!/usr/bin/env bash
# The released Linux program pointed at a platform at start, as an operator or a test points it:
# a bad setting ends it with the reason before any window shows; a good one, by --api-base or by
# VENDREL_API_BASE, sends the fetch there (typed and clicked with xdotool on a virtual display);
# --data-dir names the folder the list is kept in.
# Usage: api_setting_test.sh fake_platform program
set -euo pipefail
platform_bin=$1 program=$2
work=$(mktemp -d)
# The program keeps its list in a folder of the test's own, never the user's.
export VENDREL_DATA_DIR="$work/data"
platform=""
cleanup() {
  # The platform rewrites its calls file until it has ended.
  if [ -n "$platform" ]; then
    kill "$platform" 2>/dev/null || true
    wait "$platform" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A refused setting: exit code 2 and the reason on stderr, whatever a good source says.
refused() {
  local expected=$1
  shift
  local code=0
  QT_QPA_PLATFORM=offscreen timeout 30 "$@" 2>"$work/stderr" >/dev/null || code=$?
  [ "$code" = 2 ] || { echo "exit code $code, not 2: $*"; exit 1; }
  grep -qF "$expected" "$work/stderr" || { echo "no \"$expected\" in: $(cat "$work/stderr")"; exit 1; }
}
refused "平台地址设置（参数 --api-base）中的地址 http://127.0.0.1/cgi-bin：只能是协议" \
  "$program" --api-base http://127.0.0.1/cgi-bin
refused "平台地址设置（环境变量 VENDREL_API_BASE）中的地址 127.0.0.1:80：须以" \
  env VENDREL_API_BASE=127.0.0.1:80 "$program"
refused "未知的参数：--api_base" env VENDREL_API_BASE=http://127.0.0.1:1 "$program" --api_base x
refused "参数 --data-dir 后缺少文件夹" "$program" --data-dir

# The fetch of 25 followers, 10 a page: three pages and the empty reply after them.
"$platform_bin" --followers 25 --page-size 10 --calls-file "$work/calls" >"$work/platform.out" &
platform=$!
for _ in $(seq 50); do [ -s "$work/platform.out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/platform.out")
[ -n "$base" ] || { echo "the fake platform did not start"; exit 1; }
export WORK="$work" PROGRAM="$program" BASE="$base"
xvfb-run -a -s "-screen 0 1100x760x24" bash -c '
  set -euo pipefail
  calls() { cat "$WORK/calls" 2>/dev/null || echo 0; }
  fetch_through() {
    local before
    before=$(calls)
    QT_QPA_PLATFORM=xcb "$@" >/dev/null 2>&1 &
    local app=$!
    local window
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "^Vendrel V1.0$" | head -n 1)
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + 714)) $((Y + 61)) click 1   # 编辑框_原token
    sleep 0.3
    xdotool type --delay 5 ORIGINAL_TOKEN
    xdotool mousemove $((X + 714)) $((Y + 105)) click 1  # 按钮_获取原openid
    local n=0
    for _ in $(seq 300); do
      n=$(($(calls) - before))
      [ "$n" -ge 4 ] && break
      sleep 0.1
    done
    kill "$app"
    wait "$app" 2>/dev/null || true
    [ "$n" = 4 ] || { echo "the platform answered $n calls, not 4: $*"; exit 1; }
  }
  fetch_through "$PROGRAM" --api-base "$BASE/"
  VENDREL_API_BASE="$BASE" fetch_through "$PROGRAM"
  # --data-dir stands for VENDREL_DATA_DIR, and wins over it.
  VENDREL_API_BASE="$BASE" fetch_through "$PROGRAM" --data-dir "$WORK/option data"
  [ -s "$WORK/option data/current.vendrel" ] || { echo "no list kept in the --data-dir folder"; exit 1; }
'
echo "the released program talks to the platform it is given"
