#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while. Usage: fuzz.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
dir="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DVENDREL_BUILD_FUZZ=ON \
  -DVENDREL_BUILD_APP=OFF -DVENDREL_BUILD_TESTS=OFF -DVENDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j 2 --target fuzz_text fuzz_url fuzz_header fuzz_cookie
for name in text url header cookie; do
  mkdir -p "$dir/corpus/$name"
  "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=4096 "$dir/corpus/$name" 2>&1 |
    grep -E '^(Done|#[0-9]+ +DONE)|ERROR|SUMMARY' || true
done
