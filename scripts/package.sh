#!/usr/bin/env bash
# Sets everything up and builds the Release Debian package (vendrel_<version>_<arch>.deb) with
# CPack into build-pkg/, or into VENDREL_PACKAGE_DIR; prints its path on stdout, progress on stderr.
# Arguments go to cmake as configure options, for example -DVENDREL_HOMEPAGE=https://host.
# Builds incrementally.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VENDREL_PACKAGE_DIR:-$root/build-pkg}
bash "$root/scripts/install-deps.sh" >&2
mkdir -p "$dir"
# Two runs sharing one folder would overwrite each other's package.
exec 9>"$dir/.package.lock"
flock 9
# Only the programs and the manual page are built: installing depends on them alone, not on
# everything in the tree.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDREL_BUILD_TESTS=OFF \
  -DVENDREL_BUILD_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target vendrel vendrel-cli vendrel_cli_manual >&2
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >&2)
package=$(ls "$dir"/*.deb)
echo "$package"
