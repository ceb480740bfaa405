#!/usr/bin/env bash
# Pictures of both windows for the keyboard and the eye: in a high-contrast scheme (black, white
# text; the Linux window's scheme from the desktop's colour file, the Windows window's from Wine's
# system colours), after a fetch that found no platform, so that the error shows in the scheme's
# colours (docs/high-contrast.png, docs/high-contrast-windows.png); and the Linux window at 150 %
# on a 1280 x 800 screen, as it starts and after Tab reached 导出全部数据
# (docs/window-150.png, docs/window-150-tab.png), and the Windows window so after Tab
# (docs/window-150-windows.png). Usage: screenshot-accessibility.sh
# (the Linux build in build/, the Windows one in build-win/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export DOCS="$root/docs" LINUX_BIN="$root/build/window/qt/vendrel"
export PROGRAM="$root/build-win/window/win32/vendrel.exe"
work=$(mktemp -d)
export VENDREL_DATA_DIR="$work/data" VENDREL_API_BASE="http://127.0.0.1:9"
trap 'rm -rf "$work"' EXIT

# The desktop's colours, as KDE keeps them: a high-contrast scheme, white on black.
mkdir -p "$work/config"
{
  for group in Window View Button Tooltip; do
    printf '[Colors:%s]\nBackgroundNormal=0,0,0\nBackgroundAlternate=0,0,0\n' "$group"
    printf 'ForegroundNormal=255,255,255\nForegroundInactive=255,255,255\n\n'
  done
  printf '[Colors:Selection]\nBackgroundNormal=255,255,0\nForegroundNormal=0,0,0\n'
} >"$work/config/kdeglobals"
export XDG_CONFIG_HOME="$work/config"

xvfb-run -a -s "-screen 0 1100x760x24" bash -c '
  XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 KDE_FULL_SESSION=true QT_QPA_PLATFORM=xcb \
    "$LINUX_BIN" &
  app=$!
  sleep 3
  # No window manager hands the window the focus: it takes it as a desktop would give it.
  xdotool search --name "^Vendrel V1.0$" windowfocus --sync
  xdotool mousemove 600 500
  xdotool type --delay 20 ORIGINAL_TOKEN
  xdotool key alt+o
  sleep 3
  import -window root -crop 953x637+50+50 +repage "$DOCS/high-contrast.png"
  kill "$app"; wait "$app" || true
'
unset XDG_CONFIG_HOME
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  QT_SCALE_FACTOR=1.5 QT_QPA_PLATFORM=xcb "$LINUX_BIN" &
  app=$!
  sleep 3
  import -window root "$DOCS/window-150.png"
  xdotool search --name "^Vendrel V1.0$" windowfocus --sync
  xdotool mousemove 600 400
  xdotool key Tab Tab Tab Tab Tab Tab
  sleep 1
  import -window root "$DOCS/window-150-tab.png"
  kill "$app"; wait "$app" || true
'

unset VENDREL_DATA_DIR  # the Windows program keeps its list in the prefix, removed after
source "$root/scripts/wine-prefix.sh"
wine_prefix_create
trap 'wine_prefix_remove; rm -rf "$work"' EXIT
wine_on_display bash -c '
  set -e
  colours="HKCU\\Control Panel\\Colors"
  for name in Window ButtonFace Menu Background AppWorkspace InfoWindow ButtonAlternateFace; do
    /usr/lib/wine/wine64 reg add "$colours" /v "$name" /d "0 0 0" /f >/dev/null 2>&1
  done
  for name in WindowText ButtonText MenuText InfoText WindowFrame ButtonHilight ButtonLight; do
    /usr/lib/wine/wine64 reg add "$colours" /v "$name" /d "255 255 255" /f >/dev/null 2>&1
  done
  /usr/lib/wine/wine64 reg add "$colours" /v Hilight /d "255 255 0" /f >/dev/null 2>&1
  /usr/lib/wine/wine64 reg add "$colours" /v HilightText /d "0 0 0" /f >/dev/null 2>&1
  /usr/lib/wine/wine64 reg add "$colours" /v GrayText /d "0 255 0" /f >/dev/null 2>&1
  # A high-contrast scheme draws no visual style.
  /usr/lib/wine/wine64 reg add "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager" \
    /v ThemeActive /d 0 /f >/dev/null 2>&1
  wineserver -k; sleep 1; wineserver -p; /usr/lib/wine/wine64 wineboot >/dev/null 2>&1
  wine_show_window "$PROGRAM" --api-base "$VENDREL_API_BASE"
  sleep 2
  xdotool mousemove 600 500
  xdotool type --delay 20 ORIGINAL_TOKEN
  xdotool key alt+o
  sleep 4
  import -window root -crop 953x637+50+50 +repage "$DOCS/high-contrast-windows.png"
'

# The Windows window at 150 % (144 DPI) on a 1280 x 800 screen, after Tab reached 导出全部数据.
wine_prefix_remove
wine_prefix_create
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -e
  source "$0"
  export -f wine_show_window
  wine_prefix_start
  /usr/lib/wine/wine64 reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 144 \
    /f >/dev/null 2>&1
  wineserver -k; sleep 1; wineserver -p; /usr/lib/wine/wine64 wineboot >/dev/null 2>&1
  wine_show_window "$PROGRAM" --api-base "$VENDREL_API_BASE"
  sleep 3
  xdotool search --name "^Vendrel V1.0$" windowfocus --sync
  xdotool key Tab Tab Tab Tab Tab Tab
  sleep 1
  import -window root "$DOCS/window-150-windows.png"
' "$root/scripts/wine-prefix.sh"
