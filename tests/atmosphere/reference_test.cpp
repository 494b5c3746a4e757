// The reference sky renderer (nevo-tool atmosphere render): the view's
// geometry, the light it integrates along rays against the method's values
// for the demo tables, and the tool's command line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "atmosphere_reference.h"
#include "support.h"

using namespace atmo;
namespace fs = std::filesystem;

namespace {

constexpr double pi = std::numbers::pi;

void expect_vec(const vec& a, const vec& b, double tol) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], tol) << "component " << c;
}

}  // namespace

// On the equator at longitude 0 the local up is +x, east +z and north +y.
TEST(ReferenceView, CameraAndSunInTheModelFrame) {
  reference_view v;
  v.altitude = 10;
  v.heading = 0;  // north
  v.pitch = 0;
  v.fov = 40;
  v.sun_azimuth = 90;  // east
  v.sun_elevation = 30;
  v.width = 400;
  v.height = 200;
  const view_frame f = frame_of(v);
  expect_vec(f.camera, {Rg + 10, 0, 0}, 1e-9);
  expect_vec(f.forward, {0, 1, 0}, 1e-12);
  expect_vec(f.right, {0, 0, 1}, 1e-12);  // looking north, east is on the right
  expect_vec(f.up, {1, 0, 0}, 1e-12);
  expect_vec(f.sun, {std::sin(pi / 6), 0, std::cos(pi / 6)}, 1e-12);
  // Looking east and 20 degrees up from 40 degrees north.
  v.lat = 40;
  v.heading = 90;
  v.pitch = 20;
  const view_frame g = frame_of(v);
  const double l = 40 * pi / 180, p = 20 * pi / 180;
  expect_vec(g.forward, {std::sin(p) * std::cos(l), std::sin(p) * std::sin(l), std::cos(p)}, 1e-12);
  // The top row's centre lies half a pixel below the view's upper edge; the
  // left column's centre half a pixel inside the left edge (aspect 2).
  const double t = std::tan(20 * pi / 180);
  const vec top = pixel_ray(v, f, 199, 0);
  EXPECT_NEAR(top[0] / top[1], t * (1 - 1.0 / 200), 1e-12);
  const vec left = pixel_ray(v, f, 0, 99);
  EXPECT_NEAR(-left[2] / left[1], 2 * t * (1 - 1.0 / 400), 1e-12);
}

// The tables the build made for the demo root.
class ReferenceSky : public ::testing::Test {
 protected:
  static inline tables t;
  static inline sky_light sky;
  void SetUp() override {
    const fs::path dir = fs::path(NEVO_BINARY_DIR) / "demo-root" / "Textures";
    if (!fs::exists(dir / "inscatter.bin")) GTEST_SKIP() << "the build makes " << (dir / "inscatter.bin");
    if (!t.inscatter.empty()) return;
    std::string error;
    ASSERT_TRUE(read(dir.string(), t, error)) << error;
    sky = make_sky_light(t, 2);
  }
};

// Light along rays as the method's reference values give it (before the tone
// map, the Sun's irradiance 100): the reference integrates along the ray
// where the pass subtracts table values, so they agree within a few percent.
TEST_F(ReferenceSky, RaysGiveTheMethodsLight) {
  const vec c{0, 0, Rg + 0.01};
  const double a = pi / 4;
  // Straight up with the Sun 45 degrees high: clearly blue.
  const ray_light zenith = trace(t, sky, c, {0, 0, 1}, {std::sin(a), 0, std::cos(a)});
  EXPECT_FALSE(zenith.ground);
  const rgb zenith_ref = {0.523, 1.161, 2.647};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(zenith.light[k], zenith_ref[k], 0.06 * zenith_ref[k]) << "channel " << k;
  // Straight down from 1000 km at noon onto a black ground: the air's light alone.
  const ray_light nadir = trace(t, sky, {0, 0, Rg + 1000}, {0, 0, -1}, {0, 0, 1}, 0.0);
  EXPECT_TRUE(nadir.ground);
  const rgb nadir_ref = {0.672, 1.511, 3.473};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(nadir.light[k], nadir_ref[k], 0.06 * nadir_ref[k]) << "channel " << k;
  // A ground of albedo 0.1 adds what it reflects of the sun and the sky
  // (the tables' values straight above the ground at noon), dimmed by the
  // air column on the way up.
  const ray_light lit = trace(t, sky, {0, 0, Rg + 1000}, {0, 0, -1}, {0, 0, 1}, 0.1);
  const rgb column = {0.9496, 0.8929, 0.7634};
  for (int k = 0; k < 3; ++k) {
    const double sun = t.transmittance[255 * 3 + k], sky_light = t.irradiance[63 * 3 + k];
    const double reflected = 0.1 / pi * 100 * (sun + sky_light) * column[k];
    EXPECT_NEAR(lit.light[k] - nadir.light[k], reflected, 0.01 * reflected) << "channel " << k;
  }
  // Sunset, looking 1.15 degrees up towards the Sun on the horizon: red above green above blue.
  const double e = 1.15 * pi / 180;
  const ray_light sunset = trace(t, sky, c, {std::cos(e), 0, std::sin(e)}, {1, 0, 0});
  EXPECT_GT(sunset.light[0], sunset.light[1]);
  EXPECT_GT(sunset.light[1], 2 * sunset.light[2]);
}

TEST_F(ReferenceSky, OutsideTheAtmosphereOnlyTheSunShines) {
  const vec c{0, 0, Rg + 100};
  const ray_light up = trace(t, sky, c, {0, 0, 1}, {1, 0, 0});
  for (double l : up.light) EXPECT_EQ(l, 0);
  const ray_light sun = trace(t, sky, c, {0, 0, 1}, {0, 0, 1});
  for (double l : sun.light) EXPECT_EQ(l, 100);
  // From the ground straight at the Sun: its disc dimmed by the whole air
  // column, on top of the sky beside it (a degree away, outside the disc).
  const vec ground{0, 0, Rg + 0.01};
  const ray_light through = trace(t, sky, ground, {0, 0, 1}, {0, 0, 1});
  const double b = pi / 180;
  const ray_light beside = trace(t, sky, ground, {std::sin(b), 0, std::cos(b)}, {0, 0, 1});
  const rgb column = {0.9496, 0.8929, 0.7634};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(through.light[k] - beside.light[k], 100 * column[k], 0.3) << "channel " << k;
}

// The tool writes a picture of the asked size, and refuses what it cannot use.
TEST(ReferenceTool, RenderCommandLine) {
  const std::string tool = std::string(NEVO_BINARY_DIR) + "/bin/nevo-tool";
  if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
  testsupport::temp_dir dir("reference-tool");
  const std::string out = dir / "sky.png";
  const auto render = [&](const std::string& tables, const std::string& args) {
    return testsupport::run(testsupport::shell_quote(tool) + " atmosphere render " + testsupport::shell_quote(tables) +
                            " " + testsupport::shell_quote(out) + " " + args);
  };
  const std::string view = "--view 0.1 0 0 0 10 40 --sun 90 30";
  const testsupport::run_result missing = render(dir.path, view + " --size 8x5");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
  for (const std::string& bad : {std::string("--view 0.1 0 0 0 10 --sun 90 30"), view + " --size 8x",
                                 view + " --albedo 2", std::string("--sun 90 30"), view + " --fast"}) {
    const testsupport::run_result r = render(dir.path, bad);
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_NE(r.err.find("atmosphere render TABLES"), std::string::npos) << bad;
  }
  const fs::path made = fs::path(NEVO_BINARY_DIR) / "demo-root" / "Textures";
  if (!fs::exists(made / "inscatter.bin")) GTEST_SKIP() << "the build makes " << (made / "inscatter.bin");
  const testsupport::run_result ok = render(made.string(), view + " --size 8x5 --threads 2");
  ASSERT_EQ(ok.exit_code, 0) << ok.err;
  const std::string png = testsupport::read_file(out);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The header's width and height, big-endian.
  const auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 8);
  EXPECT_EQ(be32(20), 5);
}
