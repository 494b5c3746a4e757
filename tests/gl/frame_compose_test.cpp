// One view of the frame in a real context: clear colour and projection rules,
// the screen layouts, the second camera into its texture, the stereo colour
// masks, tiny planets as points with and without depth clears, and a long run
// that leaves no GL error behind.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/log.h"
#include "gl/dogl.h"
#include "gl/glgr.h"
#include "gl_fixture.h"
#include "render/nevodraw.h"
#include "render/nevosky.h"
#include "scene/nevoutil.h"
#include "scene/planetres.h"
#include "planet_res_fixture.h"
#include "sky_scene.h"

using namespace gltest;
using namespace nevo;

namespace {

class FrameView : public skytest::sky_test {
 protected:
  void some_stars() {
    std::vector<star_record> r;
    for (int i = 0; i < 13; ++i) r.push_back(skytest::star_at(scn, -100 + 15 * i, 20 * (i % 3), 0.0f));
    skytest::load_catalogue(scn, r, star_params{-1, 6, 0.1, false});
  }
  // A planet without drawing resources at a distance, sized to an apparent radius in pixels.
  void add_planet(double px, double py, double apparent) {
    const double dist = 1e10, k = apparent * std::tan(scn.fov);
    auto p = std::make_unique<planet_rec>();
    p->pos = vadd(scn.cam.pos, vscale(skytest::direction_at(scn, px, py), dist));
    p->radius = k * dist / (scn.height * 0.5 + k);
    p->name = make_short_name("Testplanet", ' ');
    scn.planets.push_back(std::move(p));
  }
};

TEST_F(FrameView, EmptySceneClearsToBlack) {
  glClearColor(0.5f, 0.2f, 0.1f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  scn.sky_colour = {9, 9, 9, 9};
  Renderscn(scn);
  EXPECT_EQ(scn.sky_colour, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(scn.sky_bright, 0);
  for (const rgba& c : window_pixels()) ASSERT_EQ(c, (rgba{0, 0, 0, 255}));
  EXPECT_TRUE(promised_state());
}

TEST_F(FrameView, ProjectionAndViewportOfEachLayout) {
  for (int projection : {0, 1, 2, 3, 4})
    for (int view = 0; view < 3; ++view) {
      scn.projection = projection;
      scn.view_index = view;
      setup_frame(scn, 2);
      GLint vp[4];
      glGetIntegerv(GL_VIEWPORT, vp);
      const view_rect want = screen_layout(projection, view, win_w, win_h);
      EXPECT_EQ((std::vector<int>(vp, vp + 4)), (std::vector<int>{want.x, want.y, want.w, want.h}))
          << projection << "/" << view;
      GLdouble m[16];
      glGetDoublev(GL_PROJECTION_MATRIX, m);
      const double half = (projection == 1 ? 2 : 1) * scn.fov;
      EXPECT_NEAR(m[5], 1 / std::tan(half), 1e-6) << projection;
      // The view's own shape: what is round stays round in any viewport.
      EXPECT_NEAR(m[0] * want.w, m[5] * want.h, 1e-6 * m[5] * want.h) << projection << "/" << view;
      // The simulator's left-handed frame: z mirrored.
      glGetDoublev(GL_MODELVIEW_MATRIX, m);
      EXPECT_EQ(m[10], -1);
    }
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint front = 0;
  glGetIntegerv(GL_FRONT_FACE, &front);
  EXPECT_EQ(front, GL_CW);
}

TEST_F(FrameView, ColourMasksOfTheEyes) {
  const struct {
    int eye;
    GLboolean r, g, b, a;
  } cases[] = {{0, 1, 0, 0, 1}, {1, 0, 1, 1, 1}, {2, 1, 1, 1, 1}};
  for (const auto& c : cases) {
    setup_frame(scn, c.eye);
    GLboolean m[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, m);
    EXPECT_EQ((std::vector<int>(m, m + 4)), (std::vector<int>{c.r, c.g, c.b, c.a})) << c.eye;
  }
  glColorMask(1, 1, 1, 1);
}

TEST_F(FrameView, StereoKeepsTheLeftEyesRed) {
  some_stars();
  skytest::add_sun(scn, 0, -100, 3);
  scn.stereo = 1;
  Renderscn(scn);
  skytest::keep_picture("stereo");
  const rgba sun = pixel(win_w / 2, win_h / 2 + 100);
  // Red from the left eye, green and blue from the right: the sun's own colour.
  EXPECT_GE(sun.r, 250);
  EXPECT_GE(sun.g, 250);
  EXPECT_NEAR(sun.b, 230, 6);
  const double star = skytest::spot_sum(window_pixels(), win_w / 2 - 100, win_h / 2);
  EXPECT_GT(star, 100);
  GLboolean m[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, m);
  EXPECT_TRUE(m[0] && m[1] && m[2] && m[3]);
  EXPECT_TRUE(promised_state());
}

TEST_F(FrameView, SecondCameraDrawsIntoItsTexture) {
  skytest::add_sun(scn, 0, 0, 3);
  scn.target_tex = camera2_tex;
  Renderscn(scn);
  scn.target_tex = 0;
  const int n = scn.camera2_size;
  std::vector<std::uint8_t> tex(static_cast<size_t>(n) * n * 4);
  glBindTexture(GL_TEXTURE_2D, camera2_tex);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  auto g = [&](int x, int y) { return tex[(static_cast<size_t>(y) * n + x) * 4 + 1]; };
  // Square view: the sun in the middle, glare fading symmetrically, black corners.
  EXPECT_GE(g(n / 2, n / 2), 250);
  EXPECT_NEAR(g(n / 2 + 12, n / 2), g(n / 2 - 12, n / 2), 12);
  EXPECT_NEAR(g(n / 2, n / 2 + 12), g(n / 2 + 12, n / 2), 12);
  EXPECT_EQ(g(2, 2), 0);
  EXPECT_EQ(g(n - 3, n - 3), 0);
  EXPECT_TRUE(promised_state());
}

TEST_F(FrameView, TinyPlanetIsAPointWithoutDepthClear) {
  // Depth 0.5 everywhere except around the planet, where the point can show.
  auto prepare_depth = [&] {
    skytest::begin_view(scn);
    glClearDepth(0.5);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1);
    glEnable(GL_SCISSOR_TEST);
    glScissor(win_w / 2 - 80 - 10, win_h / 2 + 40 - 10, 20, 20);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  };
  auto depth_at_centre = [] {
    GLfloat depth = 0;
    glReadPixels(win_w / 2, win_h / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
  };
  add_planet(-80, 40, 0.005);
  prepare_depth();
  const std::int32_t prims = prim_count;
  Renderplanets(scn, false, false, false, false);
  glPopMatrix();
  EXPECT_EQ(prim_count, prims + 1);
  EXPECT_GT(skytest::spot_sum(window_pixels(), win_w / 2 - 80, win_h / 2 - 40), 10);
  EXPECT_NEAR(depth_at_centre(), 0.5, 1e-6);

  // One of 0.5 pixel is collected: the depth buffer is cleared before it is drawn.
  scn.planets.clear();
  add_planet(-80, 40, 0.5);
  prepare_depth();
  Renderplanets(scn, false, false, false, false);
  glPopMatrix();
  EXPECT_EQ(depth_at_centre(), 1.0f);
  EXPECT_TRUE(promised_state());
}

TEST_F(FrameView, SkyOverlayBlendsTheSkyColourOverTheFrame) {
  // Source times its alpha plus the destination times itself.
  const struct {
    int planets;
    double bright;
    bool overlay;
  } cases[] = {{1, 0.3, true}, {2, 0.3, false}, {2, 0.7, true}, {2, 0.6, false}, {1, 0, false}, {0, 0.7, false}};
  for (const auto& c : cases) {
    scn.planets.clear();
    for (int i = 0; i < c.planets; ++i) add_planet(-100 + 200 * i, 0, 0.5);
    skytest::begin_view(scn);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    scn.sky_colour = {200, 100, 50, 128};
    scn.sky_bright = c.bright;
    Renderplanets(scn, false, false, false, false);
    glPopMatrix();
    const rgba got = pixel(20, win_h - 20);
    const int want_r = c.overlay ? static_cast<int>(std::lround((200 / 255.0 * 128 / 255.0 + 0.25) * 255)) : 128;
    EXPECT_NEAR(got.r, want_r, 2) << c.planets << " planets, brightness " << c.bright;
    EXPECT_TRUE(promised_state());
  }
}

TEST_F(FrameView, RingedPlanetNearAndFarFloors) {
  // Radius 10 m, 100 m ahead: the floors decide, then the rings widen them.
  drawplanetrec draw;
  draw.has_rings = 1;
  draw.ring_inner = 1.2;
  draw.ring_outer = 2;
  add_planet(0, 0, 1);
  planet_rec& p = *scn.planets[0];
  p.pos = vadd(scn.cam.pos, vec3{0, 0, 100});
  p.radius = 10;
  p.draw = &draw;
  const int errors = error_count;
  skytest::begin_view(scn);
  Renderplanets(scn, false, false, false, false);
  glPopMatrix();
  p.draw = nullptr;
  EXPECT_EQ(error_count, errors);
  EXPECT_NEAR(planet_near, 1 / 1.1, 1e-12);
  EXPECT_NEAR(planet_far, 1.1 * 1100, 1e-9);
  EXPECT_EQ(draw.nearest, 1);
  EXPECT_GT(draw.apparent_size, 1);
}

TEST_F(FrameView, ManyFramesLeaveNoErrorAndNoStackBehind) {
  some_stars();
  skytest::add_sun(scn, 60, -40, 0.5);
  skytest::add_sun(scn, -200, 100, 0.005, 3);
  add_planet(100, 100, 0.005);
  add_planet(-100, -100, 3);
  GLint depth_before = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_before);
  for (int i = 0; i < 300; ++i) {
    scn.projection = i % 5;
    scn.stereo = i % 7 == 3;
    scn.wireframe = i % 11 == 5;
    scn.target_tex = i % 13 == 0 ? camera2_tex : 0;
    for (int v = 0; v < (scn.projection >= 3 ? 3 : scn.projection == 2 ? 2 : 1); ++v) {
      scn.view_index = v;
      Renderscn(scn);
    }
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "frame " << i;
  }
  GLint depth_after = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_after);
  EXPECT_EQ(depth_after, depth_before);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth_after);
  EXPECT_EQ(depth_after, 1);
  GLint polygon[2];
  glGetIntegerv(GL_POLYGON_MODE, polygon);
  EXPECT_EQ(polygon[0], GL_FILL);
  EXPECT_TRUE(promised_state());
}

TEST_F(FrameView, AFarPlanetIsAPointOfItsOwnColourAsBrightAsItsReflectedSunlight) {
  // One planet has a surface file (one orange image: the mean colour its
  // texture gives), the other none but a blue atmosphere. Both are points of
  // one pixel, as the stars are.
  work_folder dir("far-planet");
  write_bytes("Textures/Orange.tex", planettest::dds_rgba(8, {200, 120, 60, 255}));
  drawplanetrec orange, blue;
  blue.haze = std::make_unique<haze_rec>();
  blue.haze->colour = {0.4f, 0.55f, 1.0f, 1};
  add_planet(-100, 50, 0.5);
  add_planet(100, -50, 0.5);
  scn.planets[0]->name = make_short_name("Orange", ' ');
  scn.planets[0]->draw = &orange;
  scn.planets[1]->name = make_short_name("Blue", ' ');
  scn.planets[1]->draw = &blue;
  const star_params scale{-1, 6.5, 0.1, false};
  skytest::load_catalogue(scn, std::vector<star_record>(13, skytest::star_at(scn, 0, 150, 2.0f)), scale);
  scn.suns.push_back(std::make_unique<sun_rec>());
  scn.suns[0]->radius = 7e8;

  // What a Lambert sphere of the texture's mean luminance reflects, as a
  // magnitude, and the brightness the star scale gives it.
  auto expected = [&](const planet_rec& p, double albedo, double phase_degrees) {
    const double a = phase_degrees * std::numbers::pi / 180, au = 149597870700.0;
    const double phi = (std::sin(a) + (std::numbers::pi - a) * std::cos(a)) / std::numbers::pi;
    const double ratio = p.radius / vdist(p.pos, scn.cam.pos), sun = au / vdist(scn.suns[0]->pos, p.pos);
    const double m = -26.74 - 2.5 * std::log10(albedo * phi * ratio * ratio * sun * sun);
    return m < scale.m_lo ? star_brightness(scale, m) : 0.0;
  };
  // The sun sun_distance metres from the orange planet at a phase angle (degrees).
  auto shot = [&](double phase, double sun_distance) {
    const planet_rec& p = *scn.planets[0];
    vec3 d = vnorm(vsub(scn.cam.pos, p.pos));
    vroty(d, phase * std::numbers::pi / 180);
    scn.suns[0]->pos = vadd(p.pos, vscale(d, sun_distance));
    skytest::begin_view(scn);
    do_sky_render(scn);
    Renderplanets(scn, false, false, false, false);
    glPopMatrix();
    return window_pixels();
  };
  auto at = [](const std::vector<rgba>& px, int x, int y) {
    return px[static_cast<size_t>(win_h / 2 - y) * win_w + static_cast<size_t>(win_w / 2 + x)];
  };
  const double orange_albedo = (0.2126 * 200 + 0.7152 * 120 + 0.0722 * 60) / 255;
  double last = 1e9;
  const struct {
    double phase, sun_distance;
  } cases[] = {{0, 1e13}, {90, 1e13}, {120, 1e13}, {0, 3e13}, {90, 3e13}, {120, 3e13}, {120, 1e14}, {170, 1e14}};
  for (const auto& c : cases) {
    SCOPED_TRACE("phase " + std::to_string(c.phase) + ", sun at " + std::to_string(c.sun_distance) + " m");
    const auto px = shot(c.phase, c.sun_distance);
    const rgba o = at(px, -100, 50);
    const double want = expected(*scn.planets[0], orange_albedo, c.phase);
    EXPECT_NEAR(o.r, 255 * want, 2) << o;
    // Its own hue: 200 : 120 : 60.
    EXPECT_NEAR(o.g, o.r * 0.6, 2) << o;
    EXPECT_NEAR(o.b, o.r * 0.3, 2) << o;
    if (c.phase == 120) {
      EXPECT_LT(o.r, last) << "farther from the sun, dimmer";
      last = o.r;
    }
    // The blue planet has its atmosphere's colour.
    const rgba b = at(px, 100, -50);
    EXPECT_NEAR(b.b, 255 * expected(*scn.planets[1], 0.2126 * 0.4 + 0.7152 * 0.55 + 0.0722, std::acos(vdot(
                                      vnorm(vsub(scn.suns[0]->pos, scn.planets[1]->pos)),
                                      vnorm(vsub(scn.cam.pos, scn.planets[1]->pos)))) * 180 / std::numbers::pi), 2) << b;
    EXPECT_NEAR(b.r, b.b * 0.4, 2) << b;
    EXPECT_NEAR(b.g, b.b * 0.55, 2) << b;
  }
  // A thin crescent far from the sun is fainter than the faintest star: not drawn.
  EXPECT_EQ(at(shot(170, 1e14), -100, 50), (rgba{0, 0, 0, 255}));
  // Twice as far from the camera the same planet is fainter by 1.5
  // magnitudes (and half as large, a point of 0.75 pixel): at least as much
  // dimmer as its brightness says.
  const double near_sum = skytest::spot_sum(shot(0, 3e13), win_w / 2 - 100, win_h / 2 - 50);
  const double b_near = expected(*scn.planets[0], orange_albedo, 0);
  scn.planets[0]->pos = vadd(scn.cam.pos, vscale(vsub(scn.planets[0]->pos, scn.cam.pos), 2));
  const double far_sum = skytest::spot_sum(shot(0, 3e13), win_w / 2 - 100, win_h / 2 - 50);
  const double b_far = expected(*scn.planets[0], orange_albedo, 0);
  ASSERT_LT(b_far, 0.8 * b_near);
  EXPECT_GT(far_sum, 0);
  EXPECT_LT(far_sum, (b_far / b_near + 0.03) * near_sum) << far_sum << " against " << near_sum;
  EXPECT_TRUE(promised_state());
  for (auto& p : scn.planets) p->draw = nullptr;
}

}  // namespace
