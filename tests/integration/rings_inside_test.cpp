// The ring particle field end to end, natively and as the 32-bit DLL under
// Wine: flying inside the rings, particles fill the picture above and below
// the ring plane on both sides, and the number drawn holds at the target
// (the frame's primitives stay the same) as the camera moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "host_runner.h"
#include "picture.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class RingsInside : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
};

std::vector<long> primitives(const std::string& report) {
  std::vector<long> out;
  for (size_t p = 0; (p = report.find("\"primitives\": ", p)) != std::string::npos;) {
    p += 14;
    out.push_back(std::atol(report.c_str() + p));
  }
  return out;
}

}  // namespace

TEST_P(RingsInside, ParticlesSurroundTheCameraAndHoldTheirNumber) {
  NEVO_REQUIRE_BUILD(build);
  const fs::path made = fs::path(NEVO_BINARY_DIR) / "demo-root" / "Textures" / "Kronos_ring.tex";
  if (!fs::exists(made)) GTEST_SKIP() << "the build makes " << made << " (demo-root)";
  temp_dir dir("rings-inside");
  fs::create_directories(dir / "root/Textures");
  fs::copy_file(made, dir / "root/Textures/Kronos_ring.tex");
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n");
  const host_run r =
      run_host(build, dir, read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/rings-inside.cfg"),
               "--size 640x400 --frames 60 --shots 60", "xvfb-run -a -s '-screen 0 1280x1024x24'");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const std::string report = read_file(r.out + "/report.json");
  EXPECT_NE(report.find("\"log_errors\": 0"), std::string::npos) << report;
  EXPECT_NE(report.find("\"gl_errors\": 0"), std::string::npos) << report;
  // 10 km along the ring: once the field has filled, every frame draws as many points.
  const std::vector<long> prims = primitives(report);
  ASSERT_EQ(prims.size(), 60u);
  for (size_t i = 20; i < prims.size(); ++i) EXPECT_EQ(prims[i], prims[19]) << "frame " << i + 1;
  // 166 points of each of the some 200 blocks that make the 100 000 shown.
  EXPECT_GT(prims[19], 166 * 199);
  // Points in every quarter of the picture.
  const picture pic = load_png(r.out + "/frame-0060.png");
  ASSERT_EQ(pic.w, 640);
  int quarter[4] = {};
  for (int y = 0; y < pic.h; ++y)
    for (int x = 0; x < pic.w; ++x)
      if (pic.grey(x, y) > 40) ++quarter[(y >= pic.h / 2) * 2 + (x >= pic.w / 2)];
  for (int q : quarter) EXPECT_GT(q, 200);
}

INSTANTIATE_TEST_SUITE_P(Builds, RingsInside, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
