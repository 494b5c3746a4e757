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
# One of real size: 512 x 256 samples of rolling ground with sea (negative) in parts.
python3 - "$out/rolling-512x256" <<'PY'
import math, struct, sys
w, h = 512, 256
samples = [int(1800 * math.sin(x / 23.0) * math.cos(y / 17.0) + 600 * math.sin((x + 2 * y) / 7.0))
           for y in range(h) for x in range(w)]
with open(sys.argv[1], 'wb') as f:
    f.write(struct.pack('<ii', w, h) + struct.pack('<%dh' % len(samples), *samples))
PY
