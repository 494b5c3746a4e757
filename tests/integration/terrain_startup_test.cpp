// The scene load starts the terrain engine (its worker thread) and the
// library's unload ends it, with the Terrain setting on (planets carry their
// terrain records) as with it off: the host runs its frames
// and exits, natively and as the DLL under Wine (where the unload runs under
// the loader lock), and far from the Moon (beyond four radii) the pictures
// are those of a run without terrain.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_runner.h"

using namespace testsupport;

namespace {

// The Sun behind the camera, the Moon ahead.
const char* const moon_world =
    "camera_pos = 0, 0, 0\n"
    "camera_dir = 0, 0, 1\n"
    "camera_aperture = 20\n"
    "object = Sun\n  type = star\n  pos = 0, 0, -149600000000\n  size = 696000000\n"
    "object = Moon\n  type = planet\n  pos = 0, 0, 12000000\n  size = 1737400\n";

class TerrainStartup : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
};

host_run run_with(const host_build& b, const temp_dir& dir, int terrain) {
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\nTerrain = " + std::to_string(terrain) + "\n");
  const std::string src = std::string(NEVO_SOURCE_DIR) + "/tools/host/demo/terrain/";
  write_file(dir / "root/gravik.cfg", read_file(src + "gravik.cfg"));
  write_file(dir / "root/Config/terrain/Moon.cfg", read_file(src + "Moon.cfg"));
  return run_host(b, dir, moon_world, "--frames 3 --shots 3 --size 320x240");
}

}  // namespace

TEST_P(TerrainStartup, TheEngineStartsWithTheSceneAndEndsWithTheLibrary) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir off("terrain-off"), on("terrain-on");
  const host_run a = run_with(build, off, 0);
  ASSERT_EQ(a.result.exit_code, 0) << a.result.err;
  const host_run b = run_with(build, on, 1);
  ASSERT_EQ(b.result.exit_code, 0) << b.result.err;
  const std::string report = read_file(b.out + "/report.json");
  EXPECT_NE(report.find("{\"frame\": 3, "), std::string::npos) << report;
  EXPECT_NE(report.find("\"log_errors\": 0"), std::string::npos) << report;
  EXPECT_EQ(read_file(b.root + "/nevo.log").find("Error"), std::string::npos) << read_file(b.root + "/nevo.log");
  const std::string pa = read_file(a.out + "/frame-0003.png"), pb = read_file(b.out + "/frame-0003.png");
  ASSERT_FALSE(pa.empty());
  EXPECT_TRUE(pa == pb) << "beyond four radii the texture tiles draw, as without terrain";
}

INSTANTIATE_TEST_SUITE_P(Builds, TerrainStartup, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
