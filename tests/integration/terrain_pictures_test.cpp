// The terrain on screen through nevo-host, natively and as the 32-bit DLL
// under Wine, in a copy of the demo root with the Terrain setting on: the
// landing at Tranquility Base, where the ground fills the lower half of the
// picture all the way down to the pad without cracks or holes; the coast of
// the demo Earth from 3 km, where only the sea shines under the noon Sun;
// and the Moon handed from its texture tiles to the terrain without a change
// of colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host_runner.h"
#include "picture.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

std::string scenario(const std::string& name) {
  return read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/" + name);
}

// The demo root the build assembles (meshes, planet textures, terrain files),
// or empty when it was not built.
std::string demo_root() {
  const std::string root = std::string(NEVO_BINARY_DIR) + "/demo-root";
  for (const char* f : {"/Meshes/spaceplane.msh", "/Textures/Moon.tex", "/Textures/Earth.tex",
                        "/Config/terrain/Moon.cfg", "/gravik.cfg"})
    if (!fs::exists(root + f)) return "";
  return root;
}

struct terrain_run {
  host_run run;
  std::string report;
  picture frame(int n) const { return frame_picture(run.out, n); }
};

// One run in a copy of the demo root with these settings and no stars (a
// black sky: every black pixel is background).
terrain_run run_in_demo(const host_build& b, const temp_dir& dir, const std::string& text, const std::string& args,
                        const std::string& settings) {
  fs::create_directories(dir / "root");
  fs::copy(demo_root(), dir / "root", fs::copy_options::recursive);
  write_file(dir / "root/NEVOClient.cfg", read_file(dir / "root/NEVOClient.cfg") + "\n" + settings);
  write_file(dir / "root/Star.bin", "");
  terrain_run r;
  r.run = run_host(b, dir, text, args);
  r.report = read_file(r.run.out + "/report.json");
  return r;
}

bool background(const unsigned char* p) { return p[0] <= 3 && p[1] <= 3 && p[2] <= 3; }

// Background pixels in the rows y0 ... y1 - 1.
int background_in(const picture& pic, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < pic.w; ++x) n += background(pic.at(x, y)) ? 1 : 0;
  return n;
}

// Mean colour and count of the pixels that are not background.
struct disc {
  std::array<double, 3> mean{};
  int pixels = 0;
};
disc disc_of(const picture& pic) {
  disc d;
  for (int y = 0; y < pic.h; ++y)
    for (int x = 0; x < pic.w; ++x) {
      const unsigned char* p = pic.at(x, y);
      if (background(p)) continue;
      for (int c = 0; c < 3; ++c) d.mean[static_cast<size_t>(c)] += p[c];
      ++d.pixels;
    }
  for (double& m : d.mean) m /= std::max(d.pixels, 1);
  return d;
}

// How far the darkest column's mean grey lies below the mean of all columns
// (a seam running down the picture shows as a dip).
double darkest_column_dip(const picture& pic) {
  std::vector<double> col(static_cast<std::size_t>(pic.w), 0);
  for (int x = 0; x < pic.w; ++x)
    for (int y = 0; y < pic.h; ++y) col[static_cast<std::size_t>(x)] += pic.grey(x, y) / pic.h;
  double sum = 0, low = 255;
  for (int x = 8; x < pic.w - 8; ++x) {
    sum += col[static_cast<std::size_t>(x)];
    low = std::min(low, col[static_cast<std::size_t>(x)]);
  }
  return sum / (pic.w - 16) - low;
}

void expect_clean(const terrain_run& r) {
  EXPECT_EQ(r.run.result.exit_code, 0) << r.run.result.err;
  EXPECT_NE(r.report.find("\"log_errors\": 0"), std::string::npos) << read_file(r.run.root + "/nevo.log");
  EXPECT_NE(r.report.find("\"gl_errors\": 0"), std::string::npos) << r.report.substr(r.report.rfind("\"summary\""));
}

class TerrainPictures : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
  void SetUp() override {
    if (demo_root().empty()) GTEST_SKIP() << "the demo root was not built";
  }
};

}  // namespace

TEST_P(TerrainPictures, LandingTheGroundFillsTheLowerHalfDownToThePad) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("terrain-landing");
  // From 3.3 km above the pad down to 2 m (frame 300), then 30 frames there.
  // A brighter ambient light than the scenario's keeps the slopes that turn
  // away from the Sun off black, so that black is only ever the background.
  std::string text = scenario("landing.cfg");
  const std::size_t at = text.find("config14 = 16");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 13, "config14 = 80");
  const terrain_run r = run_in_demo(build, dir, text,
                                    "--frames 330 --size 320x240 --shots 290,294,297,300,330", "Terrain = 1\n");
  expect_clean(r);
  for (const int n : {290, 294, 297, 300, 330}) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    const picture pic = r.frame(n);
    ASSERT_EQ(pic.w, 320);
    EXPECT_EQ(background_in(pic, pic.h / 2, pic.h), 0) << "no cracks or holes in the ground";
  }
  // At the pad: the flat ground right below shades evenly (one slope, one light).
  const picture pad = r.frame(330);
  double lo = 255, hi = 0;
  for (int x = 40; x < pad.w - 40; x += 8) {
    const double g = pad.level(x, pad.h - 12, 3);
    lo = std::min(lo, g);
    hi = std::max(hi, g);
  }
  EXPECT_LT(hi - lo, 24) << "the pad is flat and level";
  EXPECT_GT(lo, 8);
}

TEST_P(TerrainPictures, TheCoastFromThreeKilometresShinesOnlyWhereTheSeaIs) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("terrain-coast");
  const terrain_run r = run_in_demo(build, dir, scenario("earth-low.cfg"), "--frames 60 --size 320x240 --shots 60",
                                    "Terrain = 1\n");
  expect_clean(r);
  const picture pic = r.frame(60);
  ASSERT_EQ(pic.w, 320);
  EXPECT_EQ(background_in(pic, 0, pic.h), 0);
  // Land along the left edge, the sea with the Sun's highlight under the camera.
  double land = 0, sea = 0;
  for (int y = 40; y < pic.h - 40; y += 10) {
    land = std::max(land, pic.level(6, y, 3));
    sea += pic.level(pic.w / 2 + 40, y, 3) / ((pic.h - 80) / 10);
  }
  EXPECT_GT(sea, land + 40) << "land " << land << ", sea " << sea;
}

TEST_P(TerrainPictures, TheMoonKeepsItsColoursWhenTheTerrainTakesOver) {
  NEVO_REQUIRE_BUILD(build);
  // 360 km above the Moon, where the terrain is ready a few frames after
  // it has been handed the surface; the Sun behind the camera. The Moon
  // fills the view.
  const char* text =
      "paused = 0\ncamera_target = Moon\ncamera_pos = 0, 0, 0\ncamera_dir = 0, 0, 1\ncamera_aperture = 20\n"
      "config14 = 16\nconfig1 = 14\n"
      "object = Sun\n  type = star\n  pos = 0, 0, -149600000000\n  size = 696000000\n"
      "object = Moon\n  type = planet\n  pos = 0, 0, 2100000\n  size = 1737400\n";
  temp_dir tiles_dir("terrain-handoff-tiles"), terrain_dir("terrain-handoff-terrain");
  const terrain_run tiles = run_in_demo(build, tiles_dir, text, "--frames 60 --size 320x240 --shots 60", "Terrain = 0\n");
  const terrain_run terrain =
      run_in_demo(build, terrain_dir, text, "--frames 60 --size 320x240 --shots 60", "Terrain = 1\n");
  expect_clean(tiles);
  expect_clean(terrain);
  const disc a = disc_of(tiles.frame(60)), b = disc_of(terrain.frame(60));
  ASSERT_GT(a.pixels, 5000);
  EXPECT_NEAR(b.pixels, a.pixels, 0.03 * a.pixels) << "the same disc";
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(b.mean[static_cast<size_t>(c)], a.mean[static_cast<size_t>(c)], 12) << "channel " << c;
  EXPECT_NE(read_file(terrain.run.out + "/frame-0060.png"), read_file(tiles.run.out + "/frame-0060.png"))
      << "the terrain draws the disc";
  // The meridian through the middle of the view (x = 0 in the Moon's frame)
  // shows no seam: the terrain's colours there are those beside it.
  EXPECT_LT(darkest_column_dip(terrain.frame(60)), 15);
}

INSTANTIATE_TEST_SUITE_P(Builds, TerrainPictures, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
