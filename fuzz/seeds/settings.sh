#!/bin/sh
# Seeds for fuzz_settings: the demo root's settings, a file that sets every
# key, and one with values outside every range. The first three bytes pick
# the texture limit and the window size.
set -eu
out=${1:?usage: settings.sh OUTPUT_DIR}
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
cp "$here/../../tools/host/demo/NEVOClient.cfg" "$out/demo.cfg"
cat > "$out/every-key.cfg" <<'CFG'
;;;
Camera-2_Mode = Landing
Aux_Info = 1
GDI_Emulation = 1
Server_mode = 0
Use_UDP = 0
Check_for_NG = 0
dbg_gpu_info_write = 1
Smooth_textures = 1
Compress_textures = 1
MipMaps = 1
Shadows_General_Switch = 1
Shadows_Mode = Mapped
Auto_Resolution = 0
Projection = 3
Multilight_Terrain = 0
Terrain = 1
Terrain_Mode = 2
Advanced_atmosphere = 1
Raytraced_atmosphere = 0
Camera-2 = 1
Multilight = 1
Fast_Multilight = 0
Advanced_Graphics = 1
Draw_Mode_Override = 1
Shadow_Maps_Resolution = 2048
Second_Camera_Resolution = 512
Wireframe = 0
Stereo = 1
Stereo_distance = 0.065
Planet_light = 1
Real_rings = 1
CFG
cat > "$out/out-of-range.cfg" <<'CFG'
+++
Shadow_Maps_Resolution = 100000
Second_Camera_Resolution = -7
Stereo_distance = 1e308
Projection = 9
Shadows_Mode = Medium
Camera-2_Mode = Sideways
Shadow_Maps_Resolution = 99999999999999
Stereo_distance = -1e400
CFG
