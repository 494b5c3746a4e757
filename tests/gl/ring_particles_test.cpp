// The ring particle field drawn in a real context from inside the ring plane:
// points all around the camera in the ring's colours, none in update-only
// mode, no update at all in mode -1, the first block's 100 points in mode 0,
// and the fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "gl/glgr.h"
#include "gl_fixture.h"
#include "render/ring_particles.h"
#include "sky_scene.h"

using namespace gltest;
using namespace nevo;

namespace {

constexpr double inner_r = 74.5e6, outer_r = 140.2e6;
const vec3 camera{100e6, 0, 0};

class RingParticles : public ::testing::Test {
 protected:
  dpring f;
  void SetUp() override {
    GL_TEST_CONTEXT();
    ring_field_init(f, outer_r, inner_r);
    // A profile of three colours (after the six entries the particles skip).
    f.colours.assign(6, vec4f{1, 1, 1, 1});
    for (const vec4f& c : {vec4f{1, 0.5f, 0, 1}, vec4f{0, 1, 0.5f, 1}, vec4f{0.5f, 0, 1, 1}}) f.colours.push_back(c);
    f.cam = camera;
    ring_field_build(f);
  }
  void TearDown() override {
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
    skytest::restore_baseline();
  }
  // Black window, looking along `dir` (ring frame) from the camera, as the
  // ring pass draws (positions relative to the camera, z mirrored).
  void look(const vec3& dir) {
    glViewport(0, 0, win_w, win_h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60, double(win_w) / win_h, 1, 1e9);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, 0, dir.x, dir.y, -dir.z, 0, 1, 0);
    glScaled(1, 1, -1);
    glTranslated(-camera.x, -camera.y, -camera.z);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_POINT_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
};

// Lit pixels in each quarter of the window (top-left, top-right, bottom-left, bottom-right).
std::array<int, 4> quarters(const std::vector<rgba>& px) {
  std::array<int, 4> n{};
  for (int y = 0; y < win_h; ++y)
    for (int x = 0; x < win_w; ++x) {
      const rgba& c = px[static_cast<std::size_t>(y) * win_w + x];
      if (c.r + c.g + c.b > 30) ++n[static_cast<std::size_t>((y >= win_h / 2) * 2 + (x >= win_w / 2))];
    }
  return n;
}

}  // namespace

TEST_F(RingParticles, FromInsideTheRingsPointsSurroundTheCameraInTheRingsColours) {
  // Frames of updates alone (1 ms of splits each) until the target is shown.
  for (int i = 0; i < 1000 && f.shown < f.target; ++i) ring_field_step(&f, camera, 2, 1);
  ASSERT_GE(f.shown, f.target);
  // Along the ring (+z), back along it, and out across it (+x).
  for (const vec3& dir : {vec3{0, 0, 1}, vec3{0, 0, -1}, vec3{1, 0, 0}}) {
    look(dir);
    prim_count = 0;
    ring_field_step(&f, camera, 1, 1);
    EXPECT_EQ(prim_count, static_cast<std::int32_t>(166 * f.drawn.size()));
    const auto px = window_pixels();
    const auto q = quarters(px);
    for (int n : q) EXPECT_GT(n, 20) << "direction " << dir.x << ", " << dir.z;
    // Every lit pixel shows one of the profile's colours.
    std::set<std::array<int, 3>> seen;
    for (const rgba& c : px) {
      if (c.r + c.g + c.b <= 30) continue;
      const bool known = (c.r == 255 && c.g == 128 && c.b == 0) || (c.r == 0 && c.g == 255 && c.b == 128) ||
                         (c.r == 128 && c.g == 0 && c.b == 255) || (c.r == 127 && c.g == 0 && c.b == 255) ||
                         (c.r == 255 && c.g == 127 && c.b == 0) || (c.r == 0 && c.g == 255 && c.b == 127);
      ASSERT_TRUE(known) << c;
      seen.insert({c.r > 200, c.g > 200, c.b > 200});
    }
    EXPECT_GE(seen.size(), 2u);
  }
  // The update kept the number shown near the target.
  EXPECT_GE(f.shown, f.target);
  EXPECT_LT(f.shown, f.target + 1500);
}

TEST_F(RingParticles, ModesAndFade) {
  look({0, 0, 1});
  // -1: nothing, not even an update.
  prim_count = 0;
  ring_field_step(&f, camera, -1, 1);
  EXPECT_EQ(f.shown, 2000);
  EXPECT_EQ(prim_count, 0);
  // 2: the update alone.
  ring_field_step(&f, camera, 2, 1);
  EXPECT_GT(f.shown, 2000);
  EXPECT_EQ(prim_count, 0);
  for (const auto n : quarters(window_pixels())) EXPECT_EQ(n, 0);
  // 0: the first drawn block's first 100 points.
  ring_field_step(&f, camera, 0, 1);
  EXPECT_EQ(prim_count, 100);
  // A fade halves the points' alpha: over black, a point alone shows half
  // its colour (where points pile up near the horizon they add up again).
  // Every profile colour has a full channel, so unfaded no pixel is at half.
  const auto at_half = [] {
    int n = 0;
    for (const rgba& c : window_pixels()) n += std::abs(std::max({c.r, c.g, c.b}) - 128) <= 1;
    return n;
  };
  // Frames of updates until the field has settled around the camera.
  for (int i = 0; i < 1000 && ring_field_update(f, 1000000, 1000000) > 0; ++i) {
  }
  look({0, 0, 1});
  ring_field_step(&f, camera, 1, 0.5);
  EXPECT_GT(at_half(), 500) << f.shown << " " << f.drawn.size();
  // A fade above 1 is 1; a missing or unready field does nothing.
  look({0, 0, 1});
  ring_field_step(&f, camera, 1, 3);
  EXPECT_EQ(at_half(), 0);
  prim_count = 0;
  ring_field_step(nullptr, camera, 1, 1);
  dpring unready;
  ring_field_step(&unready, camera, 1, 1);
  EXPECT_EQ(prim_count, 0);
}
