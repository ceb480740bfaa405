#!/usr/bin/env bash
# vendrel.exe runs from anywhere with nothing beside it: every DLL it imports is one of Windows'
# own. Usage: imports_test.sh objdump vendrel.exe
set -euo pipefail
objdump=$1 exe=$2
system='^(advapi32|bcrypt|comctl32|comdlg32|crypt32|gdi32|kernel32|msvcrt|ole32|oleaut32|shell32|shlwapi|user32|uxtheme|winhttp|ws2_32|api-ms-win-[a-z0-9-]+)\.dll$'
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || { echo "no import table read from $exe"; exit 1; }
echo "$exe imports:" $imports
status=0
for dll in $imports; do
  if ! [[ $dll =~ $system ]]; then
    echo "not a Windows DLL: $dll"
    status=1
  fi
done
exit $status
