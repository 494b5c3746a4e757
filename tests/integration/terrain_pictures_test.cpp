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
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "host_runner.h"
#include "picture.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"
#include "terrain/noise.h"
#include "terrain/polis.h"
#include "view_geometry.h"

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
// black sky: every black pixel is background), and without the regolith
// detail textures when a test wants the ground's shades unmottled.
terrain_run run_in_demo(const host_build& b, const temp_dir& dir, const std::string& text, const std::string& args,
                        const std::string& settings, bool detail = true) {
  fs::create_directories(dir / "root");
  fs::copy(demo_root(), dir / "root", fs::copy_options::recursive);
  if (!detail)
    for (const char* f : {"root/Textures/detail01.dds", "root/Textures/detail02.dds"}) fs::remove(dir / f);
  write_file(dir / "root/NEVOClient.cfg", read_file(dir / "root/NEVOClient.cfg") + "\n" + settings);
  write_file(dir / "root/Star.bin", "");
  terrain_run r;
  r.run = run_host(b, dir, text, args);
  r.report = read_file(r.run.out + "/report.json");
  return r;
}

// The landing with an ambient light brighter than the scenario's, which
// keeps the slopes that turn away from the Sun off black: black is then only
// ever the background.
std::string bright_landing() {
  std::string text = scenario("landing.cfg");
  const std::size_t at = text.find("config14 = 16");
  if (at != std::string::npos) text.replace(at, 13, "config14 = 80");
  return text;
}

// "--shots" for these frames.
std::string shots_of(const std::vector<int>& frames) {
  std::string shots;
  for (const int n : frames) shots += (shots.empty() ? "" : ",") + std::to_string(n);
  return "--shots " + shots;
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

// The landing camera: 2 m above the pad, looking along the ground and 8
// degrees down, with 20 degrees from the middle of the picture to its top
// edge. Where it sees a point `ahead` metres in front of it along the level
// ground, `below` metres under its eye and `right` metres to its right: the
// window position from the picture's top left corner.
constexpr double landing_pitch = 8, landing_aperture = 20, landing_eye = 2;
camera::spot landing_spot(const picture& pic, double ahead, double below, double right = 0) {
  const double p = landing_pitch * std::numbers::pi / 180;
  const camera cam({0, 0, 0}, look_rotation({0, -std::sin(p), std::cos(p)}, {0, 1, 0}), pic.w, pic.h,
                   landing_aperture);
  return cam.project({right, -below, ahead});
}

// The first row at or below y that shows the lit ground of row y_ground in
// column x: under a vessel, the row where its bottom meets the ground, or
// where the lit ground shows again between its bottom and its shadow.
int lit_ground_from(const picture& pic, int x, int y, int y_ground) {
  const double g = pic.grey(x, y_ground);
  while (y < y_ground && std::fabs(pic.grey(x, y) - g) > 10) ++y;
  return y;
}

// Per column, the first row from the top that is not background (the
// picture's height where there is none).
std::vector<int> skyline(const picture& pic) {
  std::vector<int> s(static_cast<size_t>(pic.w), pic.h);
  for (int x = 0; x < pic.w; ++x)
    for (int y = 0; y < pic.h; ++y)
      if (!background(pic.at(x, y))) {
        s[static_cast<size_t>(x)] = y;
        break;
      }
  return s;
}

// How far a skyline strays from the straight line that fits it best: the
// spread of the rows about that line, in pixels.
double bend_of(const std::vector<int>& s) {
  const double n = static_cast<double>(s.size());
  double mx = 0, my = 0;
  for (size_t x = 0; x < s.size(); ++x) {
    mx += static_cast<double>(x) / n;
    my += s[x] / n;
  }
  double sxy = 0, sxx = 0;
  for (size_t x = 0; x < s.size(); ++x) {
    sxy += (static_cast<double>(x) - mx) * (s[x] - my);
    sxx += (static_cast<double>(x) - mx) * (static_cast<double>(x) - mx);
  }
  const double slope = sxy / sxx;
  double lo = 1e9, hi = -1e9;
  for (size_t x = 0; x < s.size(); ++x) {
    const double r = s[x] - (my + slope * (static_cast<double>(x) - mx));
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  return hi - lo;
}

// A planet's terrain as the demo root describes it, read in this process:
// the height of its ground under a point of the planet frame.
class demo_terrain {
 public:
  demo_terrain(const std::string& root, const std::string& name, double radius) {
    const fs::path cwd = fs::current_path();
    const std::string log = nevo::log_file_name;
    fs::current_path(root);
    nevo::log_file_name.clear();
    nevo::ocfg = nevo::typocfg{};
    nevo::init_polis();
    nevo::init_global_noise();
    nevo::register_terrain_builtins();
    nevo::LdGlobCfg();
    nevo::LdPlCfg(pl, name, radius);
    fs::current_path(cwd);
    nevo::log_file_name = log;
  }
  ~demo_terrain() {
    nevo::ClrPls(pl);
    nevo::ocfg = nevo::typocfg{};
  }
  double height(const nevo::vec3& p) {
    nevo::vec3 pos;
    return nevo::DefGetH(pl, nevo::vscale(nevo::vnorm(p), pl.radius), pos);
  }

 private:
  nevo::roampl pl;
};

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
  // From 3.3 km above the pad down to 2 m (frame 301), then 30 frames there,
  // in a brighter ambient light. With shadows on, the ground also hides what
  // lies below it (without them vessels draw over the planet), so the
  // spaceplane's base shows where the pad really is. The shades of the pad
  // are compared below: no regolith mottles them.
  const std::string text = bright_landing();
  ASSERT_NE(text.find("config14 = 80"), std::string::npos);
  const terrain_run r = run_in_demo(build, dir, text, "--frames 330 --size 320x240 --shots 290,294,297,300,330",
                                    "Terrain = 1\nShadows_Mode = High_Stencil\n", false);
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

  // Over the pad stands the rim of the crater the base lies in, 3 km away
  // and some 600 m high: its peaks rise out of the top of the picture and
  // the sky shows in the notches between them, above walls of different
  // shades. A bare sphere would give a straight horizon across the picture;
  // ground without its craters, a level edge or none at all.
  {
    const std::vector<int> sky = skyline(pad);
    const auto columns = [&](auto pred) { return std::count_if(sky.begin(), sky.end(), pred); };
    EXPECT_GT(columns([](int y) { return y > 0; }), pad.w / 5) << "sky in view over the rim";
    EXPECT_GT(columns([](int y) { return y == 0; }), pad.w / 5) << "peaks rise out of the picture";
    EXPECT_GT(bend_of(sky), 20) << "the skyline is no straight line";
    std::vector<double> shades;
    for (int x = 0; x < pad.w; ++x) {
      const int y = sky[static_cast<size_t>(x)];
      if (y == 0 || y > pad.h / 2) continue;
      for (int k = 2; k < 7; ++k) shades.push_back(pad.grey(x, y + k));
    }
    ASSERT_FALSE(shades.empty());
    std::sort(shades.begin(), shades.end());
    EXPECT_GT(shades[shades.size() * 9 / 10] - shades[shades.size() / 10], 12) << "walls of different shades";
  }

  // The spaceplane stands 30 m ahead, nose to the right; its fuselage has a
  // flat bottom 1 m wide from 7 m behind its centre to 5 m in front, the
  // wings and their shadow cover the middle. Where the bottom shows, at the
  // tail and at the nose, the lit ground (going down from the fuselage's
  // side) must begin at the row where a level pad 2 m under the eye meets
  // the bottom's near edge: ground left too high buries the fuselage, and a
  // pad below it shows lit ground between the fuselage and its shadow.
  const double base = landing_spot(pad, 29.5, landing_eye).y;
  std::string rows;
  int top = pad.h, bottom = 0;
  for (const auto& [from, to] : {std::pair{-7.0, -6.5}, std::pair{2.0, 4.5}})
    for (int x = static_cast<int>(std::ceil(landing_spot(pad, 29.5, landing_eye, from).x));
         x <= static_cast<int>(landing_spot(pad, 29.5, landing_eye, to).x); ++x) {
      const int y = lit_ground_from(pad, x, static_cast<int>(base) - 8, static_cast<int>(base) + 14);
      rows += " " + std::to_string(y);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  SCOPED_TRACE("the ground begins in rows" + rows + " under the fuselage's bottom");
  EXPECT_GT(top, base - 1.5) << "the fuselage neither sinks into the ground nor floats over it";
  EXPECT_LT(bottom, base + 1.5) << "the pad hides what lies below it";
  EXPECT_LE(bottom - top, 1) << "the pad is level along the fuselage";
  // The ground beside the vessel, 20 to 25 m ahead, shades as the ground
  // right below the camera: the same level pad on both sides of it.
  auto band = [&](int x0, int x1) {
    double g = 0;
    int n = 0;
    for (int y = static_cast<int>(base) + 4; y < static_cast<int>(base) + 13; ++y)
      for (int x = x0; x < x1; ++x, ++n) g += pad.grey(x, y);
    return g / n;
  };
  const double left = band(8, 60), right = band(pad.w - 56, pad.w - 8), near = (lo + hi) / 2;
  EXPECT_NEAR(left, near, 6) << "left of the vessel";
  EXPECT_NEAR(right, near, 6) << "right of the vessel";
}

TEST_P(TerrainPictures, TheLandingShowsNoSkyThroughTheGroundAtAnyHeight) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("terrain-cracks");
  // The descent from 100 km to the pad with the sky black (no stars, the Sun
  // behind the camera) in the brighter ambient light: below the horizon
  // every black pixel is the sky showing through a crack between blocks of
  // different levels.
  const std::vector<int> frames{150, 240, 260, 275, 285, 290, 295, 300, 302, 320};
  const terrain_run r =
      run_in_demo(build, dir, bright_landing(), "--frames 320 --size 960x600 " + shots_of(frames), "Terrain = 1\n");
  expect_clean(r);
  for (const int n : frames) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    const picture pic = r.frame(n);
    ASSERT_EQ(pic.w, 960);
    // The camera comes down a straight line from 100 km to 2 m over frames 1
    // to 301. The ground lies at least 4 km below the radius nowhere, so
    // every ray that dips below the horizon of that sphere (and 0.3 degrees
    // more) meets the ground.
    const double R = 1737400, height = 2 + 99998 * std::max(0.0, 1 - (n - 1) / 300.0);
    const double dip = std::acos((R - 4000) / (R + height)) + 0.3 * std::numbers::pi / 180;
    const double pitch = landing_pitch * std::numbers::pi / 180, t = std::tan(landing_aperture * std::numbers::pi / 180);
    int ground = 0, sky = 0;
    for (int y = 0; y < pic.h; ++y)
      for (int x = 0; x < pic.w; ++x) {
        const double ex = ((x + 0.5) / pic.w * 2 - 1) * t * pic.w / pic.h, ey = (1 - (y + 0.5) / pic.h * 2) * t;
        const double up = (ey * std::cos(pitch) - std::sin(pitch)) / std::sqrt(ex * ex + ey * ey + 1);
        if (up > -std::sin(dip)) continue;
        ++ground;
        sky += background(pic.at(x, y)) ? 1 : 0;
      }
    EXPECT_GT(ground, pic.w * pic.h / 8);
    EXPECT_EQ(sky, 0) << "sky shows through the ground";
  }
}

TEST_P(TerrainPictures, TheMoonShowsReliefAtEveryHeightAndGrainAtThePad) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("terrain-relief");
  const terrain_run r = run_in_demo(build, dir, scenario("landing.cfg"),
                                    "--frames 330 --size 960x600 " + shots_of({100, 200, 250, 290, 330}), "Terrain = 1\n");
  expect_clean(r);
  // From 67 km down to 3 km: the ground in the lower third of the picture
  // (always below the horizon) is no even plain but craters and hills, bowls
  // and slopes turned away from the Sun darker, rims and slopes facing it
  // lighter.
  for (const int n : {100, 200, 250, 290}) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    const picture pic = r.frame(n);
    ASSERT_EQ(pic.w, 960);
    double sum = 0, sum2 = 0;
    int count = 0;
    for (int y = pic.h * 2 / 3; y < pic.h; ++y)
      for (int x = 0; x < pic.w; ++x) {
        const double g = pic.grey(x, y);
        sum += g;
        sum2 += g * g;
        ++count;
      }
    const double mean = sum / count, spread = std::sqrt(std::max(0.0, sum2 / count - mean * mean));
    EXPECT_GT(spread, 7) << "mean grey " << mean;
  }
  // At the pad, the flat ground under the camera shows the regolith detail:
  // each pixel differs from the mean of its neighbourhood, where a plain
  // texture stretched over a block 200 m across would be smooth.
  const picture pad = r.frame(330);
  double grain = 0;
  int count = 0;
  for (int y = pad.h - 60; y < pad.h - 4; y += 2)
    for (int x = 4; x < pad.w - 4; x += 2) {
      double around = 0;
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) around += pad.grey(x + dx, y + dy) / 49;
      grain += std::fabs(pad.grey(x, y) - around);
      ++count;
    }
  EXPECT_GT(grain / count, 0.12) << "grain of the ground under the camera";
}

TEST_P(TerrainPictures, TheCoastFromThreeKilometresShowsLandAndSeaWhereTheTerrainHasThem) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("terrain-coast");
  const terrain_run r = run_in_demo(build, dir, scenario("earth-low.cfg"), "--frames 60 --size 480x300 --shots 60",
                                    "Terrain = 1\n");
  expect_clean(r);
  const picture pic = r.frame(60);
  ASSERT_EQ(pic.w, 480);
  EXPECT_EQ(background_in(pic, 0, pic.h), 0);

  // Frame 60's camera (59/120 of the way along its path), straight down from
  // 3 km, and the Earth with its axes along the global ones.
  const vec3 from{18276281.314, 261089998.815, -149593397039.501}, to{18276281.313, 261095998.806, -149593397029.030};
  const vec3 earth{18277060.044, 261101123.538, -149599771029.746};
  const camera cam(nevo::vadd(from, nevo::vscale(nevo::vsub(to, from), 59.0 / 120)), vec3{179.9, 0.007, 180}, pic.w,
                   pic.h, 20);
  demo_terrain terrain(demo_root(), "Earth", 6371000);

  // Every 12th pixel whose ground, and the ground 40 m around it, is all sea
  // or all land by the terrain: sea shows navy to light blue (blue well above
  // red), land green or sand (red at least as strong as blue).
  int sea = 0, land = 0, sea_right = 0, land_right = 0;
  std::vector<std::pair<double, double>> sea_glow;  // distance from the picture's middle, grey
  for (int y = 6; y < pic.h; y += 12)
    for (int x = 6; x < pic.w; x += 12) {
      const vec3 d = cam.ray(x, y);
      const double t = hit_sphere(cam.pos, d, earth, 6371000);
      ASSERT_GT(t, 0);
      const vec3 g = nevo::vsub(nevo::vadd(cam.pos, nevo::vscale(d, t)), earth);
      const vec3 east = nevo::vnorm(nevo::vcross({0, 1, 0}, g)), north = nevo::vnorm(nevo::vcross(g, east));
      int wet = 0;
      for (const auto& [e, n] : {std::pair{0, 0}, {40, 0}, {-40, 0}, {0, 40}, {0, -40}})
        wet += nevo::is_water_height(
                   terrain.height(nevo::vadd(g, nevo::vadd(nevo::vscale(east, e), nevo::vscale(north, n)))))
                   ? 1
                   : 0;
      if (wet != 0 && wet != 5) continue;
      const unsigned char* p = pic.at(x, y);
      if (wet == 5) {
        ++sea;
        sea_right += p[2] > p[0] + 30 ? 1 : 0;
        sea_glow.emplace_back(std::hypot(x - pic.w / 2.0, y - pic.h / 2.0), pic.grey(x, y));
      } else {
        ++land;
        land_right += p[0] >= p[2] ? 1 : 0;
      }
    }
  ASSERT_GT(sea, 60) << "the view has sea";
  ASSERT_GT(land, 60) << "the view has land";
  EXPECT_GE(sea_right, sea * 95 / 100) << sea_right << " of " << sea << " sea points look like sea";
  EXPECT_GE(land_right, land * 95 / 100) << land_right << " of " << land << " land points look like land";

  // The Sun stands in the zenith: its glint is a bright spot on the sea under
  // the camera, and the sea further out stays dark.
  double near = 0, far = 0;
  int n_near = 0, n_far = 0;
  for (const auto& [dist, grey] : sea_glow) {
    if (dist < pic.h / 8.0) near += grey, ++n_near;
    if (dist > pic.h / 2.0) far += grey, ++n_far;
  }
  ASSERT_GT(n_near, 0);
  ASSERT_GT(n_far, 10);
  near /= n_near;
  far /= n_far;
  EXPECT_GT(near, far + 50) << "a glint under the camera";
  EXPECT_LT(far, 80) << "dark sea away from the glint";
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
