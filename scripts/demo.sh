#!/usr/bin/env bash
# The whole migration on one machine, without an account: starts the fake platform with 25,000
# followers on loopback, builds Vendrel with that platform as its API base (build-demo/), starts it
# and prints the values to type.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
source "$root/scripts/demo_platform.sh"
demo_start "$root" 25000

cat <<MSG
Fake platform at $demo_base with 25,000 followers. Type into Vendrel:
  原公众号token  ORIGINAL_TOKEN   then click 获取用户OPENID
  新公众号token  NEW_TOKEN
  原公众号APPID  wx0a1b2c3d4e5f6a7b   then click 获取新OPENID
Close the window to end the demo.
MSG
"$demo_bin"
