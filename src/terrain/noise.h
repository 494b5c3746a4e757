// Seeded 3D gradient noise, its octave sums, the profile of base and crater
// features, and the noise built-ins of the terrain function language.
// The same seed gives the same values in every run.
#pragma once

#include <cstdint>

#include "base/maths.h"

namespace nevo {

// A noise generator. Its tables are drawn from the shared random generator
// seeded with `seed`, the first time the record is used after a reset.
struct noirec {
  std::int32_t seed = 0;
  float grad[256][3] = {};      // unit gradients
  std::uint8_t hash[256] = {};  // values 0..255, not a permutation
  std::uint8_t ready = 0;       // tables built; read and written atomically
};

// Seed 10; used by the terrain language and the microtexture.
extern noirec global_noise;

// Builds the global record's tables (idempotent); called at library load.
void init_global_noise();
// Gives a record a seed and makes it rebuild its tables at its next use.
void noise_reset(noirec& rec, std::int32_t seed);
// Builds the record's tables now unless they are built. Saves and restores
// rnd_state; never runs on two threads at once.
void noise_build(noirec& rec);

// Gradient noise at (x, y, z) in 32-bit floats; 0 on every lattice point.
float noise3(noirec& rec, float x, float y, float z);
// Sum of n octaves (at most 33; n <= 0 gives 0): noise3 at 2^i/w * S * P, weighted 1/2^i.
double noise_sum(noirec& rec, const vec3& p, int n, const vec3& s, double w);
// 1 - |2s| with s the octave sum clamped to [-1, 1].
double noise_ridge(noirec& rec, const vec3& p, int n, const vec3& s, double w);

// Bowl-shaped craters scattered over a sphere, in n sizes: the largest in
// lattice cells w metres wide, each next size in cells half as wide. A cell
// holds at most one crater; the height at p (metres, on the sphere through
// p) is the sum over the craters p lies in: a bowl a quarter of the crater's
// radius deep inside a rim a tenth of it high, back to 0 at 1.6 radii.
double crater_field(const noirec& rec, const vec3& p, int n, double w);

// Cross-section of a feature of diameter s at distance d from its centre, where
// the terrain height is h: a floor at -2 m, a rim up to `depth`, then back to h.
double crater_profile(double h, double depth, double s, double d);

// Microtexture value of the default colour function at point p (metres).
double microtex_noise(const vec3& p);

// Cloud colour (ARGB) of the default cloud function at p for a planet of
// radius R with the given cloud colour and threshold.
std::uint32_t cloud_colour(noirec& rec, const vec3& p, double radius, std::uint32_t colour,
                           double threshold);

// Registers perlin, ridge, sealevel, sintf, costf, ax, ay, az and craters
// with the language, in that order (idempotent). Called by the terrain start-up.
void register_terrain_builtins();

}  // namespace nevo
