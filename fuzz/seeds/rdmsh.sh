#!/bin/sh
# Seed inputs for fuzz_rdmsh: the small real meshes of the shared test data
# (when present) and a few hand-made files that reach every keyword.
set -eu
out=${1:?usage: rdmsh.sh OUTPUT_DIR}
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
data=${NEVO_TESTDATA_DIR:-$here/../../../shared/testdata}/orbiter/meshes
if [ -d "$data" ]; then
  # Small files of every layout, and two large ones of the sizes the reader meets.
  for f in ShuttlePB dummy Taxiway1 quadcopter KSC_1 Wheel dg_2dpanel0 ShuttleA_chmain mplm ISS deltaglider_ns; do
    [ -f "$data/$f.msh" ] && cp "$data/$f.msh" "$out/$f.msh"
  done
fi
printf 'MSHX1\nGROUPS 0\n' > "$out/empty.msh"
printf 'GROUPS1\r\nMATERIAL 1 ; c\r\nTEXTURE 1\t; c\r\nNMLSPECTEXTURE 2\r\nLIGHTTEXTURE 1\r\nDIFFUV 2\r\nNMLUV 2\r\nLIGHTUV 2\r\nNONORMAL\r\nGEOM 3 1 ; c\r\n0 0 0 0 0\r\n1 0 0 1 0\r\n0 1 0 0 1\r\n0 1 2\r\nMATERIALS 1\r\nm\r\nMATERIAL m\r\n0.2, 0.4, 0.6, 1\r\n1 1 1 1\r\n0 0 0 1 20\r\n0 0 0 1\r\nTEXTURES 2\r\na\\b.dds D\r\nc.dds' > "$out/keywords.msh"
printf 'GROUPS 2\nGEOM 2 1\n1 2 3 0 1 0 0.5 0.25 0.1 0.2\n4 5 6 0 0 1 0.5 0.25\n0 1 1\nMATERIAL 2\nGEOM 0 0\nMATERIALS 2\nMATERIAL a\n1 1 1 1\n1 1 1 1\n1 1 1 1\n1 1 1 1\nMATERIAL b\n1,0,0,1\n0 0 0 0\n0 0 0 0 5\n0 0 0 0\nTEXTURES 0\n' > "$out/tenfields.msh"
