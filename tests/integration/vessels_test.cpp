// The vessels scenario end to end, natively and as the 32-bit DLL under Wine:
// the spaceplane where its projection says, lit from the Sun's side, with its
// texture and materials, its exhaust flames only while the engines fire, dimmed
// to the ambient level in the Earth's shadow; the primitive counter; the 2D and
// 3D cockpits; and a long run of the default scenario without GL errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <vector>

#include "host_runner.h"
#include "picture.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr int W = 1024, H = 768;
constexpr double pi = std::numbers::pi;

// ---- the scenario's geometry, as the host turns it ----

using v3 = std::array<double, 3>;

// The host's rotation of angles in degrees: Rz Ry Rx.
v3 rotate(const v3& a, const v3& p) {
  const double d = pi / 180;
  double cx = std::cos(a[0] * d), sx = std::sin(a[0] * d), cy = std::cos(a[1] * d), sy = std::sin(a[1] * d),
         cz = std::cos(a[2] * d), sz = std::sin(a[2] * d);
  v3 q{p[0], p[1] * cx - p[2] * sx, p[1] * sx + p[2] * cx};
  q = {q[0] * cy + q[2] * sy, q[1], -q[0] * sy + q[2] * cy};
  return {q[0] * cz - q[1] * sz, q[0] * sz + q[1] * cz, q[2]};
}

// The spaceplane relative to the camera (both as the scenario places them) and the camera's yaw.
const v3 sp_offset{24.749, 0, 24.749}, sp_angles{-90, 45, 0};
constexpr double cam_yaw = 45;

struct spot {
  double x = 0, y = 0;
};

// Window pixel of a point in the frame of an object placed at offset (from
// the camera) with the given angles.
spot object_pixel(const v3& offset, const v3& angles, const v3& local) {
  v3 g = rotate(angles, local);
  for (int i = 0; i < 3; ++i) g[static_cast<size_t>(i)] += offset[static_cast<size_t>(i)];
  const v3 right = rotate({0, cam_yaw, 0}, {1, 0, 0}), fwd = rotate({0, cam_yaw, 0}, {0, 0, 1});
  const double r = g[0] * right[0] + g[2] * right[2], u = g[1], f = g[0] * fwd[0] + g[2] * fwd[2];
  const double k = (H / 2.0) / std::tan(20 * pi / 180);
  return {W / 2.0 + r / f * k, H / 2.0 - u / f * k};
}

// Window pixel of a point of the spaceplane's own frame.
spot sp_pixel(const v3& local) { return object_pixel(sp_offset, sp_angles, local); }

// Centre of side face k of the fuselage (octagonal, 1.3 wide, 1.0 high) at station z:
// face 2 looks to the vessel's left (towards the Sun), face 0 to its right.
v3 hull_face(int k, double z) {
  const double a0 = 2 * pi * (k + 0.5) / 8, a1 = 2 * pi * (k + 1.5) / 8;
  return {1.3 * (std::cos(a0) + std::cos(a1)) / 2, (std::sin(a0) + std::sin(a1)) / 2, z};
}

std::string vessels_text() { return read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/vessels.cfg"); }

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// The demo root's meshes and textures, or empty when the build did not make them.
std::string demo_root() {
  const std::string root = std::string(NEVO_BINARY_DIR) + "/demo-root";
  for (const char* f : {"/Meshes/spaceplane.msh", "/Meshes/ShuttlePB.msh", "/Textures/spaceplane.bmp"})
    if (!fs::exists(root + f)) return "";
  return root;
}

struct vessels_run {
  host_run run;
  std::string report;
  picture frame(int n) const { return frame_picture(run.out, n); }
};

// One run in a fresh root holding the demo root's meshes and textures.
vessels_run run_vessels(const host_build& b, const temp_dir& dir, const std::string& text, const std::string& args,
                        bool texture = true, const std::string& settings = "") {
  const std::string demo = demo_root();
  fs::create_directories(dir / "root");
  fs::copy(demo + "/Meshes", dir / "root/Meshes", fs::copy_options::recursive);
  fs::copy(demo + "/Textures", dir / "root/Textures", fs::copy_options::recursive);
  // The planets' texture files are not needed here.
  for (const auto& e : fs::directory_iterator(dir / "root/Textures"))
    if (e.path().extension() == ".tex" || e.path().extension() == ".bin") fs::remove(e.path());
  if (!texture) fs::remove(dir / "root/Textures/spaceplane.bmp");
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\nMultilight = 1\n" + settings);
  // A star catalogue without stars: a black sky behind the vessels.
  write_file(dir / "root/Star.bin", "");
  vessels_run r;
  // A display of its own: the pictures are read back from the window, which
  // a host window of a test running at the same time must not cover.
  r.run = run_host(b, dir, text, "--size 1024x768 " + args, "xvfb-run -a -s '-screen 0 1280x1024x24'");
  r.report = read_file(r.run.out + "/report.json");
  return r;
}

// The primitive counts of the report, by frame.
std::vector<long> primitives(const std::string& report) {
  std::vector<long> out;
  for (size_t p = 0; (p = report.find("\"primitives\": ", p)) != std::string::npos;) {
    p += 14;
    out.push_back(std::atol(report.c_str() + p));
  }
  return out;
}

// Triangles of a mesh file: the second count of every GEOM line.
long triangles(const std::string& file) {
  std::istringstream in(read_file(file));
  long n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("GEOM", 0) == 0) {
      long nv = 0, nt = 0;
      std::sscanf(line.c_str() + 4, "%ld %ld", &nv, &nt);
      n += nt;
    }
  return n;
}

class Vessels : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
  void SetUp() override {
    if (demo_root().empty()) GTEST_SKIP() << "the demo root's vessel files were not built";
  }
};

}  // namespace

TEST_P(Vessels, SpaceplanePictures) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir day_dir("vessels-day"), plain_dir("vessels-plain"), night_dir("vessels-night");
  vessels_run day = run_vessels(build, day_dir, vessels_text(), "--frames 21 --shots 1,21");
  ASSERT_EQ(day.run.result.exit_code, 0) << day.run.result.err;
  EXPECT_NE(day.report.find("\"log_errors\": 0"), std::string::npos) << day.report;
  EXPECT_NE(day.report.find("\"gl_errors\": 0"), std::string::npos) << day.report;
  const picture first = day.frame(1), burning = day.frame(21);
  ASSERT_EQ(first.w, W);
  ASSERT_EQ(burning.w, W);

  // Where its projection says: the nose tip and the wing tips.
  const spot nose = sp_pixel({0, -0.2, 8});
  int top = -1;
  for (int y = static_cast<int>(nose.y) - 30; y < H && top < 0; ++y)
    for (int x = static_cast<int>(nose.x) - 3; x <= static_cast<int>(nose.x) + 3; ++x)
      if (first.level(x, y, 0) > 40) top = y;
  EXPECT_NEAR(top, nose.y, 3);
  for (double s : {-1.0, 1.0}) {
    EXPECT_GT(first.level(sp_pixel({s * 5.6, -0.5, -4.6}).x, sp_pixel({s * 5.6, -0.5, -4.6}).y, 1), 20) << s;
    EXPECT_LT(first.level(sp_pixel({s * 6.6, -0.6, -4.6}).x, sp_pixel({s * 6.6, -0.6, -4.6}).y, 1), 8) << s;
  }

  // Brighter on the side facing the Sun: the fuselage's left side faces it
  // squarely (cos = 0.99), its right side is turned away (cos = 0.13).
  const spot sunny = sp_pixel(hull_face(2, -1.8)), shady = sp_pixel(hull_face(0, -1.8));
  const double lit_level = first.level(sunny.x, sunny.y), shade_level = first.level(shady.x, shady.y);
  EXPECT_GT(lit_level, 150);
  EXPECT_LT(shade_level, 40);
  EXPECT_GT(lit_level - shade_level, 110);

  // Materials: the blue glass canopy, the grey wings, the light hull.
  const spot canopy = sp_pixel({0, 1.175, 3.3}), wing = sp_pixel({3.5, -0.5, -3.5});
  const auto c = first.colour(canopy.x, canopy.y), g = first.colour(wing.x, wing.y), h = first.colour(sunny.x, sunny.y);
  EXPECT_GT(c[2], c[0] + 40) << "canopy " << c[0] << "," << c[1] << "," << c[2];
  EXPECT_LT(std::fabs(g[0] - g[1]), 12) << "wing";
  EXPECT_LT(std::fabs(g[2] - g[0]), 15) << "wing";
  EXPECT_GT(first.level(wing.x, wing.y), 60);
  EXPECT_LT(first.level(wing.x, wing.y), 120);
  EXPECT_LT(std::fabs(h[2] - h[0]), 20) << "hull";

  // Exhaust flames behind the nozzles only while the engines fire (frame 21: level 1).
  for (double x : {-0.6, 0.6}) {
    const spot flame = sp_pixel({x, 0, -10.5});
    EXPECT_LT(first.level(flame.x, flame.y), 12) << x;
    EXPECT_GT(burning.level(flame.x, flame.y), 30) << x;
  }

  // With its texture: without the file the lit side is even; with it, the
  // hull's seams, its blue band and its orange marking show along the side.
  vessels_run plain = run_vessels(build, plain_dir, vessels_text(), "--frames 1 --shots 1", false);
  ASSERT_EQ(plain.run.result.exit_code, 0) << plain.run.result.err;
  const picture untextured = plain.frame(1);
  auto spread = [](const picture& pic) {
    double lo = 1e9, hi = -1e9;
    for (double z = -6.5; z <= 0.4; z += 0.05) {
      const spot p = sp_pixel(hull_face(2, z));
      const double v = pic.level(p.x, p.y, 1);
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
    return std::pair{lo, hi};
  };
  const auto bare = spread(untextured), textured = spread(first);
  EXPECT_LT(bare.second - bare.first, 15);
  EXPECT_GT(bare.first, 150);
  EXPECT_GT(textured.second - textured.first, 40);

  // In the Earth's shadow: the same scene 40 000 km farther along +x, dimmed
  // to the ambient level (16 / 255) of the simulator's configuration.
  vessels_run night = run_vessels(build, night_dir, replaced(vessels_text(), "14957800", "14961800"),
                                  "--frames 1 --shots 1");
  ASSERT_EQ(night.run.result.exit_code, 0) << night.run.result.err;
  // Per channel, everything but the ambient term m x texel (model ambient 0.2
  // and light 0's ambient a, both times the material ambient a) follows the
  // sunlight: the Sun's tint (1, 1, 230/255) by day, a in the shadow.
  const double a = 16 / 255.0, m = 0.2 * a + a * a;
  const double texel[3] = {205, 205, 212}, tint[3] = {1, 1, 230 / 255.0};
  const auto day_c = first.colour(sunny.x, sunny.y), night_c = night.frame(1).colour(sunny.x, sunny.y);
  for (int i = 0; i < 3; ++i) {
    const double base = m * texel[i];
    EXPECT_NEAR(night_c[static_cast<size_t>(i)], base + a / tint[i] * (day_c[static_cast<size_t>(i)] - base), 1.5)
        << "channel " << i;
  }
  EXPECT_LT(night_c[0], lit_level * 0.1);
}

// Counted once, natively: the counter is the same code in both builds.
TEST(VesselsNative, PrimitiveCounterCountsTheDrawnTriangles) {
  host_build build = find_host_build("native");
  if (demo_root().empty()) GTEST_SKIP() << "the demo root's vessel files were not built";
  temp_dir ahead("vessels-ahead"), behind("vessels-behind");
  vessels_run a = run_vessels(build, ahead, vessels_text(), "--frames 2");
  std::string turned = replaced(vessels_text(), "camera_angles = 0, 45, 0", "camera_angles = 0, 225, 0");
  turned = replaced(turned, "camera_dir = 0.70711, 0, 0.70711", "camera_dir = -0.70711, 0, -0.70711");
  vessels_run b = run_vessels(build, behind, turned, "--frames 2");
  ASSERT_EQ(a.run.result.exit_code, 0) << a.run.result.err;
  ASSERT_EQ(b.run.result.exit_code, 0) << b.run.result.err;
  const auto pa = primitives(a.report), pb = primitives(b.report);
  ASSERT_EQ(pa.size(), 2u);
  ASSERT_EQ(pb.size(), 2u);
  // Every group of every vessel and base in view, each drawn once: three per triangle.
  // The DeltaGlider's cockpit mesh is for the inside only.
  const std::string m = demo_root() + "/Meshes/";
  const long expected = 3 * (triangles(m + "spaceplane.msh") + triangles(m + "ShuttlePB.msh") +
                             triangles(m + "deltaglider_ns.msh") + triangles(m + "Wheel.msh") +
                             triangles(m + "Taxiway1.msh") + triangles(m + "plate.msh"));
  EXPECT_EQ(pa[1] - pb[1], expected);
  EXPECT_EQ(pa[0], pa[1]);
}

// Checked natively; the Windows build draws the same displays (SpaceplanePictures).
TEST(VesselsNative, CockpitsShowTheirDisplays) {
  host_build build = find_host_build("native");
  if (demo_root().empty()) GTEST_SKIP() << "the demo root's vessel files were not built";
  // 2D cockpit: the panel drawn with nevo_render2D over the view.
  temp_dir panel_dir("vessels-panel"), vc_dir("vessels-vc");
  std::string panel = replaced(vessels_text(), "camera_internal = 0", "camera_internal = 1");
  panel = replaced(panel, "cockpit_mode = 0", "cockpit_mode = 1");
  vessels_run p = run_vessels(build, panel_dir, panel, "--frames 3 --shots 3");
  ASSERT_EQ(p.run.result.exit_code, 0) << p.run.result.err;
  const picture pp = p.frame(3);
  ASSERT_EQ(pp.w, W);
  // The display surface (dark blue face) and the head-up display (dark green
  // face) in their frames, on the panel textured with the hull's grey panels.
  const auto mfd = pp.colour(84, 100), hud = pp.colour(224, 100);
  EXPECT_NEAR(mfd[0], 0x10, 3);
  EXPECT_NEAR(mfd[2], 0x30, 3);
  EXPECT_NEAR(hud[1], 0x30, 3);
  EXPECT_GT(pp.level(360, 125, 1), 120);
  EXPECT_GT(pp.at(22, 60)[2], 200);  // the display's ink border

  // 3D cockpit of the DeltaGlider, from the pilot's eye: the head-up display's
  // surface on its mesh group, clear but for its green ink, which moves on.
  const double yaw = -15 * pi / 180;
  char eye[128];
  std::snprintf(eye, sizeof eye, "camera_pos = %.3f, %.3f, %.3f", 149578000088.388 + 6.782 * std::sin(yaw),
                -12 + 1.467, 38.891 + 6.782 * std::cos(yaw));
  std::string vc = replaced(vessels_text(), "camera_pos = 149578000000, 0, 0", eye);
  vc = replaced(vc, "camera_target = SP-1", "camera_target = DG-1");
  vc = replaced(vc, "camera_angles = 0, 45, 0", "camera_angles = 0, -15, 0");
  vc = replaced(vc, "camera_dir = 0.70711, 0, 0.70711", "camera_dir = -0.25882, 0, 0.96593");
  vc = replaced(vc, "camera_internal = 0", "camera_internal = 1");
  vc = replaced(vc, "cockpit_mode = 0", "cockpit_mode = 3");
  vessels_run v = run_vessels(build, vc_dir, vc, "--frames 9 --shots 5,9");
  ASSERT_EQ(v.run.result.exit_code, 0) << v.run.result.err;
  EXPECT_NE(v.report.find("\"gl_errors\": 0"), std::string::npos) << v.report;
  auto ink_rows = [](const picture& pic) {
    std::vector<int> rows(static_cast<size_t>(pic.h), 0);
    for (int y = 0; y < pic.h; ++y)
      for (int x = 300; x < 724; ++x) {
        const unsigned char* q = pic.at(x, y);
        if (q[1] > 200 && q[0] < 120 && q[2] < 120) ++rows[static_cast<size_t>(y)];
      }
    return rows;
  };
  const auto r5 = ink_rows(v.frame(5)), r9 = ink_rows(v.frame(9));
  // The frame's top edge: a long green row across the middle of the view.
  EXPECT_GT(*std::max_element(r5.begin(), r5.end()), 350);
  // The bar moves down by 16 of 128 display rows between the two frames.
  auto bar_row = [](const std::vector<int>& rows) {
    for (size_t y = 200; y < rows.size(); ++y)
      if (rows[y] > 300) return static_cast<int>(y);
    return -1;
  };
  EXPECT_GT(bar_row(r9), bar_row(r5) + 20);
}

TEST(VesselsDefault, ThousandFramesWithObjectsComingAndGoing) {
  host_build build = find_host_build("native");
  NEVO_REQUIRE_BUILD(build);
  if (demo_root().empty()) GTEST_SKIP() << "the demo root's vessel files were not built";
  temp_dir dir("vessels-long");
  // A small window: the run is about the state the frames leave, not the picture.
  vessels_run r = run_vessels(build, dir, default_scenario(), "--frames 1000 --size 320x240");
  ASSERT_EQ(r.run.result.exit_code, 0) << r.run.result.err;
  EXPECT_NE(r.report.find("\"gl_errors\": 0"), std::string::npos) << r.report.substr(r.report.size() - 200);
  EXPECT_NE(r.report.find("\"log_errors\": 0"), std::string::npos);
  const auto p = primitives(r.report);
  ASSERT_EQ(p.size(), 1000u);
  // GL-02 (a ShuttlePB in view) joins at frame 100 and leaves after frame 700.
  const long pb = 3 * triangles(demo_root() + "/Meshes/ShuttlePB.msh");
  EXPECT_EQ(p[99] - p[98], pb);
  EXPECT_EQ(p[700] - p[699], -pb);
  EXPECT_EQ(p[50], p[98]);
  EXPECT_EQ(p[800], p[98]);
}

// The advanced shading path: the vessel programs, one for each add-on light
// count the station's beacons make over the frames; the radiator panel's fins
// from its normal map; an add-on light on the spaceplane in the Earth's shadow.
TEST_P(Vessels, AdvancedShadingPictures) {
  NEVO_REQUIRE_BUILD(build);
  const std::string advanced = "Advanced_Graphics = 1\n";
  constexpr auto npos = std::string::npos;
  temp_dir mapped_dir("vessels-mapped"), plain_dir("vessels-unmapped"), lit_dir("vessels-night-lit"),
      dark_dir("vessels-night-dark");
  // Frames 1, 13, 7, 5 and 2 light the vessels with 0, 10, 20, 28 and 40 add-on lights.
  vessels_run mapped = run_vessels(build, mapped_dir, vessels_text(), "--frames 13 --shots 2", true, advanced);
  ASSERT_EQ(mapped.run.result.exit_code, 0) << mapped.run.result.err;
  EXPECT_NE(mapped.report.find("\"log_errors\": 0"), npos) << mapped.report;
  EXPECT_NE(mapped.report.find("\"gl_errors\": 0"), npos) << mapped.report;
  // Every program was built and the driver had nothing to say about any: the log holds only titles.
  std::istringstream log(read_file(mapped.run.root + "/shader.log"));
  int vessel_titles = 0, lines = 0;
  for (std::string line; std::getline(log, line); ++lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    vessel_titles += line.rfind("Vessel program ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(line.back(), ':') << line;
  }
  EXPECT_GE(vessel_titles, 5);
  EXPECT_GT(lines, vessel_titles);

  // The panel faces the camera with the Sun grazing it from its left: the
  // half of every fin that leans to the left catches the light.
  const v3 pl_offset{28.001, 3.8, 14.425}, pl_angles{0, 45, 0};
  auto fins = [&](const picture& pic) {
    std::vector<std::pair<double, double>> out;
    for (int k = 0; k < 8; ++k) {
      const double u = k / 8.0;
      const spot a = object_pixel(pl_offset, pl_angles, {-2 + 4 * (u + 1 / 32.0), 0, 0});
      const spot b = object_pixel(pl_offset, pl_angles, {-2 + 4 * (u + 3 / 32.0), 0, 0});
      out.push_back({pic.level(a.x, a.y, 1), pic.level(b.x, b.y, 1)});
    }
    return out;
  };
  const picture with_map = mapped.frame(2);
  ASSERT_EQ(with_map.w, W);
  for (const auto& [sunny, shaded] : fins(with_map)) EXPECT_GT(sunny, shaded + 30);
  // Without the map the panel is evenly lit.
  vessels_run plain = run_vessels(build, plain_dir, replaced(vessels_text(), "  bind_texture = 1, 0, 0, plate_norm.bmp\n", ""),
                                  "--frames 2 --shots 2", true, advanced);
  ASSERT_EQ(plain.run.result.exit_code, 0) << plain.run.result.err;
  for (const auto& [left, right] : fins(plain.frame(2))) {
    EXPECT_NEAR(left, right, 6);
    EXPECT_GT(left, 60);
  }

  // In the Earth's shadow at frame 21 the hatch is three quarters open and
  // the green spot light above the hull, bound to it, shines on the hull's
  // top at three quarters of its strength; without it the top has only the
  // ambient light.
  const std::string night = replaced(vessels_text(), "14957800", "14961800");
  const std::string spot_line = "  light = spot, 0, 3, 0, 0, -1, 0, 0.3, 1, 0.3, 40, 200, 20, anim, 0, 0\n";
  ASSERT_NE(night.find(spot_line), npos);
  vessels_run lit = run_vessels(build, lit_dir, night, "--frames 21 --shots 21", true, advanced);
  vessels_run dark = run_vessels(build, dark_dir, replaced(night, spot_line, ""), "--frames 21 --shots 21", true, advanced);
  ASSERT_EQ(lit.run.result.exit_code, 0) << lit.run.result.err;
  ASSERT_EQ(dark.run.result.exit_code, 0) << dark.run.result.err;
  const spot top = sp_pixel(hull_face(1, 1.2));
  const auto with_light = lit.frame(21).colour(top.x, top.y), without = dark.frame(21).colour(top.x, top.y);
  EXPECT_LT(without[1], 40);
  EXPECT_GT(with_light[1] - without[1], 40);
  EXPECT_LT(with_light[0] - without[0], (with_light[1] - without[1]) / 2);
}

INSTANTIATE_TEST_SUITE_P(Builds, Vessels, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
