// A reference picture of the Earth sky computed on the CPU from the same
// model and tables the renderer's scattering pass reads, but without the
// pass's shortcuts: every pixel's ray is marched through the atmosphere, its
// transmittance integrated from the densities, single scattering of the
// sunlight (the transmittance table towards the sun) along it, and multiple
// scattering from the density of the light the inscatter table says arrives
// at each point from every direction, sky and lit ground. That light holds
// the tables' orders 1 to 4, so the density adds orders 2 to 5 where the
// tables stop at 4 (the fifth adds at most 1.4 % to the blue of a horizontal
// sky, under 0.3 % to red and green). The ground the ray may meet is a plain
// reflector lit by the sun and the sky. Tone-mapped as the pass does
// (exposure 0.4), so that the two pictures compare pixel for pixel.
//
// Frame: planet-centred model kilometres (ground radius Rg), the polar axis
// along +y, longitude from +x towards +z; the same axes the pass works in.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "atmosphere_tables.h"

namespace atmo {

using vec = std::array<double, 3>;

// A camera over the model planet and the sun as seen from it. Angles in degrees.
struct reference_view {
  double altitude = 0;               // km above the ground
  double lat = 0, lon = 0;           // where the camera stands
  double heading = 0;                // view azimuth, from north towards east
  double pitch = 0;                  // view elevation above the local horizontal
  double fov = 60;                   // vertical field of view
  double sun_azimuth = 0, sun_elevation = 90;  // from the camera's place, azimuth from north towards east
  int width = 640, height = 400;
};

// The same view as positions and directions in the model frame: the camera,
// its forward, right and up axes, and the unit direction to the sun.
struct view_frame {
  vec camera, forward, right, up, sun;
};
// The view's frame; the camera does not roll (right stays level).
view_frame frame_of(const reference_view& v);
// The unit direction through pixel (x, y) (from the top left, at the pixel's centre).
vec pixel_ray(const reference_view& v, const view_frame& f, int x, int y);

// What arrives at each point of the atmosphere from every direction, taken
// from the tables once: the inscattered sky light and the lit ground below
// the horizon, on a grid of altitudes and sun zenith cosines. Directions are
// those of the tables' scattering-density sphere, in the point's own frame
// (zenith +z, the sun in the x-z plane towards +x).
struct sky_light {
  std::vector<double> altitude;  // grid nodes, km
  std::vector<double> mu_s;      // grid nodes
  std::vector<float> light;      // ((altitude x mu_s) x direction) x 3, solar irradiance 100
  // Per node the light's integral over the sphere and its second moments
  // (xx, yy, zz, xy, xz, yz), x 3 channels: the Rayleigh density's sums.
  std::vector<float> moments;
};
inline constexpr int moment_count = 7;
// Builds the grid from the tables (about 600 000 table lookups).
sky_light make_sky_light(const tables& t, int threads = 0);

// Light reaching the camera at c along the unit ray v with the sun towards s:
// scattered light, the lit ground (albedo, when the ray meets the ground) and
// the sun's disc, in the pass's units (solar irradiance 100, before the tone map).
struct ray_light {
  rgb light{};
  bool ground = false;  // the ray ends on the ground
};
ray_light trace(const tables& t, const sky_light& sky, const vec& c, const vec& v, const vec& s,
                double albedo = ground_albedo);

// The pass's tone map: L x exposure, a power curve up to 1.413 and 1 - exp(-L) beyond.
double tone_map(double L, double exposure = 0.4);

// The whole picture, RGBA rows from the top, alpha 255.
std::vector<std::uint8_t> render(const tables& t, const sky_light& sky, const reference_view& v,
                                 double albedo = ground_albedo, int threads = 0);

}  // namespace atmo
