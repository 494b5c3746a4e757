// The Earth's precomputed-scattering sky through nevo-host, natively and as
// the 32-bit DLL under Wine, with the tables the build makes: from low orbit
// the limb is blue over the day side, orange to red near the terminator and
// dark over the night side; from the ground at noon the sky is blue and
// brighter towards the horizon; at sunset the sky by the sun is orange-red.
// Without the tables the setting is switched off with a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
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
const char* const advanced = "Advanced_Graphics = 1\nRaytraced_atmosphere = 1\n";

double deg(double rad) { return rad * 180 / pi; }

// The Sun and the Earth, seen from a camera at pos looking along dir with
// scenario angles cam_deg; cloudless on request (the clouds would hide the
// sky from the ground).
std::string earth_scenario(const vec3& pos, const vec3& dir, const vec3& cam_deg, double aperture, bool clouds) {
  std::ostringstream s;
  s << "paused = 0\ncamera_target = Earth\ncamera_pos = " << triple(pos) << "\ncamera_dir = " << triple(nevo::vnorm(dir))
    << "\ncamera_angles = " << triple(cam_deg) << "\ncamera_aperture = " << aperture
    << "\nconfig14 = 16\nconfig9 = 0\nconfig10 = 0\nconfig1 = 14\n"
    << "object = Sun\n  type = star\n  pos = 0, 0, 0\n  size = 696000000\n"
    << "object = Earth\n  type = planet\n  pos = " << triple(earth_pos) << "\n  size = " << R_earth
    << "\n  atmosphere = 1\n  atm_density = 1.225\n  atm_top = 200000\n  atm_height = 60000\n"
    << "  atm_colour = 0.35, 0.55, 1.0\n  haze_colour = 0.55, 0.7, 1.0\n  haze_density = 1.0\n  haze_ring = 0.3\n"
    << "  clouds = " << (clouds ? 1 : 0) << "\n  cloud_alt = 4000\n";
  return s.str();
}

// From low orbit, 430 km up just past the terminator, looking 14 degrees below
// the local horizontal along the limb, the Sun low on the left over the day side.
const vec3 orbit_pos{149598710898.1, 0, -6763743.4}, orbit_dir{-0.764506, 0.623694, 0.162902},
    orbit_deg{-80.6032, -3.8526, 50.1549};
std::string orbit_scenario() { return earth_scenario(orbit_pos, orbit_dir, orbit_deg, 40, true); }

// A cloudless Earth from a camera at pos looking along fwd with up above.
std::string ground_scenario(const vec3& pos, const vec3& fwd, const vec3& up, double aperture) {
  return earth_scenario(pos, fwd, host_angles(look_rotation(fwd, up)), aperture, false);
}

struct sky_run {
  host_run run;
  picture pic;
  std::string log;
};

class ScatteringPictures : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
  fs::path made = fs::path(NEVO_BINARY_DIR) / "demo-root" / "Textures";
  std::vector<std::unique_ptr<temp_dir>> dirs;

  void SetUp() override {
    if (build.host.empty()) return;
    for (const char* f : {"Earth.tex", "inscatter.bin"})
      if (!fs::exists(made / f)) GTEST_SKIP() << "the build makes " << (made / f) << " (demo-root)";
  }

  // Runs a scenario for two frames with the Earth's textures and, when asked,
  // the scattering tables; the second frame's picture and the library's log.
  sky_run run(const std::string& scenario, const std::string& settings, bool tables = true, int w = W, int h = H) {
    dirs.push_back(std::make_unique<temp_dir>("scattering"));
    const temp_dir& dir = *dirs.back();
    fs::create_directories(dir / "root/Textures");
    std::vector<std::string> files = {"Earth.tex", "Earth_cloud.tex", "Earth_lmask.tex", "Earth_lmask.bin"};
    if (tables) files.insert(files.end(), {"transmittance.bin", "irradiance.bin", "inscatter.bin"});
    for (const std::string& f : files) fs::copy_file(made / f, fs::path(dir / "root/Textures") / f);
    write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n" + settings);
    sky_run r;
    r.run = run_host(build, dir, scenario, "--frames 2 --shots 2 --size " + std::to_string(w) + "x" + std::to_string(h));
    EXPECT_EQ(r.run.result.exit_code, 0) << r.run.result.err;
    const std::string report = read_file(r.run.out + "/report.json");
    r.log = read_file(r.run.root + "/nevo.log");
    EXPECT_NE(report.find("\"log_errors\": 0"), std::string::npos) << report << r.log;
    EXPECT_NE(report.find("\"gl_errors\": 0"), std::string::npos) << report;
    r.pic = load_png(r.run.out + "/frame-0002.png");
    EXPECT_EQ(r.pic.w, w);
    if (const char* keep = std::getenv("NEVO_TEST_PICTURES")) {
      std::error_code ec;
      std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                         std::to_string(dirs.size()) + ".png";
      std::replace(name.begin(), name.end(), '/', '-');
      fs::copy_file(r.run.out + "/frame-0002.png", fs::path(keep) / name, fs::copy_options::overwrite_existing, ec);
    }
    return r;
  }
};

// Mean colour of a set of pixels.
struct mean_colour {
  double r = 0, g = 0, b = 0;
  int n = 0;
  void add(const std::array<double, 3>& c) {
    r += c[0], g += c[1], b += c[2];
    ++n;
  }
  std::array<double, 3> get() const { return n ? std::array<double, 3>{r / n, g / n, b / n} : std::array<double, 3>{}; }
  double level() const { return n ? (r + g + b) / 3 / n : 0; }
};

std::ostream& operator<<(std::ostream& os, const mean_colour& m) {
  const auto c = m.get();
  return os << "(" << c[0] << ", " << c[1] << ", " << c[2] << ") over " << m.n << " pixels";
}

}  // namespace

TEST_P(ScatteringPictures, FromLowOrbitTheLimbIsBlueByDayRedAtTheTerminatorAndDarkByNight) {
  NEVO_REQUIRE_BUILD(build);
  const sky_run r = run(orbit_scenario(), advanced);
  ASSERT_EQ(r.pic.w, W);
  const camera cam(orbit_pos, orbit_deg, W, H, 40);
  const vec3 sun_from_earth = nevo::vnorm(nevo::vscale(earth_pos, -1));
  mean_colour day, dusk, night_limb, night_ground;
  for (int y = 1; y < H - 1; y += 2)
    for (int x = 1; x < W - 1; x += 2) {
      const vec3 d = cam.ray(x, y);
      const vec3 oc = nevo::vsub(cam.pos, earth_pos);
      const double ground = hit_sphere(cam.pos, d, earth_pos, R_earth);
      if (ground > 0) {
        const vec3 n = nevo::vnorm(nevo::vadd(oc, nevo::vscale(d, ground)));
        if (deg(std::asin(nevo::vdot(n, sun_from_earth))) < -6) night_ground.add(r.pic.colour(x, y, 0));
        continue;
      }
      // The ray's lowest point above the ground: the limb band lies 5 to 40
      // km up (lower down the day side is white with light).
      const double tca = -nevo::vdot(oc, d);
      if (tca <= 0) continue;
      const vec3 c = nevo::vadd(oc, nevo::vscale(d, tca));
      const double h = nevo::vlen(c) - R_earth;
      if (h < 5000 || h > 40000) continue;
      // The Sun's elevation where the ray passes: day, the terminator, night.
      const double sun_el = deg(std::asin(nevo::vdot(nevo::vnorm(c), sun_from_earth)));
      if (sun_el > 8 && h > 18000) day.add(r.pic.colour(x, y, 0));
      if (sun_el > -4 && sun_el < -1 && h < 18000) dusk.add(r.pic.colour(x, y, 0));
      if (sun_el < -5) night_limb.add(r.pic.colour(x, y, 0));
    }
  ASSERT_GT(day.n, 20);
  ASSERT_GT(dusk.n, 20);
  ASSERT_GT(night_limb.n, 5);
  ASSERT_GT(night_ground.n, 200);
  const auto dc = day.get(), kc = dusk.get();
  EXPECT_GT(dc[2], dc[0] + 40) << "day limb " << day;
  EXPECT_GT(dc[2], dc[1]) << "day limb " << day;
  EXPECT_GT(day.level(), 60) << "day limb " << day;
  EXPECT_GT(kc[0], kc[1]) << "terminator limb " << dusk;
  EXPECT_GT(kc[1], kc[2]) << "terminator limb " << dusk;
  EXPECT_GT(kc[0], kc[2] + 10) << "terminator limb " << dusk;
  EXPECT_GT(kc[0], 30) << "terminator limb " << dusk;
  // Past the terminator only the sunlit far ends of the grazing rays glow
  // (the model gives a level of about 25 there).
  EXPECT_LT(night_limb.level(), day.level() / 3) << "night limb " << night_limb << ", day limb " << day;
  EXPECT_LT(night_ground.level(), 30) << "night side " << night_ground;
}

TEST_P(ScatteringPictures, FromTheGroundAtNoonTheSkyIsBlueAndBrighterTowardsTheHorizon) {
  NEVO_REQUIRE_BUILD(build);
  // 100 m above the point under the Sun, looking 35 degrees up towards +z.
  const vec3 up{-1, 0, 0}, pos = nevo::vadd(earth_pos, nevo::vscale(up, R_earth + 100));
  const double pitch = 35 * pi / 180;
  const vec3 fwd = nevo::vadd(nevo::vscale(vec3{0, 0, 1}, std::cos(pitch)), nevo::vscale(up, std::sin(pitch)));
  const sky_run r = run(ground_scenario(pos, fwd, up, 30), advanced);
  ASSERT_EQ(r.pic.w, W);
  const camera cam(pos, look_rotation(fwd, up), W, H, 30);
  mean_colour high, low;
  for (int y = 0; y < H; y += 2)
    for (int x = W / 2 - 150; x <= W / 2 + 150; x += 2) {
      const double el = deg(std::asin(nevo::vdot(cam.ray(x, y), up)));
      if (el > 52 && el < 62) high.add(r.pic.colour(x, y, 0));
      if (el > 6 && el < 12) low.add(r.pic.colour(x, y, 0));
    }
  ASSERT_GT(high.n, 100);
  ASSERT_GT(low.n, 100);
  const auto hc = high.get();
  EXPECT_GT(hc[2], hc[0] + 25) << "high sky " << high;
  EXPECT_GT(hc[2], hc[1]) << "high sky " << high;
  EXPECT_GT(low.level(), high.level() + 15) << "low " << low << ", high " << high;
}

TEST_P(ScatteringPictures, AtSunsetTheSkyByTheSunIsOrangeRed) {
  NEVO_REQUIRE_BUILD(build);
  // 100 m up on the terminator: the Sun (towards -x) on the horizon; looking
  // towards it and 6 degrees up.
  const vec3 up{0, 1, 0}, pos = nevo::vadd(earth_pos, nevo::vscale(up, R_earth + 100));
  const vec3 sun_dir{-1, 0, 0};
  const double pitch = 6 * pi / 180;
  const vec3 fwd = nevo::vadd(nevo::vscale(sun_dir, std::cos(pitch)), nevo::vscale(up, std::sin(pitch)));
  const sky_run r = run(ground_scenario(pos, fwd, up, 20), advanced);
  ASSERT_EQ(r.pic.w, W);
  const camera cam(pos, look_rotation(fwd, up), W, H, 20);
  mean_colour near_sun, overhead;
  for (int y = 0; y < H; y += 2)
    for (int x = 0; x < W; x += 2) {
      const vec3 d = cam.ray(x, y);
      const double el = deg(std::asin(nevo::vdot(d, up)));
      const double from_sun = deg(std::acos(std::clamp(nevo::vdot(d, sun_dir), -1.0, 1.0)));
      // Beside the Sun's glare, low over the horizon.
      if (el > 1 && el < 5 && from_sun > 8 && from_sun < 14) near_sun.add(r.pic.colour(x, y, 0));
      if (el > 22) overhead.add(r.pic.colour(x, y, 0));
    }
  ASSERT_GT(near_sun.n, 50);
  const auto c = near_sun.get();
  EXPECT_GT(c[0], c[1]) << "by the sun " << near_sun;
  EXPECT_GT(c[1], c[2]) << "by the sun " << near_sun;
  EXPECT_GT(c[0], c[2] + 40) << "by the sun " << near_sun;
  // Higher up the evening sky is darker.
  if (overhead.n > 0) {
    EXPECT_LT(overhead.level(), near_sun.level()) << overhead;
  }
}

namespace {

// A view as `nevo-tool atmosphere render` takes it: the camera's height above
// the ground, where it stands and where it looks (degrees; heading from north
// towards east, pitch above the horizontal) with its vertical field of view.
struct sky_view {
  std::string name;
  double altitude_m = 0, lat = 0, lon = 0, heading = 0, pitch = 0, fov = 40;
  bool limb = false;  // compare the lit band along the limb rather than all the sky
};

// The same view in nevo-host's scene, the Earth unturned at earth_pos and the
// Sun at the origin: the local frame at (lat, lon) has the polar axis +y and
// longitude running from +x towards +z. The Sun's direction seen from there.
struct placed_view {
  vec3 pos, forward, up;
  double sun_azimuth = 0, sun_elevation = 0;
};

placed_view place(const sky_view& v) {
  const double d = pi / 180, lat = v.lat * d, lon = v.lon * d, h = v.heading * d, p = v.pitch * d;
  const vec3 up{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
  const vec3 east{-std::sin(lon), 0, std::cos(lon)};
  const vec3 north = nevo::vcross(east, up);
  placed_view out;
  out.up = up;
  out.pos = nevo::vadd(earth_pos, nevo::vscale(up, R_earth + v.altitude_m));
  const vec3 level = nevo::vadd(nevo::vscale(north, std::cos(h)), nevo::vscale(east, std::sin(h)));
  out.forward = nevo::vadd(nevo::vscale(level, std::cos(p)), nevo::vscale(up, std::sin(p)));
  const vec3 sun = nevo::vnorm(nevo::vscale(earth_pos, -1));
  out.sun_elevation = deg(std::asin(nevo::vdot(sun, up)));
  out.sun_azimuth = deg(std::atan2(nevo::vdot(sun, east), nevo::vdot(sun, north)));
  return out;
}

// The reference renderer's picture of a view, made once per test program.
// The scattering pass scales the Earth to the model's ground radius of 6360 km.
constexpr int RW = 320, RH = 200;
const picture& reference_picture(const sky_view& v, const placed_view& p, const fs::path& tables) {
  static std::map<std::string, picture> made;
  if (const auto it = made.find(v.name); it != made.end()) return it->second;
  temp_dir dir("atmosphere-reference");
  std::ostringstream cmd;
  cmd.precision(10);
  cmd << shell_quote(std::string(NEVO_BINARY_DIR) + "/bin/nevo-tool") << " atmosphere render "
      << shell_quote(tables.string()) << " " << shell_quote(dir / "ref.png") << " --view "
      << v.altitude_m / 1000 * 6360 / (R_earth / 1000) << " " << v.lat << " " << v.lon << " " << v.heading << " "
      << v.pitch << " " << v.fov << " --sun " << p.sun_azimuth << " " << p.sun_elevation << " --size " << RW << "x" << RH;
  const run_result r = run(cmd.str(), 600);
  EXPECT_EQ(r.exit_code, 0) << cmd.str() << "\n" << r.err;
  if (const char* keep = std::getenv("NEVO_TEST_PICTURES")) {
    std::error_code ec;
    fs::copy_file(dir / "ref.png", fs::path(keep) / ("reference-" + v.name + ".png"),
                  fs::copy_options::overwrite_existing, ec);
  }
  return made[v.name] = load_png(dir / "ref.png");
}

// Per channel, the mean absolute difference of two pictures over a set of pixels.
struct difference {
  std::array<double, 3> sum{};
  int n = 0;
  void add(const unsigned char* a, const unsigned char* b) {
    for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += std::abs(int(a[c]) - int(b[c]));
    ++n;
  }
  double channel(int c) const { return n ? sum[static_cast<std::size_t>(c)] / n : 0; }
};

std::ostream& operator<<(std::ostream& os, const difference& d) {
  return os << "(" << d.channel(0) << ", " << d.channel(1) << ", " << d.channel(2) << ") over " << d.n << " pixels";
}

}  // namespace

// The pass against the reference renderer (nevo-tool atmosphere render),
// which integrates the same model along every pixel's ray on the CPU: the
// sky from the ground at noon and at sunset, and the lit limb from low
// orbit. The Sun's own disc and glare (drawn by the sky, not the pass) are
// left out, and pixels next to the horizon, where the ground's facets and the
// model's sphere part.
TEST_P(ScatteringPictures, TheSkyAgreesWithTheReferenceRenderer) {
  NEVO_REQUIRE_BUILD(build);
  const std::vector<sky_view> views = {
      {"noon", 100, 0, 150, 0, 10, 40, false},     // north over the horizon, the Sun 60 degrees up in the east
      {"sunset", 100, 0, -92, 270, 30, 70, false},  // west, the Sun 2 degrees over the horizon
      {"limb", 400000, 0, 150, 45, -20, 40, true},  // the limb from 400 km, the Sun 60 degrees up
  };
  const vec3 sun_dir = nevo::vnorm(nevo::vscale(earth_pos, -1));
  const double top = R_earth * 6420 / 6360;  // the model's top of the atmosphere
  for (const sky_view& v : views) {
    SCOPED_TRACE(v.name);
    const placed_view p = place(v);
    const picture& ref = reference_picture(v, p, made);
    ASSERT_EQ(ref.w, RW);
    ASSERT_EQ(ref.h, RH);
    const sky_run r = run(ground_scenario(p.pos, p.forward, p.up, v.fov / 2), advanced, true, RW, RH);
    ASSERT_EQ(r.pic.w, RW);
    ASSERT_EQ(r.pic.h, RH);
    const camera cam(p.pos, look_rotation(p.forward, p.up), RW, RH, v.fov / 2);
    const auto sky = [&](int x, int y) {
      const vec3 d = cam.ray(x, y);
      if (hit_sphere(p.pos, d, earth_pos, R_earth) > 0) return false;
      if (!v.limb) return true;
      const vec3 oc = nevo::vsub(p.pos, earth_pos);
      return nevo::vlen(nevo::vadd(oc, nevo::vscale(d, -nevo::vdot(oc, d)))) < top;
    };
    difference diff;
    mean_colour ref_sky, pass_sky;
    for (int y = 1; y < RH - 1; ++y)
      for (int x = 1; x < RW - 1; ++x) {
        if (!sky(x, y) || !sky(x - 1, y - 1) || !sky(x + 1, y - 1) || !sky(x - 1, y + 1) || !sky(x + 1, y + 1)) continue;
        if (deg(std::acos(std::clamp(nevo::vdot(cam.ray(x, y), sun_dir), -1.0, 1.0))) < 10) continue;
        diff.add(ref.at(x, y), r.pic.at(x, y));
        ref_sky.add({double(ref.at(x, y)[0]), double(ref.at(x, y)[1]), double(ref.at(x, y)[2])});
        pass_sky.add({double(r.pic.at(x, y)[0]), double(r.pic.at(x, y)[1]), double(r.pic.at(x, y)[2])});
      }
    ASSERT_GT(diff.n, v.limb ? 1500 : RW * RH / 3);
    for (int c = 0; c < 3; ++c)
      EXPECT_LE(diff.channel(c), 6.0) << "mean absolute difference " << diff << "; reference " << ref_sky << ", pass "
                                      << pass_sky;
    if (v.name != "sunset") continue;
    // Both evening skies: orange-red low beside the Sun, blue high above.
    for (const picture* pic : {&ref, &r.pic}) {
      mean_colour by_sun, high;
      for (int y = 0; y < RH; ++y)
        for (int x = 0; x < RW; ++x) {
          const vec3 d = cam.ray(x, y);
          const double el = deg(std::asin(nevo::vdot(d, p.up)));
          const double from_sun = deg(std::acos(std::clamp(nevo::vdot(d, sun_dir), -1.0, 1.0)));
          if (el > 1 && el < 6 && from_sun > 10 && from_sun < 25) by_sun.add(pic->colour(x, y, 0));
          if (el > 50) high.add(pic->colour(x, y, 0));
        }
      ASSERT_GT(by_sun.n, 100);
      ASSERT_GT(high.n, 1000);
      const auto b = by_sun.get(), h = high.get();
      const char* which = pic == &ref ? "reference" : "pass";
      EXPECT_GT(b[0], b[1]) << which << " by the sun " << by_sun;
      EXPECT_GT(b[1], b[2]) << which << " by the sun " << by_sun;
      EXPECT_GT(b[0], b[2] + 60) << which << " by the sun " << by_sun;
      EXPECT_GT(h[2], h[0] + 10) << which << " high " << high;
    }
  }
}

TEST_P(ScatteringPictures, WithoutTablesTheSettingIsSwitchedOffWithAWarning) {
  NEVO_REQUIRE_BUILD(build);
  const sky_run wanted = run(orbit_scenario(), advanced, false);
  const sky_run off = run(orbit_scenario(), "Advanced_Graphics = 1\n", false);
  EXPECT_NE(wanted.log.find("[RNDR      ]:Warning: Raytraced haze requested, but no tables found. Run skyforge.exe."),
            std::string::npos)
      << wanted.log;
  EXPECT_EQ(off.log.find("Raytraced haze requested"), std::string::npos);
  // Switched off, the frame is the frame without the setting: the haze ring along the limb.
  ASSERT_EQ(wanted.pic.w, off.pic.w);
  ASSERT_EQ(wanted.pic.h, off.pic.h);
  long differing = 0;
  for (std::size_t i = 0; i < wanted.pic.rgba.size(); ++i) differing += wanted.pic.rgba[i] != off.pic.rgba[i] ? 1 : 0;
  EXPECT_EQ(differing, 0);
  // And with the tables the same scene looks different: the scattering pass draws.
  const sky_run with_tables = run(orbit_scenario(), advanced);
  differing = 0;
  for (std::size_t i = 0; i < with_tables.pic.rgba.size(); ++i)
    differing += with_tables.pic.rgba[i] != off.pic.rgba[i] ? 1 : 0;
  EXPECT_GT(differing, static_cast<long>(W) * H / 20);
}

INSTANTIATE_TEST_SUITE_P(Builds, ScatteringPictures, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
