#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (scripts/test-windows.sh calls it on its display).
# Usage: wine-ctest.sh BUILD_DIR [ctest arguments...]
#
# Now and then Wine ends a program it was asked to start within milliseconds, before the program
# prints a byte, and says nothing (seen once in some thousands of starts, never reproduced). Every
# test program here prints before it does anything, so a failed test with no output at all never
# ran. Only when every failure is of that kind (no output, within a second) are those tests run
# once more; a test that failed with any output, or timed out, fails the run as it stands.
set -uo pipefail
dir=$1
shift
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600 "$@"
status=$?
[ "$status" = 0 ] && exit 0

log="$dir/Testing/Temporary/LastTest.log"
failed="$dir/Testing/Temporary/LastTestsFailed.log"
[ -f "$log" ] && [ -f "$failed" ] || exit "$status"
# The failed tests whose output is empty, one name a line.
silent=$(awk '
  reading && /^<end of output>$/ { reading = 0; empty[name] = (text == ""); next }
  reading { text = text $0; next }
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name) }
  /^Output:$/ { getline; reading = 1; text = ""; next }
  /^Test time = / { seconds = $4 + 0 }
  /^Test Failed\.$/ && empty[name] && seconds < 1 { print name }
' "$log" | sort -u)
failures=$(cut -d: -f2- "$failed" | sort -u)
if [ -z "$silent" ] || [ "$silent" != "$failures" ]; then
  exit "$status"
fi
echo "wine-ctest.sh: Wine ended these test programs before they printed anything; running them" \
  "once more:"
sed 's/^/  /' <<<"$silent"
ctest --test-dir "$dir" --output-on-failure --timeout 600 --rerun-failed
