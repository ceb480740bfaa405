#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) over the project's own sources, using build/'s compile database.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$root/build/compile_commands.json" ] || bash "$root/scripts/build.sh"
run-clang-tidy -p "$root/build" -quiet -j "$(nproc)" \
  '/(text|http|json|core|core/[a-z_]+|window/qt|cli|tools/fake_platform)/[a-z_]+\.cpp$' > "$root/build/tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$root/build/tidy.log" | sort -u
  exit 1
}
echo "tidy: clean"
