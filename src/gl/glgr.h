// GL utility operations with fixed conventions: texture creation and update,
// the built-in 8 x 16 font and text, 2D primitives in the pixel coordinates of
// set_ortho2d, the view frustum with a sphere test, and the Euler rotation of
// every object. Every operation issues GL calls on the current context, leaves
// texture 0 bound, and switches lighting and depth testing back on where it
// switched them off. Colours are rgba32 (red in the low byte).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/maths.h"
#include "platform/font8x16.h"

namespace nevo {

struct typmsh;

// The frame's primitive counter: every draw adds to it; the render entry point
// resets it when drawing starts and returns it.
extern std::int32_t prim_count;

// ---- textures (names are GL texture names) ----

// w x h RGBA texture with undefined contents; compressed when asked and gl12_sup.
bool gl_tex_empty(std::uint32_t& name, int w, int h, bool repeat, bool smooth, bool compress);
// Texture from RGBA bytes (rows top to bottom); with mipmaps the levels come from
// GLU. False, and nothing created, when pixels is null.
bool gl_tex_rgba(std::uint32_t& name, int w, int h, bool mipmaps, bool repeat, bool smooth, bool compress,
                 const std::uint8_t* pixels);
// Texture from DXT blocks (type 1, 3 or 5) uploaded as they are; size is the byte
// count. False (name 0) when data is null or the type is none of the three.
bool gl_tex_dxt(std::uint32_t& name, int w, int h, bool repeat, bool smooth, std::int32_t size, int type,
                const std::uint8_t* data);
// New RGBA contents for an existing texture.
void gl_tex_update_rgba(std::uint32_t name, int w, int h, bool repeat, bool smooth, bool compress,
                        const std::uint8_t* pixels);
// New contents for an existing texture from B, G, R, A bytes; stored as RGB.
void gl_tex_update_bgra(std::uint32_t name, int w, int h, bool repeat, bool smooth, bool compress,
                        const std::uint8_t* pixels);
// Unbinds and deletes a texture.
void gl_tex_delete(std::uint32_t name);
// Uploads the decoded images of a mesh whose textures are pending (repeat,
// smooth, compressed when supported), each texture index once, frees the
// images and puts the texture names into the slots; an index whose image
// failed to decode becomes -1 (no texture).
void upload_mesh_textures(typmsh& mesh, bool mipmaps);

// ---- the built-in font ----

struct glfont {
  int glyph_width = 8;
  int glyph_height = 16;
  int line_offset = 0;
  double scale = 2.0;
  std::array<std::uint32_t, 256> tex{};   // one glyph texture per code
  std::array<float, 256> left{};          // texture coordinates of each glyph
  std::array<float, 256> right{};
  std::array<float, 256> advance{};       // pixels
};

// Font 0 is the built-in one.
extern std::array<glfont, 1> glfonts;

// The 16 pixel rows of a glyph (Windows-1251 code), top row first, bit 7 leftmost.
using platform::glyph_rows;
// Windows-1251 text from UTF-8 (what draw_text expects); '?' for characters the code page lacks.
std::string cp1251_from_utf8(std::string_view utf8);

// Makes the 256 glyph textures of font 0 (again, when they exist).
void build_font();
// Text bytes as Windows-1251 glyphs, top-left at (x, y), each glyph scale x advance wide.
void draw_text(std::string_view text, rgba32 colour, int font, double y, double x, double scale);
// The same, centred horizontally on x_centre.
void draw_centred_text(std::string_view text, rgba32 colour, int font, double y, double x_centre,
                       double scale);

// ---- 2D primitives (each adds one to prim_count) ----

void draw_tex_quad(std::uint32_t texture, bool flip, rgba32 colour, double height, double width, double y,
                   double x);
// u runs u_start .. u_extent left to right, v v_start .. v_extent top to bottom (reversed with flip).
void draw_tex_subquad(std::uint32_t texture, bool flip, rgba32 colour, double v_extent, double u_extent,
                      double v_start, double u_start, double height, double width, double y, double x);
void draw_frame_rect(rgba32 fill, rgba32 outline, double height, double width, double y, double x);
void draw_round_box(double corner, rgba32 fill, rgba32 outline, double height, double width, double y,
                    double x);
void draw_line(double x1, double y1, double x2, rgba32 colour, double y2);
void draw_pixel(double x, double y, rgba32 colour);
void draw_ellipse(rgba32 colour, double x1, double y1, double x2, double y2);
// Points per quarter arc of an ellipse with these radii (even; 0 when not finite).
int ellipse_points(double rx, double ry);

// ---- frustum and transforms ----

// Planes (a, b, c, d) of the current view: left, right, bottom, top, near, far;
// normalised by |(a, b, c)|.
extern std::array<std::array<float, 4>, 6> frustum;

// Takes the frustum from the current projection and model-view matrices.
void extract_frustum();
// False when the sphere lies on the outer side of any frustum plane (touching counts as outside).
bool sphere_visible(double radius, double z, double y, double x);
// Direction 1: rotate about z, y, then x by the angles (radians); -1: the inverse,
// -x about x, -y about y, then -z about z.
void gl_rotate_euler(const vec3& angles, int direction);
// Inverse of a rotation plus translation (row-major, column vectors):
// rotation transposed, translation -R^T t, last row (0, 0, 0, 1).
mat4f rigid_inverse(const mat4f& m);

}  // namespace nevo
