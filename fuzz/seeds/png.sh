#!/bin/sh
# Seed inputs for fuzz_png: small PNGs of every accepted kind from ImageMagick.
set -eu
out=${1:?usage: png.sh OUTPUT_DIR}
mkdir -p "$out"
# Real PNG files of another program (xplanet's spacecraft markers).
for f in hubble iss; do
  [ -f "/usr/share/xplanet/images/$f.png" ] && cp "/usr/share/xplanet/images/$f.png" "$out/xplanet-$f.png"
done
[ -x /usr/bin/convert ] || exit 0
C=/usr/bin/convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
$C -seed 1 -size 9x6 plasma:fractal "$tmp/src.ppm"
for d in 1 2 4 8; do
  $C "$tmp/src.ppm" -colorspace gray -depth $d -define png:bit-depth=$d -define png:color-type=0 "$out/g$d.png"
done
for n in 2 4 16 40; do
  $C "$tmp/src.ppm" +dither -colors $n -define png:exclude-chunks=bKGD -define png:color-type=3 "$out/p$n.png"
done
$C "$tmp/src.ppm" PNG24:"$out/rgb.png"
$C "$tmp/src.ppm" -alpha set -channel A -fx 'i/w' +channel PNG32:"$out/rgba.png"
$C "$tmp/src.ppm" -interlace PNG PNG24:"$out/interlaced.png"
