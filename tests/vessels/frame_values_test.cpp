// The per-frame values: camera axes, planet frames, sky colour, apparent
// size, planet shadow and occlusion, and vessel animations.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "fake_sim.h"
#include "host/nevcbase.h"
#include "scene/nevocalc.h"
#include "scene/orbitergl.h"
#include "scene/planetres.h"

using namespace nevo;

namespace {

constexpr double pi = std::numbers::pi;

// Rotation (simulator convention) of angles about x, y, z: Rz Ry Rx.
mat3 rotation(double ax, double ay, double az) {
  mat3 x{{1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax)}};
  mat3 y{{std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay)}};
  mat3 z{{std::cos(az), -std::sin(az), 0, std::sin(az), std::cos(az), 0, 0, 0, 1}};
  auto mul = [](const mat3& a, const mat3& b) {
    mat3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r.m[i * 3 + j] += a.m[i * 3 + k] * b.m[k * 3 + j];
    return r;
  };
  return mul(z, mul(y, x));
}

void expect_near(const vec3& a, const vec3& b, double tol, const char* what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

struct FrameValues : ::testing::Test {
  nevoscene scn;
  vec4f saved_ambient = global_ambient;
  void SetUp() override {
    scn.height = 600;
    scn.fov = 0.5;
    scn.cam.rot = m3_ident();
    global_ambient = {0.05f, 0.05f, 0.05f, 1};
  }
  void TearDown() override { global_ambient = saved_ambient; }

  planet_rec& add_planet(const vec3& pos, double radius) {
    auto p = std::make_unique<planet_rec>();
    p->pos = pos;
    p->radius = radius;
    scn.planets.push_back(std::move(p));
    return *scn.planets.back();
  }
  sun_rec& add_sun(const vec3& pos) {
    auto s = std::make_unique<sun_rec>();
    s->pos = pos;
    scn.suns.push_back(std::move(s));
    return *scn.suns.back();
  }
  object_rec& add_object(const vec3& pos, double radius, draw_rec* set) {
    auto o = std::make_unique<object_rec>();
    o->pos = pos;
    o->radius = radius;
    o->draw = set;
    scn.objects.push_back(std::move(o));
    return *scn.objects.back();
  }
};

}  // namespace

TEST_F(FrameValues, CameraAxesAreTheColumnsOfItsRotation) {
  scn.cam.rot = rotation(0.3, -0.7, 1.1);
  nevoreupdatevals(scn);
  const mat3& R = scn.cam.rot;
  expect_near(scn.cam.dir, {R.m[2], R.m[5], R.m[8]}, 1e-12, "dir");
  expect_near(scn.cam.up, {R.m[1], R.m[4], R.m[7]}, 1e-12, "up");
}

TEST_F(FrameValues, CameraAndSunInThePlanetFrame) {
  add_sun({0, 0, 0}).colour = rgba_pack(10, 20, 30, 255);
  add_sun({1e12, 0, 0});
  planet_rec& p = add_planet({1000, 0, 0}, 100);
  // The planet turned a quarter about its polar axis: its frame sees global +x as -z... or +z.
  p.angles = {0, pi / 2, 0};
  scn.cam.pos = {1000, 0, 300};
  nevoreupdatevals(scn);
  expect_near(p.rel_pos, {0, 0, -300}, 1e-9, "relative position");
  EXPECT_EQ(p.sun_colour, rgba_pack(10, 20, 30, 255));  // the sun nearest to the camera
  // vroty by pi/2 takes (0, 0, 300) to (300, 0, 0) and (-1000, 0, 0) to (0, 0, 1000).
  expect_near(p.cam_pos, {300, 0, 0}, 1e-9, "camera");
  expect_near(p.cam_pos_r, {3, 0, 0}, 1e-9, "camera in radii");
  expect_near(p.sun_dir, {0, 0, 1000}, 1e-9, "sun");
}

TEST_F(FrameValues, SkyColourOnlyInsideTheAtmosphereAndOnTheDaySide) {
  planet_rec& p = add_planet({1e11, 0, 0}, 6e6);
  drawplanetrec d;
  d.has_atm = 1;
  d.atm_limit = 2e5 + 6e6;
  d.atm_value = 1.0;
  d.atm_density_now = 0.25;
  d.atm_colour = {0.2f, 0.4f, 0.8f, 1};
  p.draw = &d;
  struct row {
    const char* what;
    vec3 rel;    // planet position relative to the camera
    int mode;
    bool atm;
    rgba32 expected;
  };
  // Day side: the camera between the sun (at the origin) and the planet, b = 1, c = 1.542 -> k = 1.
  auto sky = [](double f) {
    auto ch = [](double v) { return static_cast<std::uint32_t>(std::nearbyint(std::min(v, 1.0) * 255)); };
    return ch(f * 0.2) | ch(f * 0.4) << 8 | ch(f * 0.8) << 16 | ch(std::min(0.85, f)) << 24;
  };
  const double b_night = -0.5;  // below -0.4227
  const row rows[] = {
      {"day, sky", {6.1e6, 0, 0}, 0, true, sky(0.5)},
      {"day, haze", {6.1e6, 0, 0}, 1, true, sky(1.0)},
      {"outside the limit", {6.3e6, 0, 0}, 0, true, 0},
      {"night side", {b_night * 6.1e6, std::sqrt(1 - b_night * b_night) * 6.1e6, 0}, 0, true, 0},
      {"no atmosphere", {6.1e6, 0, 0}, 0, false, 0},
  };
  for (const row& r : rows) {
    d.has_atm = r.atm ? 1 : 0;
    p.rel_pos = r.rel;
    EXPECT_EQ(getskycolor(scn, p, r.mode), r.expected) << r.what;
  }
  // Just above the threshold the day side still glows a little.
  p.rel_pos = {-0.42 * 6.1e6, std::sqrt(1 - 0.42 * 0.42) * 6.1e6, 0};
  d.has_atm = 1;
  EXPECT_NE(getskycolor(scn, p, 1), 0u);
  p.draw = nullptr;
}

TEST_F(FrameValues, ApparentSizeWithTheCameraInside) {
  scn.cam.pos = {0, 0, 0};
  // Radius 10 at distance 10: the divisor is max(0, 1) = 1.
  EXPECT_DOUBLE_EQ(getobapr(scn, {10, 0, 0}, 10), 10 * 600 * 0.5 / std::tan(0.5));
  EXPECT_DOUBLE_EQ(getobapr(scn, {0, 0, 1010}, 10), 10 * 600 * 0.5 / (std::tan(0.5) * 1000));
}

TEST_F(FrameValues, PlanetShadowDimsToTheAmbientLevel) {
  const vec3 sun{0, 0, 0}, planet{1e8, 0, 0};
  const double R = 6e6;
  const vec3 tint{1, 1, 0.9};
  const vec4f amb{0.05f, 0.05f, 0.05f, 1};
  // Where the line to the sun passes 10 km inside the limb: w = 1 - 10000 / 33000.
  const double x = 1.1e8, c = (R - 1e4) / 1e8;
  const double y = std::sqrt(c * c * x * x / (1 - c * c));
  const double edge = 1 - 1e4 / 33000.0 + 0.05;
  struct row {
    const char* what;
    vec3 obj;
    quat expected;
  } rows[] = {
      {"in sunlight beside the planet", {1e8, 7e6, 0}, {1, 1, 0.9, 1}},
      {"in front of the planet", {1e8 - 7e6, 0, 0}, {1, 1, 0.9, 1}},
      {"deep in the shadow", {1e8 + 7e6, 0, 0}, {0.05, 0.05, 0.05, 1}},
      {"near the shadow's edge", {x, y, 0}, {edge, edge, edge, 1}},
  };
  for (const row& r : rows) {
    quat l = shadowed_light(r.obj, sun, planet, R, tint, amb);
    EXPECT_NEAR(l.x, r.expected.x, 1e-6) << r.what;
    EXPECT_NEAR(l.y, r.expected.y, 1e-6) << r.what;
    EXPECT_NEAR(l.z, r.expected.z, 1e-6) << r.what;
    EXPECT_EQ(l.w, 1) << r.what;
  }
}

TEST_F(FrameValues, ObjectsTakeSunColourShadowAndOcclusion) {
  add_sun({0, 0, 0}).colour = rgba_pack(255, 255, 230, 255);
  add_planet({1e8, 0, 0}, 6e6);
  scn.cam.pos = {1e8 - 2e7, 0, 0};  // on the sun's side, looking at the planet
  draw_rec lit, hidden, shaded;
  object_rec& a = add_object({1e8 - 1e7, 0, 0}, 10, &lit);     // between camera and planet
  object_rec& b = add_object({1e8 + 1e7, 0, 0}, 10, &hidden);  // behind the planet
  add_object({1e8 + 1e7, 0, 1e3}, 10, &shaded);
  nevoreupdatevals(scn);

  EXPECT_NEAR(lit.light.x, 1, 1e-9);
  EXPECT_NEAR(lit.light.z, 230 / 255.0, 1e-6);  // tinted by the sun
  EXPECT_GT(lit.apparent_size, 0);
  EXPECT_EQ(a.planet_index, 0);
  EXPECT_DOUBLE_EQ(a.planet_radius, 6e6);
  expect_near(a.rel_pos, {1e7, 0, 0}, 1e-6, "relative position");

  // Behind the planet: in its shadow (ambient), not drawn, apparent size 0.
  EXPECT_NEAR(hidden.light.x, 0.05, 1e-6);
  EXPECT_FALSE(hidden.visible);
  EXPECT_EQ(hidden.apparent_size, 0);
  EXPECT_EQ(b.planet_index, 0);
  EXPECT_FALSE(shaded.visible);

  // With sun_tint off the light is white.
  scn.sun_tint = 0;
  nevoreupdatevals(scn);
  EXPECT_NEAR(lit.light.z, 1, 1e-9);
}

namespace {

// A vessel with one group of three points and an animation of four components:
// a rotation with a translated child, then a scaling.
struct AnimatedVessel : ::testing::Test {
  fake::mesh hull;
  nevoscene scn;
  sim_anim_comp rot{}, child{}, scale{};
  sim_anim_comp* rot_children[1] = {&child};
  sim_anim_comp* comps[2] = {&rot, &scale};
  std::int32_t groups[1] = {0};
  std::int32_t child_groups[1] = {1};
  double points[3] = {0, 0, 2};
  void SetUp() override {
    fake::install();
    reset_vessel_state();
    fake::group g;
    g.verts = {{1, 0, 0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 1, 0, 0, 0}, {2, 2, 2, 0, 0, 1, 0, 0}};
    g.idx = {0, 1, 2};
    hull.groups = {g, g};
    fake::object o;
    o.name = "V";
    o.meshes = {&hull};
    o.vis = {1};
    o.ofs = {{0, 0, 0}};
    rot = {0, 1, 0, 1, rot_children};
    child = {0, 1, 1, 0, nullptr};
    scale = {0.5, 1, 2, 0, nullptr};
    o.anims = {{0, 0, 2, comps}};
    fake::w.objects = {o};
    sim_anim_transform t0{};
    t0.type = 1, t0.mesh = 0, t0.groups = groups, t0.group_count = 1;
    t0.axis[2] = 1, t0.angle = pi / 2, t0.ref[0] = 0;
    sim_anim_transform t1{};
    t1.type = 2, t1.mesh = 0, t1.groups = child_groups, t1.group_count = 1;
    t1.shift[1] = 3, t1.ref[0] = 1;
    sim_anim_transform t2{};
    t2.type = 3, t2.mesh = -1, t2.points = points, t2.point_count = 1;
    t2.scale[0] = t2.scale[1] = t2.scale[2] = 3;
    fake::w.transforms = {t0, t1, t2};
    scn.height = 600;
    scn.fov = 0.5;
    sync_objects(scn);
  }
  void TearDown() override {
    fake::uninstall();
    reset_vessel_state();
  }
  typmshgrp& grp(int i) { return scn.objects[0]->draw->meshes[0]->grps[static_cast<std::size_t>(i)]; }
  void set_state(double s) {
    fake::w.objects[0].anims[0].state = s;
    nevoreupdatevals(scn);
  }
};

}  // namespace

TEST_F(AnimatedVessel, StatesMoveTheGeometryAndBackAgain) {
  const std::vector<pntyp> start0 = grp(0).verts, start1 = grp(1).verts;
  ASSERT_EQ(scn.objects[0]->draw->anim_states[0], 0);

  set_state(1);
  // A quarter turn about z: (1, 0, 0) -> (0, 1, 0) with its normal.
  EXPECT_NEAR(grp(0).verts[0].x, 0, 1e-6);
  EXPECT_NEAR(grp(0).verts[0].y, 1, 1e-6);
  EXPECT_NEAR(grp(0).verts[0].ny, 1, 1e-6);
  EXPECT_EQ(grp(0).host_flag, 0);  // moving groups stay out of the vertex buffers
  // The child moved by its shift; its reference point turned with the parent.
  EXPECT_NEAR(grp(1).verts[0].y, 3, 1e-6);
  EXPECT_NEAR(fake::w.transforms[1].ref[0], 0, 1e-9);
  EXPECT_NEAR(fake::w.transforms[1].ref[1], 1, 1e-9);
  // The scaling component runs over states 0.5 ... 1: the point is three times as far.
  EXPECT_NEAR(points[2], 6, 1e-9);
  EXPECT_EQ(scn.objects[0]->draw->anim_states[0], 1);

  set_state(0.75);
  EXPECT_NEAR(points[2], 4, 1e-9);  // halfway between 1x and 3x

  set_state(0);
  for (std::size_t i = 0; i < start0.size(); ++i) {
    EXPECT_NEAR(grp(0).verts[i].x, start0[i].x, 1e-5);
    EXPECT_NEAR(grp(0).verts[i].y, start0[i].y, 1e-5);
    EXPECT_NEAR(grp(0).verts[i].nx, start0[i].nx, 1e-5);
    EXPECT_NEAR(grp(1).verts[i].y, start1[i].y, 1e-5);
    EXPECT_NEAR(grp(1).verts[i].z, start1[i].z, 1e-5);
  }
  EXPECT_NEAR(points[2], 2, 1e-9);
  EXPECT_NEAR(fake::w.transforms[1].ref[0], 1, 1e-9);
  EXPECT_NEAR(fake::w.transforms[1].ref[1], 0, 1e-9);
}
