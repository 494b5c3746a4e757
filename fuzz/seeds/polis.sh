#!/usr/bin/env bash
# Seed programs for fuzz_polis: arithmetic, variables, every built-in, comments,
# strings, hexadecimal and signed numbers, and a few broken ones.
set -euo pipefail
out=$1
mkdir -p "$out"
i=0
seed() { printf '%s' "$1" > "$out/seed$i"; i=$((i + 1)); }
seed '1'
seed '1 2 + 3 * 4 / 5 -- -'
seed 'x 2 3 * := x 1 + y :='
seed 'sz sy sx 8 5000 perlin 300 *'
seed '1 1 1 8 400000 perlin 1 2 1 6 50000 ridge 0.5 * +'
seed '100 0.25 3000 1 800 0.5 0 0 ax 1000 / 9 curv'
seed '10 0 15 trim 10 0 15 trimz + 3 7 sealevel +'
seed '3 2 1 1000 sintf 3 2 1 1000 costf ax ay az max3 min2 +'
seed '0.5 sin cos tan sqrt sqr ln 3 pow round trunc 1 max2 2 min3'
seed "{\$R+} { comment } 'str''ing' \$FF 7. 2 + // tail"
seed '1 2 + . 5'
seed '3 + -2'
seed '1 2 > and or xor not shl shr ++ <> <= >= = ..'
seed '{ unclosed'
seed "'unclosed"
