// 2D drawing into surfaces: fills, blits and the pen-and-brush commands the
// host's drawing pad sends. A surface becomes the render target by attaching
// its texture to a framebuffer object; the screen is drawn directly. Without
// framebuffer objects only the screen can be drawn to. Every operation issues
// GL calls on the current context (the render thread).
//
// Coordinates are pixels of the target, x to the right, y downwards from the
// top-left corner; in a surface, row 0 is the first row of its texture image.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/maths.h"
#include "nevo/boundary.h"

namespace nevo {

struct srfrec;

// The drawing state of one surface, made on first use (zero-filled).
struct skp {
  std::uint32_t fbo = 0;               // framebuffer object, 0 until generated
  std::uint8_t drawing = 0;            // between begin (99) and end (98)
  std::array<std::int32_t, 2> pen_pos{};
  std::array<std::int32_t, 2> origin{};  // added to every drawing coordinate
  std::int32_t h_align = 0;            // 0 left, 1 centre, 2 right
  std::int32_t v_align = 0;            // 0 top, 1 centre, 2 bottom
  rgba32 brush = 0;
  rgba32 pen = 0;
  rgba32 txt_colour = 0;
  rgba32 bk_colour = 0;                // kept, never drawn with
  std::int32_t font = 0;               // host font handle, -1 none
  std::int32_t font_height = 0;        // as the host gave it (may be negative)
};

// The framebuffer this module bound last (0: the window), and the one all blits share.
extern std::uint32_t cur_fbo;
extern std::uint32_t blit_fbo;

// The text whose width (div 30) gives the average character width of a font.
extern const char* const sketch_sample_text;

// A zero-filled drawing state owned by this module.
skp* skp_new();
// The state at begin: pen, origin and alignment 0, no font, height 1, white text, drawing.
void skp_reset(skp& k);

// Makes a surface (null: the screen) the render target with the 2D state; a
// framebuffer of 0 means the surface's own. False when the surface cannot be
// drawn to (no texture, no framebuffer objects, no drawing state, incomplete).
bool srf_bind(srfrec* surface, std::uint32_t framebuffer);
// Detaches the colour attachment of a framebuffer (0: the bound one) and binds the window.
void srf_unbind(std::uint32_t framebuffer);
// Replaces a compressed texture by its uncompressed pixels (same texture name).
void srf_uncompress(srfrec& surface);
// Makes texels of the key colour (0x00BBGGRR) transparent and those of the old key opaque.
void srf_setkey(srfrec& surface, std::uint32_t key);
// Begin and end of drawing into a surface (null: the screen).
bool srf_begin(srfrec* surface);
void srf_end(srfrec* surface);

// Fills a rectangle with a colour (rgba32); x = y = w = h = 0 fills the whole
// surface. Unless the surface keeps alpha, the alpha byte is lowered by one
// modulo 256, so the host's alpha 0 becomes opaque. True when something was drawn to.
bool srf_fill(srf_handle handle, int x, int y, std::uint32_t colour, int h, int w);
// Copies a source rectangle onto a target (null: the screen) in mode 0 (whole
// source), 1 (source rectangle at its own size) or 2 (scaled into the target
// rectangle); 1 when done, 0 when nothing could be drawn.
int srf_blit(int mode, srfrec* target, int tx, int ty, int tw, int th, srfrec* source, int sx, int sy, int sw, int sh,
             std::uint32_t flags);
// The drawing command dispatcher of the host's drawing pad (codes 0..20, 98, 99).
std::int32_t nevo_sketch(std::int32_t code, srf_handle handle, std::int32_t a, std::int32_t b, std::int32_t c,
                         std::int32_t d, const char* text, std::intptr_t e);

// Deletes a surface's framebuffer (its release) and leaves the drawing state.
void srf_drop_drawing(srfrec& surface);
// Level 0 of a texture, 4 bytes a pixel in GL_RGBA or GL_BGRA order, rows as
// stored; empty unless the texture is width x height.
std::vector<std::uint8_t> tex_readback(std::uint32_t texture, int width, int height, bool bgra);

}  // namespace nevo
