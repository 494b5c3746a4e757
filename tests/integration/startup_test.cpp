// nevo-host opens its window, the library shows its splash and runs frames:
// natively and as the 32-bit DLL under Wine, checked on the saved pictures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <vector>

#include "host_runner.h"
#include "picture.h"

using namespace testsupport;

namespace {

// The splash picture embedded in the library, read from its source.
picture embedded_splash() {
  std::istringstream in(read_file(std::string(NEVO_SOURCE_DIR) + "/src/gl/splash_png.inc"));
  std::string bytes;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("//", 0) == 0) continue;
    std::istringstream items(line);
    for (std::string item; std::getline(items, item, ',');)
      if (!item.empty()) bytes += static_cast<char>(std::atoi(item.c_str()));
  }
  return decode_png(bytes);
}

int over(int below, int fill, int a) { return static_cast<int>(std::lround(below * (255 - a) / 255.0 + fill * a / 255.0)); }

::testing::AssertionResult near(const unsigned char* got, int r, int g, int b, int tol = 2) {
  if (std::abs(got[0] - r) <= tol && std::abs(got[1] - g) <= tol && std::abs(got[2] - b) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << int(got[0]) << ", " << int(got[1]) << ", " << int(got[2])
                                       << ") is not near (" << r << ", " << g << ", " << b << ")";
}

int count(const picture& p, int x0, int y0, int x1, int y1, int r, int g, int b) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (near(p.at(x, y), r, g, b, 3)) ++n;
  return n;
}

// A world with nothing in it: the frames after the splash are black space.
const char* const empty_world =
    "camera_pos = 0, 0, 0\n"
    "camera_dir = 0, 0, 1\n"
    "camera_aperture = 20\n";

class Startup : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
};

// The splash as it must look over the embedded picture, window W x H.
void check_splash(const picture& shot, const picture& pic) {
  const int W = shot.w, H = shot.h;
  // The picture's quad runs from pixel centre to pixel centre, so with the
  // picture at its own size each pixel samples halfway between four texels.
  auto pic_at = [&](int x, int y) {
    std::array<int, 3> c{};
    for (int i = 0; i < 3; ++i)
      c[static_cast<size_t>(i)] = static_cast<int>(std::lround(
          (pic.at(x - 1, y - 1)[i] + pic.at(x, y - 1)[i] + pic.at(x - 1, y)[i] + pic.at(x, y)[i]) / 4.0));
    return c;
  };
  auto darkened = [&](int x, int y) {
    auto p = pic_at(x, y);
    return std::array<int, 3>{over(p[0], 0, 64), over(p[1], 0, 64), over(p[2], 0, 64)};
  };
  // The picture's upper three quarters fill the window.
  for (auto [x, y] : {std::pair{5, 100}, {W / 2, H / 2}, {W - 5, 300}, {300, 600}, {250, 590}})
    EXPECT_TRUE(near(shot.at(x, y), pic_at(x, y)[0], pic_at(x, y)[1], pic_at(x, y)[2])) << x << "," << y;
  // The version box at (W - 197, -3): grey outline, darkened inside, both texts.
  EXPECT_TRUE(near(shot.at(W - 197, 15), 200, 200, 200));
  auto in = darkened(W - 190, 18);
  EXPECT_TRUE(near(shot.at(W - 190, 18), in[0], in[1], in[2]));
  EXPECT_GT(count(shot, W - 197, 3, W, 19, 200, 200, 200), 40);
  EXPECT_GT(count(shot, W - 197, 20, W, 36, 200, 200, 200), 40);
  // The progress box at (W/2 - 200, H - 80) without bars; the two text lines.
  EXPECT_TRUE(near(shot.at(W / 2 - 200, H - 40), 64, 128, 64));
  for (int y : {H - 50, H - 30, H - 10}) {
    auto b = darkened(W / 2 - 150, y);
    EXPECT_TRUE(near(shot.at(W / 2 - 150, y), b[0], b[1], b[2])) << "no bar at " << y;
  }
  EXPECT_GT(count(shot, W / 2 - 200, H - 75, W / 2 + 200, H - 59, 128, 200, 64), 100);
  EXPECT_GT(count(shot, W / 2 - 200, H - 38, W / 2 + 200, H - 22, 64, 200, 128), 60);
}

}  // namespace

TEST_P(Startup, SplashAppearsAndFramesRun) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("startup");
  // Uncompressed textures, so the picture comes through texel for texel; no
  // status texts over the frames.
  write_file(dir / "root/NEVOClient.cfg", "Compress_textures = 0\nCheck_for_NG = 0\nAux_Info = 0\n");
  host_run r = run_host(build, dir, empty_world, "--frames 3 --shots 3 --capture-startup --size 1024x768");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;

  picture pic = embedded_splash();
  ASSERT_EQ(pic.w, 1024);
  for (const char* name : {"startup-00.png", "startup-01.png"}) {
    picture shot = decode_png(read_file(r.out + "/" + name));
    ASSERT_EQ(shot.w, 1024) << name;
    ASSERT_EQ(shot.h, 768) << name;
    SCOPED_TRACE(name);
    check_splash(shot, pic);
  }

  std::string report = read_file(r.out + "/report.json");
  EXPECT_NE(report.find("{\"frame\": 3, "), std::string::npos) << report;
  EXPECT_NE(report.find("\"host_status\": 3"), std::string::npos) << report;
  EXPECT_NE(report.find("\"log_errors\": 0"), std::string::npos) << report;
  // Nothing in the sky (and no stars in the run folder's catalogue): black space.
  picture frame = decode_png(read_file(r.out + "/frame-0003.png"));
  ASSERT_EQ(frame.w, 1024);
  EXPECT_EQ(count(frame, 0, 0, frame.w, frame.h, 0, 0, 0), frame.w * frame.h);

  std::string log = read_file(r.root + "/nevo.log");
  for (const char* line : {"]:GPU supports OpenGL 1.2\r\n", "]:GPU supports OpenGL 1.4\r\n",
                           "]:GPU supports OpenGL 2.0\r\n", ":[GPU INFO  ]:Name="})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // The controller has a name and a driver version on every machine (sysfs,
  // WMI, or the GL context where neither describes one).
  for (const char* line : {R"(:\[GPU INFO  \]:Name=[^\r]+\r\n)", R"(:\[GPU INFO  \]:DriverVersion=[^\r]+\r\n)"})
    EXPECT_TRUE(std::regex_search(log, std::regex(line))) << line << "\n" << log;
}

TEST(StartupBuilds, WindowsPicturesMatchTheNativeOnes) {
  host_build native = find_host_build("native"), wine = find_host_build("wine");
  NEVO_REQUIRE_BUILD(wine);
  temp_dir a("native"), b("wine");
  for (auto* d : {&a, &b}) write_file(*d / "root/NEVOClient.cfg", "Check_for_NG = 0\n");
  const std::string args = "--frames 2 --shots 2 --capture-startup --size 800x600";
  host_run rn = run_host(native, a, default_scenario(), args);
  host_run rw = run_host(wine, b, default_scenario(), args);
  ASSERT_EQ(rn.result.exit_code, 0) << rn.result.err;
  ASSERT_EQ(rw.result.exit_code, 0) << rw.result.err;
  // Same drawing on the same rasteriser: the pictures agree to the last bit,
  // but for one thing the 32-bit build cannot help. Its C runtime computes
  // sin, cos, pow and the like with the x87 unit's long-double routines
  // (fsin among them), which round some results differently from the 64-bit
  // C library; the moving scene's vertices then land a hair apart, and a few
  // edge pixels of a frame differ by one step. (The 64-bit Windows build of
  // the same code, run by hand under a 64-bit Wine, matched to the bit.) The
  // start-up screens use no such maths.
  const struct {
    const char* name;
    int allowed;
  } pictures[] = {{"startup-00.png", 0}, {"startup-01.png", 0}, {"frame-0002.png", 1}};
  for (const auto& p : pictures) {
    picture pn = decode_png(read_file(rn.out + "/" + p.name)), pw = decode_png(read_file(rw.out + "/" + p.name));
    ASSERT_EQ(pn.w, 800) << p.name;
    ASSERT_EQ(pw.w, 800) << p.name;
    int max_diff = 0;
    for (size_t i = 0; i < pn.rgba.size(); ++i) max_diff = std::max(max_diff, std::abs(pn.rgba[i] - pw.rgba[i]));
    EXPECT_LE(max_diff, p.allowed) << p.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, Startup, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
