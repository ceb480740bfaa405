#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh, unpacks it into a temporary folder (nothing is
# installed on the machine) and checks what a desktop needs from it: the files and their modes,
# the control fields, the validators, and that the unpacked program starts.
# Usage: package_test.sh APP_ID "ICON_SIZES"
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
id=$1
sizes=$2
work=$(mktemp -d)
# The program keeps its list in a folder of the test's own, never the user's.
export VENDREL_DATA_DIR="$work/data"
app=
cleanup() {
  if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

package=$(bash "$root/scripts/package.sh" | tail -n 1)
field() { dpkg-deb --field "$package" "$1"; }
version=$(field Version)
arch=$(dpkg --print-architecture)
[ "$(field Package)" = vendrel ] || fail "package name $(field Package)"
[ "$(basename "$package")" = "vendrel_${version}_${arch}.deb" ] || fail "file name $package"
echo "== $(basename "$package"): $(stat -c %s "$package") bytes, installed size $(field Installed-Size) KiB"
dpkg-deb --field "$package"

# Library dependencies come from dpkg-shlibdeps: each library the program links is named.
depends=$(field Depends)
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libcurl4 libduktape ca-certificates; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
# No maintainer scripts: the control part holds the control file and the checksums only.
control=$(dpkg-deb --ctrl-tarfile "$package" | tar -t | sed 's#^\./##' | grep -v '^$' | sort | paste -sd ' ')
[ "$control" = "control md5sums" ] || fail "control part holds: $control"

# Exactly these files, owned by root; the program executable, everything else read-only.
expected=(/usr/bin/vendrel /usr/bin/vendrel-cli /usr/share/man/man1/vendrel-cli.1.gz
          "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml"
          "/usr/share/icons/hicolor/scalable/apps/$id.svg")
for size in $sizes; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"); done
echo "== contents"
dpkg-deb --contents "$package" | tee "$work/contents" | awk '$1 !~ /^d/'
actual=$(awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' "$work/contents" | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$want" ] || fail "files differ from the expected list:$(diff <(echo "$want") <(echo "$actual"))"
while read -r mode owner _ _ _ path _; do
  [ "$owner" = root/root ] || fail "$path owned by $owner"
  case $mode in
    d*) want_mode=drwxr-xr-x ;;
    *) [[ $path == ./usr/bin/* ]] && want_mode=-rwxr-xr-x || want_mode=-rw-r--r-- ;;
  esac
  [ "$mode" = "$want_mode" ] || fail "$path has mode $mode, not $want_mode"
done <"$work/contents"

dpkg-deb --extract "$package" "$work/root"
tree=$work/root/usr
# The installed program loads the system's libraries, never ones from a build folder.
for program in vendrel vendrel-cli; do
  if readelf -d "$tree/bin/$program" | grep -E 'RPATH|RUNPATH'; then fail "$program keeps a library path"; fi
done
# The command line needs no window system: no Qt, no display.
if readelf -d "$tree/bin/vendrel-cli" | grep -i 'qt6'; then fail "vendrel-cli links Qt"; fi
(unset DISPLAY WAYLAND_DISPLAY; "$tree/bin/vendrel-cli" --version) | grep -qx "vendrel-cli $version" ||
  fail "the unpacked vendrel-cli does not say its version"
(unset DISPLAY WAYLAND_DISPLAY; "$tree/bin/vendrel-cli" status) >"$work/cli.log" 2>&1 ||
  { cat "$work/cli.log" >&2; fail "the unpacked vendrel-cli status failed"; }
gzip -dc "$tree/share/man/man1/vendrel-cli.1.gz" | grep -q '^\.TH VENDREL-CLI 1' || fail "the manual page"
for size in $sizes; do
  file -b "$tree/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "^PNG image data, $size x $size," ||
    fail "icon ${size}x${size}: $(file -b "$tree/share/icons/hicolor/${size}x${size}/apps/$id.png")"
done
file -b "$tree/share/icons/hicolor/scalable/apps/$id.svg" | grep -q SVG || fail "the scalable icon is no SVG"
desktop=$tree/share/applications/$id.desktop
metainfo=$tree/share/metainfo/$id.metainfo.xml
grep -qx "Exec=vendrel" "$desktop" || fail "the menu entry does not start vendrel"
grep -qx "Icon=$id" "$desktop" || fail "the menu entry does not name the icon $id"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"

# The validators: errors and warnings fail; desktop-file-validate's hints are shown, not failed.
echo "== desktop-file-validate"
desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || true
cat "$work/desktop.log"
if grep -qE ': (error|warning):' "$work/desktop.log"; then fail "desktop-file-validate"; fi
echo "== appstreamcli validate"
appstreamcli validate --no-net --pedantic --strict "$metainfo" || fail "appstreamcli validate"
echo "== appstreamcli validate-tree"
appstreamcli validate-tree --no-net --pedantic --strict "$work/root" || fail "appstreamcli validate-tree"

# The unpacked program starts and is still running two seconds later; the test ends it itself.
QT_QPA_PLATFORM=offscreen "$tree/bin/vendrel" >"$work/app.log" 2>&1 &
app=$!
sleep 2
# An exited child is gone, or a zombie (state Z) that kill -0 would still reach.
state=$(awk '{print $3}' "/proc/$app/stat" 2>/dev/null || true)
if [ -z "$state" ] || [ "$state" = Z ]; then
  cat "$work/app.log" >&2
  fail "the unpacked program is not running after 2 s"
fi
kill "$app"
wait "$app" || true
app=
echo "== the unpacked program ran for 2 s and was ended by its process id"
