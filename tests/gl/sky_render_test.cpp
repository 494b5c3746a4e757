// The sky in a real context: star points where their catalogue positions
// project, as bright as the mapping says; each sun's glare centred on its
// projected position with the halo's alpha rule; light 0 at the nearest sun;
// the sky brightness and "Draw sky" rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

#include "core/log.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "render/nevodraw.h"
#include "render/nevosky.h"
#include "scene/nevoutil.h"
#include "sky_scene.h"

namespace fs = std::filesystem;
using namespace gltest;
using namespace nevo;

namespace {

using Sky = skytest::sky_test;

TEST_F(Sky, StarsAreLitPointsWithTheirMappedBrightness) {
  const star_params params{-1, 6, 0.1, false};
  // (x, y) pixel offsets from the centre become directions; magnitudes pick brightness.
  const struct {
    int x, y;
    float mag;
  } stars[] = {{-150, 100, -1.5f}, {120, -80, 2.5f}, {200, 150, 4.0f}, {-60, -160, 0.5f},
               {30, 40, 5.5f},     {-250, -30, 1.0f}};
  std::vector<star_record> records;
  for (const auto& s : stars) records.push_back(skytest::star_at(scn, s.x, s.y, s.mag));
  // Too faint, and behind the camera: neither shows.
  records.push_back(skytest::star_at(scn, 80, 80, 6.5f));
  records.push_back({0.3f, 0.2f, -1.0f});
  records.back().lng = static_cast<float>(-std::numbers::pi / 2);  // direction -z
  for (int i = 0; i < 12; ++i) records.push_back({0.0f, static_cast<float>(std::numbers::pi / 2), 3.0f});  // +y, above the view
  skytest::load_catalogue(scn, records, params);
  ASSERT_EQ(scn.stars[0]->count, 6 + 1 + 12);

  Renderscn(scn);
  skytest::keep_picture("stars");
  const auto px = window_pixels();
  const double ref = skytest::spot_sum(px, win_w / 2 + stars[0].x, win_h / 2 - stars[0].y);
  ASSERT_GT(ref, 200);
  for (const auto& s : stars) {
    const double sum = skytest::spot_sum(px, win_w / 2 + s.x, win_h / 2 - s.y);
    EXPECT_NEAR(sum / ref, star_brightness(params, s.mag), 0.03) << "star at " << s.x << ", " << s.y;
  }
  EXPECT_LT(skytest::spot_sum(px, win_w / 2 + 80, win_h / 2 - 80), 1);
  // Nothing lit anywhere else.
  int stray = 0;
  for (int y = 0; y < win_h; ++y)
    for (int x = 0; x < win_w; ++x) {
      bool near_star = false;
      for (const auto& s : stars)
        near_star |= std::abs(x - (win_w / 2 + s.x)) <= 3 && std::abs(y - (win_h / 2 - s.y)) <= 3;
      const rgba c = px[static_cast<size_t>(y) * win_w + x];
      if (!near_star && (c.r || c.g || c.b)) ++stray;
    }
  EXPECT_EQ(stray, 0);
  EXPECT_TRUE(promised_state());
}

TEST_F(Sky, StarsGoAtSixTenthsSkyBrightnessAndWithDrawSkyOff) {
  skytest::load_catalogue(scn, std::vector<star_record>(13, skytest::star_at(scn, 50, 50, 0.0f)),
                          star_params{-1, 6, 0.1, false});
  for (double bright : {0.59, 0.6}) {
    skytest::begin_view(scn);
    scn.sky_bright = bright;
    do_sky_render(scn);
    glPopMatrix();
    const double sum = skytest::spot_sum(window_pixels(), win_w / 2 + 50, win_h / 2 - 50);
    if (bright < 0.6)
      EXPECT_GT(sum, 200) << bright;
    else
      EXPECT_EQ(sum, 0) << bright;
    EXPECT_TRUE(promised_state());
  }

  // "Draw sky" off: no stars, no sun, and light 0 stays where it was.
  skytest::add_sun(scn, 0, 0, 0.5);
  scn.draw_sky = 0;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const GLfloat sentinel[4] = {1, 2, 3, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, sentinel);
  Renderscn(scn);
  for (const rgba& c : window_pixels()) ASSERT_EQ(c, (rgba{0, 0, 0, 255}));
  GLfloat pos[4];
  glGetLightfv(GL_LIGHT0, GL_POSITION, pos);
  EXPECT_EQ((std::vector<float>(pos, pos + 4)), (std::vector<float>{1, 2, 3, 1}));
}

TEST_F(Sky, SunGlareIsCentredOnItsProjection) {
  const int sx = 90, sy = -60;
  skytest::add_sun(scn, sx, sy, 3);
  Renderscn(scn);
  skytest::keep_picture("sun");
  const auto px = window_pixels();
  // Brightness-weighted centre of the glare.
  double wx = 0, wy = 0, w = 0;
  for (int y = 0; y < win_h; ++y)
    for (int x = 0; x < win_w; ++x) {
      const double g = px[static_cast<size_t>(y) * win_w + x].g;
      wx += g * x;
      wy += g * y;
      w += g;
    }
  ASSERT_GT(w, 1000);
  EXPECT_NEAR(wx / w, win_w / 2 + sx, 1.0);
  EXPECT_NEAR(wy / w, win_h / 2 - sy, 1.0);
  // The core is the sun's colour at full strength; the glare fades outwards.
  const rgba core = pixel(win_w / 2 + sx, win_h / 2 - sy);
  EXPECT_GE(core.r, 250);
  EXPECT_GE(core.g, 250);
  EXPECT_NEAR(core.b, 230, 6);
  EXPECT_GT(pixel(win_w / 2 + sx + 10, win_h / 2 - sy).g, pixel(win_w / 2 + sx + 30, win_h / 2 - sy).g);
  EXPECT_TRUE(promised_state());
}

TEST_F(Sky, HaloAlphaFollowsTheApparentSize) {
  // The halo keeps its angular size; below 0.1 pixel its alpha is A / 0.1 x 255.
  auto halo_at = [&](double apparent) {
    skytest::reset_scene(scn);
    skytest::add_sun(scn, 0, 0, apparent);
    Renderscn(scn);
    double sum = 0;
    for (int dx = -40; dx <= 40; ++dx)
      for (int dy : {-25, 25}) sum += pixel(win_w / 2 + dx, win_h / 2 + dy).g;
    return sum;
  };
  const double full = halo_at(0.5), at_005 = halo_at(0.05), at_0099 = halo_at(0.099);
  ASSERT_GT(full, 1000);
  EXPECT_NEAR(at_005 / full, 128.0 / 255, 0.03);
  EXPECT_NEAR(at_0099 / full, 252.0 / 255, 0.03);
}

TEST_F(Sky, TinySunIsAPoint) {
  // Below 0.01 pixel one point, no glare; above it the two glare groups.
  for (double apparent : {0.005, 0.02}) {
    skytest::reset_scene(scn);
    skytest::add_sun(scn, 0, 0, apparent);
    skytest::begin_view(scn);
    const std::int32_t before = prim_count;
    Renderstar(scn);
    glPopMatrix();
    if (apparent < 0.01)
      EXPECT_EQ(prim_count - before, 1);
    else
      EXPECT_GE(prim_count - before, 4);
    EXPECT_TRUE(promised_state());
  }
}

TEST_F(Sky, LightZeroSitsAtTheNearestSunWithItsTint) {
  skytest::add_sun(scn, 40, 30, 0.5);
  skytest::add_sun(scn, -40, 0, 0.5, 10);  // ten times farther
  scn.suns[1]->colour = 0xFF0000FFu;
  for (bool tint : {true, false}) {
    scn.sun_tint = tint;
    Renderscn(scn);
    GLfloat pos[4], diffuse[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, pos);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    // Eye space: the camera looks down -z, the sun's direction projects to (40, 30) pixels.
    const vec3 d = vsub(scn.suns[0]->pos, scn.cam.pos);
    EXPECT_NEAR(pos[0] / vlen(d), d.x / vlen(d), 1e-4);
    EXPECT_NEAR(pos[1] / vlen(d), d.y / vlen(d), 1e-4);
    EXPECT_NEAR(pos[2] / vlen(d), -d.z / vlen(d), 1e-4);
    EXPECT_EQ(pos[3], 1);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_NEAR(diffuse[2], tint ? 230 / 255.0 : 1.0, 1e-6);
    EXPECT_EQ(diffuse[0], 1);
  }
}

TEST_F(Sky, DamagedStarBlockIsLoggedAndTheSunsStillShow) {
  skytest::load_catalogue(scn, std::vector<star_record>(13, skytest::star_at(scn, -50, 50, 0.0f)),
                          star_params{-1, 6, 0.1, false});
  skytest::add_sun(scn, 60, 0, 3);
  scn.stars[0]->guard = 0x12345678u;
  const int errors = error_count;
  Renderscn(scn);
  EXPECT_EQ(error_count, errors + 1);
  EXPECT_LT(skytest::spot_sum(window_pixels(), win_w / 2 - 50, win_h / 2 - 50), 1);
  EXPECT_GE(pixel(win_w / 2 + 60, win_h / 2).g, 250);
  std::ifstream log(log_file_name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Error: Error in do_sky_render, i=0, k=0, length(scn.stars^)=1"), std::string::npos);
  error_count = errors;
  scn.stars[0]->guard = magic_star_block;
}

}  // namespace

TEST_F(Sky, SunDiscIsRoundAnywhereInAWideView) {
  // A 16:10 view (the lower 640 x 400 pixels of the window): off its axis a
  // disc turned to face the eye would be stretched along the radius, by
  // 1 / cos of the angle off the axis. The camera looks along +z; then turned
  // as the default scenario's is, with its 80 degree aperture.
  struct wide_window {
    glwin saved = glwin_main;
    wide_window() { glwin_main.height = 400; }
    ~wide_window() { glwin_main = saved; }
  } wide;
  const int top = win_h - 400;  // window rows above the view
  const struct {
    int x, y;
  } places[] = {{0, 0}, {280, 0}, {-280, 0}, {0, 165}, {0, -165}, {280, 165}, {-280, 165}, {-280, -165}, {280, -165}};
  const struct {
    vec3 angles;
    double half_fov_degrees;
  } cameras[] = {{{}, 20}, {{-1.0673, 0.0131, 0.8826}, 40}};
  for (const auto& cam : cameras)
    for (const auto& p : places) {
      skytest::reset_scene(scn);
      scn.height = 400;
      scn.cam.angles = cam.angles;
      scn.fov = cam.half_fov_degrees * std::numbers::pi / 180;
      skytest::add_sun_along(scn, skytest::turned_direction_at(scn, p.x, p.y), 10);
      Renderscn(scn);
      const std::string where = std::to_string(p.x) + ", " + std::to_string(p.y) + " with a half aperture of " +
                                std::to_string(static_cast<int>(cam.half_fov_degrees));
      skytest::keep_picture(("sun " + where).c_str());
      // The saturated core (the rays' tips barely move its moments).
      const blob c = blob_around(window_pixels(), win_w / 2 + p.x, top + 200 - p.y, 60,
                                 [](const rgba& q) { return q.g >= 250; });
      EXPECT_GT(c.count, 300) << where;
      EXPECT_LT(c.elongation, 1.08) << where;
    }
}
