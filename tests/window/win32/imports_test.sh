#!/usr/bin/env bash
# vendrel.exe runs from anywhere with nothing beside it: every DLL it imports is one of Windows'
# own. And none is looked for beside it, where a planted one could wait (Downloads): it imports as
# usual only KnownDLLs (always System32's), comctl32 (version 6, from the side-by-side assembly its
# manifest names) and API sets; the rest, winhttp.dll above all, are delay-loaded after it calls
# SetDefaultDllDirectories, so they come from System32 only.
# Usage: imports_test.sh objdump vendrel.exe
set -euo pipefail
objdump=$1 exe=$2
system='^(advapi32|bcrypt|comctl32|comdlg32|crypt32|gdi32|kernel32|msvcrt|ole32|oleaut32|shell32|shlwapi|user32|uxtheme|winhttp|ws2_32|api-ms-win-[a-z0-9-]+)\.dll$'
searched_never='^(advapi32|comctl32|comdlg32|gdi32|imm32|kernel32|msvcrt|ole32|oleaut32|rpcrt4|sechost|setupapi|shcore|shell32|shlwapi|user32|ws2_32|api-ms-win-[a-z0-9-]+)\.dll$'
table=$("$objdump" -p "$exe")
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table" | tr 'A-Z' 'a-z')
[ -n "$imports" ] || { echo "no import table read from $exe"; exit 1; }
echo "$exe imports:" $imports
status=0
for dll in $imports; do
  if ! [[ $dll =~ $system ]]; then
    echo "not a Windows DLL: $dll"
    status=1
  elif ! [[ $dll =~ $searched_never ]]; then
    echo "imported as usual, so looked for beside the program first: $dll"
    status=1
  fi
done
if ! grep -q 'SetDefaultDllDirectories' <<<"$table"; then
  echo "SetDefaultDllDirectories is not called"
  status=1
fi
exit $status
