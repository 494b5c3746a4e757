// The precomputed atmospheric-scattering tables of the Earth sky: the
// transmittance, ground irradiance and inscatter tables the renderer's
// scattering pass reads, generated on the CPU with the 2008 precomputation
// method (single scattering, then orders 2 ... N of multiple scattering).
// Lengths are kilometres, every table is per unit solar irradiance.
//
// Table files: raw little-endian float32, no header, the bottom row first:
//   transmittance.bin  256 x 64 RGB          (x: view zenith cosine, y: altitude)
//   irradiance.bin      64 x 16 RGB          (x: sun zenith cosine, y: altitude)
//   inscatter.bin      256 x 128 x 32 RGBA   (x: nu slice x 32 + sun zenith cosine,
//                                             y: view zenith cosine, z: altitude)
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace atmo {

// The model (must match the constants of the renderer's scattering program).
inline constexpr double Rg = 6360.0;  // ground radius
inline constexpr double Rt = 6420.0;  // top of the atmosphere
inline constexpr double RL = 6421.0;  // where the integrals end: rays from Rt keep a length
inline constexpr double HR = 8.0;     // Rayleigh scale height
inline constexpr double HM = 1.2;     // Mie scale height
inline constexpr std::array<double, 3> betaR = {5.8e-3, 1.35e-2, 3.31e-2};
inline constexpr double betaMSca = 4e-3;
inline constexpr double betaMEx = betaMSca / 0.9;
inline constexpr double mieG = 0.8;
inline constexpr double ground_albedo = 0.1;  // only the generator's ground bounce uses it

using rgb = std::array<double, 3>;
using rgba = std::array<double, 4>;

// Table sizes and the number of scattering orders. The defaults are the
// sizes the renderer reads; tests build smaller tables with the same method.
struct generator_params {
  int transmittance_w = 256, transmittance_h = 64;
  int irradiance_w = 64, irradiance_h = 16;
  int res_r = 32, res_mu = 128, res_mu_s = 32, res_nu = 8;
  int orders = 4;   // 1 = single scattering only
  int threads = 0;  // 0 = one per hardware thread
};

// The tables as float32 texels in file order.
struct tables {
  generator_params p;
  std::vector<float> transmittance;  // w x h x 3
  std::vector<float> irradiance;     // w x h x 3, indirect (sky) light only
  std::vector<float> inscatter;      // (nu x mu_s) x mu x r x 4
};

// Stage name and the fraction done (0 ... 1), called from the building thread.
using progress_fn = std::function<void(const std::string& stage, double fraction)>;

// Empty when the sizes are usable, else what is wrong with them.
std::string check_params(const generator_params& p);
// Builds all three tables (the parameters must pass check_params).
tables build(const generator_params& p, const progress_fn& progress = {});
// Writes transmittance.bin, irradiance.bin and inscatter.bin into a folder
// (which must exist); false with a reason on a write error.
bool write(const tables& t, const std::string& dir, std::string& error);
// Reads the three files of tables of the renderer's sizes from a folder;
// false with a reason when one is missing or has the wrong size.
bool read(const std::string& dir, tables& t, std::string& error);
// The file sizes in bytes of tables of these sizes.
std::size_t transmittance_bytes(const generator_params& p);
std::size_t irradiance_bytes(const generator_params& p);
std::size_t inscatter_bytes(const generator_params& p);

// ---- the method's pieces (for tests and the render-side checks) ----

// Cosine of the horizon seen from radius r (negative).
double horizon_mu(double r);
// Length of the ray from radius r with zenith cosine mu to the ground or the RL sphere.
// NOTE: 0 at exactly r = Rg, mu = 0.
double limit(double r, double mu);
// Transmittance of the whole ray from (r, mu) up to RL (500 trapezoid segments),
// ignoring the ground; 0 below the horizon.
rgb transmittance_of_ray(double r, double mu);
// Rayleigh and Mie (Cornette-Shanks, mieG) phase functions.
double phase_rayleigh(double nu);
double phase_mie(double nu);

// The physical values of inscatter texel (x, y, z).
struct sample4 {
  double r = 0, mu = 0, mu_s = 0, nu = 0;
};
sample4 inscatter_texel(const generator_params& p, int x, int y, int z);

// Lookups as the GPU filters the tables (linear, clamped to the edge).
rgb transmittance_lookup(const tables& t, double r, double mu);
rgb irradiance_lookup(const tables& t, double r, double mu_s);
rgba inscatter_lookup(const tables& t, double r, double mu, double mu_s, double nu);

}  // namespace atmo
