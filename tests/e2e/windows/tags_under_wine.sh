#!/usr/bin/env bash
# Tags, remarks and the blacklist carried over by vendrel.exe under Wine, driven as an operator
# would on the virtual display against the Linux build's fake platform, which keeps the blacklist
# only in getblacklist (never in tagid_list), has a tag of id 1 with an ordinary name and remarks
# too long for the API: fetch, 获取标签和备注（原公众号）, convert, 恢复标签和备注（新公众号）.
# Then the new account must hold every tag by name, every blacklisted follower and no one else on
# its blacklist, every remark that fits (the platform's own check, GET /fake/restored), each run
# must have ended with its result box, and a second restore must send nothing. A picture of the
# restore's box goes to $VENDREL_E2E_SHOT when set.
# Usage: tags_under_wine.sh fake_platform windows-program
set -euo pipefail
platform_bin=$1 windows_bin=$2
[ -n "${DISPLAY:-}" ] || { echo "needs a display (xvfb-run)"; exit 1; }
work=$(mktemp -d)
platform=""
program=""
cleanup() {
  local status=$?
  # What the display showed when it went wrong, when asked for.
  if [ "$status" != 0 ] && [ -n "${VENDREL_E2E_FAIL_SHOT:-}" ]; then
    import -window root "$VENDREL_E2E_FAIL_SHOT" 2>/dev/null || true
  fi
  if [ -n "$program" ]; then
    # Ended, it writes its list a last time: the folder goes once it has.
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  [ -n "$platform" ] && kill "$platform" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work"; } || true
}
trap cleanup EXIT

"$platform_bin" --followers 3000 --tags 12 --remarks 300 --long-remarks 30 --blacklisted 73 \
  --starred 10 --unfollowed 20 --tag-one 40 --union-ids 1 --calls-file "$work/calls" \
  >"$work/platform.out" &
platform=$!
for _ in $(seq 50); do [ -s "$work/platform.out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/platform.out")
[ -n "$base" ] || { echo "the fake platform did not start"; exit 1; }

calls() {
  local n
  n=$(cat "$work/calls" 2>/dev/null || true)
  echo "${n:-0}"
}
# Waits until the platform has answered at least $1 calls and then nothing for 3 seconds.
wait_quiet() {
  local last=-1 still=0
  for _ in $(seq 1200); do
    local now
    now=$(calls)
    if [ "$now" -ge "$1" ] && [ "$now" = "$last" ]; then
      still=$((still + 1))
      [ "$still" -ge 30 ] && return 0
    else
      still=0
    fi
    last=$now
    sleep 0.1
  done
  echo "the platform answered $(calls) calls, waiting for $1 and quiet"
  return 1
}

VENDREL_DATA_DIR="Z:${work//\//\\}\\data" /usr/lib/wine/wine64 "$windows_bin" --api-base "$base" \
  >/dev/null 2>&1 &
program=$!
main=$(timeout 60 xdotool search --sync --onlyvisible --name '^Vendrel V1.0$' | head -n 1)
sleep 2
eval "$(xdotool getwindowgeometry --shell "$main")"
left=$X top=$Y
click() { xdotool mousemove $((left + $1)) $((top + $2)) click "${3:-1}"; }
type_into() {
  click "$1" "$2"
  sleep 0.3
  xdotool type --delay 5 "$3"
}
menu_entry() { # the list menu's entry $1 (1 the first)
  click 244 305 3
  sleep 1
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
}
# The box a run ends with: a window of the same caption beside the main one. Prints its text's
# window id; fails when none comes within 30 s.
result_box() {
  for _ in $(seq 300); do
    local id
    for id in $(xdotool search --onlyvisible --name '^Vendrel V1.0$' 2>/dev/null); do
      [ "$id" != "$main" ] && { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
close_box() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  sleep 0.3
  xdotool key Return
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^Vendrel V1.0$' | grep -qx "$1" || return 0
    sleep 0.1
  done
  echo "the result box did not close"
  return 1
}

type_into 714 61 ORIGINAL_TOKEN # 编辑框_原token
click 714 105                   # 按钮_获取原openid
wait_quiet 2                    # one page and the empty end
menu_entry 2                    # 获取标签和备注（原公众号）
wait_quiet $((2 + 2 + 1 + 30))  # the blacklist's page and end, the tag list, 30 batches
box=$(result_box) || { echo "no box after the read"; exit 1; }
close_box "$box"
type_into 714 198 NEW_TOKEN          # 编辑框_新token
type_into 714 252 wx0a1b2c3d4e5f6a7b # 编辑框_原appid
menu_entry 1                         # 批量转换空白行（每次100个）
wait_quiet $((35 + 30))
menu_entry 3 # 恢复标签和备注（新公众号）
wait_quiet $((65 + 20))
box=$(result_box) || { echo "no box after the restore"; exit 1; }
if [ -n "${VENDREL_E2E_SHOT:-}" ]; then
  eval "$(xdotool getwindowgeometry --shell "$main")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$VENDREL_E2E_SHOT"
fi
close_box "$box"

restored=$(curl -s "$base/fake/restored")
echo "the new account against the original's: $restored"
[ "$restored" = same ] || exit 1

# A second restore sends nothing, and has nothing to say in a box.
before=$(calls)
menu_entry 3
sleep 5
after=$(calls)
echo "calls before the second restore: $before, after it: $after"
[ "$before" = "$after" ] || { echo "the second restore sent $((after - before)) requests"; exit 1; }
if result_box >/dev/null; then
  echo "a box after a restore that had nothing to do"
  exit 1
fi
echo "restored whole; the second restore sent nothing"
