#!/bin/sh
# Seed inputs for fuzz_bmp: BMPs of every accepted depth from ImageMagick.
set -eu
out=${1:?usage: bmp.sh OUTPUT_DIR}
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
demo=${NEVO_DEMO_ROOT:-$here/../../build/linux/demo-root}
# The demo's spaceplane texture: a real-sized 24-bit BMP.
[ -f "$demo/Textures/spaceplane.bmp" ] && cp "$demo/Textures/spaceplane.bmp" "$out/spaceplane.bmp"
[ -x /usr/bin/convert ] || exit 0
C=/usr/bin/convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
$C -seed 1 -size 7x5 plasma:fractal "$tmp/src.ppm"
$C -seed 1 -size 9x3 plasma:fractal -colorspace gray -threshold 50% -type bilevel -compress none BMP3:"$out/b1.bmp"
$C "$tmp/src.ppm" -colors 12 -type palette -compress none BMP3:"$out/b4.bmp"
$C "$tmp/src.ppm" -colors 40 -type palette -compress none BMP3:"$out/b8.bmp"
$C "$tmp/src.ppm" -type truecolor -compress none BMP3:"$out/b24.bmp"
$C "$tmp/src.ppm" -alpha set -define bmp3:alpha=true -compress none BMP3:"$out/b32.bmp"
$C "$tmp/src.ppm" -alpha set BMP:"$out/b32v5.bmp"
