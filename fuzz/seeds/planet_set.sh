#!/bin/sh
# Seeds for fuzz_planet_set: four header bytes (level limit and kind, the
# requested level, the flag file's length), the flag file, the texture file.
# The simulator's own planet files, the demo root's night lights with their
# flag file, and a planet file cut to 9 %, as a damaged one would be.
set -eu
out=${1:?usage: planet_set.sh OUTPUT_DIR}
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
data=${NEVO_TESTDATA_DIR:-$here/../../../shared/testdata}/orbiter/planets
demo=${NEVO_DEMO_ROOT:-$here/../../build/linux/demo-root}/Textures
byte() { printf "\\$(printf %03o "$1")"; }
# seed NAME KIND REQUESTED FLAGFILE TEXFILE [BYTES]: KIND 10 for a surface, 138 for night lights.
seed() {
  flags=$4
  len=0
  [ -n "$flags" ] && len=$(wc -c < "$flags")
  { byte "$2"; byte "$3"; byte $((len % 256)); byte $((len / 256))
    [ -n "$flags" ] && cat "$flags"
    if [ -n "${6:-}" ]; then head -c "$6" "$5"; else cat "$5"; fi; } > "$out/$1"
}
# Whole files up to a level-5 set; the larger ones cut (their later images
# are like the ones kept, and whole they would make every execution slow).
if [ -d "$data" ]; then
  seed hyperion 10 8 "" "$data/Hyperion.tex"
  seed neptune-cut 10 6 "" "$data/Neptune.tex" 104567
  seed neptune-l5 10 8 "" "$data/Neptune.tex" 305632
  seed saturn-ring 10 3 "" "$data/Saturn_ring.tex"
fi
if [ -f "$demo/Earth_lmask.bin" ] && [ -f "$demo/Earth_lmask.tex" ]; then
  seed earth-lights 138 8 "$demo/Earth_lmask.bin" "$demo/Earth_lmask.tex" 300000
fi
