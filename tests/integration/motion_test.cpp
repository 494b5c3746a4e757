// The default scenario moves, natively and as the 32-bit DLL under Wine: the
// camera follows the spaceplane along its orbit, so the vessel keeps its
// place in the picture while the Earth turns under it, and the terminator
// passes as the orbit's geometry says, over 120 frames without a GL or log
// error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "base/maths.h"
#include "host_runner.h"
#include "picture.h"
#include "terrain/parser.h"
#include "view_geometry.h"

using namespace testsupport;
using nevo::vec3;
namespace fs = std::filesystem;

namespace {

constexpr int W = 640, H = 400;
constexpr double pi = std::numbers::pi;
constexpr double R_earth = 6371000;

// The scenario's numbers this test needs, read as nevo-host reads them.
struct default_values {
  vec3 cam_pos, cam_deg, earth, axis{0, 1, 0};
  double aperture = 0, frame_time = 0, period = 0;
};

default_values read_values(const std::string& text) {
  default_values v;
  bool in_earth = false;
  for (const nevo::parserectyp& e : nevo::ReadCfgText(text, true, '=')) {
    std::string key = e.name;
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    if (key == "object") in_earth = e.value.find("Earth") != std::string::npos;
    if (key == "camera_pos") v.cam_pos = e.triple;
    if (key == "camera_angles") v.cam_deg = e.triple;
    if (key == "camera_aperture") v.aperture = e.real;
    if (key == "frame_time") v.frame_time = e.real;
    if (key == "camera_orbit") v.period = std::stod(e.value.substr(e.value.find(',') + 1));
    if (key == "camera_orbit_axis") v.axis = nevo::vnorm(e.triple);
    if (in_earth && key == "pos") v.earth = e.triple;
  }
  return v;
}

// The turn by `angle` about the unit axis n (row-major, for column vectors).
nevo::mat3 turn_about(const vec3& n, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  nevo::mat3 m;
  const double v[9] = {c + n.x * n.x * k,       n.x * n.y * k - n.z * s, n.x * n.z * k + n.y * s,
                       n.y * n.x * k + n.z * s, c + n.y * n.y * k,       n.y * n.z * k - n.x * s,
                       n.z * n.x * k - n.y * s, n.z * n.y * k + n.x * s, c + n.z * n.z * k};
  std::copy(v, v + 9, m.m);
  return m;
}

nevo::mat3 times(const nevo::mat3& a, const nevo::mat3& b) {
  nevo::mat3 m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m.m[3 * r + c] += a.m[3 * r + k] * b.m[3 * k + c];
  return m;
}

vec3 apply(const nevo::mat3& m, const vec3& v) {
  return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
          m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}

// The camera of frame n: its start turned along the orbit about the Earth.
camera camera_at(const default_values& v, int n) {
  const nevo::mat3 turn = turn_about(v.axis, 2 * pi * (n - 1) * v.frame_time / v.period);
  const vec3 pos = nevo::vadd(v.earth, apply(turn, nevo::vsub(v.cam_pos, v.earth)));
  return camera(pos, times(turn, host_rotation(v.cam_deg)), W, H, v.aperture);
}

// The scenario with another frame time, the GL-01 object absent (it joins
// long after the run).
std::string bare_variant(const std::string& text, double frame_time) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.rfind("frame_time", 0) == 0) line = "frame_time = " + std::to_string(frame_time);
    if (line.rfind("object", 0) == 0 && line.find("GL-01") != std::string::npos)
      line += "\n  frames = 1000000, 1000001";
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

class DefaultMotion : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
};

// A run in a fresh root holding the whole demo root; the pictures of `shots`.
std::vector<picture> run_default(const host_build& b, const std::string& text, int frames,
                                 const std::vector<int>& shots, std::string& report) {
  temp_dir dir("motion");
  const fs::path demo = fs::path(NEVO_BINARY_DIR) / "demo-root";
  fs::create_directories(dir / "root");
  for (const char* sub : {"Meshes", "Textures"})
    fs::copy(demo / sub, fs::path(dir / "root") / sub, fs::copy_options::recursive);
  fs::copy_file(demo / "Star.bin", fs::path(dir / "root/Star.bin"));
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\nAux_Info = 0\n");
  std::string list;
  for (int s : shots) list += (list.empty() ? "" : ",") + std::to_string(s);
  const host_run r = run_host(b, dir, text,
                              "--frames " + std::to_string(frames) + " --shots " + list + " --size " +
                                  std::to_string(W) + "x" + std::to_string(H));
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  report = read_file(r.out + "/report.json");
  std::vector<picture> out;
  for (int s : shots) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", s);
    out.push_back(decode_png(read_file(r.out + name)));
    EXPECT_EQ(out.back().w, W) << name;
  }
  return out;
}

}  // namespace

TEST_P(DefaultMotion, FollowsTheVesselAcrossTheTerminator) {
  NEVO_REQUIRE_BUILD(build);
  if (!std::filesystem::exists(std::string(NEVO_TESTDATA_DIR) + "/orbiter/meshes/ShuttlePB.msh"))
    GTEST_SKIP() << "the shared test data is not there: the scenario's real vessels are missing from the demo root";
  for (const char* f : {"Textures/Earth.tex", "Textures/Earth_lmask.tex", "Meshes/spaceplane.msh", "Star.bin"})
    ASSERT_TRUE(fs::exists(fs::path(NEVO_BINARY_DIR) / "demo-root" / f)) << "the build makes " << f;
  const std::string text = default_scenario();
  const default_values v = read_values(text);
  ASSERT_GT(v.frame_time, 0);
  ASSERT_GT(v.period, 0);

  // The scenario as it is, and the same at the same times without the
  // spaceplane's picture (17 frames' time per frame): the pictures differ
  // where the vessel is.
  const std::vector<int> shots{1, 18, 35, 52, 69, 86, 120};
  std::string report, bare_report;  // the bare run's report is not looked at
  const auto pics = run_default(build, text, 120, shots, report);
  const auto bare = run_default(build, bare_variant(text, 17 * v.frame_time), 6, {1, 2, 3, 4, 5, 6}, bare_report);
  ASSERT_EQ(pics.size(), shots.size());
  EXPECT_NE(report.find("\"gl_errors\": 0"), std::string::npos) << report.substr(0, 300);
  EXPECT_NE(report.find("\"log_errors\": 0"), std::string::npos) << report.substr(0, 300);
  EXPECT_NE(report.find("\"frame\": 120"), std::string::npos);

  // The vessel: where the two runs differ, in the same place in every frame
  // (its shading changes with the sun; its box and centre stay).
  struct place {
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    double cx = 0, cy = 0;
    long n = 0;
    double area() const { return (x1 - x0 + 1.0) * (y1 - y0 + 1.0); }
  };
  const auto vessel = [&](std::size_t k) {
    place p;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (std::fabs(pics[k].grey(x, y) - bare[k].grey(x, y)) > 8) {
          p.x0 = std::min(p.x0, x), p.x1 = std::max(p.x1, x), p.y0 = std::min(p.y0, y), p.y1 = std::max(p.y1, y);
          p.cx += x, p.cy += y, ++p.n;
        }
    if (p.n) p.cx /= p.n, p.cy /= p.n;
    return p;
  };
  const place first = vessel(0);
  ASSERT_GT(first.n, 500);
  for (std::size_t k = 1; k < 6; ++k) {
    SCOPED_TRACE("frame " + std::to_string(shots[k]));
    const place now = vessel(k);
    const double iw = std::min(now.x1, first.x1) - std::max(now.x0, first.x0) + 1;
    const double ih = std::min(now.y1, first.y1) - std::max(now.y0, first.y0) + 1;
    const double both = std::max(iw, 0.0) * std::max(ih, 0.0);
    EXPECT_GT(both / (now.area() + first.area() - both), 0.85);
    // The engines' flames grow and fade behind it, the hatch opens.
    EXPECT_LT(std::hypot(now.cx - first.cx, now.cy - first.cy), 8);
  }

  // The Earth: what lies in daylight and in the night follows the orbit.
  const vec3 to_sun = nevo::vnorm(nevo::vscale(v.earth, -1));
  int day_in_first = 0, day_in_last = 0;
  for (std::size_t k : {std::size_t{0}, std::size_t{3}, std::size_t{6}}) {
    SCOPED_TRACE("frame " + std::to_string(shots[k]));
    const camera cam = camera_at(v, shots[k]);
    std::vector<double> day, night;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (x >= first.x0 && x <= first.x1 && y >= first.y0 && y <= first.y1) continue;
        const vec3 d = cam.ray(x, y);
        // Clear of the limb and its haze.
        if (hit_sphere(cam.pos, d, v.earth, R_earth - 30000) < 0) continue;
        const double t = hit_sphere(cam.pos, d, v.earth, R_earth);
        const double light =
            nevo::vdot(nevo::vnorm(nevo::vsub(nevo::vadd(cam.pos, nevo::vscale(d, t)), v.earth)), to_sun);
        if (light > 0.1) day.push_back(pics[k].grey(x, y));
        if (light < -0.1) night.push_back(pics[k].grey(x, y));
      }
    if (k == 0) day_in_first = static_cast<int>(day.size());
    if (k == 6) day_in_last = static_cast<int>(day.size());
    const auto median = [](std::vector<double> s) {
      std::nth_element(s.begin(), s.begin() + static_cast<long>(s.size() / 2), s.end());
      return s[s.size() / 2];
    };
    if (day.size() > 500) {
      EXPECT_GT(median(day), 25);
    }
    if (night.size() > 500) {
      EXPECT_LT(median(night), 12);
    }
  }
  // From the day side at the start into the night at the end.
  EXPECT_GT(day_in_first, W * H / 4);
  EXPECT_LT(day_in_last, day_in_first / 10);
}

INSTANTIATE_TEST_SUITE_P(Builds, DefaultMotion, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
