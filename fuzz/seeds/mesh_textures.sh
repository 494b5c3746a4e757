#!/bin/sh
# Seeds for fuzz_mesh_textures: real meshes with the real textures they name
# (in the order of their TEXTURES lists; a missing one as an empty part), cut
# apart by "\n%%\n" lines, and our own spaceplane with its BMP texture.
set -eu
out=${1:?usage: mesh_textures.sh OUTPUT_DIR}
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
data=${NEVO_TESTDATA_DIR:-$here/../../../shared/testdata}/orbiter
demo=${NEVO_DEMO_ROOT:-$here/../../build/linux/demo-root}
# seed NAME MESH TEXTURE... (an empty TEXTURE stands for a missing one)
seed() {
  name=$1
  mesh=$2
  shift 2
  { cat "$mesh"
    for part in "$@"; do
      printf '\n%%%%\n'
      [ -n "$part" ] && cat "$part"
    done; } > "$out/$name"
}
if [ -d "$data" ]; then
  msh=$data/meshes
  tex=$data/textures
  seed shuttlepb "$msh/ShuttlePB.msh" "$tex/ShuttlePB.dds" "$tex/ShuttlePBwing.dds"
  seed wheel "$msh/Wheel.msh" "$tex/Station2.dds"
  seed solarsail "$msh/SolarSail.msh" "$tex/tile1.dds"
  seed shuttlea "$msh/ShuttleA_chmain.msh" "$tex/Sh_para.dds"
  seed iss "$msh/ISS.msh" "$tex/Solar3s.dds" "" "$tex/Hatch.dds"
fi
if [ -f "$demo/Textures/spaceplane.bmp" ]; then
  seed spaceplane "$here/../../tools/host/meshes/spaceplane.msh" "$demo/Textures/spaceplane.bmp"
fi
