// Shadows end to end, natively and as the 32-bit DLL under Wine. The shadows
// scenario once per Shadows_Mode: the DeltaGlider's shadow on the station's
// face where the sun's direction puts it, darker there and nowhere lighter;
// the ShuttlePB's shadow on its pad with the shadow map; Projective as Off.
// The default scenario in Mapped mode is its Off picture outside the shadows
// (the depth-only passes leave nothing behind).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "host_runner.h"
#include "picture.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr int W = 1024, H = 768;

const char* const mode_names[] = {"Off", "Projective", "Low_Stencil", "Med_Stencil", "High_Stencil", "Mapped"};

std::string demo_root() {
  const std::string root = std::string(NEVO_BINARY_DIR) + "/demo-root";
  for (const char* f : {"/Meshes/deltaglider_ns.msh", "/Meshes/Wheel.msh", "/Meshes/ShuttlePB.msh",
                        "/Meshes/Taxiway1.msh", "/Textures/Earth.tex"})
    if (!fs::exists(root + f)) return "";
  return root;
}

// A camera-relative point of the shadows scenario in the window (camera yaw
// 45 degrees, half field of view 20 degrees).
std::array<double, 2> pixel_of(double x, double y, double z) {
  const double c = std::sqrt(0.5);
  const double r = (x - z) * c, f = (x + z) * c;
  const double k = (H / 2.0) / std::tan(20 * std::numbers::pi / 180);
  return {W / 2.0 + r / f * k, H / 2.0 - y / f * k};
}

struct mode_run {
  host_run run;
  std::string report;
  picture frame(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", n);
    return load_png(run.out + name);
  }
};

// Pixels darker in `on` than in `off` by more than `by` levels, and lighter by more than `by`.
struct change_count {
  int darker = 0, lighter = 0;
};
change_count changes(const picture& off, const picture& on, int x0, int y0, int x1, int y1, double by) {
  change_count c;
  for (int y = std::max(y0, 0); y <= std::min(y1, off.h - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, off.w - 1); ++x) {
      const double d = on.grey(x, y) - off.grey(x, y);
      if (d < -by) ++c.darker;
      if (d > by) ++c.lighter;
    }
  return c;
}

class Shadows : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
  std::vector<std::unique_ptr<temp_dir>> dirs;
  void SetUp() override {
    if (demo_root().empty()) GTEST_SKIP() << "the demo root's meshes and textures were not built";
  }
  // One run in a fresh root holding the demo root's meshes and textures.
  mode_run run(const std::string& scenario, const std::string& settings, const std::string& args) {
    dirs.push_back(std::make_unique<temp_dir>("shadows"));
    const temp_dir& dir = *dirs.back();
    const std::string demo = demo_root();
    fs::create_directories(dir / "root");
    fs::copy(demo + "/Meshes", dir / "root/Meshes", fs::copy_options::recursive);
    fs::copy(demo + "/Textures", dir / "root/Textures", fs::copy_options::recursive);
    write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n" + settings);
    mode_run r;
    r.run = run_host(build, dir, scenario, args, "xvfb-run -a -s '-screen 0 1280x1024x24'");
    r.report = read_file(r.run.out + "/report.json");
    EXPECT_EQ(r.run.result.exit_code, 0) << r.run.result.err;
    EXPECT_NE(r.report.find("\"log_errors\": 0"), std::string::npos) << r.report << read_file(r.run.root + "/nevo.log");
    EXPECT_NE(r.report.find("\"gl_errors\": 0"), std::string::npos) << r.report;
    return r;
  }
  mode_run shadows_run(int mode) {
    return run(read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/shadows.cfg"),
               "Advanced_Graphics = 1\nShadows_Mode = " + std::string(mode_names[mode]) + "\n",
               "--size 1024x768 --frames 5 --shots 2,5");
  }
};

}  // namespace

TEST_P(Shadows, EachModeShadowsTheDeltaGliderAndThePadAndNothingElse) {
  NEVO_REQUIRE_BUILD(build);
  const mode_run off = shadows_run(0);
  const picture off5 = off.frame(5), off2 = off.frame(2);
  ASSERT_EQ(off5.w, W);
  // The DeltaGlider in the station rim's shadow; the ShuttlePB's shadow on
  // its pad falls towards +x, beside it on the right.
  const auto dg = pixel_of(300, -28, 210), pb = pixel_of(59.4, -11, 85);
  const int dx = static_cast<int>(dg[0]), dy = static_cast<int>(dg[1]);
  const int px = static_cast<int>(pb[0]), py = static_cast<int>(pb[1]);
  ASSERT_GT(off5.level(dx, dy, 3), 100) << "the DeltaGlider in sunlight without shadows";
  EXPECT_EQ(shadows_run(1).frame(5).rgba, off5.rgba) << "Projective draws what Off draws";
  for (int mode : {2, 3, 4, 5}) {
    SCOPED_TRACE(mode_names[mode]);
    const mode_run on = shadows_run(mode);
    const picture on5 = on.frame(5), on2 = on.frame(2);
    ASSERT_EQ(on5.w, W);
    ASSERT_EQ(on2.w, W);
    // The DeltaGlider darker over most of its picture (in Mapped, 300 m
    // from the station the map is made around).
    EXPECT_LT(on5.level(dx, dy, 3), 0.75 * off5.level(dx, dy, 3));
    EXPECT_GT(changes(off5, on5, dx - 30, dy - 15, dx + 30, dy + 15, 15).darker, 150);
    // The pad darker beside the ShuttlePB, and the pad's far end unchanged.
    EXPECT_GT(changes(off2, on2, px + 10, py - 25, px + 70, py + 15, 15).darker, 100);
    const auto far_pad = pixel_of(60 + 100 * 0.866, -12 + 100 * 0.5, 100);
    const int fx = static_cast<int>(far_pad[0]), fy = static_cast<int>(far_pad[1]);
    ASSERT_GT(off2.level(fx, fy, 3), 40) << "the pad's far end";
    const change_count far = changes(off2, on2, fx - 30, fy - 30, fx + 30, fy + 30, 15);
    EXPECT_LT(far.darker + far.lighter, 20);
    // Shadows only darken.
    EXPECT_LT(changes(off5, on5, 0, 0, W - 1, H - 1, 15).lighter, 20);
    EXPECT_LT(changes(off2, on2, 0, 0, W - 1, H - 1, 15).lighter, 20);
  }
}

TEST_P(Shadows, DefaultScenarioMappedIsItsOffPictureOutsideTheShadows) {
  NEVO_REQUIRE_BUILD(build);
  const std::string settings = "Advanced_Graphics = 1\nRaytraced_atmosphere = 1\nMultilight = 1\n";
  const std::string args = "--size 800x600 --frames 2 --shots 2";
  const picture off = run(default_scenario(), settings + "Shadows_Mode = Off\n", args).frame(2);
  const picture mapped = run(default_scenario(), settings + "Shadows_Mode = Mapped\n", args).frame(2);
  ASSERT_EQ(off.w, 800);
  ASSERT_EQ(mapped.w, 800);
  // The vessel's own shadow darkens a part of it; the Earth, its sky and the
  // rest of the vessel are as without shadows.
  const change_count c = changes(off, mapped, 0, 0, 799, 599, 8);
  EXPECT_LT(c.lighter, 20);
  EXPECT_LT(c.darker, 800 * 600 / 50);
}

INSTANTIATE_TEST_SUITE_P(Builds, Shadows, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
