/*
 * Turns points in space into terrain heights and colours. noise3 blends the gradients at eight
 * lattice corners, taken from tables that noise_build fills from the record's seed on first use;
 * noise_sum, noise_ridge, microtex_noise and cloud_colour end in it. crater_field hashes the seed
 * itself and needs no tables. The bi_ functions adapt these to the terrain language and can be
 * called there once register_terrain_builtins has run. The ready byte, set last and read first,
 * lets threads share a finished record without a lock.
 */
#include "terrain/noise.h"

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

#include "terrain/polis.h"

namespace nevo {

noirec global_noise{10};

namespace {

constexpr double two_pi = 6.283185307179586476925286766559;

// Powers 2^0 to 2^32, exact in a double. The table's length is also the octave limit in noise_sum
// and matches the cap in round_count.
constexpr std::array<double, 33> make_pow2() {
  std::array<double, 33> t{};
  double v = 1;
  for (double& e : t) {
    e = v;
    v *= 2;
  }
  return t;
}
constexpr std::array<double, 33> pow2 = make_pow2();

// Table building draws from the shared generator: one builder at a time.
std::mutex build_lock;

// The byte is a plain member, which keeps noirec copyable; access here goes through this atomic
// view so that it can publish the tables to other threads.
std::atomic_ref<std::uint8_t> ready_ref(noirec& r) { return std::atomic_ref<std::uint8_t>(r.ready); }

// Call with build_lock held. The order of the draws is part of the result: 256 hash bytes first,
// then a before theta for each gradient. Another order changes the noise a seed gives.
void build_tables(noirec& r) {
  const std::uint32_t saved = rnd_state;
  rnd_state = static_cast<std::uint32_t>(r.seed);
  for (std::uint8_t& h : r.hash) h = static_cast<std::uint8_t>(rnd_int(256));
  for (auto& g : r.grad) {
    const double a = rnd();
    const float theta = static_cast<float>(rnd() * two_pi);
    // With a in [0, 1], d is a height on the unit sphere and e the radius of its circle there, so
    // the vector has length 1: a = 0.25 gives d = 0.5 and e of about 0.866.
    const float d = static_cast<float>(1.0 - 2.0 * a);
    const float e = std::sqrt(1.0f - d * d);
    // Sine and cosine in double, rounded once: the tables do not depend on the
    // platform's single-precision library.
    g[0] = static_cast<float>(std::cos(static_cast<double>(theta))) * e;
    g[1] = static_cast<float>(std::sin(static_cast<double>(theta))) * e;
    g[2] = d;
  }
  // Other users of the shared generator continue their sequence as if no table had been built.
  rnd_state = saved;
}

// Lattice cell (low bits are all that matter) and offset in the cell. Values
// beyond the int range lie on the lattice with low bits 0; NaN stays NaN.
inline void split(float v, unsigned& cell, float& f) {
  // The cast cuts toward zero, so negative values need the step down: -1.25 becomes -1, then -2
  // with offset 0.75. The range test comes first because casting a float that int cannot hold is
  // undefined; NaN fails it too.
  if (v > -2147483648.0f && v < 2147483648.0f) {
    int i = static_cast<int>(v);
    if (static_cast<float>(i) > v) --i;
    cell = static_cast<unsigned>(i);
    f = v - static_cast<float>(i);
  } else {
    cell = 0;
    // Zero for a finite value, NaN for an infinite one.
    f = v - v;
  }
}

inline float lerp(float p, float q, float t) { return p + (q - p) * t; }

inline float corner(const float* g, float x, float y, float z) { return g[0] * x + g[1] * y + g[2] * z; }

double round_count(double n) {
  const double r = round_even(n);
  // The negated test also sends NaN to 0, so callers cast a value from 0 to 33. Ties go to even:
  // 2.5 asks for 2 octaves.
  if (!(r >= 1)) return 0;
  return r > 33 ? 33 : r;
}

// --- language built-ins: argument 0 is the last one written ---

// "Sz Sy Sx n w perlin".
double bi_perlin(noirec& rec, const vec3& p, int, const double* a) {
  // a[2] to a[4] are Sx, Sy and Sz, the reverse of the written order.
  return noise_sum(rec, p, static_cast<int>(round_count(a[1])), vec3{a[2], a[3], a[4]}, a[0]);
}
double bi_ridge(noirec& rec, const vec3& p, int, const double* a) {
  return noise_ridge(rec, p, static_cast<int>(round_count(a[1])), vec3{a[2], a[3], a[4]}, a[0]);
}
double bi_sealevel(noirec&, const vec3&, int, const double* a) { return a[1] > a[0] ? a[1] : a[0]; }
// "kz ky kx w sintf".
double bi_sintf(noirec&, const vec3& p, int, const double* a) {
  // Along x the wave repeats every w / kx: w = 1000 and kx = 2 give 500.
  const double w = a[0];
  return (std::sin(two_pi * a[1] * p.x / w) + std::sin(two_pi * a[2] * p.y / w) +
          std::sin(two_pi * a[3] * p.z / w)) / 3;
}
double bi_costf(noirec&, const vec3& p, int, const double* a) {
  const double w = a[0];
  return (std::cos(two_pi * a[1] * p.x / w) + std::cos(two_pi * a[2] * p.y / w) +
          std::cos(two_pi * a[3] * p.z / w)) / 3;
}
double bi_ax(noirec&, const vec3& p, int, const double*) { return p.x; }
double bi_ay(noirec&, const vec3& p, int, const double*) { return p.y; }
double bi_az(noirec&, const vec3& p, int, const double*) { return p.z; }
// "n w craters".
double bi_craters(noirec& rec, const vec3& p, int, const double* a) {
  return crater_field(rec, p, static_cast<int>(round_count(a[1])), a[0]);
}

std::mutex register_lock;

}  // namespace

void noise_build(noirec& rec) {
  // The acquire load pairs with the release store below: a thread that sees 1 also sees the
  // finished tables.
  if (ready_ref(rec).load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(build_lock);
  // A thread that waited for the lock may find the work done. Relaxed is enough, since this byte
  // is stored under the same lock.
  if (ready_ref(rec).load(std::memory_order_relaxed)) return;
  build_tables(rec);
  ready_ref(rec).store(1, std::memory_order_release);
}

void init_global_noise() { noise_build(global_noise); }

void noise_reset(noirec& rec, std::int32_t seed) {
  std::lock_guard<std::mutex> g(build_lock);
  // The lock keeps the seed from changing in the middle of a build. The old tables stay in place
  // until the next noise_build.
  rec.seed = seed;
  ready_ref(rec).store(0, std::memory_order_release);
}

float noise3(noirec& rec, float x, float y, float z) {
  if (!ready_ref(rec).load(std::memory_order_acquire)) noise_build(rec);
  unsigned xi, yi, zi;
  float fx, fy, fz;
  split(x, xi, fx);
  split(y, yi, fy);
  split(z, zi, fz);
  // Weights with zero slope at 0 and 1, so the noise has no creases where cells meet.
  const float sx = fx * fx * (3.0f - 2.0f * fx);
  const float sy = fy * fy * (3.0f - 2.0f * fy);
  const float sz = fz * fz * (3.0f - 2.0f * fz);

  const std::uint8_t* h = rec.hash;
  // Hashes are chained through z, then y, then x. The mask keeps indexes below 256 and makes the
  // noise repeat every 256 cells along each axis.
  const unsigned i0 = h[zi & 255u], i1 = h[(zi + 1u) & 255u];
  const unsigned b00 = h[(i0 + yi) & 255u], b01 = h[(i0 + yi + 1u) & 255u];
  const unsigned b10 = h[(i1 + yi) & 255u], b11 = h[(i1 + yi + 1u) & 255u];
  auto grad = [&](unsigned b, unsigned dx) { return rec.grad[h[(b + xi + dx) & 255u]]; };

  const float gx = fx - 1.0f, gy = fy - 1.0f, gz = fz - 1.0f;
  const float c000 = corner(grad(b00, 0), fx, fy, fz), c100 = corner(grad(b00, 1), gx, fy, fz);
  const float c010 = corner(grad(b01, 0), fx, gy, fz), c110 = corner(grad(b01, 1), gx, gy, fz);
  const float c001 = corner(grad(b10, 0), fx, fy, gz), c101 = corner(grad(b10, 1), gx, fy, gz);
  const float c011 = corner(grad(b11, 0), fx, gy, gz), c111 = corner(grad(b11, 1), gx, gy, gz);

  const float a = lerp(c000, c100, sx), b = lerp(c010, c110, sx);
  const float c = lerp(c001, c101, sx), d = lerp(c011, c111, sx);
  const float e = lerp(a, b, sy), f = lerp(c, d, sy);
  return lerp(e, f, sz);
}

double noise_sum(noirec& rec, const vec3& p, int n, const vec3& s, double w) {
  if (n <= 0) return 0;
  if (n > static_cast<int>(pow2.size())) n = static_cast<int>(pow2.size());
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    // Octave i has features 2^i times smaller and a weight 2^i times lower: w = 1000 and i = 3
    // give k = 0.008, features of 125 and weight 1/8.
    const double k = pow2[i] / w;
    sum += noise3(rec, static_cast<float>(k * s.x * p.x), static_cast<float>(k * s.y * p.y),
                  static_cast<float>(k * s.z * p.z)) / pow2[i];
  }
  return sum;
}

double noise_ridge(noirec& rec, const vec3& p, int n, const vec3& s, double w) {
  double v = noise_sum(rec, p, n, s, w);
  // The clamp keeps the result within -1 to 1: a sum of 0 makes the crest at 1, 0.25 gives 0.5,
  // and 1 or -1 gives -1.
  if (v < -1) v = -1;
  if (v > 1) v = 1;
  return 1 - std::fabs(2 * v);
}

namespace {

// Scrambles the bits so that neighbouring inputs give unrelated results. Without the added
// constant an input of 0 would stay 0.
std::uint64_t mix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Height of one crater of radius r at x radii from its centre, in radii.
double crater_shape(double x) {
  // Bowl and skirt meet at x = 1 with height 0.1. x = 0.5 gives -0.25 + 0.35 * 0.25 = -0.1625, and
  // x = 1.3 gives 0.1 * 0.25 = 0.025.
  constexpr double depth = 0.25, rim = 0.1, skirt = 0.6;
  if (x < 1) return -depth + (depth + rim) * x * x;
  const double f = 1 - (x - 1) / skirt;
  return x < 1 + skirt ? rim * f * f : 0;
}

}  // namespace

double crater_field(const noirec& rec, const vec3& p, int n, double w) {
  if (n <= 0 || !(w > 0)) return 0;
  if (n > 24) n = 24;
  const double sphere = vlen(p);
  double sum = 0;
  for (int o = 0; o < n; ++o) {
    const double cell = std::ldexp(w, -o);
    const std::int64_t cx = static_cast<std::int64_t>(std::floor(p.x / cell));
    const std::int64_t cy = static_cast<std::int64_t>(std::floor(p.y / cell));
    const std::int64_t cz = static_cast<std::int64_t>(std::floor(p.z / cell));
    // A crater reaches 0.42 x 1.6 cells from its centre: the cell's neighbours are enough.
    for (std::int64_t k = cz - 1; k <= cz + 1; ++k)
      for (std::int64_t j = cy - 1; j <= cy + 1; ++j)
        for (std::int64_t i = cx - 1; i <= cx + 1; ++i) {
          // The hash depends on seed, size and cell alone, so a crater comes out the same from
          // whichever neighbouring cell it is reached.
          std::uint64_t h = mix64(static_cast<std::uint64_t>(rec.seed) * 0x100000001B3ull ^ static_cast<std::uint64_t>(o));
          h = mix64(h ^ static_cast<std::uint64_t>(i));
          h = mix64(h ^ static_cast<std::uint64_t>(j));
          h = mix64(h ^ static_cast<std::uint64_t>(k));
          // Cuts separate 12-bit fields out of the hash, each a fraction from 0 to just below 1:
          // presence, three centre coordinates and size.
          auto unit = [&](int s) { return static_cast<double>((h >> (12 * s)) & 0xFFF) / 4096; };
          if (unit(0) > 0.6) continue;
          // The centre on the sphere through p, so that the bowl opens there.
          const vec3 c = vscale(vnorm(vec3{(static_cast<double>(i) + unit(1)) * cell,
                                           (static_cast<double>(j) + unit(2)) * cell,
                                           (static_cast<double>(k) + unit(3)) * cell}),
                                sphere);
          // Squaring favours small craters: a field of 0.5 gives 0.195 cells.
          const double r = cell * (0.12 + 0.3 * unit(4) * unit(4));
          const double x = vdist(p, c) / r;
          if (x < 1.6) sum += crater_shape(x) * r;
        }
  }
  return sum;
}

double crater_profile(double h, double depth, double s, double d) {
  // For s = 1000 the rim starts at c = 600 and ends at 1000. A positive g is a percentage of
  // depth: d = 700 gives about 70.7.
  const double c = 0.6 * s, e = 0.2 * s;
  double g;
  if (d < c - 10)
    g = -0.1;
  else if (d < c)
    g = -0.1 * (c - d) / 10;
  else if (d < c + e)
    g = 100 * std::sin((d - c) / (e / 2) * (two_pi / 8));
  else if (d == c + e)
    g = 0;  // the one point between the two halves of the rim
  else if (d < c + 2 * e)
    g = 100 * std::sin((e - (d - c - e)) / e * (two_pi / 4));
  else
    g = 0;
  // Turns the floor's -0.1 into -2, whatever the depth.
  if (g < 0) return 20 * g;
  if (d < 0.8 * s) return g * depth / 100;
  // The terrain height is blended in from 0.8 s outwards: s = 1000 and d = 900 give half of h plus
  // about 0.707 of depth.
  return (d - 0.8 * s) / (0.2 * s) * h + depth * g / 100;
}

double microtex_noise(const vec3& p) {
  auto at = [&](double k) {
    return noise3(global_noise, static_cast<float>(p.x / k), static_cast<float>(p.y / k),
                  static_cast<float>(p.z / k));
  };
  return 0.3 * at(5) + 0.3 * at(50) + 0.3 * at(500);
}

std::uint32_t cloud_colour(noirec& rec, const vec3& p, double radius, std::uint32_t colour,
                           double threshold) {
  vec3 q = p;
  const double len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  // Moves p along its direction onto the sphere, so its height does not change the cloud. The
  // centre has no direction and stays.
  if (len > 0) q = vec3{p.x / len * radius, p.y / len * radius, p.z / len * radius};
  const double t = noise_sum(rec, q, 8, vec3{1, 1, 1}, radius / 4) / 2 + 0.5;
  const double m = 1 - threshold;
  // A higher threshold gives more cloud: with 0.5, t = 0.7 makes a = 0.4, and a colour alpha of
  // 200 becomes 80.
  const double a = t >= m ? 2 * (t - m) : 0;
  std::uint32_t alpha = 255;
  if (!(a > 1)) alpha = static_cast<std::uint32_t>(round_even(static_cast<double>(colour >> 24) * a));
  return (colour & 0x00FFFFFFu) | (alpha << 24);
}

void register_terrain_builtins() {
  std::lock_guard<std::mutex> g(register_lock);
  // RegFn does not look for duplicates, so without this test each call would use up nine more
  // entries. The lock makes a second caller wait until the whole group is in.
  if (polis_find_builtin("perlin") >= 0) return;
  RegFn("perlin", 5, bi_perlin);
  RegFn("ridge", 5, bi_ridge);
  RegFn("sealevel", 2, bi_sealevel);
  RegFn("sintf", 4, bi_sintf);
  RegFn("costf", 4, bi_costf);
  RegFn("ax", 0, bi_ax);
  RegFn("ay", 0, bi_ay);
  RegFn("az", 0, bi_az);
  RegFn("craters", 2, bi_craters);
}

}  // namespace nevo
