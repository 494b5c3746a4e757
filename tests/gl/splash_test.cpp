// The splash and loading screens, read back from the presented picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/simtable.h"
#include "gl/glgr.h"
#include "gl/splash.h"
#include "gl_fixture.h"
#include "host/nevcbase.h"
#include "host/nevo.h"
#include "host_window.h"

using namespace gltest;

namespace {

// A uniform picture, so every blend over it has a known result.
constexpr int pic_r = 100, pic_g = 160, pic_b = 220;

struct splash_screen : ::testing::Test {
  std::uint32_t saved_tex = 0;
  int saved_loading = 0;
  void SetUp() override {
    GL_TEST_CONTEXT();
    saved_tex = nevo::splash_tex;
    saved_loading = nevo::loading_flag;
    std::vector<std::uint8_t> px(16 * 16 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = pic_r;
      px[i + 1] = pic_g;
      px[i + 2] = pic_b;
      px[i + 3] = 255;
    }
    std::uint32_t tex = 0;
    ASSERT_TRUE(nevo::gl_tex_rgba(tex, 16, 16, false, false, false, false, px.data()));
    nevo::splash_tex = tex;
  }
  void TearDown() override {
    if (nevo::splash_tex != saved_tex) nevo::gl_tex_delete(nevo::splash_tex);
    nevo::splash_tex = saved_tex;
    nevo::loading_flag = saved_loading;
  }
};

// What the window shows after the present.
std::vector<rgba> presented() {
  std::vector<unsigned char> shown = host::window_capture(nevo::glwin_main.window, win_w, win_h);
  std::vector<rgba> px(static_cast<size_t>(win_w) * win_h);
  if (shown.size() == px.size() * 4)
    for (size_t i = 0; i < px.size(); ++i) px[i] = {shown[4 * i], shown[4 * i + 1], shown[4 * i + 2], shown[4 * i + 3]};
  return px;
}

rgba at(const std::vector<rgba>& px, int x, int y) { return px[static_cast<size_t>(y) * win_w + static_cast<size_t>(x)]; }

// A fill of alpha a/255 over a colour.
int over(int below, int fill, int a) { return static_cast<int>(std::lround(below * (255 - a) / 255.0 + fill * a / 255.0)); }

::testing::AssertionResult near(rgba got, int r, int g, int b, int tol = 2) {
  if (std::abs(got.r - r) <= tol && std::abs(got.g - g) <= tol && std::abs(got.b - b) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " is not near (" << r << ", " << g << ", " << b << ")";
}

// Pixels of one colour inside a rectangle.
int count(const std::vector<rgba>& px, int x0, int y0, int x1, int y1, int r, int g, int b) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(win_h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(win_w, x1); ++x)
      if (near(at(px, x, y), r, g, b, 3)) ++n;
  return n;
}

}  // namespace

TEST_F(splash_screen, LayoutOfBoxesBarsAndTexts) {
  const int W = win_w, H = win_h;
  nevo::render_splash("Loading Planets", 0.5, 0.25, 0);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(promised_state());
  auto px = presented();

  // The picture fills the window where nothing is drawn over it.
  EXPECT_TRUE(near(at(px, 5, 100), pic_r, pic_g, pic_b));
  EXPECT_TRUE(near(at(px, W / 2, H / 2), pic_r, pic_g, pic_b));

  // The version box: 200 x 40 at (W - 197, -3), outlined in light grey, its
  // inside the picture darkened by the quarter-opaque black fill.
  EXPECT_TRUE(near(at(px, W - 197, 15), 200, 200, 200)) << "left edge";
  EXPECT_TRUE(near(at(px, W - 150, 37), 200, 200, 200)) << "bottom edge at -3 + 39.9";
  EXPECT_TRUE(near(at(px, W - 199, 15), pic_r, pic_g, pic_b)) << "outside";
  EXPECT_TRUE(near(at(px, W - 190, 18), over(pic_r, 0, 64), over(pic_g, 0, 64), over(pic_b, 0, 64)));
  // Both version texts in the box's grey.
  EXPECT_GT(count(px, W - 197, 3, W, 19, 200, 200, 200), 40);
  EXPECT_GT(count(px, W - 197, 20, W, 36, 200, 200, 200), 40);

  // The progress box: 400 x 85 at (W/2 - 200, H - 80), green outline.
  EXPECT_TRUE(near(at(px, W / 2 - 200, H - 40), 64, 128, 64)) << "left edge";
  EXPECT_TRUE(near(at(px, W / 2, H - 80), 64, 128, 64)) << "top edge";

  // Bar 1 (half) and bar 2 (a quarter) over the box fill; no bar 3.
  const int box_r = over(pic_r, 0, 64), box_g = over(pic_g, 0, 64), box_b = over(pic_b, 0, 64);
  EXPECT_TRUE(near(at(px, W / 2 - 150, H - 50), over(box_r, 64, 64), over(box_g, 0, 64), over(box_b, 0, 64)));
  EXPECT_TRUE(near(at(px, W / 2 + 150, H - 50), box_r, box_g, box_b)) << "bar 1 ends at half";
  EXPECT_TRUE(near(at(px, W / 2 + 3, H - 50), box_r, box_g, box_b)) << "just past bar 1";
  EXPECT_TRUE(near(at(px, W / 2, H - 50), 64, 128, 64)) << "bar 1 right edge at 199 pixels";
  EXPECT_TRUE(near(at(px, W / 2 - 199 + 60, H - 30), over(box_r, 0, 64), over(box_g, 64, 64), over(box_b, 0, 64)));
  EXPECT_TRUE(near(at(px, W / 2 - 199 + 110, H - 30), box_r, box_g, box_b)) << "bar 2 ends at a quarter";
  EXPECT_TRUE(near(at(px, W / 2 - 150, H - 10), box_r, box_g, box_b)) << "no third bar";
  EXPECT_TRUE(near(at(px, W / 2 - 199, H - 50), 64, 128, 64)) << "bar outline";

  // The loading line and the message in their colours.
  EXPECT_GT(count(px, W / 2 - 200, H - 75, W / 2 + 200, H - 59, 128, 200, 64), 100);
  EXPECT_GT(count(px, W / 2 - 200, H - 38, W / 2 + 200, H - 22, 64, 200, 128), 60);
}

TEST_F(splash_screen, BarsOfZeroAreNotDrawn) {
  nevo::render_splash("", 0, 0, 0);
  auto px = presented();
  const int box_r = over(pic_r, 0, 64), box_g = over(pic_g, 0, 64), box_b = over(pic_b, 0, 64);
  for (int y : {win_h - 50, win_h - 30, win_h - 10}) EXPECT_TRUE(near(at(px, win_w / 2 - 150, y), box_r, box_g, box_b)) << y;
  // No outline of an empty bar either.
  EXPECT_TRUE(near(at(px, win_w / 2 - 199, win_h - 50), box_r, box_g, box_b));
}

TEST_F(splash_screen, LoadingDialogAfterLoadingDrawsOverTheFrame) {
  nevo::loading_flag = 0;
  clear_2d(0, 0, 0);
  nevo::render_loaddlg("Meshes");
  auto px = presented();
  // Only the small box at (W/2 - 200, H - 40): the rest stays as it was (black).
  EXPECT_TRUE(near(at(px, 5, 5), 0, 0, 0));
  EXPECT_TRUE(near(at(px, win_w / 2 - 200, win_h - 20), 64, 128, 64));
  EXPECT_GT(count(px, win_w / 2 - 200, win_h - 35, win_w / 2 + 200, win_h - 19, 128, 200, 64), 60);
  EXPECT_GT(count(px, win_w / 2 - 200, win_h - 18, win_w / 2 + 200, win_h, 64, 200, 128), 20);

  // While loading, the same call shows the whole splash.
  nevo::loading_flag = 1;
  nevo::render_loaddlg("Meshes");
  px = presented();
  EXPECT_TRUE(near(at(px, 5, 100), pic_r, pic_g, pic_b));
}

namespace {

// The mean green level of the picture at each whole radius from a centre,
// within 20 degrees of straight up; the brightest sixth of each ring (the
// stars) left out.
std::vector<double> glow_profile(const std::vector<rgba>& px, double cx, double cy, int r0, int r1) {
  std::vector<std::vector<int>> rings(static_cast<size_t>(r1 - r0));
  for (int y = 0; y < win_h; ++y)
    for (int x = 0; x < win_w; ++x) {
      const double dx = x + 0.5 - cx, dy = cy - (y + 0.5), r = std::hypot(dx, dy);
      if (r < r0 || r >= r1 || dy <= 0 || std::fabs(dx) > dy * std::tan(20 * 3.14159265 / 180)) continue;
      rings[static_cast<size_t>(r) - static_cast<size_t>(r0)].push_back(at(px, x, y).g);
    }
  std::vector<double> out;
  for (auto& ring : rings) {
    std::sort(ring.begin(), ring.end());
    const size_t keep = ring.size() - ring.size() / 6;
    double sum = 0;
    for (size_t i = 0; i < keep; ++i) sum += ring[i];
    out.push_back(keep ? sum / static_cast<double>(keep) : 0);
  }
  return out;
}

// The largest distance of a profile from the parabola fitted to it within
// 7 steps either side: a smooth glow stays within a fraction of a level;
// bands make stairs.
double largest_step(const std::vector<double>& v) {
  constexpr int h = 7;
  double s2 = 0, s4 = 0;
  for (int k = -h; k <= h; ++k) s2 += k * k, s4 += double(k) * k * k * k;
  const double n = 2 * h + 1;
  double worst = 0;
  for (size_t i = h; i + h < v.size(); ++i) {
    // The fitted value at the middle (the odd terms drop out by symmetry).
    double y0 = 0, y2 = 0;
    for (int k = -h; k <= h; ++k) {
      const double y = v[static_cast<size_t>(static_cast<int>(i) + k)];
      y0 += y, y2 += k * k * y;
    }
    const double fit = (y0 * s4 - y2 * s2) / (n * s4 - s2 * s2);
    worst = std::max(worst, std::fabs(v[i] - fit));
  }
  return worst;
}

}  // namespace

TEST_F(splash_screen, TheSunsGlowRisesWithoutSteps) {
  // The start-up picture as start-up makes it.
  nevo::make_splash_texture();
  nevo::render_splash("", 0, 0, 0);
  const auto px = presented();
  // The sun stands at (300, 585) of the picture's 1024 x 768 shown pixels.
  const double cx = 300.5 * win_w / 1024, cy = 585.5 * win_h / 768;
  const std::vector<double> profile = glow_profile(px, cx, cy, 30, 300);
  ASSERT_GT(profile.front(), profile.back() + 40) << "the glow fades outwards";
  EXPECT_LT(largest_step(profile), 0.3);
}

namespace {

extern "C" std::int32_t paused_sim() { return 1; }
extern "C" std::int32_t running_sim() { return 0; }

}  // namespace

TEST(OwnInfo, PausedBoxOverTheFrame) {
  GL_TEST_CONTEXT();
  const auto saved = nevo::sim_table;
  const int saved_w = nevo::scene.width, saved_h = nevo::scene.height;
  nevo::scene.width = win_w;
  nevo::scene.height = win_h;
  for (auto [fn, paused] : {std::pair{&paused_sim, true}, {&running_sim, false}}) {
    nevo::sim_table[nevo::sim_paused_i] = reinterpret_cast<nevo::cell_t>(fn);
    clear_2d(0, 0, 0);
    nevo::out2D_work();
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(promised_state());
    auto px = presented();
    const int W = win_w, H = win_h;
    // The box at (W/2 - 40, H - 32), 80 x 16: grey outline, half-opaque black inside, "Paused" in red.
    EXPECT_EQ(near(at(px, W / 2 - 40, H - 24), 200, 200, 200), paused) << "outline";
    EXPECT_EQ(count(px, W / 2 - 40, H - 32, W / 2 + 40, H - 16, 255, 0, 0) > 30, paused) << "text";
    EXPECT_TRUE(near(at(px, W / 2, H / 2), 0, 0, 0));
  }
  nevo::sim_table = saved;
  nevo::scene.width = saved_w;
  nevo::scene.height = saved_h;
}
