#!/usr/bin/env bash
# Seeds for fuzz_terrain_cfg: gravik.cfg, planet file, crater file and base
# file, separated by lines of "%%".
set -euo pipefail
out=$1
mkdir -p "$out"
cat > "$out/full" <<'CFG'
maxpolycount = 64000
balance_t = 2000
textures_t = 40000
reflection = B
texture_resolution = 5
levlimit = 16 {deepest} 
rangefactor = 2.5
configs = config\terrain
%%
seed = 1.5
radius = 6371000
function = 100 0.25 3000 1 800 0.5 0 0 1 1 1 8 400000 perlin 9 curv
belowsphere = 1
levlimit = 12 {x}
sbcrater = 300
speccol = 0.1, 0.2, 0.3
ospeccol = 0.4 0.5 0.6
flat = 10, 20, 30, 40
glhmaplevel = 12
begin_surftilelist
10 5 3 = a
seed = 9
end_surftilelist
heightmap = name                                     -10.0      10.0       170.0      190.0      32768    0 0 1
%%
// name, depth, mode, size
base,0,0,0
BASE , 120, 10, 5000
base,0
%%
BASE-V2.0
LOCATION = -80.675 +28.52
SIZE = 2500
NAME = Base
CFG
printf 'reflection = none\n%%%%\nfunction = x 2 3 * := x ;\n%%%%\n\n%%%%\nNAME = \n' > "$out/small"
printf '%%%%\nfunction = { open\n%%%%\n%%%%\n' > "$out/broken"
