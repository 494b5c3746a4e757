/*
 * Builds the images and GL textures the renderer shares and writes the scene dump. The image
 * generators fill plain RGBA byte arrays without touching GL; thin wrappers upload them, and
 * init_render_resources runs the whole sequence once a context is current, storing the names in
 * the globals below or in the scene. The dump path is separate and makes no GL calls: save_scene
 * opens the file, write_scene walks camera, suns, planets and objects, and le_writer turns each
 * value into bytes and raises when the stream fails.
 */
#include "scene/nevoutil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "assets/grplib.h"
#include "assets/procgenlib.h"
#include "base/failure.h"
#include "core/log.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "platform/gl_context.h"
#include "platform/platform.h"
#include "scene/planetres.h"
#include "shaders/nevoshaders.h"
#include "terrain/noise.h"

namespace nevo {

std::uint32_t stencil_shadow_tex = 0;
std::uint32_t shadow_map_tex = 0;
std::uint32_t screen_depth_tex = 0;
std::uint32_t noise_tex = 0;
std::uint32_t haze_default_tex = 0;
std::uint32_t ring_proc_tex = 0;
std::uint32_t exhaust_default_tex = 0;
std::uint32_t camera2_tex = 0;
std::uint32_t particle_exhaust_tex = 0;
std::uint32_t particle_cloud_tex = 0;
typmsh sun_mesh;

namespace {

// Round to nearest, halves to even (the default floating-point rounding mode).
double round_even(double x) { return std::nearbyint(x); }

// Byte i counts from the low end, matching the packing in rgba: 0 red, 1 green, 2 blue, 3 alpha.
std::uint8_t byte_of(rgba32 c, int i) { return static_cast<std::uint8_t>(c >> (8 * i)); }

// Each component must already lie in 0 ... 255; a larger or negative one would spill into the
// bytes above it.
constexpr rgba32 rgba(int r, int g, int b, int a) {
  return static_cast<rgba32>(r) | static_cast<rgba32>(g) << 8 | static_cast<rgba32>(b) << 16 |
         static_cast<rgba32>(a) << 24;
}

// Runs from the ring's inner edge (0) to its outer edge (1) in steps of 0.05. Both end points have
// alpha 0, so the ring fades out instead of ending in a hard line. Positions must stay ascending
// for colour_curve.
constexpr std::array<curve_point, 21> ring_curve = {{
    {rgba(107, 105, 99, 0), 0.00},    {rgba(198, 186, 156, 178), 0.05}, {rgba(107, 105, 99, 229), 0.10},
    {rgba(225, 211, 162, 229), 0.15}, {rgba(222, 205, 140, 178), 0.20}, {rgba(198, 186, 156, 178), 0.25},
    {rgba(211, 196, 153, 77), 0.30},  {rgba(206, 207, 181, 204), 0.35}, {rgba(132, 132, 132, 153), 0.40},
    {rgba(140, 134, 115, 102), 0.45}, {rgba(198, 186, 156, 178), 0.50}, {rgba(211, 196, 153, 77), 0.55},
    {rgba(231, 222, 214, 204), 0.60}, {rgba(225, 211, 162, 229), 0.65}, {rgba(222, 205, 140, 178), 0.70},
    {rgba(231, 222, 214, 204), 0.75}, {rgba(206, 207, 181, 204), 0.80}, {rgba(107, 105, 99, 229), 0.85},
    {rgba(132, 132, 132, 153), 0.90}, {rgba(140, 134, 115, 102), 0.95}, {rgba(107, 105, 99, 0), 1.00},
}};

// The glare's brightness before the disc's rays: 1 at the centre falling to 0
// at the edge of the inscribed circle, with a brighter core inside 0.6.
double glare_base(int n, int i, int j, double& r) {
  // Integer division: the centre is pixel (n/2, n/2), and r is measured in half-widths, so the
  // corners reach about 1.41. Beyond r = 1 the power exceeds 1, b turns negative and the final
  // clamp makes it 0.
  const double h = n / 2;
  // The falloff's own value at r = 0.6, about 0.111. Doubling only the part above p keeps the
  // curve continuous there: r = 0.3 goes from 0.242 to 0.373, while r = 0.6 stays at 0.111.
  const double p = 1 - dpow(0.6, 0.23);
  r = std::sqrt((h - j) * (h - j) + (h - i) * (h - i)) / h;
  // The disc generator divides by r afterwards, so the centre pixel must not return 0.
  if (r == 0) r = 0.001;
  double b = 1 - dpow(r, 0.23);
  if (r <= 0.6) b = (b - p) * 2 + p;
  return std::clamp(b, 0.0, 1.0);
}

// Colour stays white throughout; the glare generators overwrite only the alpha byte of each pixel.
std::vector<std::uint8_t> white_image(int n) {
  std::vector<std::uint8_t> px(static_cast<size_t>(n) * static_cast<size_t>(n) * 4, 255);
  return px;
}

void upload_glare(std::uint32_t& tex, int n, std::vector<std::uint8_t>& px) {
  alpha_smooth(px, n, n);
  gl_tex_rgba(tex, n, n, false, true, true, true, px.data());
}

// The depth-texture form the shadow code samples: 24-bit depth, linear,
// clamped to a white border, compared against r.
void make_depth_texture(std::uint32_t& tex, int w, int h) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  // A border depth of 1 passes GL's default less-or-equal comparison, so lookups outside the map
  // count as unshadowed.
  const GLfloat border[4] = {1, 1, 1, 1};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  // The null pointer allocates storage with undefined contents; the depths have to be rendered or
  // copied in before the texture is sampled.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  tex = t;
}

// Gives fbo_main a colour texture and a depth renderbuffer. fbo_aux is only created here and gets
// no attachment. The extension requires attachments of one size, so both use the same w and h.
void make_frame_target(nevoscene& scn, int w, int h) {
  glp.glGenFramebuffersEXT(1, &scn.fbo_aux);
  glp.glGenFramebuffersEXT(1, &scn.fbo_main);
  gl_tex_empty(scn.fbo_tex, w, h, false, true, false);
  glp.glGenRenderbuffersEXT(1, &scn.fbo_depth);
  glp.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, scn.fbo_depth);
  glp.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, w, h);
  glp.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
  glp.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, scn.fbo_main);
  glp.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, scn.fbo_tex, 0);
  glp.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                   scn.fbo_depth);
  // Binding 0 hands drawing back to the window; otherwise later drawing would land in the
  // off-screen target.
  glp.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

// Needs a current GL context, because the two glare textures are generated and uploaded on the
// way. Group 0 must stay the disc and group 1 the halo.
void make_sun_mesh() {
  typmsh_init(sun_mesh);
  sun_mesh.loaded = 1;
  sun_mesh.grps.assign(2, typmshgrp{});
  sun_mesh.grp_count = 2;
  for (int g = 0; g < 2; ++g) {
    typmshgrp& grp = sun_mesh.grps[static_cast<size_t>(g)];
    typmshgrp_init(grp);
    grp.diffuse = 0xFFFFFFFFu;
    std::uint32_t tex = 0;
    if (g == 0)
      make_glare_disc(tex, 256);
    else
      make_glare_halo(tex, 256);
    grp.diffuse_slot.tex = static_cast<std::int32_t>(tex);
    mk_quad(grp, 16.0, 16.0);
    grp.host_flag = 1;
  }
}

// Returns 0 when the image cannot be loaded, which users of the texture names read as none.
std::uint32_t load_texture(const std::string& file) {
  int w = 0, h = 0;
  std::vector<std::uint8_t> pixels;
  std::uint32_t name = 0;
  if (ldimg(platform::resolve_path(file), w, h, pixels)) gl_tex_rgba(name, w, h, false, true, true, false, pixels.data());
  return name;
}

// Follows the scene's smoothing and compression settings, unlike the particle copy of the same
// picture. If loading fails the global keeps its earlier value, 0 at start-up.
void load_exhaust_texture(const nevoscene& scn) {
  const std::string dir = scn.inf ? scn.inf->tex_dir : std::string("Textures");
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;
  if (ldimg(dir + "/Exhaust.dds", w, h, px) && !px.empty())
    gl_tex_rgba(exhaust_default_tex, w, h, false, true, scn.smooth_tex != 0, scn.compress_tex != 0, px.data());
}

// ---- little-endian writing ----

struct le_writer {
  std::ostream& out;
  void bytes(const void* p, size_t n) {
    out.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
    if (!out) raise_failure("write error in the scene dump", 0);
  }
  void u8(std::uint8_t v) { bytes(&v, 1); }
  void i32(std::int32_t v) {
    std::uint32_t u = static_cast<std::uint32_t>(v);
    std::uint8_t b[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                         static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
    bytes(b, 4);
  }
  void u64(std::uint64_t u) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(u >> (8 * i));
    bytes(b, 8);
  }
  // Copies the bit pattern rather than converting, so the value reads back exactly.
  void f64(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    u64(u);
  }
  void f32(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    i32(static_cast<std::int32_t>(u));
  }
  void v3(const vec3& v) {
    f64(v.x);
    f64(v.y);
    f64(v.z);
  }
  void v4f(const vec4f& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
    f32(v.w);
  }
  // Writes the whole text array, whatever the length byte says, so a name takes 65 bytes and the
  // fields after it keep fixed offsets.
  void name(const short_name& n) {
    u8(n.length);
    bytes(n.text, sizeof n.text);
  }
  // Handles are the simulator's small integers: their low 32 bits.
  void handle(const void* h) { i32(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(h))); }
};

static_assert(sizeof(short_name) == 65, "names are dumped as a length byte and 64 characters");

}  // namespace

std::span<const curve_point> ring_points() { return ring_curve; }

rgba32 colour_curve(std::span<const curve_point> points, double x) {
  // Must come before the subtraction below, since size() - 1 would wrap round for an empty list.
  if (points.empty()) return 0;
  const size_t m = points.size() - 1;
  // The first loop leaves lo at the last point below x, the second leaves hi at the first point
  // above it. Outside the range both end on the same point, so x below the first position gives
  // the first colour and x above the last gives the last.
  size_t lo = 0, hi = m;
  for (size_t i = 0; i <= m; ++i)
    if (points[i].pos < x) lo = i;
  for (size_t i = m + 1; i-- > 0;)
    if (points[i].pos > x) hi = i;
  if (lo == hi || points[lo].pos == points[hi].pos) return points[lo].colour;
  const double t = (x - points[lo].pos) / (points[hi].pos - points[lo].pos);
  rgba32 out = 0;
  // Each byte, alpha included, is blended on its own. On the ring curve x = 0.025 gives t = 0.5:
  // red 152.5 becomes 152, green 145.5 becomes 146, blue 127.5 becomes 128 and alpha 89.
  for (int i = 0; i < 4; ++i) {
    const double a = byte_of(points[lo].colour, i), b = byte_of(points[hi].colour, i);
    const double v = std::clamp(round_even(t * (b - a) + a), 0.0, 255.0);
    out |= static_cast<rgba32>(v) << (8 * i);
  }
  return out;
}

std::vector<std::uint8_t> glare_halo_pixels(int n) {
  auto px = white_image(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double r = 0;
      const double b = glare_base(n, i, j, r);
      px[(static_cast<size_t>(i) * n + j) * 4 + 3] = static_cast<std::uint8_t>(round_even(b * 128));
    }
  return px;
}

std::vector<std::uint8_t> glare_disc_pixels(int n) {
  const double pi = std::numbers::pi;
  const double h = n / 2;
  auto px = white_image(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double r = 0;
      double b = glare_base(n, i, j, r);
      const double a = datan2(h - j, h - i);
      const double s1 = std::sin(2.2 * pi * a), s2 = std::sin(5 * pi * a);
      // The inner core's radius ripples with the angle between 0.25 and 0.3. Inside it the
      // brightness rises smoothly from the edge: the factor is 1 at r = m1 and 1.5 at half that
      // radius.
      const double m1 = (s1 * s1 / 2 + 0.5) * 0.1 + 0.2;
      if (r < m1) b = std::clamp(b * ((m1 / r - 1) * 0.5 + 1), 0.0, 1.0);
      // The noise is sampled by angle alone, with the other coordinates fixed, so a ray is on or
      // off along its whole length.
      const double o = noise_sum(global_noise, vec3{a, 1000, 1000}, 4, vec3{1, 1, 1}, 0.1) / 2 + 0.5;
      const double k = o < 0.45 ? 1 : 0;
      // Where k is 1 a ray reaches out to between 0.6 and 1.0; where it is 0 the radius falls back
      // to 0.2. The gain is weaker than the core's, 1.1 at half the ray's length, and multiplies
      // the result already brightened there.
      const double m2 = (s2 * s2 / 2 + 0.5) * 0.8 * k + 0.2;
      if (r < m2) b = std::clamp(b * ((m2 / r - 1) * 0.1 + 1), 0.0, 1.0);
      px[(static_cast<size_t>(i) * n + j) * 4 + 3] = static_cast<std::uint8_t>(round_even(b * 255));
    }
  return px;
}

std::vector<std::uint8_t> ring_pixels() {
  std::vector<std::uint8_t> px(256 * 256 * 4, 0);
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      // The ring's centre lies outside the image, at row 600 and column 128, so the picture holds
      // an arc of it. Distances 370 ... 600 map to c = 0 ... 1: in column 128, row 0 gives 1, row
      // 115 gives 0.5 and row 230 gives 0.
      const double d = std::sqrt(static_cast<double>((j - 128) * (j - 128) + (i - 600) * (i - 600)));
      double c = (d - 600 + 230) / 230;
      // Pixels past the outer edge join those inside the inner one: both fail the c > 0 test and
      // stay fully transparent.
      if (c > 1) c = -1;
      const rgba32 col = c > 0 ? colour_curve(ring_curve, c) : 0;
      for (int k = 0; k < 4; ++k) px[(static_cast<size_t>(i) * 256 + j) * 4 + k] = byte_of(col, k);
    }
  return px;
}

std::vector<std::uint8_t> haze_pixels() {
  std::vector<std::uint8_t> px(128 * 128 * 4, 255);
  for (int d = 0; d < 128; ++d) {
    const double q = d / 123.0;
    // Alpha grows with the square of the row: row 0 gives 0, row 61 gives 60 and row 123 gives
    // 245. The last four rows are fully opaque.
    const auto a = d <= 123 ? static_cast<std::uint8_t>(round_even(q * q * 245)) : std::uint8_t{255};
    for (int j = 0; j < 128; ++j) px[(static_cast<size_t>(d) * 128 + j) * 4 + 3] = a;
  }
  return px;
}

std::vector<std::uint8_t> noise_pixels() {
  std::vector<std::uint8_t> px(256 * 256 * 4);
  for (size_t p = 0; p < 256 * 256; ++p) {
    // Uniform in 0 ... 254.
    const int r = std::min(254, static_cast<int>(rnd() * 255));
    // Lifts the noise into 192 ... 255, so it darkens by a quarter at most. The same value goes
    // into alpha.
    const auto v = static_cast<std::uint8_t>(192 + r / 4);
    for (int k = 0; k < 4; ++k) px[p * 4 + k] = v;
  }
  return px;
}

void make_glare_halo(std::uint32_t& tex, int n) {
  auto px = glare_halo_pixels(n);
  upload_glare(tex, n, px);
}

void make_glare_disc(std::uint32_t& tex, int n) {
  auto px = glare_disc_pixels(n);
  upload_glare(tex, n, px);
}

void make_ring_texture(std::uint32_t& tex) {
  auto px = ring_pixels();
  gl_tex_rgba(tex, 256, 256, true, true, true, true, px.data());
}

void load_particle_textures() {
  particle_exhaust_tex = load_texture("textures\\Exhaust.dds");
  particle_cloud_tex = load_texture("textures\\cloud1.dds");
}

// Order matters in places: the scene's width, height, shadowmap_size and camera2_size must be set
// beforehand, and the GL capability flags must be known. Apart from the programs, a failure stops
// the remaining steps.
void init_render_resources(nevoscene& scn) {
  const int w = scn.width, h = scn.height;
  scn.hilite_count = 0;
  scn.hilite.clear();
  log_line("NEVODBG", "NEVO 100608 Debug.");
  // A damaged scattering table stops only the programs, not the resources after them.
  try {
    rebuild_programs(scn);
  } catch (const failure& f) {
    log_error("INIT", "Error in rebuild_programs: " + f.message);
  }
  load_particle_textures();
  scn.draw_sky = 1;

  if (gl_fbo_sup)
    make_frame_target(scn, w, h);
  else
    scn.fbo_main = 0;

  gl_tex_empty(stencil_shadow_tex, w / 4, h / 4, false, true, false);
  if (gl20_sup) make_depth_texture(shadow_map_tex, scn.shadowmap_size, scn.shadowmap_size);
  gl_tex_empty(screen_depth_tex, w, h, false, true, false);
  if (gl20_sup) {
    // make_depth_texture overwrites the name it is given without deleting the old texture, so the
    // colour version has to go first or it would leak.
    gl_tex_delete(screen_depth_tex);
    make_depth_texture(screen_depth_tex, w, h);
  }

  // Draws 65536 numbers from the shared random generator; moving this step changes what later
  // users of the generator receive.
  auto noise = noise_pixels();
  gl_tex_rgba(noise_tex, 256, 256, false, true, true, true, noise.data());
  auto haze = haze_pixels();
  // Not repeated, unlike the noise: with linear filtering a repeat would blend the transparent
  // first row with the opaque last one.
  gl_tex_rgba(haze_default_tex, 128, 128, false, false, true, true, haze.data());
  make_ring_texture(ring_proc_tex);
  make_sun_mesh();
  load_exhaust_texture(scn);
  gl_tex_empty(camera2_tex, scn.camera2_size, scn.camera2_size, false, true, false);
  gl_tex_empty(scn.hilite_tex, 2048, 2048, false, true, false);
}

// Works on a planet without a drawing record too: the defaults then say no atmosphere and no
// rings.
planet_dump planet_dump_of(const planet_rec& p) {
  planet_dump d;
  const drawplanetrec* r = p.draw;
  if (!r) return d;
  d.has_atm = r->has_atm != 0;
  d.atm_density_now = r->atm_density_now;
  d.atm_value = r->atm_value;
  d.atm_limit = r->atm_limit;
  d.atm_colour = r->atm_colour;
  d.has_rings = r->has_rings != 0;
  d.ring_inner = r->ring_inner;
  d.ring_outer = r->ring_outer;
  // The haze record exists with an atmosphere; without one the dump has no haze.
  if (d.has_atm && r->haze) {
    const haze_rec& h = *r->haze;
    d.haze_colour = h.colour;
    d.haze_extent = h.extent;
    d.haze_density = h.density;
    d.haze_outer_shift = h.outer_shift;
    d.haze_shift_alt = h.shift_alt;
    d.haze_ring_factor = h.ring_factor;
    d.cloud = h.clouds;
  }
  return d;
}

// The flags decide which blocks follow, so a reader must test them in the same order. A bare
// planet takes 131 bytes, one with atmosphere and rings 244. The ring radii go outer first, the
// reverse of the struct.
void write_planet(std::ostream& out, const planet_rec& p, const planet_dump& d) {
  le_writer w{out};
  w.u8(d.has_atm ? 1 : 0);
  w.f64(p.radius);
  w.v3(p.angles);
  w.v3(p.pos);
  w.handle(p.handle);
  w.name(p.name);
  if (d.has_atm) {
    w.f64(d.atm_density_now);
    w.f64(d.atm_value);
    w.f64(d.atm_limit);
    w.v4f(d.atm_colour);
  }
  w.u8(d.has_rings ? 1 : 0);
  if (d.has_rings) {
    w.f64(d.ring_outer);
    w.f64(d.ring_inner);
  }
  // The atmosphere flag appears a second time, now as 32 bits, to announce the haze block. With an
  // atmosphere but no haze record the block is still written, filled with defaults, so the layout
  // depends on the flags alone.
  w.i32(d.has_atm ? 1 : 0);
  if (d.has_atm) {
    w.v4f(d.haze_colour);
    w.f64(d.haze_extent);
    w.f64(d.haze_density);
    w.f64(d.haze_outer_shift);
    w.f64(d.haze_shift_alt);
    w.f64(d.haze_ring_factor);
    w.u8(d.cloud);
  }
}

// Each list is preceded by its count. Sun and planet entries must be non-null; object slots may be
// empty.
void write_scene(std::ostream& out, const nevoscene& scn) {
  le_writer w{out};
  // Lands in the file as the bytes 1, 2, 3, 4, which lets a reader check the byte order.
  w.i32(0x04030201);
  const camview& c = scn.cam;
  w.v3(c.pos);
  w.v3(c.dir);
  w.v3(c.angles);
  w.v3(c.target_pos);
  for (double v : c.rot.m) w.f64(v);

  w.i32(static_cast<std::int32_t>(scn.suns.size()));
  for (const auto& s : scn.suns) {
    for (int i = 0; i < 4; ++i) w.u8(byte_of(s->colour, i));
    w.f64(s->radius);
    w.v3(s->pos);
    w.handle(s->handle);
    w.name(s->name);
  }

  w.i32(static_cast<std::int32_t>(scn.planets.size()));
  for (const auto& p : scn.planets) write_planet(out, *p, planet_dump_of(*p));

  w.i32(static_cast<std::int32_t>(scn.objects.size()));
  for (const auto& o : scn.objects) {
    // Free slots are kept in the dump so that an object's position in the list still equals its
    // slot in the scene. A used slot starts with 1221 instead of 0 and takes 133 bytes.
    if (!o) {
      w.i32(0);
      continue;
    }
    w.i32(1221);
    w.i32(o->kind);
    w.v3(o->pos);
    w.v3(o->angles);
    w.f64(o->radius);
    w.handle(o->vessel);
    w.name(o->name);
  }
}

// An existing file is emptied on opening, so a failure midway leaves a partial dump behind.
void save_scene(const nevoscene& scn, const std::string& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) raise_failure("cannot create " + file, 0);
  write_scene(out, scn);
  // Buffered data may fail only when it reaches the file; flushing first lets the check below see
  // that, whereas the stream's destructor would swallow the error.
  out.flush();
  if (!out) raise_failure("write error in " + file, 0);
}

}  // namespace nevo
