// Vessels and bases drawn in a real context: where they appear, how the sun
// and the add-on lights light them, their materials and textures, which
// meshes and groups are drawn, points for tiny objects, the vertex-buffer
// cache, and the primitive counter.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "host/nevcbase.h"
#include "render/smobs.h"
#include "scene/nevocalc.h"
#include "vessel_view.h"

using namespace gltest;
using namespace nevo;

namespace {

constexpr rgba32 white = 0xFFFFFFFFu, green = 0xFF00FF00u;

class VesselDraw : public ::testing::Test {
 protected:
  nevoscene scn;
  std::vector<test_object> objects;
  bool saved_usevbo = usevbo, saved_shm4 = gl_shm4;
  vec4f saved_ambient = global_ambient;
  void SetUp() override {
    GL_TEST_CONTEXT();
    scn.width = win_w;
    scn.height = win_h;
    scn.fov = view_fovy / 2 * std::numbers::pi / 180;
    global_ambient = {0, 0, 0, 1};
    objects.reserve(64);
    view_3d();
    prim_count = 0;
  }
  void TearDown() override {
    usevbo = saved_usevbo;
    gl_shm4 = saved_shm4;
    global_ambient = saved_ambient;
    vessel_programs = {};
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  }
  test_object& vessel(const vec3& pos, std::vector<typmsh> meshes, std::vector<std::int32_t> vis = {}) {
    return add_object(scn, objects, pos, 0, std::move(meshes), std::move(vis));
  }
};

// A flat grid of n x n vertices in the plane z = 0 facing -z, within [-1, 1].
typmshgrp grid(int n) {
  typmshgrp g = face({0, 0, 0}, {0, 0, -1}, 1, white);
  g.verts.clear();
  g.idx.clear();
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      pntyp p;
      p.x = -1 + 2.0f * i / (n - 1);
      p.y = -1 + 2.0f * j / (n - 1);
      p.nz = -1;
      g.verts.push_back(p);
    }
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      int a = j * n + i, b = a + n, c = b + 1, d = a + 1;
      g.idx.insert(g.idx.end(), {a, b, c, a, c, d});
    }
  return g;
}

}  // namespace

TEST_F(VesselDraw, AppearsWhereItsProjectionSaysAndBrighterTowardsTheSun) {
  // A cube turned 45 degrees about its vertical axis shows two faces, one to each side.
  // Some ambient light, so that the face turned away from the sun still shows.
  global_ambient = {0.3f, 0.3f, 0.3f, 1};
  test_object& v = vessel({2, 0, 20}, {cube(1, white)});
  v.rec->angles = {0, std::numbers::pi / 4, 0};
  for (double sun_x : {1.0, -1.0}) {
    view_3d({sun_x, 0, 0});
    prim_count = 0;
    smobs_render(scn, false);
    EXPECT_TRUE(promised_state());
    const auto px = window_pixels();
    const region r = lit_region(px);
    // The turned cube reaches sqrt(2) to either side of its centre; its nearest edge is sqrt(2) closer.
    const spot c = project({2, 0, 20});
    const spot left = project({2 - std::sqrt(2.0), 0, 20});
    const spot right = project({2 + std::sqrt(2.0), 0, 20});
    const spot top = project({2, 1, 20 - std::sqrt(2.0)});
    EXPECT_NEAR(r.x0, left.x, 2) << "sun " << sun_x;
    EXPECT_NEAR(r.x1, right.x, 2);
    EXPECT_NEAR(r.y0, top.y, 2);
    EXPECT_NEAR((r.y0 + r.y1) / 2.0, c.y, 1.5);
    // The two faces meet at the nearest edge.
    const int cx = static_cast<int>(project({2, 0, 20 - std::sqrt(2.0)}).x);
    const double left_level = mean_level(px, r.x0 + 3, r.y0 + 10, cx - 3, r.y1 - 10);
    const double right_level = mean_level(px, cx + 3, r.y0 + 10, r.x1 - 3, r.y1 - 10);
    // The faces turn 45 degrees towards and away from a sun at the side: cos 45
    // plus the ambient term (0.3 x 0.3) against the ambient term alone.
    const double sunny = 255 * (std::cos(std::numbers::pi / 4) + 0.09), shade = 255 * 0.09;
    EXPECT_NEAR(sun_x > 0 ? right_level : left_level, sunny, 4) << "sun " << sun_x;
    EXPECT_NEAR(sun_x > 0 ? left_level : right_level, shade, 4) << "sun " << sun_x;
    // Six groups of six indices, drawn once.
    EXPECT_EQ(prim_count, 36);
  }
}

TEST_F(VesselDraw, OutsideTheFrustumNothingIsDrawn) {
  vessel({0, 0, -20}, {cube(1, white)});  // behind the camera
  vessel({500, 0, 20}, {cube(1, white)});
  smobs_render(scn, false);
  EXPECT_EQ(prim_count, 0);
  EXPECT_EQ(lit_region(window_pixels()).count, 0);
}

TEST_F(VesselDraw, TexturesAndMaterialsColourTheGroups) {
  // Light from the camera side: faces towards the camera show their full diffuse colour.
  view_3d({0, 0, -1});
  std::uint32_t tex = 0;
  const std::uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};  // red | blue
  ASSERT_TRUE(gl_tex_rgba(tex, 2, 1, false, false, false, false, texels));
  typmsh m;
  typmsh_init(m);
  m.grps = {face({-1.5, 0, 0}, {0, 0, -1}, 1, white), face({1.5, 0, 0}, {0, 0, -1}, 1, green)};
  m.grps[0].diffuse_slot.tex = static_cast<std::int32_t>(tex);
  m.grp_count = 2;
  m.radius = 3;
  vessel({0, 0, 12}, {std::move(m)});
  smobs_render(scn, false);
  EXPECT_TRUE(promised_state());
  auto at = [](const vec3& p) {
    spot s = project(p);
    return pixel(static_cast<int>(s.x), static_cast<int>(s.y));
  };
  EXPECT_EQ(at({-2.0, 0, 12}), (rgba{255, 0, 0, 255}));  // left half of the texture
  EXPECT_EQ(at({-1.0, 0, 12}), (rgba{0, 0, 255, 255}));  // right half
  EXPECT_EQ(at({1.5, 0.5, 12}), (rgba{0, 255, 0, 255}));  // the green material
  gl_tex_delete(tex);
}

TEST_F(VesselDraw, PowerZeroGivesNoHighlight) {
  // The light comes from the camera: a shiny square would show a white highlight in its middle.
  const vec3 pos{0, 0, 6};
  auto centre_level = [&](float power) {
    view_3d({0, 0, -1});
    typmsh m = facing_square(0xFF404040u);
    m.grps[0].specular = white;
    m.grps[0].power = power;
    scn.objects.clear();
    vessel(pos, {std::move(m)});
    smobs_render(scn, false);
    spot s = project(pos);
    return pixel(static_cast<int>(s.x), static_cast<int>(s.y));
  };
  const rgba dull = centre_level(0), shiny = centre_level(40);
  EXPECT_EQ(dull, (rgba{64, 64, 64, 255}));
  EXPECT_GT(shiny.r, 200);
}

TEST_F(VesselDraw, HiddenGroupsAndMeshVisibility) {
  // A hidden group is never drawn.
  typmsh m;
  typmsh_init(m);
  m.grps = {face({-1.5, 0, 0}, {0, 0, -1}, 1, white), face({1.5, 0, 0}, {0, 0, -1}, 1, white)};
  m.grps[1].reserved = 2 | 8;
  m.grp_count = 2;
  m.radius = 3;
  vessel({0, 0, 12}, {std::move(m)});
  smobs_render(scn, true);
  smobs_render(scn, false);
  EXPECT_EQ(prim_count, 12);
  const region r = lit_region(window_pixels());
  EXPECT_LT(r.x1, win_w / 2);

  // Which meshes a vessel shows: by the camera's place and the cockpit mode.
  struct row {
    std::int32_t flags;
    bool inside;
    bool vc;
    int draws;
  } rows[] = {
      {1, false, false, 1},    {2, false, false, 0},   {0x12, false, false, 0}, {0x12, true, false, 1},
      {2, true, false, 1},     {1, true, false, 0},    {4, true, true, 1},      {4, true, false, 0},
      {0x11, false, false, 1},
  };
  for (const row& r : rows) {
    scn.objects.clear();
    test_object& v = vessel({0, 0, 12}, {facing_square(white)}, {r.flags});
    v.set->cockpit = r.inside;
    scn.vc_mode = r.vc;
    prim_count = 0;
    smobs_render(scn, false);
    EXPECT_EQ(prim_count, 6 * r.draws) << "flags " << r.flags << " inside " << r.inside << " vc " << r.vc;
  }
}

TEST_F(VesselDraw, TinyObjectsArePoints) {
  struct row {
    int kind;
    double size;
    int points;
  } rows[] = {{1, 0.5, 0}, {1, 1.5, 1}, {0, 0.5, 1}, {0, 0.04, 0}};
  for (const row& r : rows) {
    scn.objects.clear();
    view_3d();
    test_object& o = add_object(scn, objects, {0, 0, 50}, r.kind, {});
    o.set->apparent_size = r.size;
    prim_count = 0;
    smobs_render(scn, false);
    EXPECT_EQ(prim_count, r.points) << "kind " << r.kind << " size " << r.size;
    const region lit = lit_region(window_pixels(), 0);
    EXPECT_EQ(lit.count > 0, r.points > 0) << "kind " << r.kind << " size " << r.size;
    if (r.points) {
      EXPECT_NEAR(lit.x0, win_w / 2, 2);
      EXPECT_NEAR(lit.y0, win_h / 2, 2);
    }
  }
  // Without a mesh set the size comes from the object's radius and distance.
  scn.objects.clear();
  auto rec = std::make_unique<object_rec>();
  rec->pos = rec->rel_pos = {0, 0, 1e6};
  rec->radius = 1;
  scn.objects.push_back(std::move(rec));
  prim_count = 0;
  smobs_render(scn, false);
  EXPECT_EQ(prim_count, 0);  // far below half a pixel
  scn.objects[0]->pos = scn.objects[0]->rel_pos = {0, 0, 100};
  smobs_render(scn, false);
  EXPECT_EQ(prim_count, 1);
}

TEST_F(VesselDraw, VertexBuffersForLargeHostGroups) {
  struct row {
    int n;              // grid side
    int extra;          // unused vertices added
    std::uint8_t host;  // host_flag
    int index_type;     // 0: no cache record
  } rows[] = {{265, 0, 1, 2}, {254, 0, 1, 1}, {3, 1, 1, 0}, {3, 2, 1, 1}, {20, 0, 0, 0}};
  for (const row& r : rows) {
    typmshgrp g = grid(r.n);
    const pntyp first = g.verts[0];
    g.verts.resize(g.verts.size() + static_cast<std::size_t>(r.extra), first);  // 3 x 3 + 1 = 10, + 2 = 11
    g.host_flag = r.host;
    ASSERT_TRUE(r.n != 265 || g.verts.size() == 70225u);
    ASSERT_TRUE(r.n != 254 || g.verts.size() == 64516u);
    const std::size_t before = vbo_cache().size();
    glPushMatrix();
    glTranslated(0, 0, 10);
    draw_group(g, zero_vec, zero_vec, -1, 0, -1, false, no_texture, false, false, {1, 1, 1});
    glPopMatrix();
    const vbo_rec* rec = vbo_of(g);
    if (r.index_type == 0) {
      EXPECT_EQ(rec, nullptr) << r.n;
      EXPECT_EQ(vbo_cache().size(), before) << r.n;
    } else {
      ASSERT_NE(rec, nullptr) << r.n;
      EXPECT_EQ(rec->index_type, r.index_type) << r.n;
      EXPECT_EQ(rec->index_count, static_cast<std::int32_t>(g.idx.size()));
    }
  }
  // 64999 vertices still take 16-bit indices; 65000 take 32-bit ones.
  for (auto [count, type] : {std::pair{64999, 1}, {65000, 2}}) {
    typmshgrp g = grid(4);
    g.host_flag = 1;
    const pntyp first = g.verts[0];
    g.verts.resize(static_cast<std::size_t>(count), first);
    draw_group(g, zero_vec, zero_vec, -1, 0, -1, false, no_texture, false, false, {1, 1, 1});
    ASSERT_NE(vbo_of(g), nullptr);
    EXPECT_EQ(vbo_of(g)->index_type, type) << count;
  }
}

TEST_F(VesselDraw, ACopySharesTheCacheRecordUntilTheOriginalIsRebuilt) {
  usevbo = true;
  typmshgrp a = grid(5);
  a.host_flag = 1;
  draw_group(a, zero_vec, zero_vec, -1, 0, -1, false, no_texture, false, false, {1, 1, 1});
  ASSERT_NE(vbo_of(a), nullptr);
  typmshgrp b = a;  // a copied mesh keeps the key
  EXPECT_EQ(vbo_of(b), vbo_of(a));
  const std::size_t records = vbo_cache().size();

  a.geom_dirty = 1;
  draw_group(a, zero_vec, zero_vec, -1, 0, -1, false, no_texture, false, false, {1, 1, 1});
  EXPECT_NE(a.cache_key, b.cache_key);
  EXPECT_EQ(vbo_of(b), nullptr) << "the old key names no record any more";
  draw_group(b, zero_vec, zero_vec, -1, 0, -1, false, no_texture, false, false, {1, 1, 1});
  ASSERT_NE(vbo_of(b), nullptr);
  EXPECT_NE(vbo_of(b), vbo_of(a));
  EXPECT_EQ(vbo_cache().size(), records + 1);
}

// A released mesh gives back its records; the records of other meshes stay
// theirs, wherever the cache moves them.
TEST_F(VesselDraw, ReleasingAMeshKeepsTheOtherMeshesRecords) {
  usevbo = true;
  typmsh a, b;
  for (typmsh* m : {&a, &b})
    for (int i = 0; i < 2; ++i) {
      m->grps.push_back(grid(5 + i));
      m->grps.back().host_flag = 1;
      draw_group(m->grps.back(), zero_vec, zero_vec, -1, 0, -1, false, no_texture, false, false, {1, 1, 1});
      ASSERT_NE(vbo_of(m->grps.back()), nullptr);
    }
  const std::size_t records = vbo_cache().size();
  const std::uint32_t b_buffers[] = {vbo_of(b.grps[0])->indices, vbo_of(b.grps[1])->indices};

  release_mesh_buffers(a);
  EXPECT_EQ(vbo_cache().size(), records - 2);
  EXPECT_EQ(vbo_of(a.grps[0]), nullptr);
  EXPECT_EQ(vbo_of(a.grps[1]), nullptr);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_NE(vbo_of(b.grps[i]), nullptr);
    EXPECT_EQ(vbo_of(b.grps[i])->key, b.grps[i].cache_key);
    EXPECT_EQ(vbo_of(b.grps[i])->indices, b_buffers[i]);
  }
  release_mesh_buffers(b);
  EXPECT_EQ(vbo_cache().size(), records - 4);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(VesselDraw, AGroupWhoseIndicesPassItsVerticesIsSkipped) {
  typmshgrp g = grid(3);  // 9 vertices, 24 indices
  g.idx[4] = 9;
  auto draw = [&] {
    view_3d({0, 0, -1});
    prim_count = 0;
    glPushMatrix();
    glTranslated(0, 0, 10);
    draw_group(g, zero_vec, zero_vec, -1, 0, -1, false, no_texture, false, false, {1, 1, 1});
    glPopMatrix();
    return lit_region(window_pixels()).count > 0;
  };
  EXPECT_FALSE(draw());
  EXPECT_EQ(prim_count, 0);
  // Mended in place, it stays skipped until the change is announced.
  g.idx[4] = 8;
  EXPECT_FALSE(draw());
  group_indices_changed(g);
  EXPECT_TRUE(draw());
  EXPECT_EQ(prim_count, 24);
  // A vertex fewer is a change of its own: checked again, and found bad.
  g.verts.pop_back();
  EXPECT_FALSE(draw());
  EXPECT_EQ(prim_count, 0);
}

TEST_F(VesselDraw, UsevboOffDrawsFromTheGroupsOwnArraysNextFrame) {
  usevbo = true;
  typmsh m = facing_square(white);
  typmshgrp& g0 = m.grps[0];
  g0 = grid(5);  // 25 vertices
  g0.host_flag = 1;
  test_object& v = vessel({0, 0, 10}, {std::move(m)});
  typmshgrp& g = v.meshes[0]->grps[0];
  view_3d({0, 0, -1});
  smobs_render(scn, false);
  ASSERT_NE(vbo_of(g), nullptr);
  const std::int32_t key = g.cache_key;
  const std::size_t cached = vbo_cache().size();
  const region before = lit_region(window_pixels());

  // The vertices move without telling anyone: the buffers still hold the old square.
  for (pntyp& p : g.verts) p.x += 2;
  view_3d({0, 0, -1});
  smobs_render(scn, false);
  EXPECT_NEAR(lit_region(window_pixels()).x0, before.x0, 1);

  // Off: the group's own arrays, so the moved square; the cache stays as it was.
  usevbo = false;
  view_3d({0, 0, -1});
  smobs_render(scn, false);
  const region moved = lit_region(window_pixels());
  EXPECT_GT(moved.x0, before.x0 + 40);
  EXPECT_EQ(vbo_cache().size(), cached);
  EXPECT_EQ(g.cache_key, key);

  // On again with the edit announced: the record is rebuilt under a new key.
  usevbo = true;
  g.geom_dirty = 1;
  view_3d({0, 0, -1});
  smobs_render(scn, false);
  EXPECT_NEAR(lit_region(window_pixels()).x0, moved.x0, 1);
  EXPECT_NE(g.cache_key, key);
  EXPECT_EQ(g.geom_dirty, 0);
  EXPECT_EQ(vbo_cache().size(), cached);
}

TEST_F(VesselDraw, LineModeDrawsTheEdgesUnlit) {
  typmsh m = facing_square(0xFF00FFFFu);
  m.grps[0].flag = 1;
  vessel({0, 0, 8}, {std::move(m)});
  // The sun behind the square: lit, it would be black.
  view_3d({0, 0, 1});
  smobs_render(scn, false);
  EXPECT_TRUE(promised_state());
  const auto px = window_pixels();
  const spot c = project({0, 0, 8}), edge = project({-1, 0, 8});
  EXPECT_EQ(px[static_cast<std::size_t>(c.y) * win_w + static_cast<int>(c.x) - 40], (rgba{0, 0, 0, 255}));
  const region r = lit_region(px, 100);
  EXPECT_NEAR(r.x0, edge.x, 1.5);
  EXPECT_GT(r.count, 200);
}

TEST_F(VesselDraw, NineAddonLightsInBothModes) {
  test_object& v = vessel({0, 0, 20}, {facing_square(white)});
  for (int i = 0; i < 9; ++i) {
    auto l = std::make_unique<addon_light>();
    l->type = i % 2;
    l->cone = 30;
    l->range = 100;
    l->att_dist = 10;
    l->pos = {1, 2, 3.0 + i};
    l->dir = {0, 0, 1};
    l->colour = 0xFF0000FFu;
    v.set->lights.push_back(std::move(l));
  }
  scn.multilight = 1;
  for (bool shm4 : {false, true}) {
    gl_shm4 = shm4;
    view_3d();
    collect_lights(scn);
    EXPECT_EQ(lt.count, shm4 ? 9 : 7);
    for (int n = 1; n <= 7; ++n) EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + n)) << n;
    // Eye space: the view's (1, 1, -1) scale with the vessel 20 m ahead.
    EXPECT_NEAR(lt.pos[0].x, 1, 1e-5);
    EXPECT_NEAR(lt.pos[0].y, 2, 1e-5);
    EXPECT_NEAR(lt.pos[0].z, -23, 1e-4);
    EXPECT_NEAR(lt.dir[0].z, -1, 1e-6);
    EXPECT_NEAR(lt.sco[0], std::cos(std::numbers::pi / 6), 1e-6);
    EXPECT_EQ(lt.sco[1], -1);
    EXPECT_NEAR(lt.quad[0], 0.1, 1e-7);
    EXPECT_FLOAT_EQ(lt.diff[0].x, 1);
    GLfloat q = 0;
    glGetLightfv(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, &q);
    EXPECT_NEAR(q, 0.1, 1e-7);
    smobs_render(scn, false);
    for (int n = 1; n <= 7; ++n) EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + n)) << n;
  }
  // Lights out of range, dark or disabled are not collected; nor anything with Multilight off.
  v.set->lights[0]->range = 10;
  v.set->lights[1]->intensity = 0;
  v.set->lights[2]->enabled = 0;
  collect_lights(scn);
  EXPECT_EQ(lt.count, 6);
  scn.multilight = 0;
  gl_lights_off();  // as every view does before collecting
  collect_lights(scn);
  EXPECT_EQ(lt.count, 0);
  EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
}

TEST_F(VesselDraw, AnAddonLightLightsTheVessel) {
  test_object& v = vessel({0, 0, 10}, {facing_square(white)});
  v.set->light = {0, 0, 0, 1};  // no sunlight reaches it
  auto l = std::make_unique<addon_light>();
  l->type = 1;
  l->range = 100;
  l->att_dist = 1e6;
  l->pos = {0, 0, -3};  // in front of the square
  l->colour = 0xFF00FFFFu;
  v.set->lights.push_back(std::move(l));
  const spot c = project({0, 0, 10});
  for (bool on : {false, true}) {
    scn.multilight = on;
    view_3d();
    collect_lights(scn);
    smobs_render(scn, false);
    rgba p = pixel(static_cast<int>(c.x), static_cast<int>(c.y));
    if (on) {
      // Lit per vertex: each corner sees the light 3 m in front at cos = 3 / sqrt(11).
      EXPECT_NEAR(p.r, 255 * 3 / std::sqrt(11.0), 2);
      EXPECT_NEAR(p.g, 255 * 3 / std::sqrt(11.0), 2);
      EXPECT_EQ(p.b, 0);
    } else {
      EXPECT_EQ(p, (rgba{0, 0, 0, 255}));
    }
  }
}

TEST_F(VesselDraw, AVesselInAPlanetsShadowIsDimmedToTheAmbientLevel) {
  global_ambient = {0.1f, 0.1f, 0.1f, 1};
  auto sun = std::make_unique<sun_rec>();
  sun->pos = {0, 0, 0};
  sun->colour = white;
  scn.suns.push_back(std::move(sun));
  auto planet = std::make_unique<planet_rec>();
  planet->pos = {0, 0, 1e8};
  planet->radius = 6e6;
  scn.planets.push_back(std::move(planet));
  // The camera beside the planet's shadow; one vessel in sunlight, one in the shadow.
  scn.cam.rot = m3_ident();
  scn.cam.pos = {0, 0, 1e8 + 7e6};
  test_object& lit = vessel({-2, 0, 20}, {facing_square(white)});
  test_object& dark = vessel({2, 0, 20}, {facing_square(white)});
  lit.rec->pos = vadd(scn.cam.pos, {-7e6, 0, 20});  // beside the planet, in the sun
  dark.rec->pos = vadd(scn.cam.pos, {2, 0, 20});   // behind the planet
  nevoreupdatevals(scn);
  lit.rec->rel_pos = {-2, 0, 20};
  dark.rec->rel_pos = {2, 0, 20};
  ASSERT_NEAR(dark.set->light.x, 0.1, 1e-6);
  ASSERT_NEAR(lit.set->light.x, 1, 1e-6);
  // The sun lights the squares from the camera's side.
  view_3d({0, 0, -1});
  setup_light_model();
  smobs_render(scn, false);
  const spot a = project({-2, 0, 20}), b = project({2, 0, 20});
  const rgba pa = pixel(static_cast<int>(a.x), static_cast<int>(a.y));
  const rgba pb = pixel(static_cast<int>(b.x), static_cast<int>(b.y));
  EXPECT_GE(pa.r, 254);
  // The shadowed square gets the ambient level of the sunlight (plus the tiny
  // ambient-times-ambient term of the material).
  EXPECT_NEAR(pb.r, 255 * (0.1 + 0.1 * 0.1), 2);
}

namespace {

// Vessel programs whose colour tells which one drew and what it was told:
// red = the program's index, green = crgba's green, blue = nlight.
std::uint32_t tell_tale_program(int index) {
  const char* vs = "void main() { gl_Position = ftransform(); }";
  std::string fs = "uniform vec4 crgba; uniform float nlight; uniform float tex0; void main() { gl_FragColor = vec4(" +
                   std::to_string((index + 1) * 20) + ".0 / 255.0, crgba.g, nlight * 0.5 + tex0 * 0.0, 1.0); }";
  const char* fsrc = fs.c_str();
  GLuint v = glp.glCreateShader(GL_VERTEX_SHADER), f = glp.glCreateShader(GL_FRAGMENT_SHADER);
  glp.glShaderSource(v, 1, &vs, nullptr);
  glp.glShaderSource(f, 1, &fsrc, nullptr);
  glp.glCompileShader(v);
  glp.glCompileShader(f);
  GLuint p = glp.glCreateProgram();
  glp.glAttachShader(p, v);
  glp.glAttachShader(p, f);
  glp.glLinkProgram(p);
  return p;
}

}  // namespace

TEST_F(VesselDraw, TheLightCountChoosesTheVesselProgram) {
  if (!gl20_sup) GTEST_SKIP() << "no GLSL";
  for (int i = 0; i < 8; ++i) {
    ogl_shader& p = vessel_programs[static_cast<std::size_t>(i)];
    const GLuint name = tell_tale_program(i);
    p.program = static_cast<std::int32_t>(name);
    p.uniforms.assign(vu_count, -1);
    p.uniforms[vu_crgba] = glp.glGetUniformLocation(name, "crgba");
    p.uniforms[vu_nlight] = glp.glGetUniformLocation(name, "nlight");
    p.uniforms[vu_tex0] = glp.glGetUniformLocation(name, "tex0");
  }
  scn.adv_graphics = 1;
  test_object& v = vessel({0, 0, 10}, {facing_square(0xFF80C000u)});
  v.set->light = {0.4, 0.2, 0.1, 1};
  for (int i = 0; i < 9; ++i) {
    auto l = std::make_unique<addon_light>();
    l->type = 1;
    l->range = 100;
    l->att_dist = 10;
    v.set->lights.push_back(std::move(l));
  }
  struct row {
    bool multilight, shm4;
    int program;
  } rows[] = {{false, true, 0}, {false, false, 0}, {true, true, 1}, {true, false, 7}};
  const spot c = project({0, 0, 10});
  for (const row& r : rows) {
    scn.multilight = r.multilight;
    gl_shm4 = r.shm4;
    view_3d();
    collect_lights(scn);
    smobs_render(scn, false);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    rgba p = pixel(static_cast<int>(c.x), static_cast<int>(c.y));
    EXPECT_NEAR(p.r, (r.program + 1) * 20, 1) << "multilight " << r.multilight << " shm4 " << r.shm4;
    EXPECT_NEAR(p.g, 0xC0, 1);                   // crgba: the group's diffuse
    EXPECT_NEAR(p.b, 0.4 * 0.5 * 255, 1);        // nlight: the largest sunlight channel
  }
  for (auto& p : vessel_programs) glp.glDeleteProgram(static_cast<GLuint>(p.program));
}
