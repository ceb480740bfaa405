#!/usr/bin/env bash
# A picture of the Windows window under Wine on a virtual X display: the key actions in the token
# boxes, and the token dialog over the window after the platform refused the AppSecret
# (docs/token-dialog-windows.png). The released vendrel.exe asks a responder on a free loopback port
# (--api-base), which answers every call with a 40125 error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" --windows vendrel kill_child
bash "$root/scripts/build.sh" fake_platform

export DOCS="$root/docs"
export PROGRAM="$root/build-win/window/win32/vendrel.exe"
source "$root/scripts/wine-prefix.sh"
wine_prefix_create
responder=""
responder_out=$(mktemp)
platform=""
platform_out=$(mktemp)
data=$(mktemp -d)
cleanup() {
  [ -n "$responder" ] && kill "$responder" 2>/dev/null || true
  [ -n "$platform" ] && kill "$platform" 2>/dev/null || true
  rm -rf "$responder_out" "$platform_out" "$data"
  wine_prefix_remove
}
trap cleanup EXIT

python3 - >"$responder_out" <<'PY' &
import http.server, sys
class Refuse(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        body = b'{"errcode":40125,"errmsg":"invalid appsecret rid: 6757f1c2-0a1b2c3d-4e5f6a7b"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Refuse)
print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)
server.serve_forever()
PY
responder=$!
for _ in $(seq 50); do [ -s "$responder_out" ] && break; sleep 0.1; done
API_BASE=$(head -n 1 "$responder_out")
export API_BASE
[ -n "$API_BASE" ] || { echo "the responder did not start"; exit 1; }

# The window sits at 50,50 and measures 953 x 637 with its frame; points are screen coordinates.
# The prefix is set up on the program's display (wine_on_display).
wine_on_display bash -c '
  set -e
  wine_show_window "$PROGRAM" --api-base "$API_BASE"
  sleep 2
  xdotool mousemove 975 132 click 1          # the key in 编辑框_原token
  timeout 20 xdotool search --sync --name "^获取原公众号token$" >/dev/null ||
    { echo "the token dialog did not appear"; exit 1; }
  sleep 1
  xdotool mousemove 570 280                 # over the dialog: typing goes where the pointer is
  xdotool type --delay 20 wx0a1b2c3d4e5f6a7b
  xdotool key Tab
  xdotool type --delay 20 not-the-secret
  xdotool key Return
  sleep 2
  import -window root -crop 953x637+50+50 +repage "$DOCS/token-dialog-windows.png"
  kill "$app"
  wait "$app" || true
'

# The list back at the next start, and the earlier-lists dialog: a list fetched and converted
# against the fake platform (by a window that runs those steps and ends), then the program shown.
"$root/build/tools/fake_platform" --followers 25000 --tags 30 --remarks 500 >"$platform_out" &
platform=$!
for _ in $(seq 50); do [ -s "$platform_out" ] && break; sleep 0.1; done
PLATFORM_BASE=$(head -n 1 "$platform_out")
[ -n "$PLATFORM_BASE" ] || { echo "the fake platform did not start"; exit 1; }
# The program keeps its lists in a folder of the picture's own.
VENDREL_DATA_DIR="Z:${data//\//\\}"
export PLATFORM_BASE VENDREL_DATA_DIR
export KILL_CHILD="$root/build-win/tests/e2e/kill/kill_child.exe"
wine_on_display bash -c '
  set -e
  /usr/lib/wine/wine64 "$KILL_CHILD" --api-base "$PLATFORM_BASE" --data "$VENDREL_DATA_DIR" \
    --original-token ORIGINAL_TOKEN --new-token NEW_TOKEN --appid wx0a1b2c3d4e5f6a7b \
    --step fetch --step readtags --step batch >/dev/null 2>&1
  wine_show_window "$PROGRAM" --api-base "$PLATFORM_BASE"
  sleep 3
  import -window root -crop 953x637+50+50 +repage "$DOCS/restored-list-windows.png"
  # A second fetch keeps the converted list as an earlier list; then the list menu, fifth entry.
  xdotool mousemove 764 132 click 1; sleep 0.3; xdotool type --delay 20 ORIGINAL_TOKEN
  xdotool mousemove 764 176 click 1; sleep 4
  xdotool mousemove 290 351 click 3; sleep 1
  xdotool key Down Down Down Down Down Return; sleep 2
  import -window root -crop 953x637+50+50 +repage "$DOCS/earlier-lists-windows.png"
  kill "$app"
  wait "$app" || true
'
echo "saved token-dialog-windows.png, restored-list-windows.png and earlier-lists-windows.png in" \
  "$root/docs"
