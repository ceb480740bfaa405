#!/usr/bin/env bash
# The whole migration on one machine, without an account: starts the fake platform with 25,000
# followers on loopback, builds Vendrel with that platform as its API base (build-demo/), starts it
# and prints the values to type. The platform behaves as in the field: 50 ms a call, now and then
# busy, and a token that expires after 120 calls, so the batch run stops and resumes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
source "$root/scripts/demo_platform.sh"
demo_start "$root" 25000 --latency-ms 50 --busy-every 37 --token-calls 120 \
  --extra-new-tokens NEW_TOKEN_2,NEW_TOKEN_3

cat <<MSG
Fake platform at $demo_base with 25,000 followers. Type into Vendrel:
  原公众号token  ORIGINAL_TOKEN   then click 获取用户OPENID
  新公众号token  NEW_TOKEN
  原公众号APPID  wx0a1b2c3d4e5f6a7b
Then right-click the list and choose 批量转换空白行（每次100个）: 100 OPENIDs a request. The token
expires after 120 calls and the run stops; type NEW_TOKEN_2 (later NEW_TOKEN_3) and choose the
menu entry again to go on with the rows still empty. 获取新OPENID converts one row a request.
Close the window to end the demo.
MSG
"$demo_bin"
