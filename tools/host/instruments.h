// The instrument displays nevo-host draws every frame, as a vessel's
// multi-function displays would: one drawn through the drawing-pad commands
// (fill, lines, rectangle, ellipse, polygons, pixel, text) with blits from a
// loaded, colour-keyed texture in all three modes, and one drawn with GDI on
// the device context the library hands out. Both are blitted to the screen.
// Configured by the scenario:
//   instruments = 1
//   instrument_texture = NAME        texture file under the texture folder
//   instrument_sketch_pos = X, Y     screen position of the drawing-pad display
//   instrument_gdi_pos = X, Y        screen position of the GDI display
#pragma once

#include <string>

#include "nevo/boundary.h"

namespace host {

// Geometry of the displays: what they are, where things are drawn on them.
constexpr int sketch_display_w = 160, sketch_display_h = 120;
constexpr int gdi_display_w = 128, gdi_display_h = 96;

// The test card the host supplies when the texture file is missing: a 32 x 32
// DXT1 image with red, green / blue, magenta quarters (magenta is the key).
std::string instrument_card_dds();

// Reads the instrument keys of a scenario file; off unless it says instruments = 1.
void instruments_configure(const std::string& scenario_file);
// After the scene is loaded: the texture (written under root/Textures when
// missing) and the two display surfaces, through the library's entry points.
void instruments_start(const nevo::cell_t* table, const std::string& root);
// Once per frame between nevo_render and nevo_out2D.
void instruments_frame();

// Draws the GDI display's picture on a device context: real GDI calls in the
// Windows build, the library's own memory device context on Linux.
void draw_gdi_display(void* dc);

}  // namespace host
