// Precomputed atmospheric scattering of the Earth: the three tables made
// outside the library (transmittance, ground irradiance, inscattered light)
// loaded as float textures, the scattering program, and the full-screen pass
// that adds the scattered sunlight in front of what the frame holds. Lengths
// on the program side are model kilometres: the planet is scaled so that its
// radius is 6360.
#pragma once

#include <cstdint>
#include <string>

#include "base/maths.h"
#include "core/nevodata.h"
#include "shaders/nevoshaders.h"

namespace nevo {

// Slots of the scattering program.
enum scatter_uniform : int {
  su_reflectanceSampler, su_transmittanceSampler, su_irradianceSampler, su_inscatterSampler,
  su_c, su_s, su_projInverse, su_viewInverse, su_exposure,
  su_count
};

// Table sizes the files must have.
constexpr int transmittance_w = 256, transmittance_h = 64;
constexpr int sky_w = 64, sky_h = 16;
constexpr int res_r = 32, res_mu = 128, res_mu_s = 32, res_nu = 8;
constexpr std::size_t transmittance_file_bytes = std::size_t(transmittance_w) * transmittance_h * 3 * 4;
constexpr std::size_t irradiance_file_bytes = std::size_t(sky_w) * sky_h * 3 * 4;
constexpr std::size_t inscatter_file_bytes = std::size_t(res_nu) * res_mu_s * res_mu * res_r * 4 * 4;

// The tables (GL texture names; 0 = not loaded) and the program.
struct scatter_tables {
  bool attempted = false;  // loading runs once
  std::uint32_t transmittance = 0, irradiance = 0, inscatter = 0;
  ogl_shader program;
};
extern scatter_tables scatter;

// Loads the three tables and builds the program, on the first call only.
// A missing file leaves no tables and no program; a short one raises the
// library's read fault (the caller's guard logs it).
void load_scatter_tables(const std::string& transmittance_path, const std::string& irradiance_path,
                         const std::string& inscatter_path);
// Deletes the tables and the program (the context must be current); the
// next load_scatter_tables loads again.
void release_scatter_tables();

// The fragment and vertex sources of the scattering program.
std::string scatter_vertex_source();
std::string scatter_fragment_source();

// The model view of the pass: the camera in model kilometres, its altitude
// (kept at least 10 m: below that the tables give nothing usable) and the
// near and far distances of the pass (0.1 and 100 000 altitudes).
struct scatter_view {
  vec3 c;
  double altitude = 0;
  double znear = 0, zfar = 0;
};
scatter_view scatter_view_of(const vec3& cam_rel, double radius);

// What the frame gives the pass: its vertical field of view (degrees), the
// planet's near and far distances and the copy of the depth buffer taken
// before the clouds.
struct haze_frame {
  double fovy = 0;
  double znear = 0, zfar = 0;
  std::uint32_t depth_tex = 0;
};

// The full-screen scattering pass (draws nothing without the program):
// cam_rel is the camera relative to the planet, planet_from_star the
// planet relative to its star (metres), radius the planet's. Covers the
// current viewport. Leaves depth test and writes on, face culling as it was,
// program 0 and unit 0 active.
void draw_raytraced_haze(nevoscene& scn, const vec3& cam_rel, const vec3& planet_from_star, double radius,
                         const haze_frame& frame);

}  // namespace nevo
