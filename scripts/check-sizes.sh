#!/usr/bin/env bash
# Checks that no file in core/ runs over 700 lines, so that each stays one concern a newcomer can
# read whole (docs/architecture.md). Functions over 80 lines are clang-tidy's to find
# (core/.clang-tidy, scripts/tidy.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
limit=700
status=0
while IFS= read -r file; do
  lines=$(wc -l < "$root/$file")
  if [ "$lines" -gt "$limit" ]; then
    echo "$file: $lines lines (more than $limit)"
    status=1
  fi
done < <(cd "$root" && find core -name '*.h' -o -name '*.cpp' | sort)
(cd "$root" && find core -name '*.h' -o -name '*.cpp' | xargs wc -l | grep -v ' total$' | sort -n |
  tail -1 | awk -v limit="$limit" '{ print "sizes: the longest file in core/ is " $2 ", " $1 " lines (at most " limit ")" }')
exit "$status"
