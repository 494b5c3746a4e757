// The add-on exports and the mesh edits of nevo_meshop, on the library's scene.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <tuple>

#include "host/nevcsdk.h"
#include "host/nevo.h"
#include "render/exhaust.h"
#include "scene/orbitergl.h"
#include "support.h"
#include "surface/glras_surface.h"

using namespace nevo;

namespace {

// Two vessels in slots 1 and 3 (slot 2 free), the first with a mesh of two groups.
struct Sdk : ::testing::Test {
  draw_rec set_a, set_b;
  typmsh mesh;
  std::string saved_marker = presence_marker;
  void SetUp() override {
    presence_marker = "TheNEVO";
    typmsh_init(mesh);
    mesh.grps.resize(2);
    for (auto& g : mesh.grps) {
      typmshgrp_init(g);
      g.verts.resize(4);
      g.idx = {0, 1, 2, 0, 2, 3};
    }
    mesh.grps[0].host_tex = 2;
    mesh.grps[1].host_tex = 4;
    mesh.grps[0].host_mtrl = 1;
    mesh.grps[1].host_mtrl = 0;
    mesh.grp_count = 2;
    set_a.meshes = {&mesh};
    set_a.mesh_count = 1;
    scene.objects.clear();
    scene.objects.resize(3);
    for (std::size_t i : {std::size_t{0}, std::size_t{2}}) {
      scene.objects[i] = std::make_unique<object_rec>();
      scene.objects[i]->draw = i == 0 ? &set_a : &set_b;
    }
  }
  void TearDown() override {
    presence_marker = saved_marker;
    scene.objects.clear();
  }
};

srf_handle registered(srfrec& rec, std::int32_t gltex) {
  rec = {};
  rec.magic = srf_magic;
  rec.in_use = 1;
  rec.gltex = gltex;
  static std::vector<std::unique_ptr<std::int32_t>> cells;
  cells.push_back(std::make_unique<std::int32_t>(txadd(&rec)));
  return cells.back().get();
}

}  // namespace

TEST_F(Sdk, ExportsAreInertBeforeInitintAndForBadObjects) {
  presence_marker.clear();
  EXPECT_EQ(nevcAddLight(1, 0, {}, {}, 1, 1, 1, 30, 100, 10), nullptr);
  set_a.sdk_flag = 1;
  EXPECT_EQ(nevcSetFlags(1, 0), 0);
  EXPECT_EQ(set_a.sdk_flag, 1);
  presence_marker = "TheNEVO";
  for (std::int32_t bad : {0, -1, 2, 4, 1000}) {
    EXPECT_EQ(nevcAddLight(bad, 0, {}, {}, 1, 1, 1, 30, 100, 10), nullptr) << bad;
    EXPECT_EQ(nevcSetFlags(bad, 0), 0) << bad;
  }
  EXPECT_TRUE(set_a.lights.empty());
  EXPECT_TRUE(set_b.lights.empty());
  // A record without a mesh set.
  scene.objects[2]->draw = nullptr;
  EXPECT_EQ(nevcAddLight(3, 0, {}, {}, 1, 1, 1, 30, 100, 10), nullptr);
}

TEST_F(Sdk, FlagIsReadAndSetFromBitZero) {
  struct row {
    std::int32_t flags;
    std::int32_t returned;
    std::uint8_t after;
  } rows[] = {{-1, 0, 0}, {1, 0, 1}, {-1, 1, 1}, {2, 1, 0}, {3, 0, 1}};
  for (const row& r : rows) {
    EXPECT_EQ(nevcSetFlags(1, r.flags), r.returned) << r.flags;
    EXPECT_EQ(set_a.sdk_flag, r.after) << r.flags;
  }
}

TEST_F(Sdk, LightsAreAddedBoundAndRemoved) {
  addon_light* a = nevcAddLight(1, 0, {1, 2, 3}, {0, 0, 1}, 1.0, 0.5, 0.0, 30, 100, 20);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->colour, rgba_pack(255, 128, 0, 255));  // 127.5 rounds to the even 128
  EXPECT_EQ(a->enabled, 1);
  EXPECT_EQ(a->type, 0);
  EXPECT_DOUBLE_EQ(a->cone, 30);
  EXPECT_DOUBLE_EQ(a->range, 100);
  EXPECT_DOUBLE_EQ(a->att_dist, 20);
  EXPECT_DOUBLE_EQ(a->intensity, 1);
  EXPECT_DOUBLE_EQ(a->pos.z, 3);
  addon_light* b = nevcAddLight(1, 1, {}, {}, 0, 0, 1, 0, 50, 5);
  addon_light* c = nevcAddLight(1, 1, {}, {}, 0, 1, 0, 0, 50, 5);
  EXPECT_EQ(set_a.light_count, 3);

  nevcBindLightThruster(1, a, 4);
  EXPECT_EQ(a->intensity, 0);
  EXPECT_EQ(a->bind_type, 1);
  EXPECT_EQ(a->bind_index, 4);
  nevcBindLightAnim(1, b, 1, 2);
  EXPECT_EQ(b->intensity, 0);
  EXPECT_EQ(b->bind_type, 3);
  EXPECT_EQ(b->bind_index, 2);
  nevcBindLightAnim(1, nullptr, 1, 2);  // no light: nothing

  // Removing b keeps the order of the others; a second removal changes nothing;
  // a light of another object is not removed through this one.
  nevcLightRemove(1, b);
  ASSERT_EQ(set_a.lights.size(), 2u);
  EXPECT_EQ(set_a.lights[0].get(), a);
  EXPECT_EQ(set_a.lights[1].get(), c);
  addon_light* other = nevcAddLight(3, 1, {}, {}, 1, 1, 1, 0, 50, 5);
  nevcLightRemove(1, other);
  nevcLightRemove(1, reinterpret_cast<addon_light*>(&set_b));
  EXPECT_EQ(set_a.light_count, 2);
  EXPECT_EQ(set_b.light_count, 1);
  // Nor is it bound through this one (its handle may outlive it elsewhere).
  nevcBindLightThruster(1, other, 4);
  nevcBindLightAnim(1, other, 0, 1);
  EXPECT_EQ(other->bind_type, 0);
  EXPECT_DOUBLE_EQ(other->intensity, 1);
}

TEST_F(Sdk, TextureLayersOnlyForExistingMeshesAndGroups) {
  static srfrec rec;
  srf_handle h = registered(rec, 91);
  nevcBindTexture(1, 1, 0, 1, h);
  nevcBindTexture(1, 2, 0, 0, h);
  EXPECT_EQ(mesh.grps[1].nmlspec_slot.tex, 91);
  EXPECT_EQ(mesh.grps[0].light_slot.tex, 91);
  for (auto [layer, m, g] : {std::tuple{1, 1, 0}, {1, 0, 2}, {1, -1, 0}, {3, 0, 0}}) {
    nevcBindTexture(1, layer, m, g, h);
  }
  EXPECT_EQ(mesh.grps[0].nmlspec_slot.tex, -1);
  EXPECT_EQ(mesh.grps[1].light_slot.tex, -1);
  nevcBindTexture(1, 1, 0, 0, nullptr);
  EXPECT_EQ(mesh.grps[0].nmlspec_slot.tex, -1);
}

TEST_F(Sdk, ExtMeshTakesLayersAndSecondCoordinates) {
  testsupport::temp_dir dir("extmesh");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::create_directories(dir / "meshes");
  testsupport::write_file(dir / "meshes/ext.msh",
                          "MSHX1\nGROUPS 1\nGEOM 2 0\n0 0 0 0 0 1 0.5 0.25 0.1 0.2\n1 0 0 0 0 1 0 0 0.3 0.4\n"
                          "MATERIALS 0\nTEXTURES 0\n");
  std::filesystem::current_path(dir.path);
  nevcBindExtMesh(1, 0, "missing");
  EXPECT_EQ(mesh.grps[0].verts[0].u2, 0);
  nevcBindExtMesh(1, 1, "ext");  // no mesh 1
  EXPECT_EQ(mesh.grps[0].verts[0].u2, 0);
  nevcBindExtMesh(1, 0, "ext");
  std::filesystem::current_path(cwd);
  EXPECT_FLOAT_EQ(mesh.grps[0].verts[0].u2, 0.1f);
  EXPECT_FLOAT_EQ(mesh.grps[0].verts[0].v2, 0.2f);
  EXPECT_FLOAT_EQ(mesh.grps[0].verts[1].v2, 0.4f);
  EXPECT_EQ(mesh.grps[0].verts[2].u2, 0);  // beyond the file's vertices
  EXPECT_EQ(mesh.grps[0].verts[0].u, 0);   // first coordinates stay
  EXPECT_EQ(mesh.grps[1].verts[0].u2, 0);  // beyond the file's groups
}

TEST_F(Sdk, MeshopHandsOutEditsAndRebinds) {
  // op 0: the engine mesh of vessel 1.
  void* out = nullptr;
  meshop_work(0, &out, 1, 0, 0, nullptr);
  EXPECT_EQ(out, &mesh);
  out = nullptr;
  meshop_work(0, &out, 2, 0, 0, nullptr);  // free slot
  EXPECT_EQ(out, nullptr);

  // op 1: user flags; flags 1 and 8 together only set the flag.
  void* mp = &mesh;
  sim_vertex src[2] = {{5, 6, 7, 0, 1, 0, 0.5f, 0.25f}, {9, 9, 9, 0, 0, 1, 1, 1}};
  std::uint16_t index[2] = {3, 99};
  group_edit_rec e{ge_set_user | ge_pos_x, 2, src, 2, nullptr};
  meshop_work(1, &mp, 0, 0, 1, &e);
  EXPECT_EQ(mesh.grps[1].reserved, 2);
  EXPECT_EQ(mesh.grps[1].verts[0].x, 0);
  EXPECT_EQ(mesh.grps[1].geom_dirty, 0);
  e = {ge_or_user, 5, nullptr, 0, nullptr};
  meshop_work(1, &mp, 0, 0, 1, &e);
  EXPECT_EQ(mesh.grps[1].reserved, 7);
  e = {ge_clear_user, 3, nullptr, 0, nullptr};
  meshop_work(1, &mp, 0, 0, 1, &e);
  EXPECT_EQ(mesh.grps[1].reserved, 4);
  // Positions y and texture u through an index list; index 99 lies outside the group.
  e = {ge_pos_y | ge_tex_u, 0, src, 2, index};
  meshop_work(1, &mp, 0, 0, 0, &e);
  EXPECT_EQ(mesh.grps[0].verts[3].y, 6);
  EXPECT_EQ(mesh.grps[0].verts[3].u, 0.5f);
  EXPECT_EQ(mesh.grps[0].verts[3].x, 0);
  EXPECT_EQ(mesh.grps[0].geom_dirty, 1);
  meshop_work(1, &mp, 0, 0, 2, &e);  // group 2 does not exist

  // op 2: groups whose host texture + 1 is a5 take the surface's texture.
  static srfrec rec;
  srf_handle h = registered(rec, 123);
  meshop_work(2, &mp, 0, reinterpret_cast<cell_t>(h), 3, nullptr);
  EXPECT_EQ(mesh.grps[0].diffuse_slot.tex, 123);
  EXPECT_EQ(mesh.grps[0].host_tex, 2);
  EXPECT_EQ(mesh.grps[1].diffuse_slot.tex, -1);

  // op 4: a material for the groups of material index a5.
  float m[17] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 12};
  meshop_work(4, &mp, 0, reinterpret_cast<cell_t>(m), 1, nullptr);
  EXPECT_EQ(mesh.grps[0].diffuse, 0xFF0000FFu);
  EXPECT_EQ(mesh.grps[0].specular, 0xFF00FF00u);
  EXPECT_EQ(mesh.grps[0].emissive, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(mesh.grps[0].power, 12);
  EXPECT_EQ(mesh.grps[1].diffuse, 0xFFFFFFFFu);
  meshop_work(4, &mp, 0, 0, 1, nullptr);  // a null material does nothing
  EXPECT_EQ(mesh.grps[0].diffuse, 0xFF0000FFu);

  // op 3, event 1 hides a mesh; event 2 rereads nothing without a simulator mesh index beyond the list.
  meshop_work(3, nullptr, 1, 0, 1, nullptr);
  EXPECT_EQ(mesh.loaded, 0);
}

TEST_F(Sdk, ParticleStreamsTakeTheFirstFreeSlot) {
  scene.pstreams.clear();
  std::uint8_t desc[120] = {};
  std::int32_t tex = 42;
  std::memcpy(desc + 112, &tex, 4);
  addps_work(scene, 1, desc, 2, 3, 4, 5);
  addps_work(scene, 6, desc, 7, 8, 9, 10);
  scene.pstreams[0].reset();
  addps_work(scene, 11, nullptr, 12, 13, 14, 15);
  ASSERT_EQ(scene.pstreams.size(), 2u);
  const pstream_rec& s = *scene.pstreams[0];
  EXPECT_EQ(s.a, 11u);
  EXPECT_EQ(s.d, 14u);
  EXPECT_EQ(scene.pstreams[1]->e, 10u);
  ASSERT_TRUE(scene.pstreams[1]->particles);
  const pararr& p = *scene.pstreams[1]->particles;
  ASSERT_EQ(p.parts.size(), 10u);
  EXPECT_EQ(p.count, 10);
  for (const particle& q : p.parts) {
    EXPECT_EQ(q.tex, 42);
    // On a flattened sphere of radius 10: (cos phi cos theta, sin phi / 3, cos phi sin theta) x 10.
    EXPECT_NEAR(q.pos.x * q.pos.x + 9 * q.pos.y * q.pos.y + q.pos.z * q.pos.z, 100, 1e-9);
    EXPECT_GE(q.lifetime, 5);
    EXPECT_LT(q.lifetime, 15);
  }
  scene.pstreams.clear();
}
