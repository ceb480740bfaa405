# Sourced by demo.sh and screenshot.sh: builds the fake platform and Vendrel in build-demo/ and
# starts the platform on loopback. Sets demo_base and demo_bin, and exports VENDREL_API_BASE, so
# the released program started from the script talks to that platform; stops the platform on exit.
# Further arguments go to fake_platform as they are.
demo_start() {
  local root=$1 followers=$2
  shift 2
  local dir="$root/build-demo"
  cmake -S "$root" -B "$dir" -G Ninja -DVENDREL_BUILD_TESTS=OFF -DVENDREL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target fake_platform vendrel
  demo_out=$(mktemp)
  "$dir/tools/fake_platform" --followers "$followers" "$@" >"$demo_out" &
  demo_platform=$!
  trap 'kill $demo_platform 2>/dev/null || true; rm -f "$demo_out"' EXIT
  for _ in $(seq 50); do [ -s "$demo_out" ] && break; sleep 0.1; done
  demo_base=$(head -n 1 "$demo_out")
  [ -n "$demo_base" ] || { echo "the fake platform did not start" >&2; return 1; }
  export VENDREL_API_BASE="$demo_base"
  # The demo's lists stay apart from the operator's own.
  export VENDREL_DATA_DIR="${VENDREL_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/vendrel-demo}"
  demo_bin="$dir/window/qt/vendrel"
}
