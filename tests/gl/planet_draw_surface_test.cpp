// A planet's surface and night lights drawn in a real context: every tile
// shows where the tile layout puts it from any side (none hidden that can be
// seen), water tiles shine in the sun and land does not, and the night
// lights come on by their place on the night side, from level 6 only.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/log.h"
#include "gl_fixture.h"
#include "planet_draw_scene.h"
#include "render/nevodraw.h"
#include "render/nevoplanet.h"
#include "sky_scene.h"

using namespace nevo;
using namespace planetdraw;

namespace {

class PlanetSurface : public ::testing::Test {
 protected:
  void SetUp() override { GL_TEST_CONTEXT(); }
  void TearDown() override {
    EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
    restore_state();
    skytest::restore_baseline();
  }
};

// A camera at `dist` planet radii in the planet-frame direction (lng, lat),
// looking at the centre.
vec3 camera_at(const world& w, double lng, double lat, double dist) {
  return vadd(w.p->pos, w.to_global(sph2cart(lng * pi / 180, lat * pi / 180, dist * w.p->radius)));
}

void look_at_planet(world& w, const vec3& to_light, float ambient, float diffuse) {
  const vec3 rel = w.p->rel_pos;
  const double d = vlen(rel), R = w.p->radius;
  const vec3 up = std::fabs(vnorm(rel).y) > 0.9 ? vec3{1, 0, 0} : vec3{0, 1, 0};
  view(rel, up, (d - R) * 0.5, d + 2 * R, to_light, ambient, diffuse);
}

colour tile_colour(int j) { return {static_cast<std::uint8_t>(10 * j + 5), 200, 50, 255}; }

TEST_F(PlanetSurface, EveryTileShowsWhereTheLayoutPutsIt) {
  // Lit by ambient light alone, each tile shows its texture's colour exactly.
  const struct {
    int level;
    double lng, lat, dist;
    vec3 angles;
  } cases[] = {
      {6, 30, 40, 3, {0, 0, 0}},    {6, 200, -50, 3, {0, 0, 0}}, {6, 100, -10, 1.6, {0.3, -0.5, 0.2}},
      {6, -70, 80, 5, {0, 1, 0}},   {5, 20, -35, 2.5, {0, 0, 0}}, {5, 250, 60, 2.5, {-0.4, 0.2, 0.9}},
      {6, 160, -85, 2, {0.2, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " from " + std::to_string(c.lng) + "/" + std::to_string(c.lat));
    world w(1e6, {3e7, -2e6, 5e6});
    w.p->angles = c.angles;
    w.fill_set(w.dp.surface, c.level, tile_colour);
    w.place(camera_at(w, c.lng, c.lat, c.dist), {0, 0, 0});
    look_at_planet(w, {0, 1, 0}, 1, 0);
    draw_planet(w.scn, *w.p, planet_draw_mode{});
    const auto shot = gltest::window_pixels();

    int looked = 0, wrong = 0, empty = 0;
    for (int y = 3; y < gltest::win_h; y += 7)
      for (int x = 3; x < gltest::win_w; x += 7) {
        const ray r = pixel_ray(x, y);
        const double R = w.p->radius;
        // Far from the rim, where the facets cut inside the sphere.
        const double t = hit_sphere(r, w.p->rel_pos, R * 1.002);
        if (t < 0 || hit_sphere(r, w.p->rel_pos, R * 0.99) < 0) continue;
        const vec3 q = w.to_planet(vsub(vscale(r.d, t), w.p->rel_pos));
        const tile_point want = tile_at(c.level, std::atan2(q.z, q.x), std::asin(q.y / vlen(q)));
        const gltest::rgba got = shot[static_cast<std::size_t>(y) * gltest::win_w + x];
        ++looked;
        if (got.g == 0) {
          ++empty;
          continue;
        }
        if ((got.r - 5) / 10 != want.j) ++wrong;  // a pixel on a tile edge may show its neighbour
      }
    EXPECT_GT(looked, 400);
    EXPECT_EQ(empty, 0);
    EXPECT_LE(wrong * 50, looked);
    EXPECT_TRUE(gltest::promised_state());
  }
}

TEST_F(PlanetSurface, WaterShinesInTheSunAndLandDoesNot) {
  // The sun behind the camera: the highlight at the centre of the disc, on
  // the tile facing the camera.
  const struct {
    int flags;
    bool shines;
  } cases[] = {{2, true}, {6, true}, {1, false}, {3, false}, {5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    world w;
    w.fill_set(w.dp.surface, 5, [](int) { return colour{100, 100, 100, 255}; });
    w.flags(5, [&](int) { return c.flags; });
    w.place(camera_at(w, 0, 20, 4), camera_at(w, 0, 20, 4e4));
    look_at_planet(w, vnorm(vscale(w.p->rel_pos, -1)), 0, 1);
    draw_planet(w.scn, *w.p, planet_draw_mode{});
    const gltest::rgba centre = gltest::pixel(gltest::win_w / 2, gltest::win_h / 2);
    // Lambert alone gives the texture's 100; the highlight adds white.
    if (c.shines)
      EXPECT_GE(centre.r, 240) << centre;
    else
      EXPECT_NEAR(centre.r, 100, 2) << centre;
    // The material goes back to no shine for what is drawn next.
    GLfloat spec[4], shine = -1;
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, spec);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shine);
    EXPECT_EQ(spec[0], 0);
    EXPECT_EQ(shine, 0);
  }
}

// The planet-frame direction of the centre of tile j of a level.
vec3 tile_centre(const world& w, int level, int j) {
  const planet_tile& t = w.dp.lights.levels[static_cast<std::size_t>(level - 1)].tiles[static_cast<std::size_t>(j)];
  vec3 c = t.centre;
  c.x *= t.scale;
  c.y *= t.scale;
  vroty(c, t.lng * pi / 180);
  return vnorm(c);
}

TEST_F(PlanetSurface, NightLightsByTheirPlaceOnTheNightSide) {
  // One equatorial tile of level 6 (and the tile at the same place on level
  // 5), flags 6, seen where it lies 10 degrees of longitude from the tile's
  // centre; the sun placed so that d = sun . (that place), away from the
  // centre. No sunlight reaches the lights (diffuse 0): what shows is their
  // own glow n x colour, added with alpha n, n = min(-10 d, 1) taken at the
  // tile's vertices, so that a tile reaching into the night (its centre
  // there) keeps its day side dark.
  const struct {
    int level;
    double d;
    int flags;
    double want;  // of the texture's 200
  } cases[] = {
      {6, -0.05, 6, 0.25}, {6, -0.2, 6, 1}, {6, -0.05, 4, 0.25}, {6, 0.05, 6, 0}, {6, 0.1, 6, 0},
      {6, -0.2, 2, 0},     {6, -0.2, 1, 0}, {5, -0.2, 6, 0},     {5, -0.05, 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " d " + std::to_string(c.d) + " flags " + std::to_string(c.flags));
    world w;
    // Under the lights a black ground, drawn first into the depth buffer.
    w.fill_set(w.dp.surface, c.level, [](int) { return colour{0, 0, 0, 255}; });
    w.fill_set(w.dp.lights, c.level, [](int) { return colour{200, 150, 100, 255}; });
    const int j = tile_at(c.level, 0.3, 0.25).j;
    w.flags(c.level, [&](int k) { return k == j ? c.flags : 1; });
    const vec3 centre = tile_centre(w, c.level, j);
    vec3 cam_dir = centre;
    vroty(cam_dir, 10 * pi / 180);
    if (tile_at(c.level, std::atan2(cam_dir.z, cam_dir.x), std::asin(cam_dir.y)).j != j) {
      cam_dir = centre;
      vroty(cam_dir, -10 * pi / 180);
    }
    ASSERT_EQ(tile_at(c.level, std::atan2(cam_dir.z, cam_dir.x), std::asin(cam_dir.y)).j, j);
    // The sun: d along the place looked at, the rest across it, away from the centre.
    const vec3 away = vnorm(vsub(cam_dir, vscale(centre, 1 / vdot(centre, cam_dir))));
    const vec3 sun = vadd(vscale(cam_dir, c.d), vscale(away, std::sqrt(1 - c.d * c.d)));
    if (c.d >= 0.1) {
      EXPECT_LT(vdot(sun, centre), -0.05) << "the tile's centre lies in the night";
    }
    w.place(vadd(w.p->pos, w.to_global(vscale(cam_dir, 3 * w.p->radius))), w.to_global(vscale(sun, 1.5e11)));
    look_at_planet(w, w.to_global(sun), 0, 0);
    draw_planet(w.scn, *w.p, planet_draw_mode{});
    // The pixel where the camera looks, inside tile j.
    const gltest::rgba got = gltest::pixel(gltest::win_w / 2, gltest::win_h / 2);
    EXPECT_NEAR(got.r, 200 * c.want, 3) << got;
    EXPECT_NEAR(got.b, 100 * c.want, 3) << got;
    GLint src = 0, dst = 0, func = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(func, GL_LESS);
    EXPECT_TRUE(gltest::promised_state());
  }
}

TEST_F(PlanetSurface, DepthOnlyDrawsTheSurfaceIntoTheDepthBufferAlone) {
  world w;
  w.fill_set(w.dp.surface, 3, [](int) { return colour{90, 90, 90, 255}; });
  w.place({0, 0, -3e6}, {0, 0, -1.5e11});
  look_at_planet(w, {0, 0, -1}, 1, 0);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDisable(GL_TEXTURE_2D);
  draw_planet(w.scn, *w.p, planet_draw_mode{true, false});
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_TEXTURE_2D);
  GLfloat depth_centre = 0, depth_corner = 0;
  glReadPixels(gltest::win_w / 2, gltest::win_h / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_centre);
  glReadPixels(2, 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_corner);
  EXPECT_LT(depth_centre, 1.0f);
  EXPECT_EQ(depth_corner, 1.0f);
  EXPECT_EQ(gltest::pixel(gltest::win_w / 2, gltest::win_h / 2), (gltest::rgba{0, 0, 0, 255}));
}

}  // namespace
