// The sky through nevo-host, natively and as the 32-bit DLL under Wine: the
// stars of the root's catalogue appear where their positions project, as
// bright as the mapping says, and the sun's glare is centred on its
// projected position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>
#include <vector>

#include "host_runner.h"
#include "picture.h"

using namespace testsupport;

namespace {

// The light of a star: grey summed over the 7 x 7 pixels around it.
double spot(const picture& p, int x, int y) {
  double s = 0;
  for (int j = -3; j <= 3; ++j)
    for (int i = -3; i <= 3; ++i) s += p.grey(x + i, y + j);
  return s;
}

constexpr int W = 800, H = 600;
constexpr double half_fov = 20 * std::numbers::pi / 180;

// Unit direction (simulator frame, camera looking down +z) that projects to (px, py) from the centre, y up.
std::array<double, 3> direction_at(double px, double py) {
  const double t = std::tan(half_fov);
  double x = px / (W / 2.0) * t * W / H, y = py / (H / 2.0) * t, z = 1;
  const double n = std::sqrt(x * x + y * y + z * z);
  return {x / n, y / n, z / n};
}

void put_float(std::string& out, double v) {
  const float f = static_cast<float>(v);
  char b[4];
  std::memcpy(b, &f, 4);
  out.append(b, 4);
}

struct sky_star {
  int x, y;
  double mag;
};
const sky_star stars[] = {{-300, 200, -1.0}, {-170, 110, 1.0}, {0, 220, 2.5},  {200, 150, 4.0},
                          {320, -200, 0.0},  {260, -120, 3.0}, {100, -50, 5.0}, {-50, 120, 1.5},
                          {250, 20, 2.0},    {-330, 30, 3.5},   {60, 250, 0.5},  {-120, 60, 4.5},
                          {180, -250, 1.0}};
constexpr double m_hi = -1, m_lo = 6, b_min = 0.1;

std::string catalogue() {
  std::string out;
  for (const auto& s : stars) {
    auto d = direction_at(s.x, s.y);
    put_float(out, std::atan2(d[2], d[0]));
    put_float(out, std::asin(d[1]));
    put_float(out, s.mag);
  }
  return out;
}

std::string scenario() {
  auto d = direction_at(-200, -150);
  const double dist = 1.5e11;
  std::ostringstream s;
  s.precision(17);
  s << "camera_target = Sun\ncamera_pos = 0, 0, 0\ncamera_dir = 0, 0, 1\ncamera_aperture = 20\n"
    << "config14 = 16\nstar_params = " << m_hi << ", " << m_lo << ", " << b_min << "\nstar_log = 0\n"
    << "object = Sun\n  type = star\n  pos = " << d[0] * dist << ", " << d[1] * dist << ", " << d[2] * dist
    << "\n  size = 696000000\n";
  return s.str();
}

class Sky : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
};

TEST_P(Sky, StarsAndTheSunWhereTheyProject) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("sky");
  // Without the status texts the sky is all there is in the picture.
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\nAux_Info = 0\n");
  write_file(dir / "root/Star.bin", catalogue());
  host_run r = run_host(build, dir, scenario(), "--frames 2 --shots 2 --size 800x600");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_NE(read_file(r.out + "/report.json").find("\"log_errors\": 0"), std::string::npos)
      << read_file(r.out + "/report.json") << read_file(r.root + "/nevo.log");
  const picture pic = decode_png(read_file(r.out + "/frame-0002.png"));
  ASSERT_EQ(pic.w, W);
  ASSERT_EQ(pic.h, H);

  // The sun: glare centred on (-200, -150) from the centre.
  double wx = 0, wy = 0, w = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W / 2; ++x) {
      if (y < H / 2) continue;
      const double g = pic.grey(x, y);
      wx += g * x;
      wy += g * y;
      w += g;
    }
  ASSERT_GT(w, 1000);
  EXPECT_NEAR(wx / w, W / 2 - 200, 1.5);
  EXPECT_NEAR(wy / w, H / 2 + 150, 1.5);
  EXPECT_GT(pic.grey(W / 2 - 200, H / 2 + 150), 240);

  // The stars: every one lit, brightness relative to the brightest as mapped linearly.
  const double ref = spot(pic, W / 2 + stars[0].x, H / 2 - stars[0].y);
  ASSERT_GT(ref, 150);
  for (const auto& s : stars) {
    const double want = std::clamp(b_min + (1 - b_min) / (m_hi - m_lo) * (s.mag - m_lo), b_min, 1.0);
    EXPECT_NEAR(spot(pic, W / 2 + s.x, H / 2 - s.y) / ref, want, 0.04) << s.x << ", " << s.y;
  }
  // Away from stars and the glare the sky is black.
  int stray = 0;
  for (int y = 0; y < H; ++y)
    for (int x = W / 2; x < W; ++x) {
      bool near_star = false;
      for (const auto& s : stars) near_star |= std::abs(x - (W / 2 + s.x)) <= 3 && std::abs(y - (H / 2 - s.y)) <= 3;
      if (!near_star && pic.grey(x, y) > 0) ++stray;
    }
  EXPECT_EQ(stray, 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, Sky, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });

}  // namespace
