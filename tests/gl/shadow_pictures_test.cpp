// Shadows in whole views drawn by the frame composition: a cube between the
// sun and a wall throws its shadow onto the wall where the light's direction
// says, in each stencil mode and with the shadow map; elsewhere the picture is
// the one drawn without shadows. Projective draws none, an object in a
// planet's shadow (black sunlight) casts none, and the passes leave no GL
// state or error behind.
#include <gtest/gtest.h>

#include <cmath>

#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "render/nevodraw.h"
#include "render/shadows.h"
#include "render/smobs.h"
#include "scene/nevoutil.h"
#include "shaders/nevoshaders.h"
#include "sky_scene.h"
#include "vessel_view.h"

using namespace gltest;
using namespace nevo;

namespace {

constexpr rgba32 white = 0xFFFFFFFFu;

// The camera 1e11 m from the sun on each of x and z, looking along +z: the sun
// (at the origin) shines from behind its left shoulder along (1, 0, 1).
class ShadowPictures : public skytest::sky_test {
 protected:
  std::vector<test_object> objects;
  vec4f saved_ambient = global_ambient;
  std::unique_ptr<work_folder> dir;

  void SetUp() override {
    sky_test::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    scn.cam.pos = {1e11, 0, 1e11};
    scn.draw_sky = 0;
    global_ambient = {0.1f, 0.1f, 0.1f, 1};
    objects.reserve(8);
    // The caster: a cube of half-size 1, 20 m ahead and 2 m to the left.
    place(add_object(scn, objects, {-2, 0, 20}, 0, {cube(1, white)}));
    // The receiver: a base's wall 24 m ahead facing the camera (and, at 45
    // degrees, the sun); the cube's shadow falls on it over x = 0 ... 4, y = -1 ... 1.
    place(add_object(scn, objects, {1, 0, 24}, 1, {wall(6)}));
  }
  void TearDown() override {
    if (dir) release_programs();
    dir.reset();
    global_ambient = saved_ambient;
    scn.adv_graphics = 0;
    scn.shadows_mode = 0;
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    sky_test::TearDown();
  }
  // A square wall of half-size `half` facing the camera.
  static typmsh wall(float half) {
    typmsh m;
    typmsh_init(m);
    m.grps = {face({0, 0, 0}, {0, 0, -1}, half, white)};
    m.grp_count = 1;
    m.radius = half * std::sqrt(2.0);
    return m;
  }
  // Objects sit at a camera-relative position; their global one follows.
  void place(test_object& o) { o.rec->pos = vadd(scn.cam.pos, o.rec->rel_pos); }

  void use_programs(bool shadow_map) {
    if (!dir) dir = std::make_unique<work_folder>("shadow-pictures");
    scn.adv_graphics = 1;
    release_programs();
    build_vessel_programs(shadow_map);
  }

  // One view in a mode; light 0 along the sun's direction as the sky would set it.
  std::vector<rgba> view(int mode) {
    scn.shadows_on = 1;
    scn.shadows_mode = mode;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScaled(1, 1, -1);
    const GLfloat to_sun[4] = {-1, 0, -1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, to_sun);
    glEnable(GL_LIGHT0);
    Renderscn(scn);
    EXPECT_TRUE(promised_state()) << "mode " << mode;
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR)) << "mode " << mode;
    return window_pixels();
  }

  static double level_at(const std::vector<rgba>& px, const vec3& p) {
    const spot s = project(p);
    return mean_level(px, static_cast<int>(s.x) - 3, static_cast<int>(s.y) - 3, static_cast<int>(s.x) + 3,
                      static_cast<int>(s.y) + 3);
  }

  // The shadow's middle is about half as bright as without shadows; the
  // wall away from it and the cube's sunlit front stay as they were.
  void expect_shadow(const std::vector<rgba>& off, const std::vector<rgba>& on, const std::string& what) {
    const vec3 shadow{2, 0, 24}, above{2, 3.5, 24}, left{-4.5, 3, 24}, below{3, -4, 24}, front{-2, 0, 19};
    const double lit = level_at(off, shadow);
    ASSERT_GT(lit, 100) << what;
    EXPECT_NEAR(level_at(on, shadow), lit * 0.5, lit * 0.12) << what;
    for (const vec3& p : {above, left, below, front})
      EXPECT_NEAR(level_at(on, p), level_at(off, p), 3) << what << " at " << p.x << ", " << p.y;
    // Nothing else changes: outside the cube (whose own far side lies in its
    // shadow) and the shadow on the wall, with a margin for the reduced
    // passes' softened edges, every pixel is as it was.
    const spot cube_top_left = project({-3, 1, 19}), shadow_bottom_right = project({4, -1, 24});
    const int x0 = static_cast<int>(cube_top_left.x) - 10, y0 = static_cast<int>(cube_top_left.y) - 10;
    const int x1 = static_cast<int>(shadow_bottom_right.x) + 10, y1 = static_cast<int>(project({-3, -1, 19}).y) + 10;
    int changed = 0;
    for (int y = 0; y < win_h; ++y)
      for (int x = 0; x < win_w; ++x) {
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1) continue;
        const rgba& a = off[static_cast<std::size_t>(y) * win_w + x];
        const rgba& b = on[static_cast<std::size_t>(y) * win_w + x];
        if (std::abs(a.r - b.r) > 3 || std::abs(a.g - b.g) > 3 || std::abs(a.b - b.b) > 3) ++changed;
      }
    EXPECT_LT(changed, 40) << what;
  }
};

}  // namespace

TEST_F(ShadowPictures, EachStencilModeDarkensTheWallBehindTheCube) {
  const auto off = view(shadows_off);
  for (int mode : {shadows_low_stencil, shadows_med_stencil, shadows_high_stencil})
    expect_shadow(off, view(mode), "mode " + std::to_string(mode));
  skytest::keep_picture("shadow-stencil-high");
}

TEST_F(ShadowPictures, ProjectiveDrawsWhatOffDraws) {
  const auto off = view(shadows_off);
  EXPECT_EQ(view(shadows_projective), off);
  // The general switch off: no shadows whatever the mode.
  scn.shadows_on = 0;
  scn.shadows_mode = shadows_high_stencil;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  Renderscn(scn);
}

TEST_F(ShadowPictures, BlackSunlightCastsNoStencilShadow) {
  const auto off = view(shadows_off);
  // The cube in a planet's shadow: its sunlight is black (the wall keeps its own).
  objects[0].set->light = {0, 0, 0, 1};
  const auto dark_off = view(shadows_off);
  for (int mode : {shadows_low_stencil, shadows_high_stencil}) {
    const auto on = view(mode);
    EXPECT_NEAR(level_at(on, {2, 0, 24}), level_at(dark_off, {2, 0, 24}), 3) << mode;
  }
  (void)off;
}

TEST_F(ShadowPictures, TheShadowMapDarkensTheWallBehindTheCube) {
  if (!gl20_sup || !gl_fbo_sup || shadow_map_tex == 0) GTEST_SKIP() << "no GLSL, framebuffer objects or depth texture";
  use_programs(false);
  const auto off = view(shadows_off);
  use_programs(true);
  const auto mapped = view(shadows_mapped);
  expect_shadow(off, mapped, "mapped");
  skytest::keep_picture("shadow-mapped");
}

TEST_F(ShadowPictures, TheShadowMapAroundALargeCaster) {
  // A caster whose radius puts the light's eye farther back than usual
  // (12 radii): the map still covers it and what lies behind it.
  if (!gl20_sup || !gl_fbo_sup || shadow_map_tex == 0) GTEST_SKIP() << "no GLSL, framebuffer objects or depth texture";
  objects[0].rec->radius = 200;
  use_programs(false);
  const auto off = view(shadows_off);
  use_programs(true);
  const auto mapped = view(shadows_mapped);
  skytest::keep_picture("shadow-mapped-large");
  const vec3 shadow{2, 0, 24};
  EXPECT_LT(level_at(mapped, shadow), level_at(off, shadow) * 0.7);
}

TEST_F(ShadowPictures, TheShadowMapPlacesShadowsFarFromItsCaster) {
  // The map is made around a station-sized vessel 500 m above the view (the
  // only vessel). The cube, eight times larger and a base now, throws its
  // shadow on a wall 170 m behind it along the sun's rays: the sun's rays
  // are parallel, so the shadow lies straight behind the cube, as high as
  // it, however far both are from the map's centre.
  if (!gl20_sup || !gl_fbo_sup || shadow_map_tex == 0) GTEST_SKIP() << "no GLSL, framebuffer objects or depth texture";
  scn.objects.clear();
  objects.clear();
  place(add_object(scn, objects, {-16, 0, 160}, 1, {cube(8, white)}));
  place(add_object(scn, objects, {80, 0, 280}, 1, {wall(60)}));
  test_object& station = add_object(scn, objects, {0, 500, 200}, 0, {cube(40, white)});
  station.rec->radius = 364;
  place(station);

  use_programs(false);
  const auto off = view(shadows_off);
  use_programs(true);
  const auto mapped = view(shadows_mapped);
  skytest::keep_picture("shadow-mapped-far");
  // The shadow's middle straight behind the cube; above and below it (where
  // rays spreading from the map's centre would have put it) the wall is lit.
  const vec3 shadow{104, 0, 280}, above{104, 20, 280}, below{104, -20, 280};
  const double lit = level_at(off, shadow);
  ASSERT_GT(lit, 100);
  EXPECT_NEAR(level_at(mapped, shadow), lit * 0.5, lit * 0.12);
  for (const vec3& p : {above, below}) EXPECT_NEAR(level_at(mapped, p), level_at(off, p), 3) << p.y;
}
