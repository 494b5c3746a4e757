// The splash and loading screens that start-up and the loaders draw over the
// window, and the fixed 2D state every such screen starts from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/maths.h"
#include "core/nevodata.h"

namespace nevo {

// 1 from library load until the end of nevo_loadscene: while it is 1 the
// loading message draws the full splash screen.
extern int loading_flag;
// The splash picture's texture (0 until start-up made it).
extern std::uint32_t splash_tex;

// Builds splash_tex from the built-in picture, uncompressed: block
// compression turns the sun's smooth glow into rings of colour.
void make_splash_texture();

// The full splash screen: picture, version box, progress box with up to three
// bars (fractions 0..1; 0 draws no bar), the loading line and the message.
void render_splash(const std::string& message, double bar1, double bar2, double bar3);
// The loading message: the full splash while loading, else a small box.
void render_loaddlg(const std::string& message);

// The 2D state of a screen over the window: program 0, texturing and alpha
// blending on, lighting and depth test off, a pixel projection of the window.
void begin_2d();
// One line of UTF-8 text centred on x with its top at y, in the built-in font.
void centred_line(std::string_view utf8, rgba32 colour, double y, double x);

}  // namespace nevo
