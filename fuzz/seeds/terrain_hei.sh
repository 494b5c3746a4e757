#!/bin/sh
# Seeds for fuzz_terrain_hei: .hei files of the right length, short and long.
set -eu
out=${1:?usage: terrain_hei.sh OUTPUT_DIR}
mkdir -p "$out"
# 2 x 2 samples: 1, -2, 300, -32768
printf '\002\000\000\000\002\000\000\000\001\000\376\377\054\001\000\200' > "$out/exact"
printf '\003\000\000\000\002\000\000\000\001\000\002\000\003\000' > "$out/short"
printf '\001\000\000\000\001\000\000\000\377\177\001\000\002\000' > "$out/long"
printf '\002\000\000\000' > "$out/header-cut"
