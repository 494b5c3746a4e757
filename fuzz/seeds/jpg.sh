#!/bin/sh
# Seed inputs for fuzz_jpg: small baseline JPEGs from cjpeg in every accepted
# sampling, with restart markers and optimised tables, and one progressive file.
set -eu
out=${1:?usage: jpg.sh OUTPUT_DIR}
mkdir -p "$out"
[ -x /usr/bin/convert ] && command -v cjpeg > /dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/convert -seed 1 -size 19x11 plasma:fractal "$tmp/src.ppm"
for s in 1x1 2x1 1x2 2x2; do cjpeg -quality 60 -sample $s "$tmp/src.ppm" > "$out/s$s.jpg"; done
cjpeg -quality 60 -sample 2x2 -restart 1B -optimize "$tmp/src.ppm" > "$out/restart.jpg"
cjpeg -progressive "$tmp/src.ppm" > "$out/progressive.jpg"
# A real photograph at a small texture's size: 128 x 128 of xplanet's Earth map.
if [ -f /usr/share/xplanet/images/earth.jpg ]; then
  /usr/bin/convert /usr/share/xplanet/images/earth.jpg -crop 128x128+900+250 +repage "$tmp/earth.ppm"
  cjpeg -quality 85 -optimize "$tmp/earth.ppm" > "$out/earth-128.jpg"
fi
