// The options overlay through nevo-host's scripted keys, natively and as the
// 32-bit DLL under Wine: the open overlay with every row and its state, the
// invitation to open it, the VBO warning, the second camera's inset, and a
// session that toggles wireframe, takes a screenshot and turns the second
// camera on, each change checked on the frames.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "host_runner.h"
#include "overlay_layout.h"
#include "picture.h"
#include "text_check.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const rgb grey{200, 200, 200}, black{0, 0, 0}, green{0, 255, 0}, red{255, 0, 0};

rgb at(const picture& p, int x, int y) {
  if (x < 0 || y < 0 || x >= p.w || y >= p.h) return {-100, -100, -100};
  const unsigned char* c = p.at(x, y);
  return {c[0], c[1], c[2]};
}

::testing::AssertionResult shows(const picture& p, const std::string& text, int x, int y, rgb fg, rgb bg) {
  return shows_text([&p](int px, int py) { return at(p, px, py); }, text, x, y, fg, bg);
}

picture frame(const host_run& r, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%04d.png", n);
  return decode_png(read_file(r.out + name));
}

// Pixels brighter than a grey level inside a rectangle.
int lit(const picture& p, int x0, int y0, int x1, int y1, double level = 40) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (p.grey(x, y) > level) ++n;
  return n;
}

// The "consumed" answers of the report's keys, in order.
std::vector<bool> consumed(const std::string& report) {
  std::vector<bool> out;
  for (size_t p = 0; (p = report.find("\"consumed\": ", p)) != std::string::npos; p += 12)
    out.push_back(report.compare(p + 12, 4, "true") == 0);
  return out;
}

// A run on a display of its own: the pictures are read back from the window,
// which no other test's window may cover.
host_run run_on_own_display(const host_build& b, const temp_dir& dir, const std::string& scenario,
                            const std::string& args) {
  return run_host(b, dir, scenario, args, "xvfb-run -a -s '-screen 0 1600x1200x24'");
}

// Nothing in the sky: black space behind the overlay.
const char* const empty_world =
    "camera_pos = 0, 0, 0\n"
    "camera_dir = 0, 0, 1\n"
    "camera_aperture = 20\n";

class Options : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
};

}  // namespace

TEST_P(Options, OverlayRowsStatesAndWarning) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("options");
  write_file(dir / "root/NEVOClient.cfg",
             "Check_for_NG = 0\nShadows_Mode = High_Stencil\nWireframe = 1\nPlanet_light = 1\nMultilight = 1\n"
             "Camera-2_Mode = Landing\n");
  // F7 before frame 2, '3' (VBO off) before frame 3.
  host_run r = run_on_own_display(build, dir, empty_world, "--size 800x600 --frames 3 --shots 1,2,3 --keys 2:118,3:51");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const std::string report = read_file(r.out + "/report.json");
  // The key that opened the overlay and the one that closed it are both the overlay's.
  EXPECT_EQ(consumed(report), (std::vector<bool>{true, true})) << report;
  EXPECT_NE(report.find("\"log_errors\": 0"), std::string::npos) << report;
  const int W = 800, H = 600;

  // Closed: only the invitation to open it.
  const picture closed = frame(r, 1);
  ASSERT_EQ(closed.w, W);
  EXPECT_TRUE(shows(closed, "F7 for options", W - 166, H / 2 - 190, grey, black));
  EXPECT_EQ(lit(closed, 0, 0, W, H, 10), lit(closed, W - 166, H / 2 - 190, W - 52, H / 2 - 172, 10));

  // Open: the box and every row with its state.
  const picture open = frame(r, 2);
  ASSERT_EQ(open.w, W);
  EXPECT_EQ(at(open, W - 210, H / 2), grey) << "left edge of the box";
  EXPECT_EQ(at(open, W - 110, H / 2 - 200), grey) << "top edge of the box";
  const std::array<std::string, 15> states = {"Off", "On ", "On ", "On ", "Off", "Off", "High", "Off",
                                               "Off", "Off", "Off", "Off", "On ", "On ", "Off"};
  for (const auto& t : open_overlay_texts(W, H, states, "On ", "L"))
    EXPECT_TRUE(shows(open, t.text, t.x, t.y, grey, black));
  EXPECT_FALSE(shows(open, "F7 for options", W - 166, H / 2 - 190, grey, black));

  // '3' closed it and switched the buffer objects off: within the first
  // seconds the warning says so.
  const picture warned = frame(r, 3);
  ASSERT_EQ(warned.w, W);
  EXPECT_NE(at(warned, W - 210, H / 2), grey) << "closed again";
  const std::string warning = "VBO off. Running unaccelerated. (F7-3 toggle)";
  EXPECT_TRUE(shows(warned, warning, W / 2 - 4 * static_cast<int>(warning.size()), 70, grey, black));
  EXPECT_EQ(lit(frame(r, 2), 0, 60, W - 220, 100, 10), 0) << "no warning while they were on";
}

TEST_P(Options, SecondCameraInsetLooksBack) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("options-inset");
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\nCamera-2 = 1\n");
  // The camera looks along +z; the Sun stands behind it, 0.2 up for every 1
  // back: only the second camera, looking back, has it in view.
  const std::string world = std::string(empty_world) +
                            "camera_target = Sun\nconfig14 = 16\n"
                            "object = Sun\n  type = star\n  pos = 0, 29417420270.9, -147087101354.6\n"
                            "  size = 696000000\n";
  // F7 and '1' switch it off again before frame 4.
  host_run r = run_on_own_display(build, dir, world, "--size 800x600 --frames 4 --shots 2,4 --keys 3:118,4:49");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const int W = 800, H = 600, x = 10, y = H - 275;
  const picture on = frame(r, 2), off = frame(r, 4);
  ASSERT_EQ(on.w, W);
  ASSERT_EQ(off.w, W);

  // The green frame, 264 square at (10, H - 275), black inside it. Its right
  // and bottom edges run at 263.9, where smoothed lines (as the frame's
  // drawing may leave them on) split between two pixels.
  EXPECT_EQ(at(on, x + 132, y), green);
  EXPECT_EQ(at(on, x, y + 132), green);
  for (auto [ex, ey, dx, dy] : {std::array{x + 263, y + 132, 1, 0}, {x + 132, y + 263, 0, 1}}) {
    const rgb a = at(on, ex, ey), b = at(on, ex + dx, ey + dy);
    EXPECT_NEAR(a[1] + b[1], 255, 2) << ex << ", " << ey;
    EXPECT_EQ(a[0] + a[2] + b[0] + b[2], 0) << ex << ", " << ey;
  }
  EXPECT_EQ(at(on, x + 2, y + 132), black);
  EXPECT_TRUE(shows(on, "Camera view (F7-1 toggle):", x + 128 - 104, y - 20, red, black));

  // The Sun's glare in the picture (x + 4, y + 4, 256 square), upright: its
  // centre 0.2 / tan 20 degrees of the half height above the middle.
  double sx = 0, sy = 0, n = 0;
  for (int py = y + 4; py < y + 260; ++py)
    for (int px = x + 4; px < x + 260; ++px)
      if (on.grey(px, py) > 200) {
        sx += px;
        sy += py;
        ++n;
      }
  ASSERT_GT(n, 0) << "no glare in the inset";
  EXPECT_NEAR(sx / n, x + 4 + 128, 2);
  EXPECT_NEAR(sy / n, y + 4 + 128 - 0.2 / std::tan(20 * 3.14159265358979 / 180) * 128, 2);
  // The main view, looking away from the Sun, is black outside the inset and the texts.
  EXPECT_EQ(lit(on, x + 270, 0, W - 240, H, 10), 0);

  // Switched off by the keys: no inset.
  EXPECT_EQ(lit(off, 0, y - 25, x + 270, H, 10), 0);
}

TEST_P(Options, ScriptedSessionShowsEachChange) {
  NEVO_REQUIRE_BUILD(build);
  const fs::path demo = fs::path(NEVO_BINARY_DIR) / "demo-root";
  if (!fs::exists(demo / "Meshes/spaceplane.msh")) GTEST_SKIP() << "the demo root's vessel files were not built";
  temp_dir dir("options-session");
  fs::create_directories(dir / "root/Textures");
  fs::copy(demo / "Meshes", dir / "root/Meshes", fs::copy_options::recursive);
  for (const auto& e : fs::directory_iterator(demo / "Textures"))
    if (e.is_regular_file() && e.path().extension() != ".tex" && e.path().extension() != ".bin")
      fs::copy_file(e.path(), dir / ("root/Textures/" + e.path().filename().string()));
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n");
  const std::string scenario = read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/vessels.cfg");
  // Open (2), wireframe (3), open (4), Ctrl+V while open only closes it (5),
  // Ctrl+V takes the screenshot (6), open (7), second camera (8).
  const int W = 1400, H = 600;
  host_run r = run_on_own_display(build, dir, scenario,
                                  "--size 1400x600 --frames 8 --shots all --keys 2:118,3:M,4:118,5:86:2,6:86:2,7:118,8:49");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const std::string report = read_file(r.out + "/report.json");
  EXPECT_EQ(consumed(report), (std::vector<bool>{true, true, true, true, false, true, true})) << report;
  EXPECT_NE(report.find("\"log_errors\": 0"), std::string::npos) << report;
  EXPECT_NE(report.find("{\"frame\": 3, \"key\": 77, \"modifiers\": 0, \"consumed\": true}"), std::string::npos);

  std::vector<picture> f(9);
  for (int n = 1; n <= 8; ++n) {
    f[static_cast<size_t>(n)] = frame(r, n);
    ASSERT_EQ(f[static_cast<size_t>(n)].w, W) << n;
  }
  auto box_open = [&](int n) { return at(f[static_cast<size_t>(n)], W - 210, H / 2) == grey; };
  EXPECT_FALSE(box_open(1));
  EXPECT_TRUE(box_open(2));
  EXPECT_TRUE(shows(f[2], "Features:", W - 146, H / 2 - 190, grey, black));
  EXPECT_FALSE(box_open(3));
  EXPECT_TRUE(box_open(4));
  EXPECT_FALSE(box_open(5));
  EXPECT_FALSE(box_open(6));
  EXPECT_TRUE(box_open(7));
  EXPECT_FALSE(box_open(8));

  // Wireframe from frame 3 on: the spaceplane in the middle keeps its lines
  // and loses its faces.
  const int solid = lit(f[1], W / 2 - 140, 120, W / 2 + 140, 480), wire = lit(f[3], W / 2 - 140, 120, W / 2 + 140, 480);
  EXPECT_GT(solid, 20000);
  EXPECT_LT(wire, solid / 3);
  EXPECT_GT(wire, solid / 50);
  EXPECT_LT(lit(f[6], W / 2 - 140, 120, W / 2 + 140, 480), solid / 3);
  EXPECT_TRUE(shows(f[2], "Off", W - 35, H / 2 + 90, grey, black)) << "wireframe row before";
  EXPECT_TRUE(shows(f[4], "On ", W - 35, H / 2 + 90, grey, black)) << "wireframe row after";

  // One screenshot, in the simulator's working folder, equal to the frame
  // on the screen when the key came (frame 5).
  std::vector<fs::path> shots;
  for (const auto& e : fs::directory_iterator(r.root))
    if (e.path().filename().string().rfind("screenshot-", 0) == 0) shots.push_back(e.path());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].extension(), ".bmp");
  const std::string bmp = read_file(shots[0].string());
  ASSERT_EQ(bmp.size(), 54u + W * H * 4u);
  auto u32 = [&](size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bmp[at + static_cast<size_t>(i)]);
    return v;
  };
  EXPECT_EQ(u32(18), static_cast<std::uint32_t>(W));
  EXPECT_EQ(u32(22), static_cast<std::uint32_t>(H));
  int differ = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Rows bottom first, bytes B, G, R, A.
      const size_t o = 54 + (static_cast<size_t>(H - 1 - y) * W + static_cast<size_t>(x)) * 4;
      const unsigned char* p = f[5].at(x, y);
      if (static_cast<unsigned char>(bmp[o]) != p[2] || static_cast<unsigned char>(bmp[o + 1]) != p[1] ||
          static_cast<unsigned char>(bmp[o + 2]) != p[0])
        ++differ;
    }
  EXPECT_EQ(differ, 0);

  // The second camera's inset from frame 8 only.
  EXPECT_NE(at(f[7], 10, H - 143), green);
  EXPECT_EQ(at(f[8], 10, H - 143), green);
  EXPECT_EQ(at(f[8], 142, H - 275), green);
}

INSTANTIATE_TEST_SUITE_P(Builds, Options, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
