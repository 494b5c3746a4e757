// The layers over a planet's surface drawn in a real context: cloud shadows
// by the camera's height over the cloud layer, the cloud layer seen from
// above and from below, no haze or clouds over an airless body, the haze
// ring's place, alphas and colour ramps, and the rings' opacity by height
// with their lit face turned to a camera below the ring plane.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "assets/procgenlib.h"
#include "gl_fixture.h"
#include "planet_draw_scene.h"
#include "render/nevodraw.h"
#include "render/nevoplanet.h"
#include "sky_scene.h"

using namespace nevo;
using namespace planetdraw;

namespace {

class PlanetLayers : public ::testing::Test {
 protected:
  void SetUp() override { GL_TEST_CONTEXT(); }
  void TearDown() override {
    EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
    restore_state();
    skytest::restore_baseline();
  }
};

// An atmosphere with a cloud layer `cloud_alt` metres up and haze values.
void give_atmosphere(world& w, double cloud_alt, std::uint32_t haze_tex) {
  w.dp.has_atm = 1;
  w.dp.haze = std::make_unique<haze_rec>();
  haze_rec& h = *w.dp.haze;
  h.colour = {1, 1, 1, 255};
  h.radius = w.p->radius;
  h.extent = 0.01;
  h.density = 1;
  h.ring_factor = 0.7;
  h.tex = haze_tex;
  h.clouds = 1;
  h.shift_alt = cloud_alt;
  make_haze_mesh(w.dp.haze_mesh);
}

// The camera `height` metres above a point of the northern hemisphere (off
// the pole, where the tile's triangles meet), looking down (nadir) or up (zenith).
void over_pole(world& w, double height, bool up, const vec3& to_light, float ambient, float diffuse) {
  const vec3 u = vnorm(vec3{0.3, 1, 0.2});
  w.place(vadd(w.p->pos, vscale(u, w.p->radius + height)), vscale(u, 1.5e11));
  const double near = std::max(std::fabs(height) * 0.25, 1.0);
  view(up ? u : vscale(u, -1), vcross(u, vec3{1, 0, 0}), near, 4 * w.p->radius, to_light, ambient, diffuse);
}

TEST_F(PlanetLayers, CloudShadowsFadeInOverTheFirst20KmAboveTheClouds) {
  // White ground, clouds black at half alpha 4 km up, seen straight down:
  // the shadow takes (alpha s) x 1/2 of the ground, the clouds half of the rest.
  const struct {
    double height;  // above the ground
    double s;       // shadow strength
    bool clouds_in_view;
  } cases[] = {{2000, 0, false}, {9000, 0.25, true}, {14000, 0.5, true}, {24000, 1, true}, {100000, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("height " + std::to_string(c.height));
    world w;
    give_atmosphere(w, 4000, 0);
    w.fill_set(w.dp.surface, 5, [](int) { return colour{255, 255, 255, 255}; });
    w.fill_set(w.dp.clouds, 5, [](int) { return colour{0, 0, 0, 128}; });
    over_pole(w, c.height, false, {0, 1, 0}, 1, 0);
    draw_planet(w.scn, *w.p, planet_draw_mode{});
    const double shadow_alpha = std::nearbyint(c.s * 255) / 255 * 128 / 255;
    const double want = 255 * (1 - shadow_alpha) * (c.clouds_in_view ? 1 - 128 / 255.0 : 1);
    const gltest::rgba got = gltest::pixel(gltest::win_w / 2, gltest::win_h / 2);
    EXPECT_NEAR(got.g, want, 3) << got;
    EXPECT_TRUE(gltest::promised_state());
  }
  // Without the shadow setting, none at all.
  world w;
  give_atmosphere(w, 4000, 0);
  w.scn.cfg10 = 0;
  w.fill_set(w.dp.surface, 5, [](int) { return colour{255, 255, 255, 255}; });
  w.fill_set(w.dp.clouds, 5, [](int) { return colour{0, 0, 0, 128}; });
  over_pole(w, 100000, false, {0, 1, 0}, 1, 0);
  draw_planet(w.scn, *w.p, planet_draw_mode{});
  EXPECT_NEAR(gltest::pixel(gltest::win_w / 2, gltest::win_h / 2).g, 127, 3);
}

TEST_F(PlanetLayers, CloudLayerFromAboveAndBelow) {
  // From outside the layer it covers whatever was drawn nearer; from inside
  // (its inner faces towards the camera) the nearer ground hides it.
  const struct {
    double height;
    bool up;
    bool depth_cleared_near;  // depth buffer filled at the near plane first
    bool shows;
  } cases[] = {
      {80000, false, false, true}, {2000, true, false, true}, {80000, false, true, true}, {2000, true, true, false},
  };
  // The layer 50 km up: well clear of where the tiles' flat facets cut below the sphere.
  const double cloud_alt = 50000;
  for (const auto& c : cases) {
    SCOPED_TRACE("height " + std::to_string(c.height) + (c.depth_cleared_near ? " behind near depth" : ""));
    world w;
    give_atmosphere(w, cloud_alt, 0);
    w.fill_set(w.dp.clouds, 5, [](int) { return colour{255, 255, 255, 255}; });
    over_pole(w, c.height, c.up, {0, 1, 0}, 1, 0);
    if (c.depth_cleared_near) {
      glClearDepth(0);
      glClear(GL_DEPTH_BUFFER_BIT);
      glClearDepth(1);
    }
    pldraw_lowtill(w.scn, *w.p, w.dp.clouds, false, false, false, layer_clouds, cloud_alt, 0);
    const gltest::rgba got = gltest::pixel(gltest::win_w / 2, gltest::win_h / 2);
    EXPECT_EQ(got.r, c.shows ? 255 : 0) << got;
    GLint front = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(front, GL_CW);
    EXPECT_TRUE(gltest::promised_state());
  }
}

TEST_F(PlanetLayers, AirlessBodyAtItsSurfaceShowsNoHazeOrClouds) {
  // Standing on the surface looking at the horizon, with cloud textures and
  // a haze record at hand: only an atmosphere brings them out.
  for (bool atmosphere : {false, true}) {
    SCOPED_TRACE(atmosphere ? "with an atmosphere" : "airless");
    world w;
    const std::uint32_t white = w.texture({255, 255, 255, 255});
    give_atmosphere(w, 4000, white);
    w.dp.has_atm = atmosphere ? 1 : 0;
    w.fill_set(w.dp.surface, 1, [](int) { return colour{40, 40, 40, 255}; });
    w.fill_set(w.dp.clouds, 5, [](int) { return colour{255, 255, 255, 100}; });
    w.place(vadd(w.p->pos, vec3{0, w.p->radius, 0}), {0, 1.5e11, 0});
    view({0, 0, 1}, {0, 1, 0}, 1, 4 * w.p->radius, {0, 1, 0}, 1, 0);
    draw_planet(w.scn, *w.p, planet_draw_mode{});
    // The sky above the horizon.
    int lit = 0;
    for (int y = 10; y < gltest::win_h / 2 - 10; y += 5)
      for (int x = 10; x < gltest::win_w; x += 20) lit += gltest::pixel(x, y).r > 0;
    if (atmosphere)
      EXPECT_GT(lit, 100);
    else
      EXPECT_EQ(lit, 0);
  }
}

// Haze record and world for the haze ring tests: radius 1e6, extent e, an
// opaque white haze texture, density 0.4.
struct haze_world {
  world w;
  haze_rec& h;
  explicit haze_world(double e, double density = 0.4) : h(*(w.dp.haze = std::make_unique<haze_rec>())) {
    w.dp.has_atm = 1;
    h.radius = w.p->radius;
    h.extent = e;
    h.density = density;
    h.colour = {1, 1, 1, 255};
    h.ring_factor = 0.7;
    h.tex = w.texture({255, 255, 255, 255});
    make_haze_mesh(w.dp.haze_mesh);
  }
  void draw(int pass) {
    hazerender(w.scn, w.dp.haze_mesh, h, vsub(w.scn.cam.pos, w.scn.suns[0]->pos),
               vsub(w.p->pos, w.scn.suns[0]->pos), w.p->rel_pos, pass);
  }
};

TEST_F(PlanetLayers, HazeAlphasAtFourThousandthsOfARadius) {
  // a = 1.004 with the sun behind the camera: every channel at full ramp,
  // base colour (0.5, 0.25, 0.125) times the intensity, over black.
  for (int pass : {0, 1}) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    haze_world hw(0.01, 0.5);
    hw.h.colour = {0.5f, 0.25f, 0.125f, 255};
    const double R = hw.w.p->radius;
    hw.w.place(vec3{0, 1.004 * R, 0}, vec3{0, 1.5e11, 0});
    view({0, 0, 1}, {0, 1, 0}, 1, 4 * R, {0, 1, 0});
    hw.draw(pass);
    const double a = 1.004, t0 = 1.4 - 0.004 * 0.3 / 0.01;
    const double t = pass == 0 ? t0 : t0 * (0.5 / a + 0.5);
    const double alpha = pass == 0 ? 1 - 0.8 * 0.5 : 0.8 * 0.5;
    // Two degrees below the horizontal: inside the band (5 degrees down to 1.3 up).
    const spot s = project({0, -std::tan(2 * pi / 180), 1});
    const gltest::rgba got = gltest::pixel(static_cast<int>(s.x), static_cast<int>(s.y));
    EXPECT_NEAR(got.r, 255 * 0.5 * t * alpha, 2) << got;
    EXPECT_NEAR(got.g, 255 * 0.25 * t * alpha, 2) << got;
    EXPECT_NEAR(got.b, 255 * 0.125 * t * alpha, 2) << got;
    // Well above the band: nothing.
    const spot above = project({0, std::tan(6 * pi / 180), 1});
    EXPECT_EQ(gltest::pixel(static_cast<int>(above.x), static_cast<int>(above.y)), (gltest::rgba{0, 0, 0, 255}));
    EXPECT_TRUE(gltest::promised_state());
  }
}

TEST_F(PlanetLayers, HazeRingHugsTheLimbWithItsColourRamps) {
  // From 4 radii, the sun to the left (-x): the ring's point k lies at
  // 5.625 k degrees around the view axis from the sunward side.
  const struct {
    int pass;
    double shift;     // outer shift
    int k;
    double r, g, b;   // of 255, before alpha x intensity
  } cases[] = {
      {0, 0, 0, 1, 1, 1},         {0, 0, 16, 0.475, 0.375, 0.25}, {0, 0, 32, 0, 0, 0},
      {1, 0, 0, 1, 1, 1},         {1, 0, 16, 0.225, 0.125, 0},    {0, 0.05, 0, 1, 1, 1},
      {1, 0.05, 16, 0.225, 0.125, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pass " + std::to_string(c.pass) + " k " + std::to_string(c.k) + " shift " + std::to_string(c.shift));
    haze_world hw(0.1);
    hw.h.outer_shift = c.shift;
    hw.h.shift_alt = 1000;
    const double R = hw.w.p->radius, a = 4;
    hw.w.place(vec3{0, 0, -a * R}, vec3{-1.5e11, 0, 0});
    view({0, 0, 1}, {0, 1, 0}, 1, 10 * R, {0, 1, 0});
    hw.draw(c.pass);
    const double alpha = c.pass == 0 ? 1 - 0.4 : 0.4;
    const double t = c.pass == 0 ? 1 : 0.5 / a + 0.5;

    // The band between the horizon circle and the haze height above it,
    // both pushed out by the shift: radius and height along the view axis.
    double cc = 1 / a, g = std::sin(std::acos(cc));
    double l = 1.1 * g, m = 1.1 * cc;
    if (c.shift != 0) {
      l += c.shift * g;
      m += cc * c.shift;
      g += c.shift * g;
      cc += cc * c.shift;
    }
    const double ang = c.k * 2 * pi / 64;
    // Camera-relative: the ring frame has q = -x (sunward), p = -z (towards
    // the camera) and w = q x p = -y.
    const auto at = [&](double radius, double height) {
      return vec3{-radius * std::cos(ang) * R, -radius * std::sin(ang) * R, a * R - height * R};
    };
    const auto shade = [&](const vec3& rel) {
      const spot s = project(rel);
      return gltest::pixel(static_cast<int>(std::floor(s.x)), static_cast<int>(std::floor(s.y)));
    };
    const gltest::rgba in_band = shade(vscale(vadd(at(g, cc), at(l, m)), 0.5));
    EXPECT_NEAR(in_band.r, 255 * c.r * t * alpha, 2) << in_band;
    EXPECT_NEAR(in_band.g, 255 * c.g * t * alpha, 2) << in_band;
    EXPECT_NEAR(in_band.b, 255 * c.b * t * alpha, 2) << in_band;
    if (c.pass == 0 && c.k == 0) {
      // Nothing inside the horizon circle or beyond the haze height.
      const vec3 inside = at(g * 0.97, cc), outside = at(l * 1.03, m);
      EXPECT_EQ(shade(inside), (gltest::rgba{0, 0, 0, 255}));
      EXPECT_EQ(shade(outside), (gltest::rgba{0, 0, 0, 255}));
    }
  }
}

// A ringed planet of radius 1e5 m, rings from 1.2 to 2.3 radii with an
// opaque white texture.
struct ring_world {
  world w{1e5};
  ring_world() {
    w.dp.has_rings = 1;
    w.dp.ring_inner = 1.2;
    w.dp.ring_outer = 2.3;
    typmsh& m = w.dp.ring_mesh;
    typmsh_init(m);
    m.grps.emplace_back();
    typmshgrp_init(m.grps[0]);
    mk_ring(m.grps[0], 16, 1.2, 2.3);
    m.grps[0].diffuse = 0xFFFFFFFFu;
    m.grps[0].diffuse_slot.tex = static_cast<std::int32_t>(w.texture({255, 255, 255, 255}));
    m.grp_count = 1;
    m.loaded = 1;
  }
};

TEST_F(PlanetLayers, RingOpacityByHeightAndItsLitFaceTowardsTheCamera) {
  // The camera h above (or below) the ring at 1.75 radii from the centre,
  // looking down (up) at it at 45 degrees, lit from the camera: the ring's
  // brightness is N . L = cos 45 times its alpha.
  const struct {
    double h;
    bool real;
    int alpha;
  } cases[] = {{50000, true, 0},       {99000, true, 0},     {300000, true, 128}, {400000, true, 191},
               {500000, true, 255},    {2000000, true, 255}, {50000, false, 255}, {-300000, true, 128},
               {-1000000, true, 255},  {-50000, false, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE("h " + std::to_string(c.h) + (c.real ? " real rings" : ""));
    ring_world rw;
    world& w = rw.w;
    w.scn.real_rings = c.real ? 1 : 0;
    const double R = w.p->radius;
    const vec3 point{1.75 * R, 0, 0};
    const vec3 cam = vadd(point, vec3{0, c.h, -std::fabs(c.h)});
    w.place(cam, {0, 1.5e11, 0});
    const vec3 dir = vnorm(vsub(point, cam));
    view(dir, {0, 1, 0}, std::fabs(c.h) * 0.1, 20 * std::fabs(c.h) + 10 * R, vscale(dir, -1));
    draw_planet(w.scn, *w.p, planet_draw_mode{});
    const gltest::rgba got = gltest::pixel(gltest::win_w / 2, gltest::win_h / 2);
    EXPECT_NEAR(got.r, 255 * std::cos(pi / 4) * c.alpha / 255.0, 3) << got;
    EXPECT_EQ(static_cast<int>(w.dp.ring_mesh.grps[0].diffuse >> 24), c.alpha);
    EXPECT_TRUE(gltest::promised_state());
    GLboolean cull = glIsEnabled(GL_CULL_FACE);
    EXPECT_TRUE(cull);
  }
}

}  // namespace
