#!/usr/bin/env bash
# The whole migration on one machine, without an account: starts the fake platform with 25,000
# followers on loopback, builds Vendrel with that platform as its API base (build-demo/), starts it
# and prints the values to type. The platform behaves as in the field: 50 ms a call, now and then
# busy, and a typed token that expires after 120 calls, so the batch run stops and resumes. Tokens
# fetched with the accounts' AppIDs and AppSecrets live 40 calls each, so a batch run renews them
# several times on its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
original_appid=wx0a1b2c3d4e5f6a7b
original_secret=3f9a0c47b2e8d15a6c0e9b7f4a2d8e61
new_appid=wx9e8d7c6b5a4f3e2d
new_secret=a7c41e0f9b3d6258e4f1c0a9b7d35e2c
bash "$root/scripts/install-deps.sh"
source "$root/scripts/demo_platform.sh"
demo_start "$root" 25000 --latency-ms 50 --busy-every 37 --token-calls 120 \
  --extra-new-tokens NEW_TOKEN_2,NEW_TOKEN_3 \
  --appid "$original_appid" --original-secret "$original_secret" \
  --new-appid "$new_appid" --new-secret "$new_secret" --token-life-calls 40

cat <<MSG
Fake platform at $demo_base with 25,000 followers. Type into Vendrel:
  原公众号token  ORIGINAL_TOKEN   then click 获取用户OPENID
  新公众号token  NEW_TOKEN
  原公众号APPID  $original_appid
Then right-click the list and choose 批量转换空白行（每次100个）: 100 OPENIDs a request. The token
expires after 120 calls and the run stops; type NEW_TOKEN_2 (later NEW_TOKEN_3) and choose the
menu entry again to go on with the rows still empty. 获取新OPENID converts one row a request.

Or let Vendrel fetch the tokens: open the token dialog of a token box and give it that account's
AppID and AppSecret. Fetched tokens live 40 calls; a run renews them by itself.
  原公众号  AppID $original_appid   AppSecret $original_secret
  新公众号  AppID $new_appid   AppSecret $new_secret
Close the window to end the demo.
MSG
"$demo_bin"
