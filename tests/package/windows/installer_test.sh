#!/usr/bin/env bash
# Builds the Windows downloads with scripts/package-windows.sh (a Release build in its own folder,
# reused) and tries them as a user would, under Wine on the virtual display: the zip's files, then
# a silent install, its files, shortcuts and uninstall entry, the installed program started from
# its Start-menu shortcut until its window shows and closed again, and a silent uninstall that
# leaves none of it behind. Every wait is bounded.
# Usage: installer_test.sh ICON README   (in the prefix WINEPREFIX, on the display DISPLAY)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
ico=$1 readme=$2
wine=/usr/lib/wine/wine64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
started="" pid=""
cleanup() {
  if [ -n "$started" ] || [ -n "$pid" ]; then
    "$wine" taskkill /f /im vendrel.exe >/dev/null 2>&1 || true
    [ -z "$started" ] || kill "$started" 2>/dev/null || true
    [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -n "${WINEPREFIX:-}" ] && [ -n "${DISPLAY:-}" ] || fail "needs WINEPREFIX and a display (scripts/test-windows.sh)"

# Runs "$@" every 0.1 s until it succeeds, for at most $1 seconds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
gone() { [ ! -e "$1" ]; }
# A process that has ended: none left, or one that only waits to be reaped (a zombie holds no
# file open; on some machines no one reaps Wine's processes for a while).
ended() { [ ! -e "/proc/$1" ] || grep -q '^State:[[:space:]]*[ZX]' "/proc/$1/status" 2>/dev/null; }
hex() { od -An -tx1 -v "$@" | tr -d ' \n'; }
# Every image of the icon, byte for byte, in the program file $1: its icon resources.
has_icon() {
  local count size offset
  hex "$1" >"$work/program.hex"
  count=$(od -An -tu2 -j4 -N2 "$ico" | tr -d ' ')
  for ((image = 0; image < count; image++)); do
    read -r size offset < <(od -An -tu4 -j $((14 + 16 * image)) -N8 "$ico")
    hex -j "$offset" -N "$size" "$ico" >"$work/image.hex"
    grep -qF -f "$work/image.hex" "$work/program.hex" || return 1
  done
}

mapfile -t built < <(bash "$root/scripts/package-windows.sh")
setup=${built[0]} zip=${built[1]}
[[ $setup == *-win64-setup.exe && $zip == *-win64.zip ]] || fail "package-windows.sh made: ${built[*]}"
echo "== $(basename "$zip"): $(stat -c %s "$zip") bytes"
cmake -E tar tf "$zip" | tee "$work/zip.list"
name=$(basename "$zip" .zip)
[ "$(sort "$work/zip.list")" = "$(printf '%s\n' "$name/vendrel.exe" "$name/vendrel-cli.exe" "$name/使用说明.txt" | sort)" ] ||
  fail "the zip holds other files"
(cd "$work" && cmake -E tar xf "$zip")

echo "== $(basename "$setup"): $(stat -c %s "$setup") bytes: $(file -b "$setup")"
# wine64 alone runs only 64-bit programs, as a 64-bit Windows without its 32-bit layer would.
file -b "$setup" | grep -q '^PE32+ executable (GUI) x86-64' || fail "the installer is no 64-bit program"
has_icon "$setup" || fail "the installer lacks the icon"

folder="$WINEPREFIX/drive_c/Program Files/Vendrel"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vendrel"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vendrel'
gone "$folder" || fail "Vendrel is installed before the test"

echo "== silent install"
timeout 120 "$wine" "$setup" /S || fail "the installer exited with $?"
(cd "$folder" && ls) | tee "$work/installed"
[ "$(sort "$work/installed")" = "$(printf '%s\n' uninstall.exe vendrel.exe vendrel-cli.exe 使用说明.txt | sort)" ] ||
  fail "installed files differ"
cmp "$folder/vendrel.exe" "$work/$name/vendrel.exe" || fail "the installed program is not the zip's"
cmp "$folder/vendrel-cli.exe" "$work/$name/vendrel-cli.exe" || fail "the installed vendrel-cli.exe is not the zip's"
# The command line: a 64-bit console program that runs with no display.
file -b "$folder/vendrel-cli.exe" | grep -q '^PE32+ executable (console) x86-64' ||
  fail "vendrel-cli.exe is no 64-bit console program: $(file -b "$folder/vendrel-cli.exe")"
(unset DISPLAY; "$wine" "$folder/vendrel-cli.exe" --version) | tr -d '\r' | grep -qx 'vendrel-cli [0-9.]*' ||
  fail "the installed vendrel-cli.exe does not say its version"
cmp "$folder/使用说明.txt" "$readme" || fail "使用说明.txt differs"
gone "$WINEPREFIX/drive_c/Program Files (x86)/Vendrel" || fail "installed into the 32-bit Program Files"
has_icon "$folder/uninstall.exe" || fail "the uninstaller lacks the icon"
has_icon "$folder/vendrel.exe" || fail "the program lacks the icon"
(cd "$menu" && ls) | tee "$work/shortcuts"
[ "$(sort "$work/shortcuts")" = "$(printf '%s\n' Uninstall.lnk Vendrel.lnk | sort)" ] || fail "Start-menu entries differ"
grep -qaF 'C:\Program Files\Vendrel\vendrel.exe' "$menu/Vendrel.lnk" ||
  fail "the shortcut does not name the installed program"
"$wine" reg query "$key" | tr -d '\r' | tee "$work/entry"
grep -qF '"C:\Program Files\Vendrel\uninstall.exe"' "$work/entry" || fail "no uninstall entry"
grep -q 'DisplayIcon .*C:\\Program Files\\Vendrel\\vendrel.exe' "$work/entry" || fail "no icon for the entry"

echo "== the installed program, from its shortcut"
# Its list goes to a folder of the test's own: a list left in the prefix's user folder by another
# test would come back and, unexported, ask at the close. Its output goes to a file: a program
# that stayed would otherwise hold the test's output open, and CTest would wait for it.
export VENDREL_DATA_DIR="Z:${work//\//\\}\\data"
timeout 120 "$wine" start /unix "$menu/Vendrel.lnk" >"$work/start.log" 2>&1 &
started=$!
# Asked again and again rather than with --sync: a search fails outright when a window it is
# looking at goes away meanwhile, as Wine's short-lived windows do.
shown() {
  window=$(xdotool search --onlyvisible --name '^Vendrel V1.0$' 2>/dev/null | head -n 1)
  [ -n "$window" ]
}
# The titles of the visible windows of process $1, for a failure's message.
windows_of() {
  local window titles=""
  for window in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [ "$(xdotool getwindowpid "$window" 2>/dev/null)" = "$1" ] || continue
    titles+="\"$(xdotool getwindowname "$window" 2>/dev/null)\" "
  done
  echo "${titles:-none}"
}
wait_for 60 shown || fail "no window of the installed program within 60 s"
pid=$(xdotool getwindowpid "$window")
program=$(tr '\0' ' ' <"/proc/$pid/cmdline" | sed 's/ *$//')
echo "window $window of $program"
[ "$program" = 'C:\Program Files\Vendrel\vendrel.exe' ] || fail "the window belongs to $program"
wait "$started" || true
started=""
# taskkill without /f sends the window WM_CLOSE, as its close box does. Wine's start returns
# before a program started from a shortcut ends, so the process itself is watched; until it is
# gone, Windows keeps the program's file from being deleted.
"$wine" taskkill /im vendrel.exe >/dev/null
if ! wait_for 30 ended "$pid"; then
  fail "the program did not end within 30 s of WM_CLOSE; its windows: $(windows_of "$pid")"
fi
pid=""
echo "closed"

echo "== silent uninstall"
# The uninstaller copies itself to the temporary folder, starts the copy and returns at once.
timeout 60 "$wine" 'C:\Program Files\Vendrel\uninstall.exe' /S || fail "the uninstaller exited with $?"
# The copy works on after the uninstaller returned: the folder goes first, then the shortcuts and
# the entry.
wait_for 60 gone "$folder" || fail "still installed 60 s later: $(ls "$folder")"
wait_for 30 gone "$menu" || fail "the Start-menu folder is left: $(ls "$menu")"
entry_gone() { ! "$wine" reg query "$key" >/dev/null 2>&1; }
wait_for 30 entry_gone || fail "the uninstall entry is left"
echo "== installed, started, closed and uninstalled"
