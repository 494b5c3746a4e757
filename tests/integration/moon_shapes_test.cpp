// Irregular moons from real shape models end to end, natively and as the
// 32-bit DLL under Wine: the demo's Mars scenario with the Phobos mesh the
// build converts from stellarium-data shows, in front of Mars's lit face, a
// lit and shaded body of Phobos's shape (elongated, not a disc) with its
// terminator on the side away from the Sun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host_runner.h"
#include "picture.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class MoonShapes : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
};

// Frame 70 of scenarios/mars.cfg: Phobos wholly in front of Mars's lit face.
constexpr int shot = 70;
constexpr int W = 640, H = 400;

host_run run_mars(const host_build& b, const temp_dir& dir, bool with_phobos_mesh) {
  const fs::path demo = fs::path(NEVO_BINARY_DIR) / "demo-root";
  fs::create_directories(dir / "root/Textures");
  fs::create_directories(dir / "root/Meshes");
  for (const char* f : {"Textures/Mars.tex", "Textures/Phobos.png", "Textures/Deimos.png", "Meshes/Deimos.msh"})
    fs::copy_file(demo / f, dir / (std::string("root/") + f));
  if (with_phobos_mesh) fs::copy_file(demo / "Meshes/Phobos.msh", dir / "root/Meshes/Phobos.msh");
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\nAux_Info = 0\n");
  return run_host(b, dir, read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/mars.cfg"),
                  "--size 640x400 --frames " + std::to_string(shot) + " --shots " + std::to_string(shot),
                  "xvfb-run -a -s '-screen 0 1280x1024x24'");
}

}  // namespace

TEST_P(MoonShapes, PhobosIsAnIrregularLitShapeWithATerminator) {
  NEVO_REQUIRE_BUILD(build);
  const fs::path demo = fs::path(NEVO_BINARY_DIR) / "demo-root";
  if (!fs::exists(demo / "Meshes/Phobos.msh") || !fs::exists(demo / "Textures/Mars.tex"))
    GTEST_SKIP() << "the build makes the Mars system in " << demo << " (demo-root, needs stellarium-data)";
  // The same frame with and without the Phobos mesh: without it Phobos has
  // nothing to draw, so the pixels that differ are Phobos's, its dark side
  // included (Mars's lit face is behind it).
  temp_dir with_dir("moon-shapes"), without_dir("moon-shapes-bare");
  const host_run with = run_mars(build, with_dir, true);
  ASSERT_EQ(with.result.exit_code, 0) << with.result.err;
  const host_run without = run_mars(build, without_dir, false);
  ASSERT_EQ(without.result.exit_code, 0) << without.result.err;
  EXPECT_NE(read_file(with.out + "/report.json").find("\"log_errors\": 0"), std::string::npos);
  const picture a = frame_picture(with.out, shot), b = frame_picture(without.out, shot);
  ASSERT_EQ(a.w, W);
  ASSERT_EQ(b.w, W);

  // The silhouette: its area, centre and second moments; lit and dark parts.
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  double lit = 0, lit_x = 0, dark = 0, dark_x = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const unsigned char *p = a.at(x, y), *q = b.at(x, y);
      const int d = std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
      if (d <= 12) continue;
      n += 1;
      sx += x;
      sy += y;
      sxx += double(x) * x;
      syy += double(y) * y;
      sxy += double(x) * y;
      const double g = a.grey(x, y);
      if (g > 30) lit += 1, lit_x += x;
      if (g < 8) dark += 1, dark_x += x;
    }
  // Phobos, 13 982 m at most from its centre and 130 km away (1.17 times
  // Mars's centre distance below it): some 90 x 65 pixels, left of the middle.
  ASSERT_GT(n, 2500) << "Phobos is missing";
  EXPECT_LT(n, 9000);
  const double cx = sx / n, cy = sy / n;
  EXPECT_NEAR(cx, 277, 20);
  EXPECT_NEAR(cy, 226, 20);
  // Not a disc: the silhouette's long axis over its short axis (from the
  // eigenvalues of its second moments; for an ellipse, the ratio of its axes).
  const double vxx = sxx / n - cx * cx, vyy = syy / n - cy * cy, vxy = sxy / n - cx * cy;
  const double mean = (vxx + vyy) / 2, spread = std::sqrt((vxx - vyy) * (vxx - vyy) / 4 + vxy * vxy);
  const double ratio = std::sqrt((mean + spread) / (mean - spread));
  EXPECT_GT(ratio, 1.25) << "long / short screen axis";
  // Lit towards the Sun (left), dark away from it, each a good part of the body.
  EXPECT_GT(lit, 0.2 * n);
  EXPECT_GT(dark, 0.2 * n);
  if (lit > 0 && dark > 0) {
    EXPECT_LT(lit_x / lit + 10, dark_x / dark) << "the terminator runs between them";
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, MoonShapes, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
