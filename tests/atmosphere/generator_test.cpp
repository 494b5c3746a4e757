// The atmosphere table generator against the precomputation method: the
// transmittance of the whole atmosphere, single scattering of small tables
// against a numerical integration written here from the physics alone, the
// invariants of the orders of multiple scattering, the file layout, and the
// full-size tables the build makes for the demo root against the method's
// reference values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "atmosphere_tables.h"
#include "support.h"

using namespace atmo;
namespace fs = std::filesystem;

namespace {

constexpr double pi = std::numbers::pi;

// ---- an independent integration: optical depths straight from the densities ----

double density_r(double r) { return std::exp(-(r - Rg) / HR); }
double density_m(double r) { return std::exp(-(r - Rg) / HM); }

// The point at distance t along the ray from (r, mu), as (radius, sun cosine).
double radius_at(double r, double mu, double t) { return std::sqrt(r * r + t * t + 2 * r * mu * t); }

// Distance to the ground (if the ray meets it) or to the RL sphere.
double ray_end(double r, double mu) {
  const double q = r * r * (mu * mu - 1) + Rg * Rg;
  if (mu < 0 && q >= 0) return -r * mu - std::sqrt(q);
  return -r * mu + std::sqrt(r * r * (mu * mu - 1) + RL * RL);
}

// Transmittance of the segment [0, d] of a ray, Simpson's rule on 2000 steps.
rgb segment_transmittance(double r, double mu, double d) {
  const int n = 2000;
  double sr = 0, sm = 0;
  for (int i = 0; i <= n; ++i) {
    const double t = d * i / n, w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
    const double rt = radius_at(r, mu, t);
    sr += w * density_r(rt);
    sm += w * density_m(rt);
  }
  sr *= d / n / 3;
  sm *= d / n / 3;
  rgb out;
  for (int c = 0; c < 3; ++c) out[c] = std::exp(-(betaR[c] * sr + betaMEx * sm));
  return out;
}

// Single scattering towards the viewer (no phase function), Rayleigh and Mie
// red, along the ray from (r, mu) with the sun at (mu_s, nu).
std::array<double, 4> single_scattering(double r, double mu, double mu_s, double nu) {
  const double L = ray_end(r, mu);
  const int n = 400;
  std::array<double, 4> out{};
  for (int i = 0; i <= n; ++i) {
    const double t = L * i / n, w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
    const double rt = std::max(radius_at(r, mu, t), Rg);
    const double mus_t = (r * mu_s + t * nu) / rt;
    if (mus_t < -std::sqrt(1 - (Rg / rt) * (Rg / rt))) continue;  // the sun is below this point's horizon
    const rgb view = segment_transmittance(r, mu, t);
    const rgb sun = segment_transmittance(rt, mus_t, ray_end(rt, mus_t));
    for (int c = 0; c < 3; ++c) out[c] += w * density_r(rt) * view[c] * sun[c] * betaR[c];
    out[3] += w * density_m(rt) * view[0] * sun[0] * betaMSca;
  }
  for (double& v : out) v *= L / n / 3;
  return out;
}

generator_params small_params(int orders) {
  generator_params p;
  p.res_r = 8;
  p.res_mu = 32;
  p.res_mu_s = 8;
  p.res_nu = 4;
  p.orders = orders;
  p.threads = 2;
  return p;
}

// Built once per test program: single scattering only, and with two more orders.
const tables& single_tables() {
  static const tables t = build(small_params(1));
  return t;
}
const tables& multiple_tables() {
  static const tables t = build(small_params(3));
  return t;
}

std::vector<float> read_floats(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 4 + b])) << (8 * b);
    std::memcpy(&out[i], &u, 4);
  }
  return out;
}

}  // namespace

TEST(AtmosphereModel, TransmittanceStraightUpFromTheGround) {
  // exp(-betaR HR (1 - e^(-61/HR)) - betaMEx HM (1 - e^(-61/HM))), the closed form.
  const rgb expected = {0.9496, 0.8929, 0.7634};
  const rgb t = transmittance_of_ray(Rg, 1);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(t[c], expected[c], 0.005 * expected[c]) << "channel " << c;
  // A ray below the horizon ends in the ground: no sunlight comes along it.
  EXPECT_EQ(transmittance_of_ray(Rg + 10, -0.5)[0], 0.0);
}

TEST(AtmosphereModel, PhaseFunctionsIntegrateToOne) {
  double sr = 0, sm = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double nu = -1 + 2 * (i + 0.5) / n;
    sr += phase_rayleigh(nu) * 2 * pi * 2.0 / n;
    sm += phase_mie(nu) * 2 * pi * 2.0 / n;
  }
  EXPECT_NEAR(sr, 1, 1e-4);
  EXPECT_NEAR(sm, 1, 2e-3);
  EXPECT_NEAR(phase_mie(1), 4.0693, 1e-3);
}

TEST(AtmosphereModel, RayLengthEndsAtTheGroundOrAboveTheAtmosphere) {
  EXPECT_NEAR(limit(Rg + 1, 1), RL - Rg - 1, 1e-9);
  EXPECT_NEAR(limit(Rg + 10, -1), 10, 1e-9);
  // Horizontal from 1 m up: the tangent ray to RL, about 883 km.
  EXPECT_NEAR(limit(Rg + 0.001, 0), std::sqrt(RL * RL - (Rg + 0.001) * (Rg + 0.001)), 1e-6);
}

TEST(AtmosphereGenerator, SingleScatteringMatchesAnIndependentIntegration) {
  const tables& t = single_tables();
  const generator_params& p = t.p;
  // Texels away from the table's clamped rows and columns: low and high
  // layers, rays up and down, the sun high and low, forwards and sideways.
  struct texel {
    int x, y, z;
  } cases[] = {{p.res_mu_s * 3 + 5, 22, 1}, {p.res_mu_s * 2 + 6, 20, 4}, {p.res_mu_s * 1 + 4, 25, 2},
               {p.res_mu_s * 3 + 7, 8, 3},  {p.res_mu_s * 2 + 4, 12, 5}};
  for (const texel& c : cases) {
    const sample4 s = inscatter_texel(p, c.x, c.y, c.z);
    const auto ref = single_scattering(s.r, s.mu, s.mu_s, s.nu);
    const std::size_t i = ((static_cast<std::size_t>(c.z) * p.res_mu + c.y) * p.res_nu * p.res_mu_s + c.x) * 4;
    for (int k = 0; k < 4; ++k) {
      if (k < 3) {
        ASSERT_GT(ref[k], 1e-4) << "a texel with light in it";
      }
      // Fifty segments resolve the 1.2 km Mie scale height less well than the
      // 8 km Rayleigh one: the method's Mie values run a few per cent high
      // (and high up there is next to no Mie light at all).
      EXPECT_NEAR(t.inscatter[i + k], ref[k], (k == 3 ? 0.1 : 0.03) * ref[k] + 1e-7)
          << "texel (" << c.x << ", " << c.y << ", " << c.z << ") channel " << k << ": r " << s.r << " mu " << s.mu
          << " mu_s " << s.mu_s << " nu " << s.nu;
    }
  }
}

TEST(AtmosphereGenerator, SingleScatteringOfAZenithRayHasItsClosedForm) {
  // Sun and view straight up from 10 m: the view path and the sun path coincide.
  const tables& t = single_tables();
  const generator_params& p = t.p;
  const int x = p.res_nu * p.res_mu_s - 1, y = p.res_mu / 2, z = 0;
  const sample4 s = inscatter_texel(p, x, y, z);
  ASSERT_NEAR(s.mu, 1, 1e-12);
  ASSERT_NEAR(s.mu_s, 1, 1e-12);
  ASSERT_NEAR(s.nu, 1, 1e-12);
  const rgb T = transmittance_of_ray(s.r, 1);
  const std::size_t i = ((static_cast<std::size_t>(z) * p.res_mu + y) * p.res_nu * p.res_mu_s + x) * 4;
  for (int c = 0; c < 3; ++c) {
    const double closed = betaR[c] * T[c] * HR * (std::exp(-(s.r - Rg) / HR) - std::exp(-(RL - Rg) / HR));
    // The transmittance table stops short of the zenith (its last column is
    // mu = 0.954), which makes blue about 1 % low.
    EXPECT_NEAR(t.inscatter[i + c], closed, 0.015 * closed) << "channel " << c;
  }
}

TEST(AtmosphereGenerator, HigherOrdersOnlyAddLight) {
  const tables& one = single_tables();
  const tables& three = multiple_tables();
  ASSERT_EQ(one.inscatter.size(), three.inscatter.size());
  double gained = 0;
  for (std::size_t i = 0; i < one.inscatter.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_TRUE(std::isfinite(three.inscatter[i + c]));
      ASSERT_GE(three.inscatter[i + c], one.inscatter[i + c]);
      gained += three.inscatter[i + c] - one.inscatter[i + c];
    }
    // The Mie channel holds single scattering only.
    ASSERT_EQ(three.inscatter[i + 3], one.inscatter[i + 3]);
  }
  EXPECT_GT(gained, 0);
  // Single scattering alone leaves the sky irradiance empty; the orders fill it,
  // bluer than red, and it stays far below the direct sun.
  for (float e : one.irradiance) EXPECT_EQ(e, 0.0f);
  const rgb noon = irradiance_lookup(three, Rg, 1);
  EXPECT_GT(noon[2], noon[1]);
  EXPECT_GT(noon[1], noon[0]);
  EXPECT_LT(noon[2], 0.3);
}

TEST(AtmosphereGenerator, TheThreadCountDoesNotChangeTheTables) {
  generator_params p = small_params(2);
  p.threads = 1;
  const tables a = build(p);
  p.threads = 3;
  const tables b = build(p);
  EXPECT_EQ(a.inscatter, b.inscatter);
  EXPECT_EQ(a.irradiance, b.irradiance);
  EXPECT_EQ(a.transmittance, b.transmittance);
}

TEST(AtmosphereGenerator, FilesAreRawLittleEndianFloatsBottomRowFirst) {
  const tables& t = single_tables();
  testsupport::temp_dir dir("atmosphere-files");
  std::string error;
  ASSERT_TRUE(write(t, dir.path, error)) << error;
  EXPECT_EQ(fs::file_size(dir / "transmittance.bin"), transmittance_bytes(t.p));
  EXPECT_EQ(fs::file_size(dir / "irradiance.bin"), irradiance_bytes(t.p));
  EXPECT_EQ(fs::file_size(dir / "inscatter.bin"), inscatter_bytes(t.p));
  EXPECT_EQ(read_floats(dir / "inscatter.bin"), t.inscatter);
  // Row 0 of the transmittance table is the lowest altitude: at texel (x, 0)
  // the value matches the ray from Rg + a hair at that texel's mu.
  const std::vector<float> tr = read_floats(dir / "transmittance.bin");
  const int x = t.p.transmittance_w - 1;
  const double u = (x + 0.5) / t.p.transmittance_w, v = 0.5 / t.p.transmittance_h;
  const double mu = -0.15 + 1.15 * std::tan(1.5 * u) / std::tan(1.5);
  const rgb ray = transmittance_of_ray(Rg + v * v * (Rt - Rg), mu);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(tr[static_cast<std::size_t>(x) * 3 + c], ray[c], 1e-5);

  EXPECT_FALSE(write(t, dir / "missing-folder", error));
  EXPECT_NE(error.find("missing-folder"), std::string::npos);
}

TEST(AtmosphereGenerator, SizesOutsideTheMethodAreRefused) {
  generator_params p;
  EXPECT_EQ(check_params(p), "");
  p.res_mu = 127;
  EXPECT_NE(check_params(p), "");
  p = {};
  p.orders = 0;
  EXPECT_NE(check_params(p), "");
}

// The tables the build made for the demo root, at full size.
class DemoTables : public ::testing::Test {
 protected:
  fs::path dir = fs::path(NEVO_BINARY_DIR) / "demo-root" / "Textures";
  tables t;
  void SetUp() override {
    if (!fs::exists(dir / "inscatter.bin")) GTEST_SKIP() << "the build makes " << (dir / "inscatter.bin");
    t.transmittance = read_floats(dir / "transmittance.bin");
    t.irradiance = read_floats(dir / "irradiance.bin");
    t.inscatter = read_floats(dir / "inscatter.bin");
  }
  rgba texel(int x, int y, int z) const {
    const std::size_t i = ((static_cast<std::size_t>(z) * 128 + y) * 256 + x) * 4;
    return {t.inscatter[i], t.inscatter[i + 1], t.inscatter[i + 2], t.inscatter[i + 3]};
  }
};

TEST_F(DemoTables, SizesToTheByte) {
  EXPECT_EQ(fs::file_size(dir / "transmittance.bin"), 196608u);
  EXPECT_EQ(fs::file_size(dir / "irradiance.bin"), 12288u);
  EXPECT_EQ(fs::file_size(dir / "inscatter.bin"), 16777216u);
}

TEST_F(DemoTables, ValuesOfTheMethod) {
  for (float v : t.transmittance) ASSERT_TRUE(std::isfinite(v) && v >= 0 && v <= 1);
  float e_max = 0;
  for (float v : t.irradiance) {
    ASSERT_TRUE(std::isfinite(v) && v >= 0);
    e_max = std::max(e_max, v);
  }
  EXPECT_LT(e_max, 0.2f);  // sky light only: the direct sun is not stored
  for (float v : t.inscatter) ASSERT_TRUE(std::isfinite(v) && v >= 0);

  // Straight up at noon from 10 m, after four orders.
  const rgba zenith = texel(255, 64, 0);
  const rgba expected = {0.0523, 0.1193, 0.2747, 0.00489};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(zenith[c], expected[c], 0.03 * expected[c]) << "channel " << c;
  // Sky irradiance on the ground at noon, blue above green above red.
  const float* e = &t.irradiance[63 * 3];
  const rgb e_ref = {0.0316, 0.0636, 0.1301};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(e[c], e_ref[c], 0.03 * e_ref[c]) << "channel " << c;
  // Looking up from the top of the atmosphere: nothing left to scatter.
  const rgba top = texel(255, 64, 31);
  for (int c = 0; c < 4; ++c) EXPECT_LT(top[c], 1e-4);
  // The transmittance table's highest row looks up through nothing.
  for (int c = 0; c < 3; ++c) EXPECT_GE(t.transmittance[(63 * 256 + 255) * 3 + c], 0.9999f);
}
