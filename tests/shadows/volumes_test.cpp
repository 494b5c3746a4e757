// Shadow volumes without a GL context: the caster list, group connectivity
// (the edge map against the pairwise reference, on small cases and on every
// real mesh), the silhouette quads, the rebuild threshold and the size of the
// reduced stencil pass.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <filesystem>
#include <memory>

#include "assets/grph.h"
#include "render/shadows.h"

using namespace nevo;
namespace fs = std::filesystem;

namespace {

pntyp vertex(float x, float y, float z) {
  pntyp p;
  p.x = x, p.y = y, p.z = z;
  return p;
}

// Triangles over a vertex list given as (x, y, z) triples.
typmshgrp group(std::vector<pntyp> verts, std::vector<std::int32_t> idx) {
  typmshgrp g;
  typmshgrp_init(g);
  g.verts = std::move(verts);
  g.idx = std::move(idx);
  return g;
}

// One triangle in the plane z = 0; its plane's normal (cross product of its
// edges from the first vertex) points to -z.
typmshgrp one_triangle() { return group({vertex(0, 0, 0), vertex(0, 1, 0), vertex(1, 0, 0)}, {0, 1, 2}); }

void expect_same_connectivity(typmshgrp a, const std::string& what) {
  typmshgrp b = a;
  connect_group(a);
  connect_group_pairwise(b);
  ASSERT_EQ(a.connected, b.connected) << what;
  EXPECT_EQ(a.neighbours, b.neighbours) << what;
  ASSERT_EQ(a.planes.size(), b.planes.size()) << what;
  EXPECT_EQ(a.areas, b.areas) << what;
}

}  // namespace

TEST(ShadowConnectivity, NeighboursAcrossSharedEdges) {
  // A square of two triangles: they meet across one edge each, the rest open.
  typmshgrp g = group({vertex(0, 0, 0), vertex(0, 1, 0), vertex(1, 1, 0), vertex(1, 0, 0)}, {0, 1, 2, 0, 2, 3});
  connect_group(g);
  ASSERT_EQ(g.connected, 1);
  EXPECT_EQ(g.neighbours, (std::vector<std::int32_t>{0, 0, 2, 1, 0, 0}));
  EXPECT_FLOAT_EQ(g.areas[0], 0.5f);
  // The plane goes through the vertices: a x + b y + c z + d = 0 at each.
  for (int v : {0, 1, 2}) {
    const pntyp& p = g.verts[static_cast<std::size_t>(g.idx[static_cast<std::size_t>(v)])];
    const quat& q = g.planes[0];
    EXPECT_NEAR(q.x * p.x + q.y * p.y + q.z * p.z + q.w, 0, 1e-12);
  }
}

TEST(ShadowConnectivity, EdgeMapMatchesPairwiseOnAwkwardCases) {
  // Three and four triangles on one edge (the later ones overwrite), a
  // degenerate triangle with a repeated vertex, edges walked both ways, and
  // an index past the vertices (the group is left unconnected).
  const std::vector<pntyp> v = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0), vertex(0, 0, 1),
                                vertex(1, 1, 1), vertex(0, -1, 0)};
  expect_same_connectivity(group(v, {0, 1, 2, 1, 0, 3, 0, 1, 4}), "fan of three");
  expect_same_connectivity(group(v, {0, 1, 2, 1, 0, 3, 0, 1, 4, 5, 1, 0, 2, 1, 3}), "fan of four");
  expect_same_connectivity(group(v, {0, 0, 1, 0, 1, 2, 1, 0, 3, 2, 2, 2}), "degenerate");
  expect_same_connectivity(group(v, {0, 1, 2, 2, 1, 0, 0, 1, 2}), "same triangle twice and reversed");
  typmshgrp bad = group(v, {0, 1, 9});
  connect_group(bad);
  EXPECT_EQ(bad.connected, 0);
}

TEST(ShadowConnectivity, EdgeMapMatchesPairwiseOnEveryRealMesh) {
  const fs::path dir = fs::path(NEVO_TESTDATA_DIR) / "orbiter" / "meshes";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "the shared test meshes are not there";
  int meshes = 0;
  std::size_t triangles = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".msh") continue;
    typmsh m;
    if (!rdmsh(m, e.path().string(), "")) continue;
    ++meshes;
    for (std::size_t k = 0; k < m.grps.size(); ++k) {
      const std::size_t n = m.grps[k].idx.size() / 3;
      // The pairwise reference takes seconds beyond some thousands of triangles.
      if (n > 6000) continue;
      triangles += n;
      expect_same_connectivity(m.grps[k], e.path().filename().string() + " group " + std::to_string(k));
    }
  }
  EXPECT_GT(meshes, 10);
  EXPECT_GT(triangles, 20000u);
}

TEST(ShadowVolumes, OneTriangleFacingTheSunGivesThreeQuads) {
  typmshgrp g = one_triangle();
  connect_group(g);
  const vec3 sun{0, 0, -1e11};  // in front of the plane (its normal points to -z)
  build_group_volume(g, sun);
  ASSERT_EQ(g.edge_count, 18);
  ASSERT_EQ(g.edges.size(), 18u);
  // Each quad: P, P + E(P), Q, Q, P + E(P), Q + E(Q), pushed 10^6 m away from the sun.
  const vec3f p = g.edges[0], pe = g.edges[1], q = g.edges[2];
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.z, 0);
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 1);
  EXPECT_NEAR(pe.z - p.z, volume_extrusion, 1);
  EXPECT_EQ(g.edges[3].y, q.y);
  EXPECT_EQ(g.edges[4].z, pe.z);
  EXPECT_NEAR(g.edges[5].z, volume_extrusion, 1);

  build_group_volume(g, vec3{0, 0, 1e11});
  EXPECT_EQ(g.edge_count, 0);
  EXPECT_TRUE(g.edges.empty());
}

TEST(ShadowVolumes, ACubeCastsItsSilhouetteOnly) {
  // A closed box lit along an axis: the four side faces' edges towards the
  // lit face make the silhouette; shared edges between lit triangles do not.
  typmsh m;
  typmsh_init(m);
  const std::vector<pntyp> v = {vertex(-1, -1, -1), vertex(-1, 1, -1), vertex(1, 1, -1), vertex(1, -1, -1),
                                vertex(-1, -1, 1),  vertex(-1, 1, 1),  vertex(1, 1, 1),  vertex(1, -1, 1)};
  // Clockwise seen from outside (the simulator's frame): normals point outwards.
  m.grps.push_back(group(v, {0, 1, 2, 0, 2, 3,    // -z
                             4, 6, 5, 4, 7, 6,    // +z
                             0, 4, 5, 0, 5, 1,    // -x
                             3, 2, 6, 3, 6, 7,    // +x
                             1, 5, 6, 1, 6, 2,    // +y
                             0, 3, 7, 0, 7, 4}));  // -y
  EXPECT_TRUE(update_mesh_volumes(m, vec3{0, 0, -1e11}));
  const typmshgrp& g = m.grps[0];
  int lit = 0;
  for (std::uint8_t f : g.facing) lit += f;
  EXPECT_EQ(lit, 2);
  EXPECT_EQ(g.edge_count, 4 * 6);
}

TEST(ShadowVolumes, RebuiltOnlyWhenTheSunTurnsBeyondTheThreshold) {
  typmsh m;
  typmsh_init(m);
  m.grps.push_back(one_triangle());
  const double d = 1.5e11;
  EXPECT_TRUE(update_mesh_volumes(m, vec3{0, 0, -d}));  // the first build
  EXPECT_EQ(m.grps[0].edge_count, 18);
  // A turn whose chord between the unit directions is 0.002, then 0.004.
  const auto turned = [&](double chord) {
    const double a = 2 * std::asin(chord / 2);
    return vec3{d * std::sin(a), 0, -d * std::cos(a)};
  };
  EXPECT_FALSE(update_mesh_volumes(m, turned(0.002)));
  EXPECT_FALSE(update_mesh_volumes(m, vec3{0, 0, -d}));
  EXPECT_TRUE(update_mesh_volumes(m, turned(0.004)));
  EXPECT_NEAR(vlen(m.light_dir), 1, 1e-12);
  // Facing away now: the rebuild empties the volume.
  EXPECT_TRUE(update_mesh_volumes(m, vec3{0, 0, d}));
  EXPECT_EQ(m.grps[0].edge_count, 0);
}

TEST(ShadowCasters, ExternalMeshesThenTheCockpitOfTheCameraVessel) {
  nevoscene scn;
  std::vector<std::unique_ptr<draw_rec>> sets;
  std::vector<std::unique_ptr<typmsh>> meshes;
  const auto object = [&](std::vector<std::int32_t> vis, std::uint8_t cockpit, bool with_set = true) {
    auto o = std::make_unique<object_rec>();
    if (with_set) {
      sets.push_back(std::make_unique<draw_rec>());
      draw_rec& d = *sets.back();
      for (std::size_t k = 0; k < vis.size(); ++k) {
        meshes.push_back(std::make_unique<typmsh>());
        typmsh_init(*meshes.back());
        d.meshes.push_back(meshes.back().get());
      }
      d.mesh_count = static_cast<int>(vis.size());
      d.vis_modes = vis;
      d.cockpit = cockpit;
      o->draw = &d;
    }
    scn.objects.push_back(std::move(o));
  };
  object({1, 2, 0x10, 4, 0}, 1);        // 0: the camera is inside
  object({1, 2, 0x10, 4, 0, 3}, 0);     // 1: seen from outside
  object({}, 0, false);                 // 2: no visual
  object({}, 0);                        // 3: no meshes
  const shadow_casters c = collect_casters(scn);
  EXPECT_EQ(c.objects, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ(c.meshes, (std::vector<int>{0, 2, 5, 1}));
  scn.vc_mode = 1;
  const shadow_casters vc = collect_casters(scn);
  EXPECT_EQ(vc.objects, (std::vector<int>{1, 1, 1, 0, 0}));
  EXPECT_EQ(vc.meshes, (std::vector<int>{0, 2, 5, 1, 3}));
}

TEST(ShadowStencil, ReducedPassSizes) {
  const stencil_extent low = offscreen_extent(shadows_low_stencil, 1280, 1024);
  EXPECT_EQ(low.divisor, 4);
  EXPECT_EQ(low.width, 320);
  EXPECT_EQ(low.height, 256);
  EXPECT_DOUBLE_EQ(low.u, 0.3125);
  EXPECT_DOUBLE_EQ(low.v, 0.25);
  const stencil_extent med = offscreen_extent(shadows_med_stencil, 1280, 1024);
  EXPECT_EQ(med.width, 640);
  EXPECT_DOUBLE_EQ(med.u, 0.625);
}

TEST(ShadowMap, LightViewAroundTheCaster) {
  // The camera 1.5e11 m from the sun: the light's eye 1500 m before the caster.
  const vec3 cam{1.5e11 / std::sqrt(2.0), 0, 1.5e11 / std::sqrt(2.0)};
  const shadow_map_view v = shadow_map_frame(cam, 10);
  EXPECT_NEAR(v.b, 1500, 1e-6);
  EXPECT_NEAR(v.znear, 1500 - 110, 1e-6);
  EXPECT_NEAR(v.zfar, 1500 + 110, 1e-6);
  // Parallel rays: the map's square is the caster's diameter either side, a tenth to spare.
  EXPECT_NEAR(v.half, 22, 1e-9);
  // The two turns (about x, then y as the view applies them to positions)
  // bring the sun-to-camera direction onto +z.
  for (const vec3& c : {cam, vec3{-3e10, 8e10, 1e9}, vec3{0, -1e11, 0}}) {
    const shadow_map_view w = shadow_map_frame(c, 10);
    const double ty = w.turn_y * std::numbers::pi / 180, tx = w.turn_x * std::numbers::pi / 180;
    vec3 d = vnorm(c);
    d = {d.x * std::cos(ty) + d.z * std::sin(ty), d.y, -d.x * std::sin(ty) + d.z * std::cos(ty)};
    d = {d.x, d.y * std::cos(tx) - d.z * std::sin(tx), d.y * std::sin(tx) + d.z * std::cos(tx)};
    EXPECT_NEAR(d.x, 0, 1e-9);
    EXPECT_NEAR(d.y, 0, 1e-9);
    EXPECT_NEAR(d.z, 1, 1e-9);
  }
  // A caster too large for the light's distance moves the eye back: the near plane stays in front.
  const shadow_map_view big = shadow_map_frame(cam, 300);
  EXPECT_GT(big.znear, 0);
  EXPECT_NEAR(big.zfar - big.znear, 22 * 300, 1e-6);
}
