/*
 * Creates, replaces and deletes textures, draws text and flat shapes in immediate mode, and
 * derives the culling planes used for visibility tests. Everything that touches GL needs a current
 * context. The shapes run between begin_flat and end_flat, which switch lighting and depth testing
 * off and then on again, whatever their state was before. build_font must run before draw_text has
 * glyphs to show, and sphere_visible tests against the planes stored by the last extract_frustum,
 * so that has to be called again after a matrix change.
 */
#include "gl/glgr.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "assets/grph.h"
#include "gl/opengl1x.h"
#include "platform/gl_context.h"

namespace nevo {

// Raised by end_flat only, so text drawn with draw_text is not counted.
std::int32_t prim_count = 0;
std::array<glfont, 1> glfonts;
// Planes as a, b, c, d with unit normals pointing inwards, in the order left, right, bottom, top,
// near, far. While they are still all zero, any sphere with a positive radius counts as visible.
std::array<std::array<float, 4>, 6> frustum{};

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double deg_per_rad = 180.0 / pi;

// Above this many points per quarter the arc is finer than any screen shows;
// the bound also keeps the point count a well-defined integer for huge radii.
constexpr int ellipse_points_max = 1000000;

// Red sits in the lowest byte and alpha in the highest, so 0xFF000000 is opaque black.
void set_colour(rgba32 c) {
  glColor4f(static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 24) & 0xFF) / 255.0f);
}

// Texture parameters shared by every creation path; leaves the texture bound.
void bind_with_params(std::uint32_t name, GLint wrap, bool smooth, bool mipmaps) {
  // The bind has to come first, since the filter and wrap settings apply to whichever texture is
  // bound.
  glBindTexture(GL_TEXTURE_2D, name);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  // A mipmap filter is chosen only when levels will be built; a texture lacking them would be
  // incomplete and would not be sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

GLint rgba_format(bool compress) { return compress && gl12_sup ? GL_COMPRESSED_RGBA_ARB : GL_RGBA8; }

// The 2D primitives draw flat: no lighting, no depth test.
void begin_flat() {
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
}

void end_flat() {
  glBindTexture(GL_TEXTURE_2D, 0);
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  ++prim_count;
}

}  // namespace

// ---- textures ----

bool gl_tex_empty(std::uint32_t& name, int w, int h, bool repeat, bool smooth, bool compress) {
  // A refused call leaves name untouched. On success the storage is allocated from a null pointer,
  // so its contents are undefined until something is written.
  if (w < 0 || h < 0) return false;
  GLuint t = 0;
  glGenTextures(1, &t);
  bind_with_params(t, repeat ? GL_REPEAT : GL_CLAMP, smooth, false);
  glTexImage2D(GL_TEXTURE_2D, 0, rgba_format(compress), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  name = t;
  return true;
}

bool gl_tex_rgba(std::uint32_t& name, int w, int h, bool mipmaps, bool repeat, bool smooth, bool compress,
                 const std::uint8_t* pixels) {
  if (!pixels || w < 0 || h < 0) return false;
  GLuint t = 0;
  glGenTextures(1, &t);
  bind_with_params(t, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE, smooth, mipmaps);
  // The mipmap path asks GLU for four components and builds all levels itself, so compress has no
  // effect there.
  if (mipmaps)
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, rgba_format(compress), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  name = t;
  return true;
}

bool gl_tex_dxt(std::uint32_t& name, int w, int h, bool repeat, bool smooth, std::int32_t size, int type,
                const std::uint8_t* data) {
  GLenum format;
  switch (type) {
    case 1: format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT; break;
    case 3: format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT; break;
    case 5: format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT; break;
    default: format = 0; break;
  }
  // Unlike gl_tex_empty and gl_tex_rgba, a refusal here also sets name to 0. The size is the byte
  // count of the blocks: 4x4 texels take 8 bytes in DXT1 and 16 in DXT3 or DXT5, so a 256 x 256
  // image is 32768 or 65536 bytes.
  if (!data || format == 0 || w < 0 || h < 0 || size < 0) {
    name = 0;
    return false;
  }
  GLuint t = 0;
  glGenTextures(1, &t);
  bind_with_params(t, repeat ? GL_REPEAT : GL_CLAMP, smooth, false);
  if (glp.glCompressedTexImage2DARB) glp.glCompressedTexImage2DARB(GL_TEXTURE_2D, 0, format, w, h, 0, size, data);
  glBindTexture(GL_TEXTURE_2D, 0);
  name = t;
  return true;
}

// Redefines the image under the existing name, so everyone holding that name sees the new picture,
// and the size may differ from before. The filter is reset to one without mipmaps.
void gl_tex_update_rgba(std::uint32_t name, int w, int h, bool repeat, bool smooth, bool compress,
                        const std::uint8_t* pixels) {
  bind_with_params(name, repeat ? GL_REPEAT : GL_CLAMP, smooth, false);
  glTexImage2D(GL_TEXTURE_2D, 0, rgba_format(compress), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void gl_tex_update_bgra(std::uint32_t name, int w, int h, bool repeat, bool smooth, bool compress,
                        const std::uint8_t* pixels) {
  bind_with_params(name, repeat ? GL_REPEAT : GL_CLAMP, smooth, false);
  // The source has four bytes per pixel but the storage keeps only three channels, so the alpha
  // bytes are dropped and the texture samples as opaque.
  GLint internal = compress && gl12_sup ? GL_COMPRESSED_RGB_ARB : GL_RGB8;
  glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Deleting name 0 is silently ignored by GL, so an unset name may be passed.
void gl_tex_delete(std::uint32_t name) {
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint t = name;
  glDeleteTextures(1, &t);
}

// Runs once per mesh: the flag is cleared before any work, so a failed image is not retried on the
// next call. Slots with the same index end up sharing one GL texture.
void upload_mesh_textures(typmsh& mesh, bool mipmaps) {
  if (!mesh.tex_pending) return;
  mesh.tex_pending = 0;
  // Texture index (1-based) -> texture name; an index whose image failed maps to -1.
  std::map<std::int32_t, std::int32_t> names;
  auto upload = [&](texslot& slot) {
    // -1 marks a slot without a texture. An index already in the map is skipped even if its upload
    // failed, so the first slot that carries an index decides the outcome for all of them.
    if (slot.tex == -1 || names.count(slot.tex)) return;
    std::uint32_t name = 0;
    bool ok = slot.pixels && gl_tex_rgba(name, slot.width, slot.height, mipmaps, true, true, true,
                                         slot.pixels->data());
    names[slot.tex] = ok ? static_cast<std::int32_t>(name) : -1;
  };
  // Separate passes give diffuse slots precedence: an index used by both a diffuse and a light
  // slot takes its image from the diffuse one.
  for (typmshgrp& g : mesh.grps) upload(g.diffuse_slot);
  for (typmshgrp& g : mesh.grps) upload(g.nmlspec_slot);
  for (typmshgrp& g : mesh.grps) upload(g.light_slot);
  // From here on tex holds a GL name instead of an image index. A second run would mistake names
  // for indices, which the cleared tex_pending prevents. The pixels are let go as they are no
  // longer needed.
  for (typmshgrp& g : mesh.grps)
    for (texslot* slot : {&g.diffuse_slot, &g.nmlspec_slot, &g.light_slot}) {
      slot->pixels.reset();
      if (slot->tex != -1) slot->tex = names[slot->tex];
    }
}

// ---- the font ----

std::string cp1251_from_utf8(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = 0;
    // The lead byte tells how many continuation bytes follow. A stray continuation byte, or a lead
    // of 0xF8 and above, gives -1 and becomes a single question mark.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    ++i;
    if (extra < 0) {
      out += '?';
      continue;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // extra bytes. For D0 96 this gives 0x10, and the loop makes it 0x416, which is C6 in code
    // page 1251.
    cp = extra == 0 ? b : b & (0x3Fu >> extra);
    bool bad = false;
    for (int k = 0; k < extra; ++k) {
      // The offending byte is not consumed, so decoding resumes with it: D0 followed by the letter
      // A yields "?A" and the letter is not lost.
      if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      cp = cp << 6 | (static_cast<unsigned char>(utf8[i++]) & 0x3Fu);
    }
    if (bad) {
      out += '?';
      continue;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    char c = '?';
    // Searches the upper half of the code page in reverse, from character to code. A character
    // that is not found keeps the question mark, so a well-formed character always yields exactly
    // one byte.
    for (int code = 0x80; code < 256; ++code)
      if (platform::cp1251_char(static_cast<std::uint8_t>(code)) == cp) {
        c = static_cast<char>(code);
        break;
      }
    out += c;
  }
  return out;
}

// Builds one 8 x 16 texture per character code. Calling it again is allowed, as the earlier
// textures are deleted first.
void build_font() {
  glfont& f = glfonts[0];
  std::uint8_t texels[8 * 16 * 4];
  for (int code = 0; code < 256; ++code) {
    auto rows = glyph_rows(static_cast<std::uint8_t>(code));
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 8; ++c) {
        // The top bit is the leftmost pixel, so a row of 0x81 lights columns 0 and 7. Colour and
        // alpha get the same value, which lets GL_MODULATE tint the lit pixels with the text
        // colour and leaves the others with zero alpha.
        std::uint8_t v = (rows[static_cast<std::size_t>(r)] & (0x80 >> c)) ? 255 : 0;
        std::uint8_t* p = texels + (r * 8 + c) * 4;
        p[0] = p[1] = p[2] = p[3] = v;
      }
    if (f.tex[static_cast<std::size_t>(code)]) gl_tex_delete(f.tex[static_cast<std::size_t>(code)]);
    // Zeroed because gl_tex_rgba writes the name only on success; otherwise the deleted name would
    // remain in the font.
    f.tex[static_cast<std::size_t>(code)] = 0;
    gl_tex_rgba(f.tex[static_cast<std::size_t>(code)], 8, 16, false, false, false, false, texels);
    f.left[static_cast<std::size_t>(code)] = 0.0f;
    f.right[static_cast<std::size_t>(code)] = 1.0f;
    f.advance[static_cast<std::size_t>(code)] = 8.0f;
  }
}

// The text is taken as single-byte codes, as cp1251_from_utf8 produces them, and y comes before x
// in the parameters. An unknown font number draws nothing.
void draw_text(std::string_view text, rgba32 colour, int font, double y, double x, double scale) {
  if (font < 0 || static_cast<std::size_t>(font) >= glfonts.size()) return;
  const glfont& f = glfonts[static_cast<std::size_t>(font)];
  glPushMatrix();
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  set_colour(colour);
  const double h = scale * f.glyph_height;
  for (char ch : text) {
    // Where char is signed, codes above 127 would be negative, so the cast is needed before
    // indexing the font arrays.
    auto c = static_cast<std::uint8_t>(ch);
    const double w = scale * f.advance[c];
    glBindTexture(GL_TEXTURE_2D, f.tex[c]);
    glBegin(GL_QUADS);
    glTexCoord2f(f.left[c], 0.0f);
    glVertex2d(x, y);
    glTexCoord2f(f.right[c], 0.0f);
    glVertex2d(x + w, y);
    glTexCoord2f(f.right[c], 1.0f);
    glVertex2d(x + w, y + h);
    glTexCoord2f(f.left[c], 1.0f);
    glVertex2d(x, y + h);
    glEnd();
    // Moves the pen by the scaled advance: at scale 1 and x = 10 the first two glyphs start at 10
    // and 18.
    x += w;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glPopMatrix();
}

void draw_centred_text(std::string_view text, rgba32 colour, int font, double y, double x_centre,
                       double scale) {
  if (font < 0 || static_cast<std::size_t>(font) >= glfonts.size()) return;
  const glfont& f = glfonts[static_cast<std::size_t>(font)];
  double width = 0;
  // Sums the same advances draw_text will use. Five characters at scale 2 are 80 wide, so a centre
  // of 100 starts the text at 60.
  for (char ch : text) width += scale * f.advance[static_cast<std::uint8_t>(ch)];
  draw_text(text, colour, font, y, x_centre - width / 2, scale);
}

// ---- 2D primitives ----

void draw_tex_quad(std::uint32_t texture, bool flip, rgba32 colour, double height, double width, double y,
                   double x) {
  draw_tex_subquad(texture, flip, colour, 1.0, 1.0, 0.0, 0.0, height, width, y, x);
}

// Despite their names, u_extent and v_extent are end coordinates, not sizes: u_start 0.25 with
// u_extent 0.5 shows the second quarter of the texture. flip swaps the top and bottom v and leaves
// the quad in place.
void draw_tex_subquad(std::uint32_t texture, bool flip, rgba32 colour, double v_extent, double u_extent,
                      double v_start, double u_start, double height, double width, double y, double x) {
  begin_flat();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  set_colour(colour);
  const double v_top = flip ? v_extent : v_start;
  const double v_bottom = flip ? v_start : v_extent;
  glBegin(GL_QUADS);
  glTexCoord2d(u_start, v_top);
  glVertex2d(x, y);
  glTexCoord2d(u_extent, v_top);
  glVertex2d(x + width, y);
  glTexCoord2d(u_extent, v_bottom);
  glVertex2d(x + width, y + height);
  glTexCoord2d(u_start, v_bottom);
  glVertex2d(x, y + height);
  glEnd();
  end_flat();
}

void draw_frame_rect(rgba32 fill, rgba32 outline, double height, double width, double y, double x) {
  begin_flat();
  glBindTexture(GL_TEXTURE_2D, 0);
  // The outline runs through its coordinates, so the far edge is pulled in to land on the last
  // pixel: x = 10 and width 20 reach 29. Sizes of 1 or less stay as they are instead of collapsing
  // to nothing.
  if (width > 1) width -= 1;
  if (height > 1) height -= 1;
  set_colour(fill);
  glBegin(GL_QUADS);
  glVertex2d(x, y);
  glVertex2d(x + width, y);
  glVertex2d(x + width, y + height);
  glVertex2d(x, y + height);
  glEnd();
  set_colour(outline);
  glBegin(GL_LINE_LOOP);
  glVertex2d(x, y);
  glVertex2d(x + width, y);
  glVertex2d(x + width, y + height);
  glVertex2d(x, y + height);
  glEnd();
  end_flat();
}

void draw_round_box(double corner, rgba32 fill, rgba32 outline, double height, double width, double y,
                    double x) {
  begin_flat();
  glBindTexture(GL_TEXTURE_2D, 0);
  if (width > 1) width -= 0.1;
  if (height > 1) height -= 0.1;
  const double c = corner;
  // The rectangle with its corners cut, clockwise from the top edge.
  const double px[8] = {x + c, x + width - c, x + width, x + width, x + width - c, x + c, x, x};
  const double py[8] = {y, y, y + c, y + height - c, y + height, y + height, y + height - c, y + c};
  // The fill is a ring of eight triangles around the centre, the modulo closing it back to the
  // first vertex. Once the corner reaches half the height the fill is left out and only the
  // outline is drawn.
  if (corner < height / 2) {
    const double cx = x + width / 2, cy = y + height / 2;
    set_colour(fill);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 8; ++i) {
      int j = (i + 1) % 8;
      glVertex2d(cx, cy);
      glVertex2d(px[i], py[i]);
      glVertex2d(px[j], py[j]);
    }
    glEnd();
  }
  set_colour(outline);
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < 8; ++i) glVertex2d(px[i], py[i]);
  glEnd();
  end_flat();
}

// The colour stands between x2 and y2 in the parameter list, which is easy to get wrong since both
// neighbours are numbers.
void draw_line(double x1, double y1, double x2, rgba32 colour, double y2) {
  glDisable(GL_TEXTURE_2D);
  begin_flat();
  set_colour(colour);
  glBegin(GL_LINES);
  glVertex2d(x1, y1);
  glVertex2d(x2, y2);
  glEnd();
  glEnable(GL_TEXTURE_2D);
  end_flat();
}

void draw_pixel(double x, double y, rgba32 colour) {
  glDisable(GL_TEXTURE_2D);
  begin_flat();
  glDisable(GL_POINT_SMOOTH);
  glPointSize(1.0f);
  set_colour(colour);
  glBegin(GL_POINTS);
  glVertex2d(x, y);
  glEnd();
  glEnable(GL_TEXTURE_2D);
  end_flat();
}

// Picks the points per quarter from the larger radius, always even: radius 100 gives 10 + 5 = 15,
// raised to 16, and radius 25 rounds 2.5 to 2, giving 7 and then 8. A result of 0 tells
// draw_ellipse to draw nothing.
int ellipse_points(double rx, double ry) {
  double m = std::max(rx, ry);
  if (!std::isfinite(m) || m < 0) return 0;
  double n = std::nearbyint(m / 10) + 5;  // halves to even
  if (n > ellipse_points_max) n = ellipse_points_max;
  int k = static_cast<int>(n);
  if (k % 2 != 0) ++k;
  return k;
}

// The corners of the bounding box may come in any order. One quarter arc is stepped from the x
// axis towards the y axis and mirrored into the other three.
void draw_ellipse(rgba32 colour, double x1, double y1, double x2, double y2) {
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const double rx = std::fabs(x2 - x1) / 2, ry = std::fabs(y2 - y1) / 2;
  const int n = ellipse_points(rx, ry);
  if (n == 0) return;
  // A quarter turn divided by n, with a hundred-thousandth of a degree added to the whole. The
  // loop stops one step short: with n = 16 it ends near 84.4 degrees, and the joining lines bridge
  // to about 95.6.
  const double step = (pi / 2 + 1e-5 / deg_per_rad) / n;
  const double sin_step = std::sin(step);
  const double half = std::sin(step / 2);
  // The half-angle form keeps its precision for tiny steps, where 1 - cos(step) would lose most of
  // its digits.
  const double k = 2 * half * half;  // 2 sin^2(step / 2) = 1 - cos(step)
  // With many points the rounding errors of the recurrence would add up, so sine and cosine are
  // then computed afresh for each point.
  const bool direct = n >= 999;

  glDisable(GL_TEXTURE_2D);
  begin_flat();
  set_colour(colour);
  glBegin(GL_LINES);
  double c = 1, s = 0;
  for (int i = 1; i < n; ++i) {
    double c1, s1;
    if (direct) {
      c1 = std::cos(i * step);
      s1 = std::sin(i * step);
    } else {
      // Angle addition with cos(step) written as 1 - k. Both lines need the old c and s, which is
      // why the results go into c1 and s1 first.
      c1 = c - k * c - sin_step * s;
      s1 = s - k * s + sin_step * c;
    }
    // The same step in all four quarters.
    for (int q = 0; q < 4; ++q) {
      const double fx = (q == 0 || q == 3) ? rx : -rx;
      const double fy = (q < 2) ? ry : -ry;
      glVertex2d(cx + fx * c, cy + fy * s);
      glVertex2d(cx + fx * c1, cy + fy * s1);
    }
    c = c1;
    s = s1;
  }
  // Join the quarters where they meet near the y axis; on the x axis they share their first point.
  glVertex2d(cx + rx * c, cy + ry * s);
  glVertex2d(cx - rx * c, cy + ry * s);
  glVertex2d(cx + rx * c, cy - ry * s);
  glVertex2d(cx - rx * c, cy - ry * s);
  glEnd();
  glEnable(GL_TEXTURE_2D);
  end_flat();
}

// ---- frustum and transforms ----

void extract_frustum() {
  GLfloat p[16], mv[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  // GL stores column-major: element (row r, column c) is at [c * 4 + r].
  double m[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      // Forms projection times modelview, so the planes come out in the coordinates that the
      // current modelview takes as input. Points tested later must be given in that same space.
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(p[k * 4 + r]) * mv[c * 4 + k];
      m[r][c] = sum;
    }
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const double sign = side == 0 ? 1.0 : -1.0;
      double plane[4];
      // A point is inside when -w <= x <= w, and likewise for y and z, so adding a row to the last
      // row gives one plane and subtracting it gives the opposite one.
      for (int c = 0; c < 4; ++c) plane[c] = m[3][c] + sign * m[axis][c];
      double len = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
      // Dividing by the length turns plane values into true distances, which sphere_visible
      // compares with a radius. The small substitute avoids dividing by zero for a degenerate
      // matrix.
      if (len == 0) len = 1e-10;
      auto& out = frustum[static_cast<std::size_t>(axis * 2 + side)];
      for (int c = 0; c < 4; ++c) out[static_cast<std::size_t>(c)] = static_cast<float>(plane[c] / len);
    }
}

// Takes z, y, x in that order. A sphere is rejected once it lies wholly behind one plane: with
// radius 5, a distance of -5 is out and -4.9 is in. Near the frustum's corners a sphere outside
// may still pass, so the test errs towards drawing.
bool sphere_visible(double radius, double z, double y, double x) {
  for (const auto& pl : frustum)
    if (pl[0] * x + pl[1] * y + pl[2] * z + pl[3] <= -radius) return false;
  return true;
}

// Direction 1 multiplies in z, y, x order, so vertices are turned about x first. Direction -1 uses
// negated angles in reverse order and undoes it exactly; any other value leaves the matrix alone.
void gl_rotate_euler(const vec3& angles, int direction) {
  if (direction == 1) {
    glRotated(angles.z * deg_per_rad, 0, 0, 1);
    glRotated(angles.y * deg_per_rad, 0, 1, 0);
    glRotated(angles.x * deg_per_rad, 1, 0, 0);
  } else if (direction == -1) {
    glRotated(-angles.x * deg_per_rad, 1, 0, 0);
    glRotated(-angles.y * deg_per_rad, 0, 1, 0);
    glRotated(-angles.z * deg_per_rad, 0, 0, 1);
  }
}

// Valid only for a rotation plus a translation, with the translation in elements 3, 7 and 11. The
// transpose inverts the rotation, and the second loop needs it finished to turn the negated
// translation: without rotation, (1, 2, 3) becomes (-1, -2, -3). Scaling would make the result
// wrong.
mat4f rigid_inverse(const mat4f& m) {
  mat4f r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i * 4 + j] = m.m[j * 4 + i];
  for (int i = 0; i < 3; ++i)
    r.m[i * 4 + 3] = -(r.m[i * 4 + 0] * m.m[3] + r.m[i * 4 + 1] * m.m[7] + r.m[i * 4 + 2] * m.m[11]);
  r.m[12] = r.m[13] = r.m[14] = 0.0f;
  r.m[15] = 1.0f;
  return r;
}

}  // namespace nevo
