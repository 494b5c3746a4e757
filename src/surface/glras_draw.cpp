/*
 * Turns a surface's texture, or the window, into the target of OpenGL drawing and carries out
 * fills, blits and numbered pen-and-brush commands on it. Drawing passes through srf_bind, which
 * picks the framebuffer, viewport, projection and 2D state; srf_unbind detaches the texture again
 * so that it can be read or sampled. A drawing state must exist before a surface is begun, so the
 * fill and the command dispatcher create it first, while blits do without one by sharing a
 * framebuffer. Colour keys live in the texture's alpha, so changing a key means reading the pixels
 * back, editing them and uploading them again.
 */
#include "surface/glras_draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "assets/grplib.h"
#include "base/failure.h"
#include "core/callbacks.h"
#include "core/log.h"
#include "gl/dogl.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "platform/gl_context.h"
#include "surface/glras_surface.h"

namespace nevo {

std::uint32_t cur_fbo = 0;
std::uint32_t blit_fbo = 0;
// Holds exactly 30 characters, the divisor that code 19 of nevo_sketch uses; a text of another
// length needs another divisor there.
const char* const sketch_sample_text = "askdbv76587yuKJVHSKJFGIBREGF68";

namespace {

constexpr const char* source_name = "src/glras_draw";
constexpr rgba32 opaque_white = 0xFFFFFFFFu;
constexpr rgba32 opaque_red = 0xFF0000FFu;

// Owns the drawing states, while surfaces hold plain pointers to them. Each state has its own
// allocation, so those pointers stay valid when the vector grows.
std::vector<std::unique_ptr<skp>> skp_pool;

// Red is the lowest byte and alpha the highest: 0xFF0000FF is opaque red.
void set_colour(rgba32 c) {
  glColor4ub(static_cast<GLubyte>(c & 0xFF), static_cast<GLubyte>((c >> 8) & 0xFF),
             static_cast<GLubyte>((c >> 16) & 0xFF), static_cast<GLubyte>(c >> 24));
}

// Leaves the modelview matrix selected and set to identity, so vertices given afterwards are plain
// pixel coordinates.
void load_projection(double left, double right, double bottom, double top) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(left, right, bottom, top, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void set_2d_state() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
}

GLuint bound_framebuffer() {
  GLint fb = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &fb);
  return static_cast<GLuint>(fb);
}

// Attaches the surface texture to a framebuffer and makes it the target.
bool attach(srfrec& s, std::uint32_t fb) {
  glp.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
  glp.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                static_cast<GLuint>(s.gltex), 0);
  // An incomplete framebuffer must not stay bound, since drawing into it is a GL error. The window
  // takes its place and cur_fbo follows.
  if (glp.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
    glp.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    cur_fbo = 0;
    return false;
  }
  cur_fbo = fb;
  glViewport(0, 0, s.width, s.height);
  // The half-pixel margins put integers on pixel centres: for width 100 the range is -0.5 to 99.5,
  // so x = 0 lands at window position 0.5. Here y grows from the bottom of the framebuffer, which
  // is row 0 of the texture, whereas the screen projection in srf_bind is flipped.
  load_projection(-0.5, s.width - 0.5, -0.5, s.height - 0.5);
  return true;
}

// The drawing state of a surface, made when the surface can be drawn on at all.
skp* drawing_state(srfrec& s) {
  if (s.sketch) return s.sketch;
  if (s.width < 2 || s.height < 2 || s.gltex <= 0) return nullptr;
  s.sketch = skp_new();
  return s.sketch;
}

// Called before a surface's pixels are read and replaced, so that its texture is not attached
// meanwhile. It also clears the drawing flag: nevo_sketch then no longer binds the surface by
// itself until a new begin.
void leave_framebuffer(srfrec& s) {
  if (s.sketch && s.sketch->fbo) {
    srf_unbind(s.sketch->fbo);
    s.sketch->drawing = 0;
  }
}

void segment(double x1, double y1, double x2, double y2, rgba32 colour) { draw_line(x1, y1, x2, colour, y2); }

// The points are x, y pairs, so the array must hold twice count values. The fan starts from the
// first point and suits convex shapes. The outline joins neighbouring points: 4 points give 3
// segments, and a single point gives none.
void polygon(const std::int32_t* pts, int count, int ox, int oy, const skp& k, bool filled) {
  if (!pts || count <= 0) return;
  if (filled) {
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    set_colour(k.brush);
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < count; ++i) glVertex2i(pts[2 * i] + ox, pts[2 * i + 1] + oy);
    glEnd();
    ++prim_count;
  }
  for (int i = 1; i < count; ++i)
    segment(pts[2 * i - 2] + ox, pts[2 * i - 1] + oy, pts[2 * i] + ox, pts[2 * i + 1] + oy, k.pen);
}

void* font_handle(std::int32_t font) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(font)); }

// The text need not end in a zero if count bounds it; an earlier zero ends it sooner. "abc" with
// count 2 gives "ab", with count 10 "abc". Null text or a count of zero or less gives an empty
// string, and the length is capped at 1048576.
std::string first_chars(const char* text, std::int64_t count) {
  if (!text || count <= 0) return {};
  const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20));
  return std::string(text, strnlen(text, n));
}

// Pen and brush colours: opaque, or transparent when asked or when they are the surface's key.
rgba32 host_colour(const srfrec& s, std::int32_t c, std::intptr_t e) {
  const std::uint32_t rgb = static_cast<std::uint32_t>(e) & 0xFFFFFFu;
  // The key is compared with all 32 bits of the host's value, although the colour itself keeps
  // just the low 24.
  const bool clear = c != 0 || s.colour_key == static_cast<std::uint32_t>(e);
  return rgb | (clear ? 0u : 0xFF000000u);
}

}  // namespace

skp* skp_new() {
  skp_pool.push_back(std::make_unique<skp>());
  return skp_pool.back().get();
}

// The framebuffer name is left alone on purpose: srf_bind has just bound it when srf_begin calls
// this, and clearing it would lose the object. Pen and brush start with alpha 0.
void skp_reset(skp& k) {
  k.pen_pos = {0, 0};
  k.origin = {0, 0};
  k.font = -1;
  k.font_height = 1;
  k.brush = 0;
  k.pen = 0;
  k.txt_colour = 0xFFFFFFFFu;
  k.bk_colour = 0;
  k.h_align = 0;
  k.v_align = 0;
  k.drawing = 1;
}

std::vector<std::uint8_t> tex_readback(std::uint32_t texture, int width, int height, bool bgra) {
  std::vector<std::uint8_t> px;
  if (texture == 0 || !image_size_ok(width, height)) return px;
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  // The buffer is sized from the record: read only when GL holds exactly that.
  if (w == width && h == height) {
    px.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Rows must be packed without gaps to fit the buffer. With an alignment of 8, a row of 3
    // pixels (12 bytes) would be padded to 16 and the read would run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return px;
}

bool srf_bind(srfrec* surface, std::uint32_t framebuffer) {
  if (surface) {
    srfrec& s = *surface;
    check_magic(s.magic, srf_magic, source_name, 27);
    if (s.gltex <= 0 || !gl_fbo_sup) return false;
    // Has to come before attaching: compressed formats cannot be rendered to, and the texture
    // would leave the framebuffer incomplete.
    if (s.compress) srf_uncompress(s);
    std::uint32_t fb = framebuffer;
    // Without a framebuffer from the caller the surface needs a drawing state to keep its own in;
    // the object is generated at the first bind.
    if (!fb) {
      if (!s.sketch) return false;
      if (!s.sketch->fbo) glp.glGenFramebuffersEXT(1, &s.sketch->fbo);
      fb = s.sketch->fbo;
    }
    // Other parts of the renderer bind framebuffers too: trust cur_fbo only
    // while GL agrees with it.
    if (fb != cur_fbo || bound_framebuffer() != fb) {
      // This also sets the viewport and projection. When the framebuffer is already bound, the
      // attachment, viewport and projection in force are kept.
      if (!attach(s, fb)) return false;
    }
  } else {
    check_magic(screen_surface().magic, srf_magic, source_name, 70);
    if (gl_fbo_sup) {
      glp.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      cur_fbo = 0;
    }
    const int w = glwin_main.width, h = glwin_main.height;
    glViewport(0, 0, w, h);
    // Bottom and top are swapped compared with attach, so y = 0 is the top row of the window.
    load_projection(-0.5, w - 0.5, h - 0.5, -0.5);
  }
  set_2d_state();
  return true;
}

void srf_unbind(std::uint32_t framebuffer) {
  if (!gl_fbo_sup) return;
  // Detaching acts on the bound framebuffer, so the one meant is bound first. Afterwards the
  // window is bound, and the next srf_bind sees a mismatch and attaches a texture again.
  const std::uint32_t fb = framebuffer ? framebuffer : cur_fbo;
  // The window (framebuffer 0) has no attachment to detach.
  if (fb) {
    glp.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
    glp.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
  }
  glp.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  cur_fbo = 0;
}

void srf_uncompress(srfrec& s) {
  check_magic(s.magic, srf_magic, source_name, 117);
  if (!s.compress) return;
  // Cleared before the readback, so a texture that yields no pixels stays as it is and is not
  // tried again at the next bind.
  s.compress = 0;
  leave_framebuffer(s);
  if (s.gltex <= 0) return;
  std::vector<std::uint8_t> px = tex_readback(static_cast<std::uint32_t>(s.gltex), s.width, s.height, false);
  if (!px.empty()) gl_tex_update_rgba(static_cast<std::uint32_t>(s.gltex), s.width, s.height, true, true, false, px.data());
}

void srf_setkey(srfrec& s, std::uint32_t key) {
  check_magic(s.magic, srf_magic, source_name, 141);
  if (s.gltex <= 0 || key == s.colour_key) return;
  leave_framebuffer(s);
  std::vector<std::uint8_t> px = tex_readback(static_cast<std::uint32_t>(s.gltex), s.width, s.height, false);
  if (px.empty()) return;
  const std::uint32_t old_rgb = s.colour_key & 0xFFFFFFu, new_rgb = key & 0xFFFFFFu;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    const std::uint32_t rgb = px[i] | (px[i + 1] << 8) | (static_cast<std::uint32_t>(px[i + 2]) << 16);
    // The old key is handled before the new one, so a texel matching both ends up transparent.
    // Going from key 0x0000FF to 0x00FF00 sets red texels to alpha 255 and green ones to alpha 0.
    if (rgb == old_rgb) px[i + 3] = 255;
    if (rgb == new_rgb) px[i + 3] = 0;
  }
  gl_tex_update_rgba(static_cast<std::uint32_t>(s.gltex), s.width, s.height, true, false, false, px.data());
  // Recorded last: if the readback gave nothing, the record still names the key the texture really
  // carries.
  s.colour_key = key;
}

bool srf_begin(srfrec* surface) {
  if (surface) check_magic(surface->magic, srf_magic, source_name, 202);
  // Binding precedes the reset, so a begin that fails leaves the previous pen, brush and font
  // untouched.
  if (!srf_bind(surface, 0)) return false;
  srfrec& r = surface ? *surface : screen_surface();
  if (r.sketch) skp_reset(*r.sketch);
  return true;
}

void srf_end(srfrec* surface) {
  // The screen has no texture: there is nothing to hand back.
  if (!surface) return;
  check_magic(surface->magic, srf_magic, source_name, 225);
  if (surface->gltex <= 0 || !surface->sketch) return;
  surface->sketch->drawing = 0;
  // Zero stands for cur_fbo here, the framebuffer bound last. The viewport must then go back to
  // the window's size, because attach had set it to the surface's.
  srf_unbind(0);
  glViewport(0, 0, glwin_main.width, glwin_main.height);
  glFlush();
}

bool srf_fill(srf_handle handle, int x, int y, std::uint32_t colour, int h, int w) {
  srfrec* s = nullptr;
  if (handle) {
    s = txget(handle);
    if (!s) return false;
  }
  srfrec& r = s ? *s : screen_surface();
  check_magic(r.magic, srf_magic, source_name, 172);
  if (s && (s->gltex <= 0 || !gl_fbo_sup)) return false;
  if (x == 0 && y == 0 && w == 0 && h == 0) {
    w = r.width;
    h = r.height;
  }
  // Adding 255 modulo 256 lowers alpha by one: 0 becomes 255, 255 becomes 254 and 1 becomes 0.
  if (!r.keep_alpha) colour = (colour & 0xFFFFFFu) | ((((colour >> 24) + 255u) & 0xFFu) << 24);
  // A surface too small for a drawing state cannot begin: nothing may be cleared then.
  if (!drawing_state(r) || !srf_begin(s)) return false;
  // The scissor box is one pixel short in each direction; an empty box clears nothing.
  if (w > 1 && h > 1) {
    // The scissor box counts rows from the bottom, as surfaces do, but screen coordinates count
    // from the top. For a window 600 high, y = 10 and h = 21 give 600 - 30 = 570, and the 20 rows
    // from there are rows 10 to 29 from the top.
    const int box_y = s ? y : glwin_main.height - (y + h - 1);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, box_y, w - 1, h - 1);
    glClearColor((colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f,
                 (colour >> 24) / 255.0f);
    // A clear ignores blending, so the colour's alpha is stored as given instead of being mixed
    // with what was there.
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 1, 1, 1);
  }
  srf_end(s);
  return true;
}

int srf_blit(int mode, srfrec* target, int tx, int ty, int tw, int th, srfrec* source, int sx, int sy, int sw, int sh,
             std::uint32_t) {
  if (!source || (target && !gl_fbo_sup)) return 0;
  check_magic(source->magic, srf_magic, source_name, 384);
  // Without a texture of its own the source has nothing to give.
  if (source->gltex <= 0 || source->width <= 0 || source->height <= 0) return 0;
  try {
    if (gl_fbo_sup && !blit_fbo) glp.glGenFramebuffersEXT(1, &blit_fbo);
    if (!srf_bind(target, blit_fbo)) return 0;
    // A keyed source has alpha 0 where the key colour was, and blending keeps the target visible
    // there. Without a key the texels, alpha included, replace the target's.
    if (source->colour_key == no_colour_key)
      glDisable(GL_BLEND);
    else
      glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    const double W = source->width, H = source->height;
    const auto tex = static_cast<std::uint32_t>(source->gltex);
    // The 2D projections put integer coordinates on pixel centres. The quad's
    // corners go to pixel corners instead, so that target pixel (tx + i, ty + j)
    // samples the centre of its texel: edge-on sampling would make nearest
    // filtering drop or double rows and columns, and linear filtering blur.
    const double x = tx - 0.5, y = ty - 0.5;
    switch (mode) {
      case 0: draw_tex_subquad(tex, false, opaque_white, 1, 1, 0, 0, H, W, y, x); break;
      case 1:
        // Texture coordinates are fractions of the source, vertical before horizontal, far corner
        // first. With a source 64 wide, sx = 16 and sw = 32 span 0.25 to 0.75.
        draw_tex_subquad(tex, false, opaque_white, (sy + sh) / H, (sx + sw) / W, sy / H, sx / W, sh, sw, y, x);
        break;
      case 2:
        draw_tex_subquad(tex, false, opaque_white, (sy + sh) / H, (sx + sw) / W, sy / H, sx / W, th, tw, y, x);
        break;
      default: break;
    }
    // All blits to surfaces share one framebuffer, and srf_bind does not attach again while it is
    // bound. Left bound, it would send the next blit into this target's texture.
    srf_unbind(0);
    glFlush();
    return 1;
  } catch (const failure&) {
    log_line("nevc_blit", "puttx2Dsh(fail tgt.srcn=" + (target ? target->name : std::string("nil")) + ")");
    return 0;
  }
}

std::int32_t nevo_sketch(std::int32_t code, srf_handle handle, std::int32_t a, std::int32_t b, std::int32_t c,
                         std::int32_t d, const char* text, std::intptr_t e) {
  srfrec* s = nullptr;
  if (handle) {
    s = txget(handle);
    if (!s) return 0;
    // Codes from 10 up still work on a surface without framebuffer support, since pens, fonts and
    // text measuring need no render target.
    if (code < 10 && !gl_fbo_sup) return 0;
  }
  srfrec& r = s ? *s : screen_surface();
  check_magic(r.magic, srf_magic, source_name, 304);
  skp* state = drawing_state(r);
  if (!state) return 0;
  skp& k = *state;
  // A surface outside begin/end draws into whatever target is bound.
  if (s ? code < 10 && k.drawing : code < 98) {
    if (!srf_bind(s, 0)) return 0;
  }
  const int ox = k.origin[0], oy = k.origin[1];
  switch (code) {
    case 0: {
      const std::string t = first_chars(text, e);
      int width = 0;
      if ((k.h_align == 1 || k.h_align == 2) && host.textwidth) width = host.textwidth(font_handle(k.font), t.c_str());
      // Centred text 41 pixels wide moves left by 20, right-aligned text by 41.
      const int shift = k.h_align == 1 ? width / 2 : k.h_align == 2 ? width : 0;
      const int lift = k.v_align == 1 ? k.font_height / 2 : k.v_align == 2 ? k.font_height : 0;
      glDisable(GL_LIGHTING);
      glDisable(GL_TEXTURE_2D);
      // Must precede glRasterPos2i, which latches the current colour for the raster position.
      set_colour(k.txt_colour);
      // With a font height of 16 the offset is 16 for top, 8 for centre and 0 for bottom
      // alignment. The absolute value gives the same offsets for a height of -16.
      glRasterPos2i(a + ox - shift, b + oy + std::abs(k.font_height - lift));
      if (host.textout) host.textout(font_handle(k.font), t.c_str(), s ? 0 : 99);
      break;
    }
    case 1: k.pen_pos = {a, b}; break;
    case 2:
      segment(k.pen_pos[0] + ox, k.pen_pos[1] + oy + 1, a + ox, b + oy + 1, k.pen);
      k.pen_pos = {a, b};
      break;
    case 3:
      segment(a + ox, b + oy + 1, c + ox, d + oy + 1, k.pen);
      k.pen_pos = {c, d};
      break;
    case 4: {
      // The corners may come in any order. From (10, 5) to (30, 25) the frame starts at x 10, y 6,
      // plus the origin, and is 19 by 19.
      const int l = std::min(a, c) + ox, m = std::min(b, d) + oy + 1;
      draw_frame_rect(k.brush, k.pen, std::abs(d - b) - 1, std::abs(c - a) - 1, m, l);
      break;
    }
    case 5: draw_ellipse(k.pen, a + ox, b + oy, c + ox, d + oy); break;
    // Here e carries the address of the points and a their number.
    case 6: polygon(reinterpret_cast<const std::int32_t*>(e), a, ox, oy, k, true); break;
    case 7: polygon(reinterpret_cast<const std::int32_t*>(e), a, ox, oy, k, false); break;
    case 8: draw_pixel(a + ox, b + oy, opaque_red); break;
    case 11: k.pen = host_colour(r, c, e); break;
    case 12: k.brush = host_colour(r, c, e); break;
    case 13: srf_setkey(r, static_cast<std::uint32_t>(e)); break;
    case 14: k.origin = {a, b}; break;
    case 15: k.txt_colour = (static_cast<std::uint32_t>(e) & 0xFFFFFFu) | 0xFF000000u; break;
    case 16: k.bk_colour = (static_cast<std::uint32_t>(e) & 0xFFFFFFu) | 0xFF000000u; break;
    case 17:
      k.font = a;
      k.font_height = static_cast<std::int32_t>(e);
      break;
    case 18:
      if (k.font == -1 || !host.textwidth || !text) return 0;
      return host.textwidth(font_handle(k.font), first_chars(text, a).c_str());
    case 19: {
      if (k.font == -1 || !host.textwidth) return 0;
      const std::int32_t w = host.textwidth(font_handle(k.font), sketch_sample_text);
      // Packs the average character width above the low 16 bits and the height into them: a sample
      // 245 wide at height 16 gives 8 * 65536 + 16 = 524304.
      return (w / 30) * 65536 + std::abs(k.font_height);
    }
    case 20:
      k.h_align = a;
      k.v_align = b;
      break;
    case 98: srf_end(s); break;
    case 99: srf_begin(s); break;
    default: break;
  }
  return 0;
}

void srf_drop_drawing(srfrec& s) {
  if (!s.sketch) return;
  if (s.sketch->fbo && gl_fbo_sup) {
    // Unbinding first keeps cur_fbo from naming a deleted framebuffer. The drawing state itself
    // stays with the surface, and with its name at 0 a later bind generates a new object.
    if (cur_fbo == s.sketch->fbo) srf_unbind(s.sketch->fbo);
    glp.glDeleteFramebuffersEXT(1, &s.sketch->fbo);
    s.sketch->fbo = 0;
  }
  s.sketch->drawing = 0;
}

}  // namespace nevo
