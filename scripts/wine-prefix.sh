# Sourced by the scripts that run Windows programs under Wine: a fresh prefix in a temporary folder,
# served by one persistent wineserver, with Chinese in its windows.
#   wine_prefix_create   makes the prefix and exports WINEPREFIX (and quiet Wine settings)
#   wine_prefix_start    starts the server and sets the prefix up (about 10 s the first time)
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
}

wine_prefix_remove() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
}
