# Sourced by the scripts that run Windows programs under Wine: a fresh prefix in a temporary folder,
# served by one persistent wineserver, with Chinese in its windows.
#   wine_prefix_create   makes the prefix and exports WINEPREFIX (and quiet Wine settings)
#   wine_prefix_start    starts the server and sets the prefix up (about 10 s the first time)
#   wine_on_display CMD  starts the prefix on a new virtual display and runs CMD there
#   wine_show_window EXE [ARGS...]  (on the display) starts EXE and waits for Vendrel's window
#   wine_prefix_remove   ends the server and removes the prefix: for the caller's EXIT trap

wine_prefix_create() {
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vendrel-wine-XXXXXX")
  export WINEPREFIX
}

wine_prefix_start() {
  # A server that stays up: each program then starts in about 0.2 s instead of 4 s.
  wineserver -p >/dev/null 2>&1
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  # Chinese in Wine's windows: the UI fonts replaced by a CJK font.
  /usr/lib/wine/wine64 regedit /S "$(dirname "${BASH_SOURCE[0]}")/wine-fonts.reg" >/dev/null 2>&1
  # The window tests show and hide many windows. Unmanaged, Wine need not wait up to 2 s each time
  # for a window manager that the virtual display does not have.
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\AppDefaults\win32_window_tests.exe\X11 Driver' \
    /v Managed /d N /f >/dev/null 2>&1
}

# Starts a Windows program in the background, unmanaged (without a window manager Wine draws the
# frames and captions itself only for unmanaged windows), and waits for Vendrel's window; `app` is
# its process. On a display that has just started, the first window of a fresh prefix sometimes
# fails to be created: the program then ends at once, and starts again.
wine_show_window() {
  /usr/lib/wine/wine64 reg add "HKCU\\Software\\Wine\\AppDefaults\\$(basename "$1")\\X11 Driver" \
    /v Managed /d N /f >/dev/null 2>&1
  local attempt
  for attempt in 1 2 3; do
    /usr/lib/wine/wine64 "$@" >/dev/null 2>&1 &
    app=$!
    if timeout 30 xdotool search --sync --onlyvisible --name "^Vendrel V1.0$" >/dev/null; then
      return 0
    fi
    kill "$app" 2>/dev/null || true
  done
  echo "the window did not appear" >&2
  return 1
}

# Wine's desktop process keeps the display it was started with, and one started without any lives
# on for a few seconds after the set-up, failing every window a program opens meanwhile: the
# prefix is started on the display its programs use.
wine_on_display() {
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash -c 'source "$0" && export -f wine_show_window && wine_prefix_start && exec "$@"' \
    "${BASH_SOURCE[0]}" "$@"
}

wine_prefix_remove() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
}
