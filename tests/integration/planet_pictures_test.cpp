// The planets on screen through nevo-host, natively and as the 32-bit DLL
// under Wine, with the Earth the build makes from Debian's xplanet maps: its
// disc where the projection puts it, its day side towards the sun and city
// lights on the night side only where the night map is bright, clouds and
// their shadows, the haze ring on the limb, the sky colour from inside the
// atmosphere, the rings' opacity by height, a vessel drawn over the planet
// and a planet behind a nearer one hidden; and the simulator's own planet
// files on screen.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "base/maths.h"
#include "host_runner.h"
#include "picture.h"
#include "planet_scenes.h"
#include "view_geometry.h"

using namespace testsupport;
using nevo::vec3;
namespace fs = std::filesystem;

namespace {

constexpr int W = 800, H = 600;
constexpr double pi = std::numbers::pi;
constexpr double aperture = 20 * pi / 180;

// A greyscale JPEG decode through libjpeg (the night map).
struct grey_map {
  int w = 0, h = 0;
  std::vector<unsigned char> v;
  int at(int x, int y) const {
    x = ((x % w) + w) % w;
    y = std::clamp(y, 0, h - 1);
    return v[static_cast<size_t>(y) * w + x];
  }
};

grey_map load_grey_jpeg(const std::string& file) {
  grey_map m;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return m;
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&d);
  m.w = static_cast<int>(d.output_width);
  m.h = static_cast<int>(d.output_height);
  m.v.resize(static_cast<size_t>(m.w) * m.h);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &m.v[static_cast<size_t>(d.output_scanline) * m.w];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return m;
}

class PlanetPictures : public planet_runs {};

// The day side away from the camera: the sun at 123 degrees from the view,
// Europe facing the camera (Earth turned 50 degrees), 3.4 radii away.
const vec3 night_cam_deg{40, -45, 0};
const vec3 earth_deg{0, 50, 0};
vec3 night_cam_pos() {
  const double lat = 40 * pi / 180;
  const vec3 c{std::cos(lat) * std::sqrt(0.5), std::sin(lat), -std::cos(lat) * std::sqrt(0.5)};
  return nevo::vadd(earth_pos, nevo::vscale(c, 3.4 * R_earth));
}

struct disc_sample {
  int x, y;
  vec3 normal;  // global
};

// The pixels of the Earth's disc (sampled), with the surface normal there.
std::vector<disc_sample> disc_samples(const camera& cam, int step, double inner = 0.98) {
  std::vector<disc_sample> out;
  for (int y = 0; y < H; y += step)
    for (int x = 0; x < W; x += step) {
      const vec3 d = cam.ray(x, y);
      if (hit_sphere(cam.pos, d, earth_pos, R_earth * inner) < 0) continue;
      const double t = hit_sphere(cam.pos, d, earth_pos, R_earth);
      out.push_back({x, y, nevo::vnorm(nevo::vsub(nevo::vadd(cam.pos, nevo::vscale(d, t)), earth_pos))});
    }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

TEST_P(PlanetPictures, DaySideFacesTheSunAndCityLightsFollowTheNightMap) {
  NEVO_REQUIRE_BUILD(build);
  const std::string night_file = "/usr/share/xplanet/images/night.jpg";
  const grey_map night = load_grey_jpeg(night_file);
  if (night.w == 0) GTEST_SKIP() << night_file << " is not there (Debian package xplanet-images)";
  const camera cam(night_cam_pos(), night_cam_deg);
  const auto shots = pictures(scenario_text(cam.pos, night_cam_deg, "Earth").earth(true, true, earth_deg).str(), 2);
  ASSERT_EQ(shots.size(), 2u);
  const picture& pic = shots[1];
  ASSERT_EQ(pic.w, W);

  const vec3 to_sun = nevo::vnorm(nevo::vscale(earth_pos, -1));
  const vec3 planet_angles = nevo::m3_euler(host_rotation(earth_deg));
  std::vector<double> day, dusk;
  int dark_checked = 0, dark_lit = 0, bright_checked = 0, bright_lit = 0;
  for (const disc_sample& s : disc_samples(cam, 2)) {
    const double light = nevo::vdot(s.normal, to_sun);
    const double g = pic.grey(s.x, s.y);
    if (light > 0.3) day.push_back(g);
    if (light < -0.75) {
      // Deep in the night: the tile's centre is far past the terminator too.
      const vec3 q = into_frame(s.normal, planet_angles);
      const double lng = std::atan2(q.z, q.x), lat = std::asin(std::clamp(q.y, -1.0, 1.0));
      const int u = static_cast<int>(std::floor((lng + pi) / (2 * pi) * night.w));
      const int v = static_cast<int>(std::floor((pi / 2 - lat) / pi * night.h));
      int brightest = 0;
      for (int j = -3; j <= 3; ++j)
        for (int i = -3; i <= 3; ++i) brightest = std::max(brightest, night.at(u + i, v + j));
      if (brightest < 12) {
        ++dark_checked;
        dark_lit += g > 20;
      } else if (night.at(u, v) > 120) {
        ++bright_checked;
        bright_lit += g > 40;
      }
      dusk.push_back(g);
    }
  }
  ASSERT_GT(day.size(), 500u);
  ASSERT_GT(dusk.size(), 2000u);
  EXPECT_GT(median(day), 40);
  EXPECT_LT(median(dusk), 8);
  // City lights where the night map is bright, and darkness where it is dark.
  ASSERT_GT(bright_checked, 20);
  ASSERT_GT(dark_checked, 1000);
  EXPECT_GE(bright_lit * 10, bright_checked * 8) << bright_lit << " of " << bright_checked;
  EXPECT_LE(dark_lit * 100, dark_checked) << dark_lit << " of " << dark_checked;

  // The haze ring on the sunward limb: blue just outside the disc, nothing
  // a few pixels further out; none on the night-side limb.
  const camera::spot c = cam.project(earth_pos);
  const double dist = nevo::vdist(cam.pos, earth_pos);
  const double limb = std::tan(std::asin(R_earth / dist)) / std::tan(aperture) * H / 2;
  // The limb point most towards the sun, and the one opposite.
  const vec3 view = nevo::vnorm(nevo::vsub(earth_pos, cam.pos));
  const vec3 across = nevo::vnorm(nevo::vsub(to_sun, nevo::vscale(view, nevo::vdot(to_sun, view))));
  const camera::spot s = cam.project(nevo::vadd(earth_pos, nevo::vscale(across, R_earth)));
  const double ux = (s.x - c.x) / std::hypot(s.x - c.x, s.y - c.y), uy = (s.y - c.y) / std::hypot(s.x - c.x, s.y - c.y);
  const auto along = [&](double r, double sign) {
    return pic.at(static_cast<int>(c.x + sign * ux * r), static_cast<int>(c.y + sign * uy * r));
  };
  const unsigned char* haze = along(limb + 1, 1);
  EXPECT_GT(haze[2], 40) << int(haze[0]) << "," << int(haze[1]) << "," << int(haze[2]);
  EXPECT_GT(haze[2], haze[0]);
  for (double out : {limb + 6, limb + 12}) EXPECT_LT(pic.grey(static_cast<int>(c.x + ux * out), static_cast<int>(c.y + uy * out)), 3) << out;
  const unsigned char* night_limb = along(limb + 1, -1);
  EXPECT_LT(night_limb[0] + night_limb[1] + night_limb[2], 9);
}

TEST_P(PlanetPictures, CloudsAndTheirShadowsShow) {
  NEVO_REQUIRE_BUILD(build);
  // The day side: camera between the sun and the Earth, 3.4 radii out.
  const vec3 deg{0, 90, 0};
  const camera cam(nevo::vsub(earth_pos, vec3{3.4 * R_earth, 0, 0}), deg);
  const auto run = [&](int clouds, int shadows) {
    const std::string extra = "config9 = " + std::to_string(clouds) + "\nconfig10 = " + std::to_string(shadows) + "\n";
    return pictures(scenario_text(cam.pos, deg, "Earth", extra).earth(true, true).str(), 2)[1];
  };
  const picture both = run(1, 1), no_clouds = run(0, 1), no_shadows = run(1, 0);
  int brighter = 0, darker = 0, n = 0;
  for (const disc_sample& s : disc_samples(cam, 3, 0.9)) {
    ++n;
    brighter += both.grey(s.x, s.y) > no_clouds.grey(s.x, s.y) + 30;
    darker += both.grey(s.x, s.y) < no_shadows.grey(s.x, s.y) - 3;
  }
  ASSERT_GT(n, 3000);
  // White clouds over a good part of the disc, and their shadows dim the ground beside them.
  EXPECT_GT(brighter * 10, n) << brighter << " of " << n;
  EXPECT_GT(darker * 10, n) << darker << " of " << n;
  // Shadows only darken.
  int lighter = 0;
  for (const disc_sample& s : disc_samples(cam, 3, 0.9)) lighter += both.grey(s.x, s.y) > no_shadows.grey(s.x, s.y) + 1;
  EXPECT_EQ(lighter, 0);
}

TEST_P(PlanetPictures, DiscWhereTheProjectionPutsIt) {
  NEVO_REQUIRE_BUILD(build);
  // An airless Earth in full sunlight, off the middle of the view (where
  // perspective draws it as an ellipse).
  const vec3 deg{2, 86, 0};
  const camera cam(nevo::vsub(earth_pos, vec3{3.4 * R_earth, 0, 0}), deg);
  const picture pic = pictures(scenario_text(cam.pos, deg, "Earth").earth(false, false).str(), 2)[1];
  ASSERT_EQ(pic.w, W);
  // Two pixels of view angle move the silhouette (the cone from the camera
  // touching the sphere) by this much of the radius.
  const double dist = nevo::vdist(cam.pos, earth_pos);
  const double pixel_angle = 2 * std::tan(aperture) / H;
  const double slack = 2 * pixel_angle * dist * std::cos(std::asin(R_earth / dist));
  int inside = 0, inside_dark = 0, outside = 0, outside_lit = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const vec3 d = cam.ray(x, y);
      if (hit_sphere(cam.pos, d, earth_pos, R_earth - slack) >= 0) {
        ++inside;
        inside_dark += pic.grey(x, y) == 0;
      } else if (hit_sphere(cam.pos, d, earth_pos, R_earth + slack) < 0) {
        ++outside;
        outside_lit += pic.grey(x, y) > 0;
      }
    }
  // The whole disc in the picture, off its middle.
  const camera::spot c = cam.project(earth_pos);
  EXPECT_GT(std::hypot(c.x - W / 2.0, c.y - H / 2.0), 60);
  ASSERT_GT(inside, 150000);
  EXPECT_EQ(inside_dark, 0);
  EXPECT_EQ(outside_lit, 0);
}

TEST_P(PlanetPictures, SkyFromInsideTheAtmosphere) {
  NEVO_REQUIRE_BUILD(build);
  // Over the subsolar point, looking 45 degrees above the horizon; no clouds.
  const struct {
    double height;
    bool overlay_only;  // bright enough (alpha >= 0.6) that the frame clears to black
  } cases[] = {{1000, true}, {10000, false}};
  const vec3 deg{0, -45, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE("height " + std::to_string(c.height));
    const vec3 pos = nevo::vsub(earth_pos, vec3{R_earth + c.height, 0, 0});
    const picture pic = pictures(scenario_text(pos, deg, "Earth").earth(true, false).str(), 2)[1];
    ASSERT_EQ(pic.w, W);
    // The sky colour: the atmosphere's colour times the square root of the
    // density ratio (scale height 8 km), alpha that at most 0.85.
    const double f = std::exp(-c.height / 16000);
    const double colour[3] = {0.35, 0.55, 1.0};
    const double alpha = std::nearbyint(std::min(0.85, f) * 255) / 255;
    EXPECT_EQ(alpha >= 0.6, c.overlay_only);
    for (auto [x, y] : {std::pair{W / 2, H / 2}, {60, 40}, {W - 60, H - 40}}) {
      const unsigned char* px = pic.at(x, y);
      for (int ch = 0; ch < 3; ++ch) {
        const double s = std::nearbyint(std::min(f * colour[ch], 1.0) * 255) / 255;
        // The overlay adds the sky colour times alpha to the cleared colour times itself.
        const double clear = c.overlay_only ? 0 : s;
        const double want = std::min(1.0, s * alpha + clear * clear) * 255;
        EXPECT_NEAR(px[ch], want, 3) << x << "," << y << " channel " << ch;
      }
    }
  }
}

TEST_P(PlanetPictures, RingOpacityChangesWithHeight) {
  NEVO_REQUIRE_BUILD(build);
  // Looking 45 degrees down at a point of the ring 1.75 radii from the centre,
  // from 50 km, 300 km and 550 km above the ring plane (one frame each, the
  // sun straight above).
  const double R = 58232000;
  const vec3 planet{0, -1.5e11, 0};
  const vec3 point = nevo::vadd(planet, vec3{1.75 * R, 0, 0});
  const auto cam_at = [&](double h) { return nevo::vadd(point, vec3{0, h, -h}); };
  const std::string extra =
      "camera_path_end = " + triple(cam_at(550000)) + "\ncamera_path_frames = 2\n";
  scenario_text s(cam_at(50000), {45, 0, 0}, "Kronos", extra);
  s.add("object = Kronos\n  type = planet\n  pos = " + triple(planet) +
        "\n  size = 58232000\n  rings = 1\n  ring_inner = 1.24\n  ring_outer = 2.27\n");
  const auto shots = pictures(s.str(), 3);
  const auto level = [&](const picture& p) {
    double sum = 0;
    for (int y = H / 2 - 2; y <= H / 2 + 2; ++y)
      for (int x = W / 2 - 2; x <= W / 2 + 2; ++x) sum += p.grey(x, y);
    return sum / 25;
  };
  const double at50 = level(shots[0]), at300 = level(shots[1]), at550 = level(shots[2]);
  EXPECT_LT(at50, 1);
  ASSERT_GT(at550, 20);
  // Opacity 128 of 255 at 300 km, full from 500 km.
  EXPECT_NEAR(at300 / at550, 128 / 255.0, 0.06);
}

TEST_P(PlanetPictures, VesselInFrontAndPlanetBehindTheNearerOne) {
  NEVO_REQUIRE_BUILD(build);
  // The day-side view of the Earth; then a vessel 150 m ahead, off the
  // centre, and a large planet behind the Earth and to the right.
  const vec3 deg{0, 90, 0};
  const camera cam(nevo::vsub(earth_pos, vec3{3.4 * R_earth, 0, 0}), deg);
  const vec3 vessel = nevo::vadd(cam.pos, nevo::vscale(cam.ray(W / 2 - 120, H / 2 + 60), 150));
  const vec3 behind = nevo::vadd(cam.pos, nevo::vscale(cam.ray(W / 2 + 330, H / 2), 1.5e8));
  const std::string kronos = "object = Kronos\n  type = planet\n  pos = " + triple(behind) +
                             "\n  size = 58232000\n";
  const std::string ship = "object = GL-01\n  type = vessel\n  pos = " + triple(vessel) +
                           "\n  size = 20\n  class = Spaceplane\n  mesh = spaceplane.msh\n";
  root_setup ship_files;
  ship_files.vessel_files = true;
  const picture alone = pictures(scenario_text(cam.pos, deg, "Earth").earth(true, true).str(), 2, ship_files)[1];
  const picture with =
      pictures(scenario_text(cam.pos, deg, "Earth").earth(true, true).add(kronos).add(ship).str(), 2, ship_files)[1];

  // Around the vessel's place the picture changed, over the Earth's disc.
  const camera::spot v = cam.project(vessel);
  int changed = 0;
  for (int y = static_cast<int>(v.y) - 10; y <= static_cast<int>(v.y) + 10; ++y)
    for (int x = static_cast<int>(v.x) - 10; x <= static_cast<int>(v.x) + 10; ++x)
      changed += std::fabs(with.grey(x, y) - alone.grey(x, y)) > 8;
  EXPECT_GT(changed, 200);
  // Elsewhere on the disc nothing of the planet behind shows.
  int same = 0, n = 0;
  for (const disc_sample& s : disc_samples(cam, 4, 0.97)) {
    if (std::hypot(s.x - v.x, s.y - v.y) < 90) continue;
    ++n;
    same += std::fabs(with.grey(s.x, s.y) - alone.grey(s.x, s.y)) <= 1;
  }
  ASSERT_GT(n, 1000);
  EXPECT_GE(same * 1000, n * 998) << same << " of " << n;
  // Beside the Earth the far planet does show.
  const camera::spot k = cam.project(behind);
  EXPECT_GT(with.grey(static_cast<int>(k.x) - 20, static_cast<int>(k.y)), 20);
  EXPECT_LT(alone.grey(static_cast<int>(k.x) - 20, static_cast<int>(k.y)), 3);
}

TEST_P(PlanetPictures, SimulatorPlanetFilesOnScreen) {
  NEVO_REQUIRE_BUILD(build);
  const fs::path data = fs::path(NEVO_TESTDATA_DIR) / "orbiter" / "planets";
  if (!fs::exists(data / "Neptune.tex")) GTEST_SKIP() << "the shared test data is not there: " << data;
  temp_dir dir("planets-real-pictures");
  fs::create_directories(dir / "root/Textures");
  for (const char* f : {"Neptune.tex", "Hyperion.tex", "Saturn_ring.tex"})
    fs::copy_file(data / f, fs::path(dir / "root/Textures") / f);
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\nAux_Info = 0\n");
  const std::string scenario = read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/planets-real.cfg");
  host_run r = run_host(build, dir, scenario, "--frames 1 --shots 1 --size 800x600");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const picture pic = decode_png(read_file(r.out + "/frame-0001.png"));
  ASSERT_EQ(pic.w, W);
  // Neptune fills the middle, lit from the left (the sun at -x): blue there,
  // dark on the right.
  const camera cam({4500000000000, 0, -80000000}, {0, 0, 0});
  const camera::spot c = cam.project({4500000000000, 0, 0});
  const unsigned char* lit = pic.at(static_cast<int>(c.x) - 200, static_cast<int>(c.y));
  EXPECT_GT(lit[2], 100);
  EXPECT_GT(lit[2], lit[0] + 40);
  EXPECT_LT(pic.grey(static_cast<int>(c.x) + 150, static_cast<int>(c.y)), 5);
  // Hyperion in front of it, up on the left, its lit crescent on its left.
  const vec3 hyperion{4499999600000, 200000, -79000000};
  const camera::spot h = cam.project(hyperion);
  const double rh = 135000 / nevo::vdist(cam.pos, hyperion) / std::tan(aperture) * H / 2;
  double crescent = 0;
  for (int y = static_cast<int>(h.y - rh / 2); y <= static_cast<int>(h.y + rh / 2); ++y)
    for (int x = std::max(0, static_cast<int>(h.x - rh)); x <= static_cast<int>(h.x - rh / 2); ++x)
      crescent = std::max(crescent, pic.grey(x, y));
  EXPECT_GT(crescent, 30);
}

INSTANTIATE_TEST_SUITE_P(Builds, PlanetPictures, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });

}  // namespace
