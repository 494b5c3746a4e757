// Seeded noise: tables drawn from the shared generator, noise3 against an
// independent double-precision implementation, octave sums, ridges, the
// feature profile and the microtexture and cloud formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "base/maths.h"
#include "noise_ref.h"
#include "terrain/noise.h"
#include "terrain/polis.h"

using namespace nevo;

namespace {

constexpr double tol = 2e-5;  // float evaluation against the double reference

const double points[][3] = {{0.5, 0.25, 0.75},   {1.3, -2.7, 5.1},      {-0.01, -0.99, -7.5},
                            {123.45, 67.8, -9.1}, {-300.2, 255.6, 256.4}, {1000.7, -1000.3, 0.5}};

}  // namespace

TEST(Noise, TablesFollowTheSeededGeneratorAndLeaveItsStateAlone) {
  for (std::int32_t seed : {10, 3856, -7}) {
    rnd_state = 424242u;
    noirec a, b;
    noise_reset(a, seed);
    noise_reset(b, seed);
    noise_build(a);
    EXPECT_EQ(rnd_state, 424242u) << "building must restore the generator state";
    rnd_state = 99u;  // the state in between must not matter
    noise_build(b);
    EXPECT_EQ(rnd_state, 99u);

    const refnoise::tables ref(static_cast<std::uint32_t>(seed));
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(a.hash[i], ref.hash[i]) << "seed " << seed << " hash " << i;
      ASSERT_EQ(a.hash[i], b.hash[i]);
      for (int k = 0; k < 3; ++k) {
        ASSERT_NEAR(a.grad[i][k], ref.grad[i][k], 1e-6) << "seed " << seed << " gradient " << i;
        ASSERT_EQ(a.grad[i][k], b.grad[i][k]);
      }
    }
    for (const auto& p : points)
      EXPECT_EQ(noise3(a, float(p[0]), float(p[1]), float(p[2])), noise3(b, float(p[0]), float(p[1]), float(p[2])));
  }
}

TEST(Noise, FirstUseBuildsAndResetRebuildsWithTheNewSeed) {
  noirec r;
  noise_reset(r, 5);
  const float first = noise3(r, 0.3f, 0.6f, 0.9f);  // built at first use
  EXPECT_NEAR(first, refnoise::tables(5).noise3(0.3f, 0.6f, 0.9f), tol);
  noise_reset(r, 6);
  EXPECT_NEAR(noise3(r, 0.3f, 0.6f, 0.9f), refnoise::tables(6).noise3(0.3f, 0.6f, 0.9f), tol);
}

TEST(Noise, Noise3MatchesTheReferenceAndIsZeroOnTheLattice) {
  noirec r;
  noise_reset(r, 3856);
  const refnoise::tables ref(3856);
  for (const auto& p : points) {
    const float x = float(p[0]), y = float(p[1]), z = float(p[2]);
    EXPECT_NEAR(noise3(r, x, y, z), ref.noise3(x, y, z), tol) << p[0] << " " << p[1] << " " << p[2];
  }
  const float lattice[][3] = {{0, 0, 0}, {1, 2, 3}, {-1, -5, 7}, {255, 256, -256}, {-1000, 40000, 3}};
  for (const auto& p : lattice) EXPECT_EQ(noise3(r, p[0], p[1], p[2]), 0.0f);
}

TEST(Noise, HugeAndNonFiniteCoordinatesStayInsideTheTables) {
  noirec r;
  noise_reset(r, 10);
  // Beyond the int range every float is on the lattice.
  EXPECT_EQ(noise3(r, 3e9f, -3e9f, 1e30f), 0.0f);
  EXPECT_TRUE(std::isnan(noise3(r, INFINITY, 0.5f, 0.5f)));
  EXPECT_TRUE(std::isnan(noise3(r, NAN, 0.5f, 0.5f)));
}

TEST(Noise, OctaveSumsAndRidges) {
  noirec r;
  noise_reset(r, 77);
  const refnoise::tables ref(77);
  const vec3 p{1234.5, -876.25, 4321.125};
  const vec3 s{1, 2, 0.5};
  const double pa[3] = {p.x, p.y, p.z}, sa[3] = {s.x, s.y, s.z};

  EXPECT_EQ(noise_sum(r, p, 0, s, 100), 0.0);
  EXPECT_EQ(noise_sum(r, p, -3, s, 100), 0.0);
  EXPECT_NEAR(noise_sum(r, p, 1, s, 100), ref.noise3(p.x * s.x / 100, p.y * s.y / 100, p.z * s.z / 100), tol);
  for (int n : {2, 5, 12}) EXPECT_NEAR(noise_sum(r, p, n, s, 100), ref.sum(pa, n, sa, 100), 2 * tol) << n;
  // More than 33 octaves is 33.
  EXPECT_EQ(noise_sum(r, p, 40, s, 3e9), noise_sum(r, p, 33, s, 3e9));
  EXPECT_NE(noise_sum(r, p, 33, s, 3e9), noise_sum(r, p, 32, s, 3e9));

  // A ridge is 1 where the sum is 0 (the lattice) and -1 where |sum| reaches 1.
  EXPECT_EQ(noise_ridge(r, vec3{0, 0, 0}, 6, s, 1), 1.0);
  // A point where the octave sum passes -1 (found once by a hill climb on the
  // reference; the reference value is checked here before it is used).
  const double deep[3] = {644.46783669187755, -618.29769214313387, 85.356883149217211};
  const double one[3] = {1, 1, 1};
  ASSERT_LT(ref.sum(deep, 8, one, 1), -1.01);
  EXPECT_EQ(noise_ridge(r, vec3{deep[0], deep[1], deep[2]}, 8, vec3{1, 1, 1}, 1), -1.0);
  for (const auto& q : points) {
    const double v = std::fmax(-1, std::fmin(1, ref.sum(q, 4, sa, 10)));
    EXPECT_NEAR(noise_ridge(r, vec3{q[0], q[1], q[2]}, 4, s, 10), 1 - std::fabs(2 * v), 4 * tol);
  }
}

TEST(Noise, CraterProfile) {
  // Diameter 10000: floor to 5990, ramp to 6000, rim rising to 8000, falling back by 10000.
  const double s = 10000, depth = 300, h = 50;
  const double r2 = std::sqrt(0.5);  // sin(pi/4)
  struct row {
    double d, expected;
  } rows[] = {
      {0, -2},                                // floor: 20 * -0.1
      {5995, -1},                             // halfway up the ramp: 20 * -0.05
      {6000, 0},                              // foot of the rim
      {7000, 100 * r2 * depth / 100},         // a quarter of the way round the inner rim
      {8000, 0},                              // the single point between the two halves
      {9000, 0.5 * h + depth * 100 * r2 / 100},
      {10000, h},                             // back to the terrain at the edge
      {12000, 2 * h},                         // outside: the blend goes on linearly
  };
  for (const row& r : rows) EXPECT_NEAR(crater_profile(h, depth, s, r.d), r.expected, 1e-9) << "d = " << r.d;
}

TEST(Noise, CraterFieldBowlsAndRims) {
  // Craters of one size in 1 km cells over a patch of a 100 km sphere, every 25 m.
  const double R = 100000;
  double low = 0, high = 0;
  int bowls = 0, plain = 0, n = 0;
  for (int i = 0; i < 160; ++i)
    for (int j = 0; j < 160; ++j) {
      const vec3 p = vscale(vnorm(vec3{i * 25.0, j * 25.0, R}), R);
      const double h = crater_field(global_noise, p, 1, 1000);
      EXPECT_EQ(h, crater_field(global_noise, p, 1, 1000)) << "the same craters every time";
      low = std::min(low, h);
      high = std::max(high, h);
      bowls += h < -10 ? 1 : 0;
      plain += h == 0 ? 1 : 0;
      ++n;
    }
  // The largest crater (radius 420 m) is 105 m deep with a 42 m rim; a few overlap.
  EXPECT_LT(low, -40);
  EXPECT_GT(low, -3 * 105);
  EXPECT_GT(high, 5);
  EXPECT_LT(high, 3 * 42);
  EXPECT_GT(bowls, n / 20) << "craters are common";
  EXPECT_GT(plain, n / 20) << "with plain between them";
  // Smaller sizes add shallower craters of their own.
  const vec3 p = vscale(vnorm(vec3{1234, 567, R}), R);
  EXPECT_NE(crater_field(global_noise, p, 4, 1000), crater_field(global_noise, p, 1, 1000));
  EXPECT_EQ(crater_field(global_noise, p, 0, 1000), 0);

  // The language's craters: "n w craters".
  init_polis();
  register_terrain_builtins();
  EXPECT_EQ(EvalFn(global_noise, p, CompileFn("4 1000 craters")), crater_field(global_noise, p, 4, 1000));
}

TEST(Noise, MicrotextureAndCloudFormulas) {
  init_global_noise();
  const refnoise::tables g(10);
  for (const auto& p : points) {
    const vec3 v{p[0] * 700, p[1] * 700, p[2] * 700};
    auto at = [&](double k) { return g.noise3(float(v.x / k), float(v.y / k), float(v.z / k)); };
    EXPECT_NEAR(microtex_noise(v), 0.3 * at(5) + 0.3 * at(50) + 0.3 * at(500), 3 * tol);
  }

  // Cloud alpha: a = 2 (t - (1 - threshold)) from t = sum / 2 + 0.5; 255 once a
  // passes 1, else the colour's alpha times a. The colour's RGB always stays.
  noirec pr;
  noise_reset(pr, 3856);
  const refnoise::tables ref(3856);
  const double R = 1000;
  const double one[3] = {1, 1, 1};
  const std::uint32_t colour = 0x80112233u;
  int full = 0, partial = 0, none = 0;
  for (double threshold : {0.0, 0.5, 1.0}) {
    for (const auto& p : points) {
      const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      const double q[3] = {p[0] / len * R, p[1] / len * R, p[2] / len * R};
      const double t = ref.sum(q, 8, one, R / 4) / 2 + 0.5;
      const double m = 1 - threshold;
      const double a = t >= m ? 2 * (t - m) : 0;
      const std::uint32_t c = cloud_colour(pr, vec3{p[0] * 3, p[1] * 3, p[2] * 3}, R, colour, threshold);
      EXPECT_EQ(c & 0xFFFFFFu, 0x112233u);
      if (a > 1 + 1e-4) {
        ++full;
        EXPECT_EQ(c >> 24, 255u);
      } else if (a < 1 - 1e-4) {
        a == 0 ? ++none : ++partial;
        EXPECT_NEAR(double(c >> 24), 128 * a, 0.51) << "threshold " << threshold;
      }
    }
  }
  EXPECT_GT(full, 0);
  EXPECT_GT(partial, 0);
  EXPECT_GT(none, 0);
}
