// Exhaust flames and glows measured on the window: an orthographic view of
// ten pixels per metre with the camera looking along +z, and textures whose
// flame strip is red and whose glow square is green.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "assets/grplib.h"
#include "gl/glgr.h"
#include "gl_fixture.h"
#include "render/exhaust.h"
#include "scene/nevoutil.h"
#include "vessel_view.h"

using namespace gltest;
using namespace nevo;

namespace {

constexpr double px_per_m = 10;

// 4 x 4 texels: the flame strip (u < 0.25) red, the glow square (u >= 0.5, v < 0.5) green.
std::uint32_t make_texture(bool flame, bool glow) {
  std::vector<std::uint8_t> t(4 * 4 * 4, 0);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      std::uint8_t* p = &t[static_cast<std::size_t>(row * 4 + col) * 4];
      if (flame && col == 0) p[0] = 255, p[3] = 255;
      if (glow && col >= 2 && row < 2) p[1] = 255, p[3] = 255;
    }
  std::uint32_t name = 0;
  gl_tex_rgba(name, 4, 4, false, false, false, false, t.data());
  return name;
}

class Exhaust : public ::testing::Test {
 protected:
  std::uint32_t flame_tex = 0, glow_tex = 0, both_tex = 0;
  void SetUp() override {
    GL_TEST_CONTEXT();
    flame_tex = make_texture(true, false);
    glow_tex = make_texture(false, true);
    both_tex = make_texture(true, true);
    ortho();
  }
  void TearDown() override {
    for (std::uint32_t t : {flame_tex, glow_tex, both_tex}) gl_tex_delete(t);
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  }
  static void ortho() {
    glViewport(0, 0, win_w, win_h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-win_w / 2 / px_per_m, win_w / 2 / px_per_m, -win_h / 2 / px_per_m, win_h / 2 / px_per_m, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScaled(1, 1, -1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
  }
  // Extent in metres (x right, y up from the window centre) of the pixels of one colour channel.
  struct extent {
    double left = 0, right = 0, bottom = 0, top = 0;
    int peak = 0;  // brightest value of the channel
    int count = 0;
  };
  static extent measure(int channel) {
    const auto px = window_pixels();
    int x0 = win_w, x1 = -1, y0 = win_h, y1 = -1, peak = 0, count = 0;
    for (int y = 0; y < win_h; ++y)
      for (int x = 0; x < win_w; ++x) {
        const rgba& c = px[static_cast<std::size_t>(y) * win_w + x];
        const int v = channel == 0 ? c.r : c.g;
        if (v < 16) continue;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        peak = std::max(peak, v);
        ++count;
      }
    if (count == 0) return {};
    // Pixel centres to metres: pixel x covers [x, x + 1) of the window.
    return {(x0 - win_w / 2) / px_per_m, (x1 + 1 - win_w / 2) / px_per_m, (win_h / 2 - y1 - 1) / px_per_m,
            (win_h / 2 - y0) / px_per_m, peak, count};
  }
};

const vec3 towards_camera{0, 0, -1};

}  // namespace

TEST_F(Exhaust, LevelScalesTheFlameAndFadesIt) {
  struct row {
    double level;
    double f;  // sqrt(level)
  } rows[] = {{1.0, 1.0}, {0.25, 0.5}};
  for (const row& r : rows) {
    ortho();
    draw_exhaust({0, 0, 0}, {0, 1, 0}, towards_camera, flame_tex, 1.0, 4.0, r.level);
    EXPECT_TRUE(promised_state());
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLboolean depth_writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    EXPECT_TRUE(depth_writes);
    const extent e = measure(0);
    // Width 2 f (1 m each side), length 4 f along +y from the nozzle.
    EXPECT_NEAR(e.left, -r.f, 0.1) << r.level;
    EXPECT_NEAR(e.right, r.f, 0.1) << r.level;
    EXPECT_NEAR(e.bottom, 0, 0.1) << r.level;
    EXPECT_NEAR(e.top, 4 * r.f, 0.1) << r.level;
    // Alpha f over black.
    EXPECT_NEAR(e.peak, 255 * r.f, 2) << r.level;
  }
}

TEST_F(Exhaust, GlowIsFourteenWidthsSquareAtTheNozzle) {
  for (double level : {1.0, 0.25}) {
    ortho();
    draw_exhaust({1, 1, 0}, {0, 1, 0}, towards_camera, glow_tex, 1.0, 4.0, level);
    const double f = std::sqrt(level);
    const extent e = measure(1);
    EXPECT_NEAR(e.right - e.left, 14 * f, 0.15) << level;
    EXPECT_NEAR(e.top - e.bottom, 14 * f, 0.15) << level;
    EXPECT_NEAR((e.left + e.right) / 2, 1, 0.1) << level;
    EXPECT_NEAR((e.bottom + e.top) / 2, 1, 0.1) << level;
    EXPECT_NEAR(e.peak, 255 * f, 2) << level;
  }
}

TEST_F(Exhaust, DirectionTurnsTheFlame) {
  EXPECT_EQ(axis_angles({0, 1, 0}).x, 0);
  EXPECT_EQ(axis_angles({0, 1, 0}).z, 0);
  EXPECT_DOUBLE_EQ(axis_angles({0, -1, 0}).x, std::numbers::pi);
  EXPECT_EQ(axis_angles({0, -1, 0}).y, 0);
  EXPECT_EQ(axis_angles({0, -1, 0}).z, 0);
  const double s = std::sqrt(0.5);
  struct row {
    vec3 dir;
    double left, right, bottom, top;
  } rows[] = {
      {{0, 1, 0}, -1, 1, 0, 4},  // the reference axis: no rotation
      {{0, -1, 0}, -1, 1, -4, 0},  // against it: turned by pi about x
      {{1, 0, 0}, 0, 4, -1, 1},
      {{-1, 0, 0}, -4, 0, -1, 1},
      // Along a diagonal the strip's corners reach 4 s +- s.
      {{s, s, 0}, -s, 4 * s + s, -s, 4 * s + s},
  };
  for (const row& r : rows) {
    ortho();
    draw_exhaust({0, 0, 0}, r.dir, towards_camera, flame_tex, 1.0, 4.0, 1.0);
    const extent e = measure(0);
    EXPECT_NEAR(e.left, r.left, 0.15) << r.dir.x << "," << r.dir.y;
    EXPECT_NEAR(e.right, r.right, 0.15) << r.dir.x << "," << r.dir.y;
    EXPECT_NEAR(e.bottom, r.bottom, 0.15) << r.dir.x << "," << r.dir.y;
    EXPECT_NEAR(e.top, r.top, 0.15) << r.dir.x << "," << r.dir.y;
  }
}

TEST_F(Exhaust, FlameTurnsAboutItsAxisToFaceTheCamera) {
  // A camera off to the side (+x): the strip still shows its full width seen
  // from there, so from the front it is edge-on and nearly invisible.
  draw_exhaust({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, flame_tex, 1.0, 4.0, 1.0);
  EXPECT_LT(measure(0).right - measure(0).left, 0.3);
  ortho();
  draw_exhaust({0, 0, 0}, {0, 1, 0}, {1, 0, -1}, flame_tex, 1.0, 4.0, 1.0);
  // Half-way round: the 2 m strip seen at 45 degrees.
  EXPECT_NEAR(measure(0).right - measure(0).left, 2 * std::sqrt(0.5), 0.15);
}

TEST_F(Exhaust, RenderparsDrawsBehindTheNozzleOnlyWhileTheLevelIsAboveZero) {
  const std::uint32_t saved_default = exhaust_default_tex;
  exhaust_default_tex = both_tex;
  nevoscene scn;
  std::vector<test_object> keep;
  test_object& v = add_object(scn, keep, {0, 0, 20}, 0, {});
  // The nozzle 1 m below the vessel's centre, the flame pointing down.
  v.set->exhausts = {{0, 0.0, 4, 0.5, {0, -1, 0}, {0, -1, 0}}};
  struct row {
    double level;
    double roll;  // vessel turned about its z axis
    bool drawn;
  } rows[] = {{0.0, 0, false}, {0.25, 0, true}, {1.0, 0, true}, {1.0, std::numbers::pi, true}};
  for (const row& r : rows) {
    view_3d();
    v.set->exhausts[0].level = r.level;
    v.rec->angles = {0, 0, r.roll};
    renderpars(scn);
    const region red = lit_region(window_pixels(), 16);
    EXPECT_EQ(red.count > 0, r.drawn) << r.level;
    if (!r.drawn) continue;
    // The nozzle projects 1 m from the centre; the flame runs on from there, away from the vessel.
    const double f = std::sqrt(r.level);
    const spot nozzle = project({0, r.roll == 0 ? -1.0 : 1.0, 20});
    const spot tip = project({0, r.roll == 0 ? -1 - 4 * f : 1 + 4 * f, 20});
    // The glow (7 f x 0.5 m each way) surrounds the nozzle; the flame reaches the tip.
    const double glow = std::fabs(project({3.5 * f, 0, 20}).x - project({0, 0, 20}).x);
    EXPECT_NEAR(r.roll == 0 ? red.y1 : red.y0, tip.y, 2) << r.level << " roll " << r.roll;
    EXPECT_NEAR((red.x0 + red.x1) / 2.0, nozzle.x, 2);
    EXPECT_NEAR(red.x1 - red.x0, 2 * glow, 3);
    EXPECT_TRUE(promised_state());
  }
  exhaust_default_tex = saved_default;
}

TEST_F(Exhaust, ParticleTexturesLoadFromTheTextureFolder) {
  const std::string real = std::string(NEVO_TESTDATA_DIR) + "/orbiter/textures/Exhaust.dds";
  if (!std::filesystem::exists(real)) GTEST_SKIP() << "the shared test data is not there: " << real;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "nevo-particle-textures";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "textures");
  // Copied by content: a read-only source would make a read-only copy that
  // Windows refuses to delete afterwards.
  {
    std::ifstream in(real, std::ios::binary);
    std::ofstream out(dir / "textures/Exhaust.dds", std::ios::binary);
    out << in.rdbuf();
  }
  const auto cwd = fs::current_path();
  fs::current_path(dir);
  register_image_formats();
  load_particle_textures();
  fs::current_path(cwd);
  fs::remove_all(dir, ec);
  ASSERT_NE(particle_exhaust_tex, 0u);
  EXPECT_EQ(particle_cloud_tex, 0u);  // no cloud1.dds
  GLint w = 0;
  glBindTexture(GL_TEXTURE_2D, particle_exhaust_tex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(w, 256);
  // A stream without a texture of its own takes this one.
  auto s = new_particle_stream(0, 10, 10);
  EXPECT_EQ(s->parts[0].tex, static_cast<std::int32_t>(particle_exhaust_tex));
  gl_tex_delete(particle_exhaust_tex);
  particle_exhaust_tex = 0;
}
