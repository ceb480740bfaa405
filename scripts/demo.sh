#!/usr/bin/env bash
# The whole migration on one machine, without an account: starts the fake platform with 25,000
# followers on loopback, builds Vendrel with that platform as its API base (build-demo/), starts it
# and prints the values to type.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
dir="$root/build-demo"
cmake -S "$root" -B "$dir" -G Ninja -DVENDREL_BUILD_TESTS=OFF -DVENDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target fake_platform

out=$(mktemp)
"$dir/tools/fake_platform" --followers 25000 >"$out" &
platform=$!
trap 'kill $platform 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 50); do [ -s "$out" ] && break; sleep 0.1; done
base=$(head -n 1 "$out")
[ -n "$base" ] || { echo "demo: the fake platform did not start" >&2; exit 1; }

cmake -S "$root" -B "$dir" -DVENDREL_API_BASE="$base" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target vendrel

cat <<MSG
Fake platform at $base with 25,000 followers. Type into Vendrel:
  原公众号token  ORIGINAL_TOKEN   then click 获取用户OPENID
  新公众号token  NEW_TOKEN
  原公众号APPID  wx0a1b2c3d4e5f6a7b   then click 获取新OPENID
Close the window to end the demo.
MSG
"$dir/app/vendrel"
