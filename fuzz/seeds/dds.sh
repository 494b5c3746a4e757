#!/bin/sh
# Seed inputs for fuzz_dds: small real textures and planet files of the shared
# test data (when present) and files from ImageMagick and nvcompress.
set -eu
out=${1:?usage: dds.sh OUTPUT_DIR}
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
data=${NEVO_TESTDATA_DIR:-$here/../../../shared/testdata}/orbiter
if [ -d "$data" ]; then
  for f in vab_tl1 Null Hatch 036Metal; do
    [ -f "$data/textures/$f.dds" ] && cp "$data/textures/$f.dds" "$out/$f.dds"
  done
  [ -f "$data/planets/Hyperion.tex" ] && head -c 10496 "$data/planets/Hyperion.tex" > "$out/hyperion-head.tex"
  # Whole real files: a 256 x 256 texture with its mipmaps, planet and ring
  # files of several images.
  for f in textures/ShuttlePB.dds planets/Hyperion.tex planets/Saturn_ring.tex; do
    [ -f "$data/$f" ] && cp "$data/$f" "$out/$(basename "$f")"
  done
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ -x /usr/bin/convert ]; then
  /usr/bin/convert -seed 1 -size 13x9 plasma:fractal -alpha set -channel A -fx 'i/w' +channel "$tmp/src.png"
  for c in dxt1 dxt5 none; do
    /usr/bin/convert "$tmp/src.png" -define dds:compression=$c -define dds:mipmaps=0 "$out/im-$c.dds"
  done
  /usr/bin/convert "$tmp/src.png" -alpha off -define dds:compression=none "$out/im-rgb-mips.dds"
  if command -v nvcompress > /dev/null; then
    nvcompress -nomips -alpha -bc2 "$tmp/src.png" "$out/nv-dxt3.dds" > /dev/null 2>&1 || true
  fi
fi
