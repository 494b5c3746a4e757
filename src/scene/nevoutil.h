// The renderer's shared resources, made once after the GL context exists: the
// off-screen frame target, shadow and depth textures, the noise, haze and ring
// textures, the sun glare mesh with its two procedural textures, the default
// exhaust texture, the second-camera and highlight textures. Also the
// procedural image generators behind them and the scene dump.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "assets/grph.h"
#include "core/nevodata.h"

namespace nevo {

// GL texture names of the shared resources (0 = none). They live until the
// process ends; the drawing modules read them, only init_render_resources writes.
extern std::uint32_t stencil_shadow_tex;  // window / 4, for the reduced stencil shadows
extern std::uint32_t shadow_map_tex;      // depth, shadowmap_size square (GLSL only)
extern std::uint32_t screen_depth_tex;    // window-sized, depth with GLSL
extern std::uint32_t noise_tex;           // 256 x 256 grey noise (planet rings)
extern std::uint32_t haze_default_tex;    // 128 x 128 alpha ramp
extern std::uint32_t ring_proc_tex;       // 256 x 256, rings without a ring file
extern std::uint32_t exhaust_default_tex; // Textures/Exhaust.dds, 0 when missing
extern std::uint32_t camera2_tex;         // camera2_size square, the second camera's picture

// The particle streams' textures: a second copy of the exhaust texture (the
// streams' default) and the cloud texture (0 = none).
extern std::uint32_t particle_exhaust_tex;
extern std::uint32_t particle_cloud_tex;

// Loads "textures\Exhaust.dds" and "textures\cloud1.dds" (linear, repeat, no mipmaps, uncompressed).
void load_particle_textures();

// The glare mesh every sun record points at: group 0 the disc, group 1 the
// halo, each a 16 x 16 quad facing +z with its own texture.
extern typmsh sun_mesh;

// One control point of a colour curve.
struct curve_point {
  rgba32 colour = 0;
  double pos = 0;
};

// The 21 points of the procedural ring texture, positions 0 ... 1.
std::span<const curve_point> ring_points();

// Colour at x, interpolated between the points around it (bytes rounded to
// nearest, halves to even). Points must ascend in position; an empty list gives 0.
// NOTE: x exactly at a point interpolates between that point's neighbours.
rgba32 colour_curve(std::span<const curve_point> points, double x);

// The procedural images (RGBA bytes, rows top to bottom), before upload.
std::vector<std::uint8_t> glare_halo_pixels(int n);  // n x n, white, soft alpha up to 128
std::vector<std::uint8_t> glare_disc_pixels(int n);  // n x n, white, alpha up to 255 with rays
std::vector<std::uint8_t> ring_pixels();             // 256 x 256
std::vector<std::uint8_t> haze_pixels();             // 128 x 128, white, alpha by row
// 256 x 256 grey noise from the library's random generator (advances rnd_state).
std::vector<std::uint8_t> noise_pixels();

// The same images made into textures (no mipmaps except the ring's).
void make_glare_halo(std::uint32_t& tex, int n);
void make_glare_disc(std::uint32_t& tex, int n);
void make_ring_texture(std::uint32_t& tex);

// Creates every shared resource for a window of scn.width x scn.height.
// Issues GL calls; a failure propagates and leaves what was made.
void init_render_resources(nevoscene& scn);

// What the scene dump says about a planet beyond its record.
struct planet_dump {
  bool has_atm = false;
  double atm_density_now = 0, atm_value = 0, atm_limit = 0;
  vec4f atm_colour;
  bool has_rings = false;
  double ring_inner = 0, ring_outer = 0;
  vec4f haze_colour;
  double haze_extent = 0, haze_density = 0, haze_outer_shift = 0, haze_shift_alt = 0, haze_ring_factor = 0;
  std::uint8_t cloud = 0;
};

// The dump values of a planet, from its drawing record when it has one.
planet_dump planet_dump_of(const planet_rec& p);

// One planet's part of the scene dump.
void write_planet(std::ostream& out, const planet_rec& p, const planet_dump& d);
// The scene dump, little-endian, no padding: magic 0x04030201, the camera,
// suns, planets and every object slot (free slots as a single 0).
void write_scene(std::ostream& out, const nevoscene& scn);
// Writes the scene dump into a file (created or truncated); raises on a write error.
void save_scene(const nevoscene& scn, const std::string& file);

}  // namespace nevo
