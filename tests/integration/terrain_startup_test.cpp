// The scene load starts the terrain engine (its worker thread) and the
// library's unload ends it, with the Terrain setting on (planets carry their
// terrain records) as with it off: the host runs its frames
// and exits, natively and as the DLL under Wine (where the unload runs under
// the loader lock), and far from the Moon (beyond four radii) the pictures
// are those of a run without terrain.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <utility>

#include "host_runner.h"
#include "picture.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The Sun behind the camera, the Moon ahead.
const char* const moon_world =
    "camera_pos = 0, 0, 0\n"
    "camera_dir = 0, 0, 1\n"
    "camera_aperture = 20\n"
    "object = Sun\n  type = star\n  pos = 0, 0, -149600000000\n  size = 696000000\n"
    "object = Moon\n  type = planet\n  pos = 0, 0, 12000000\n  size = 1737400\n";

// The demo root's Moon texture file.
fs::path moon_texture() { return fs::path(NEVO_BINARY_DIR) / "demo-root/Textures/Moon.tex"; }

class TerrainStartup : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
  void SetUp() override {
    if (!fs::exists(moon_texture())) GTEST_SKIP() << "the demo root was not built";
  }
};

// A run of `frames` frames with the Terrain setting given, the demo terrain
// files and, when `texture_file`, the demo root's Moon.tex.
host_run run_with(const host_build& b, const temp_dir& dir, int terrain, bool texture_file, int frames = 3) {
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\nTerrain = " + std::to_string(terrain) + "\n");
  const std::string src = std::string(NEVO_SOURCE_DIR) + "/tools/host/demo/terrain/";
  write_file(dir / "root/gravik.cfg", read_file(src + "gravik.cfg"));
  write_file(dir / "root/Config/terrain/Moon.cfg", read_file(src + "Moon.cfg"));
  if (texture_file) {
    fs::create_directories(dir / "root/Textures");
    fs::copy_file(moon_texture(), dir / "root/Textures/Moon.tex");
  }
  const std::string n = std::to_string(frames);
  return run_host(b, dir, moon_world, "--frames " + n + " --shots " + n + " --size 320x240");
}

void expect_clean(const host_run& r) {
  const std::string report = read_file(r.out + "/report.json");
  EXPECT_NE(report.find("\"log_errors\": 0"), std::string::npos) << report;
  EXPECT_EQ(read_file(r.root + "/nevo.log").find("Error"), std::string::npos) << read_file(r.root + "/nevo.log");
}

}  // namespace

TEST_P(TerrainStartup, TheEngineStartsWithTheSceneAndEndsWithTheLibrary) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir off("terrain-off"), on("terrain-on");
  const host_run a = run_with(build, off, 0, true);
  ASSERT_EQ(a.result.exit_code, 0) << a.result.err;
  const host_run b = run_with(build, on, 1, true);
  ASSERT_EQ(b.result.exit_code, 0) << b.result.err;
  EXPECT_NE(read_file(b.out + "/report.json").find("{\"frame\": 3, "), std::string::npos);
  expect_clean(b);
  const std::string pa = read_file(a.out + "/frame-0003.png"), pb = read_file(b.out + "/frame-0003.png");
  ASSERT_FALSE(pa.empty());
  EXPECT_TRUE(pa == pb) << "beyond four radii the texture tiles draw, as without terrain";
}

// Without a texture file and without terrain the Moon is no more than a
// bright dot; with the terrain's colours it is a grey sphere of its full size
// (8.3 degrees across from 12,000 km: a radius of about 48 pixels).
TEST_P(TerrainStartup, WithoutATextureFileTheMoonIsPaintedFromItsTerrainColours) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir off("painted-off"), on("painted-on");
  const host_run a = run_with(build, off, 0, false, 40);
  ASSERT_EQ(a.result.exit_code, 0) << a.result.err;
  const host_run b = run_with(build, on, 1, false, 40);
  ASSERT_EQ(b.result.exit_code, 0) << b.result.err;
  expect_clean(b);
  const picture plain = frame_picture(a.out, 40), painted = frame_picture(b.out, 40);
  ASSERT_EQ(painted.w, 320);
  ASSERT_EQ(plain.w, 320);
  const int cx = painted.w / 2, cy = painted.h / 2;
  for (const auto& [dx, dy] : {std::pair{-40, 0}, {40, 0}, {0, -40}, {0, 40}}) {
    SCOPED_TRACE(testing::Message() << "at " << dx << ", " << dy << " from the centre");
    EXPECT_LT(plain.level(cx + dx, cy + dy), 3) << "no sphere without a texture";
    EXPECT_GT(painted.level(cx + dx, cy + dy), 20) << "the painted sphere reaches its full size";
  }
  const std::array<double, 3> c = painted.colour(cx, cy);
  EXPECT_GT(c[0], 40);
  EXPECT_LT(c[0], 220) << "grey, not the bright dot";
  EXPECT_LT(std::max({std::abs(c[0] - c[1]), std::abs(c[1] - c[2]), std::abs(c[0] - c[2])}), 24)
      << c[0] << " " << c[1] << " " << c[2];
}

INSTANTIATE_TEST_SUITE_P(Builds, TerrainStartup, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
