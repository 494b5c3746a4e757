#!/bin/sh
# Seeds for fuzz_terrain_h8bmp: 8-bit BMPs from ImageMagick and one by hand.
set -eu
out=${1:?usage: terrain_h8bmp.sh OUTPUT_DIR}
mkdir -p "$out"
if [ -x /usr/bin/convert ]; then
  /usr/bin/convert -seed 3 -size 8x4 plasma:fractal -colorspace gray -colors 200 -type palette -compress none \
    BMP3:"$out/gray8.bmp"
fi
# 4 x 1 pixels, image size 0 (taken from the file size), no colour table count
{
  printf 'BM'; printf '\136\004\000\000'; printf '\000\000\000\000'; printf '\066\004\000\000'
  printf '\050\000\000\000'; printf '\004\000\000\000'; printf '\001\000\000\000'
  printf '\001\000\010\000'; printf '\000\000\000\000'; printf '\000\000\000\000'
  printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
  head -c 1024 /dev/zero
  printf '\310\001\177\200'
} > "$out/by-hand.bmp"
# One of real size: 512 x 256 pixels in a full 256-entry grey table.
if [ -x /usr/bin/convert ]; then
  /usr/bin/convert -seed 5 -size 512x256 plasma:fractal -colorspace gray -colors 256 -type palette -compress none \
    BMP3:"$out/gray8-512x256.bmp"
fi
