#!/usr/bin/env bash
# Renders the icon's PNG sizes from packaging/icons/vendrel.svg (needs rsvg-convert, Debian package
# librsvg2-bin) and packs the Windows icon. The PNGs and the icon are committed, so building and packaging need no SVG renderer; run this
# after changing the SVG.
set -euo pipefail
icons=$(cd "$(dirname "$0")/../packaging/icons" && pwd)
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$icons/vendrel.svg" -o "$icons/vendrel-$size.png"
done
# The Windows program's icon: the sizes Windows asks for, in one file.
python3 "$(dirname "$0")/make-ico.py" "$icons/vendrel.ico" "$icons"/vendrel-{16,24,32,48,64,256}.png
echo "rendered $icons/vendrel-{16,24,32,48,64,128,256}.png and $icons/vendrel.ico"
