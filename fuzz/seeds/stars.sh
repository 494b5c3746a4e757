#!/bin/sh
# Seeds for fuzz_stars: the simulator's real catalogues (the 12-byte records
# it reads, and the newer 14-byte one that is no such catalogue), the demo
# root's whole catalogue from the Bright Star Catalogue, one cut short, a
# small one.
set -eu
out=${1:?usage: stars.sh OUTPUT_DIR}
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
data=${NEVO_TESTDATA_DIR:-$here/../../../shared/testdata}/orbiter/stars
demo=${NEVO_DEMO_ROOT:-$here/../../build/linux/demo-root}
# The catalogues' heads hold their brightest stars, past the 5000 drawn; the
# whole files (1.3 and 1.6 MB) are within the target's largest input, but
# would make every execution as slow as reading them.
if [ -d "$data" ]; then
  head -c 65544 "$data/Star_legacy12.bin" > "$out/legacy12.bin"
  head -c 65548 "$data/star_current14.bin" > "$out/current14.bin"
  head -c 60007 "$data/Star_legacy12.bin" > "$out/cut.bin"
fi
[ -f "$demo/Star.bin" ] && cp "$demo/Star.bin" "$out/bsc.bin"
# A star of magnitude 0 at longitude and latitude 0, then a record of NaNs.
printf '\000\000\000\000\000\000\000\000\000\000\000\000\377\377\377\377\377\377\377\377\377\377\377\377' > "$out/two.bin"
