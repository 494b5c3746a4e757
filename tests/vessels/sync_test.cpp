// The object list kept in line with the simulator: records made, reported,
// freed and reused; mesh sets converted once and kept; per-frame values.
#include <gtest/gtest.h>

#include <cmath>

#include "fake_sim.h"
#include "host/nevo.h"
#include "scene/orbitergl.h"
#include "surface/glras_surface.h"

using namespace nevo;

namespace {

struct Sync : ::testing::Test {
  nevoscene scn;
  fake::mesh hull;
  void SetUp() override {
    fake::install();
    reset_vessel_state();
    scn.height = 600;
    scn.fov = 0.5;
    hull.groups = {fake::square(0, 2, 0)};
    hull.materials = {{{1, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 10}};
  }
  void TearDown() override {
    fake::uninstall();
    reset_vessel_state();
  }
  fake::object& add_vessel(const std::string& name, const std::string& cls = "ShuttlePB") {
    fake::object o;
    o.name = name;
    o.cls = cls;
    o.pos = {0, 0, 100};
    o.meshes = {&hull};
    o.vis = {1};
    o.ofs = {{0, 0, 0}};
    fake::w.objects.push_back(o);
    return fake::w.objects.back();
  }
  object_rec* slot(std::size_t i) { return i < scn.objects.size() ? scn.objects[i].get() : nullptr; }
};

}  // namespace

TEST_F(Sync, ListGrowsToTwicePlusOneAndEachNewRecordIsReportedOnce) {
  for (const char* n : {"A", "B", "C"}) add_vessel(n);
  sync_objects(scn);
  EXPECT_EQ(scn.objects.size(), 3u);  // 0 -> 1 -> 3 slots
  add_vessel("D");
  sync_objects(scn);
  EXPECT_EQ(scn.objects.size(), 7u);
  sync_objects(scn);  // nothing new the second time
  ASSERT_EQ(fake::w.added.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fake::w.added[i].first, fake::object_handle(i));
    EXPECT_EQ(fake::w.added[i].second, static_cast<int>(i) + 1);  // 1-based slot
    EXPECT_EQ(slot(i)->vessel, fake::vessel_handle(i));
  }
  EXPECT_EQ(slot(3)->name.length, 1);
  EXPECT_EQ(std::string(slot(3)->name.text, 64), "D" + std::string(63, ' '));  // blank-padded
}

TEST_F(Sync, VesselThatLeavesFreesItsSlotButKeepsItsMeshSet) {
  add_vessel("A");
  add_vessel("B");
  sync_objects(scn);
  draw_rec* set = slot(0)->draw;
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->meshes.size(), 1u);
  typmsh* mesh = set->meshes[0];

  fake::w.objects[0].present = false;
  sync_objects(scn);
  EXPECT_EQ(slot(0), nullptr);
  EXPECT_NE(slot(1), nullptr);
  EXPECT_EQ(find_mesh_set(fake::vessel_handle(0)), set);

  // It comes back with the same vessel handle: its old set and meshes, no new conversion.
  fake::w.objects[0].present = true;
  sync_objects(scn);
  ASSERT_NE(slot(0), nullptr);
  EXPECT_EQ(slot(0)->draw, set);
  EXPECT_EQ(set->meshes[0], mesh);
  EXPECT_EQ(fake::w.added.size(), 3u);  // reported again as a new record
  EXPECT_EQ(fake::w.added.back().second, 1);
}

// A departed vessel's mesh set is kept for mesh_set_keep_frames
// synchronisations, then released with its meshes; while many departed
// vessels wait, only the max_idle_mesh_sets most recent stay.
TEST_F(Sync, MeshSetsOfDepartedVesselsGoAfterABound) {
  add_vessel("A");
  sync_objects(scn);
  draw_rec* set = slot(0)->draw;
  typmsh* mesh = set->meshes.at(0);
  EXPECT_TRUE(mesh_alive(mesh));
  fake::w.objects[0].present = false;
  for (int i = 0; i < mesh_set_keep_frames; ++i) sync_objects(scn);
  EXPECT_EQ(find_mesh_set(fake::vessel_handle(0)), set);
  sync_objects(scn);
  EXPECT_EQ(find_mesh_set(fake::vessel_handle(0)), nullptr);
  EXPECT_FALSE(mesh_alive(mesh));
  EXPECT_EQ(find_mesh(&hull), nullptr);
  // An add-on's handle of the freed mesh edits nothing.
  void* handle = mesh;
  group_edit_rec e{ge_set_user, 2, nullptr, 0, nullptr};
  meshop_work(1, &handle, 0, 0, 0, &e);

  // Back later: converted anew.
  fake::w.objects[0].present = true;
  sync_objects(scn);
  ASSERT_NE(slot(0), nullptr);
  ASSERT_NE(slot(0)->draw, nullptr);
  EXPECT_EQ(find_mesh_set(fake::vessel_handle(0)), slot(0)->draw);
  EXPECT_EQ(slot(0)->draw->meshes.size(), 1u);
  EXPECT_TRUE(mesh_alive(slot(0)->draw->meshes[0]));
  EXPECT_EQ(mesh_set_count(), 1u);

  // Forty leave at once: the sets beyond the idle limit go first.
  for (int i = 0; i < 40; ++i) add_vessel("V" + std::to_string(i));
  sync_objects(scn);
  EXPECT_EQ(mesh_set_count(), 41u);
  for (std::size_t i = 1; i < fake::w.objects.size(); ++i) fake::w.objects[i].present = false;
  sync_objects(scn);
  EXPECT_EQ(mesh_set_count(), 1 + max_idle_mesh_sets);
  EXPECT_EQ(find_mesh_set(fake::vessel_handle(1)), nullptr);  // the first of them went
  EXPECT_NE(find_mesh_set(fake::vessel_handle(40)), nullptr);
}

TEST_F(Sync, FreedSlotsFillInOrderAndTheListIsReadOncePerFrame) {
  void* home = reinterpret_cast<void*>(0x500);
  fake::w.ref_body = home;
  fake::object b;
  b.type = obj_base;
  b.name = "Pad";
  b.base_planet = home;
  fake::w.bases = {b};
  fake::w.base_meshes = {{&hull}};
  for (const char* n : {"A", "B", "C", "D", "E"}) add_vessel(n);
  sync_objects(scn);
  ASSERT_EQ(scn.objects.size(), 7u);
  fake::w.list_calls = 0;
  sync_objects(scn);
  EXPECT_EQ(fake::w.list_calls, 6) << "each vessel and base asked for once in a frame";

  // B and D leave; five newcomers take their slots in order, then the free
  // slots after the others, then the list grows.
  fake::w.objects[1].present = fake::w.objects[3].present = false;
  sync_objects(scn);
  EXPECT_EQ(slot(1), nullptr);
  EXPECT_EQ(slot(3), nullptr);
  for (const char* n : {"F", "G", "H", "I", "J"}) add_vessel(n);
  sync_objects(scn);
  ASSERT_EQ(scn.objects.size(), 15u);
  const std::pair<std::size_t, std::size_t> slot_vessel[] = {{0, 0}, {1, 5}, {2, 2}, {3, 6}, {4, 4},
                                                             {6, 7}, {7, 8}, {8, 9}};
  for (auto [s, v] : slot_vessel) {
    ASSERT_NE(slot(s), nullptr) << s;
    EXPECT_EQ(slot(s)->vessel, fake::vessel_handle(v)) << s;
  }
  EXPECT_EQ(slot(5)->vessel, fake::base_handle(0));
  for (std::size_t s = 9; s < 15; ++s) EXPECT_EQ(slot(s), nullptr) << s;
  ASSERT_EQ(fake::w.added.size(), 10u);
  EXPECT_EQ(fake::w.added.back(), std::make_pair(fake::object_handle(9), 9));
}

TEST_F(Sync, BasesBelongOnlyToTheReferencePlanet) {
  void* home = reinterpret_cast<void*>(0x500), *other = reinterpret_cast<void*>(0x600);
  fake::w.ref_body = home;
  fake::object b;
  b.type = obj_base;
  b.name = "Pad";
  b.base_planet = home;
  fake::w.bases = {b, b};
  fake::w.bases[1].name = "Far";
  fake::w.bases[1].base_planet = other;
  fake::w.base_meshes = {{&hull}};
  sync_objects(scn);
  ASSERT_EQ(scn.objects.size(), 1u);
  ASSERT_NE(slot(0), nullptr);
  EXPECT_EQ(slot(0)->kind, 1);
  EXPECT_EQ(slot(0)->vessel, fake::base_handle(0));
  ASSERT_EQ(slot(0)->draw->meshes.size(), 1u);
  EXPECT_EQ(slot(0)->draw->vis_modes[0], 3);
  EXPECT_TRUE(fake::w.added.empty());  // bases are not reported

  // The reference planet changes: the first base is not kept, the other appears.
  fake::w.ref_body = other;
  sync_objects(scn);
  ASSERT_EQ(scn.objects.size(), 1u);
  ASSERT_NE(slot(0), nullptr);
  EXPECT_EQ(slot(0)->vessel, fake::base_handle(1));
}

TEST_F(Sync, DeltagliderCorrectionOnlyForItsClasses) {
  // Group 136 holds the cockpit display; its vertices 2 and 3 sit at z = 7.09.
  fake::mesh cockpit;
  cockpit.groups.resize(137, fake::square(0, 1, -1));
  cockpit.groups[136] = fake::square(7.09f, 0.075f, -1);
  struct row {
    const char* cls;
    float z;
  } rows[] = {{"DeltaGlider", 7.02f}, {"dg-s", 7.02f}, {"DG-S", 7.02f}, {"ShuttlePB", 7.09f}, {"deltaglider2", 7.09f}};
  for (const row& r : rows) {
    fake::install();
    reset_vessel_state();
    scn.objects.clear();
    fake::object& o = add_vessel("V", r.cls);
    o.meshes = {&cockpit};
    sync_objects(scn);
    ASSERT_NE(slot(0), nullptr) << r.cls;
    const typmshgrp& g = slot(0)->draw->meshes[0]->grps[136];
    EXPECT_FLOAT_EQ(g.verts[2].z, r.z) << r.cls;
    EXPECT_FLOAT_EQ(g.verts[3].z, r.z) << r.cls;
    EXPECT_FLOAT_EQ(g.verts[1].z, 7.09f) << r.cls;
  }
}

TEST_F(Sync, ConversionTakesMaterialsTexturesAndBounds) {
  static srfrec tex_rec;
  tex_rec = {};
  tex_rec.magic = srf_magic;
  tex_rec.in_use = 1;
  tex_rec.gltex = 77;
  tex_rec.width = 64;
  tex_rec.height = 32;
  static std::int32_t cell = txadd(&tex_rec);

  fake::mesh m;
  m.groups = {fake::square(3, 2, 0), fake::square(0, 1, 1)};
  m.groups[1].texture = 0;
  m.groups[0].texture = 5;  // names no texture
  m.materials = {{{1, 0, 0, 1}, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 1}, 0},
                 {{0, 1, 0, 0.5f}, {0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 1, 1}, 40}};
  m.textures = {nullptr, &cell};
  m.tex_count = 1;

  typmsh* mesh = ldmsh(&m, 1, false);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(find_mesh(&m), mesh);
  EXPECT_EQ(mesh->loaded, 1);
  EXPECT_EQ(mesh->grp_count, 2);
  EXPECT_EQ(mesh->tex_count, 2);
  const typmshgrp &g0 = mesh->grps[0], &g1 = mesh->grps[1];
  // Power 0: the grey specular colour of the material does not shine.
  EXPECT_EQ(g0.specular, 0xFF000000u);
  EXPECT_EQ(g0.diffuse, 0xFF0000FFu);
  EXPECT_EQ(g1.specular, 0xFFFFFFFFu);
  EXPECT_EQ(g1.diffuse, rgba_from_f(0, 1, 0, 0.5f));
  EXPECT_EQ(g1.emissive, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(g1.power, 40);
  EXPECT_EQ(g1.host_mtrl, 1);
  EXPECT_EQ(g0.host_flag, 1);
  EXPECT_EQ(g0.idx, (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3}));
  // The largest coordinate, times the square root of 2.
  EXPECT_DOUBLE_EQ(g0.radius, 3 * std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(mesh->radius, 3 * std::sqrt(2.0));
  // Textures come from the surface registry.
  EXPECT_EQ(g1.diffuse_slot.tex, 77);
  EXPECT_EQ(g1.diffuse_slot.width, 64);
  EXPECT_EQ(g1.surface, cell);
  EXPECT_EQ(g0.diffuse_slot.tex, -1);
  EXPECT_EQ(g0.surface, -1);

  // A temporary conversion is not registered.
  typmsh* temp = ldmsh(&m, 0, false);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->grps[0].host_flag, 0);
  EXPECT_EQ(find_mesh(&m), mesh);
  free_temp_mesh(temp);

  typmsh* empty = ldmsh(nullptr, 1, false);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->loaded, 0);
}

TEST_F(Sync, TemplatesAreCopiedPerVessel) {
  fake::mesh tmpl;
  tmpl.groups = {fake::square(1, 1, -1)};
  typmsh* registered = ldmsh(&tmpl, 1, false);
  fake::object& o = add_vessel("A");
  o.templates = {&tmpl};
  o.ofs = {{1, 2, 3}};
  sync_objects(scn);
  typmsh* m = slot(0)->draw->meshes[0];
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m, registered);
  EXPECT_EQ(m->grps[0].verts[0].z, 1);
  EXPECT_EQ(m->ofs.z, 3);
}

TEST_F(Sync, VesselValuesRefreshEveryFrame) {
  static srfrec flame_rec, vc_rec;
  for (srfrec* r : {&flame_rec, &vc_rec}) {
    *r = {};
    r->magic = srf_magic;
    r->in_use = 1;
  }
  flame_rec.gltex = 55;
  vc_rec.gltex = 66;
  static std::int32_t flame_cell = txadd(&flame_rec), vc_cell = txadd(&vc_rec);

  fake::object& o = add_vessel("A");
  o.exhausts = {{0.25, 8, 2, {0, 0, -5}, {0, 0, -1}, &flame_cell}, {0.0, 4, 1, {1, 0, -5}, {0, 0, -1}, nullptr}};
  o.thrusters = {0.6};
  o.anims = {{0, 0.25, 0, nullptr}, {0, 1.0, 0, nullptr}};
  fake::w.cam_internal = true;
  fake::w.cockpit_object = fake::object_handle(0);
  fake::w.cockpit_mode = 3;
  fake::w.vc = {{&vc_cell, {0, 0}}};
  sync_objects(scn);

  draw_rec* set = slot(0)->draw;
  ASSERT_EQ(set->exhausts.size(), 2u);
  EXPECT_DOUBLE_EQ(set->exhausts[0].level, 0.25);
  EXPECT_DOUBLE_EQ(set->exhausts[0].length, 8);
  EXPECT_DOUBLE_EQ(set->exhausts[0].width, 2);
  EXPECT_DOUBLE_EQ(set->exhausts[0].pos.z, -5);
  EXPECT_EQ(set->exhausts[0].tex, 55u);
  EXPECT_EQ(set->exhausts[1].tex, 0u);  // the default texture
  EXPECT_EQ(set->cockpit, 1);
  const typmshgrp& display = set->meshes[0]->grps[0];
  EXPECT_EQ(display.diffuse_slot.tex, 66);
  EXPECT_EQ(display.emissive, 0xFFFFFFFFu);
  EXPECT_EQ(vc_rec.keep_alpha, 1);
  EXPECT_EQ(set->anim_count, 2);

  // Lights bound to a thruster and to the animations take their states.
  struct row {
    int bind, index;
    double expected;
  } rows[] = {{1, 0, 0.6}, {2, 0, 0.25}, {3, 0, 0.75}, {4, 1, 1}, {4, 0, 0}, {5, 0, 0}, {0, 0, 1}};
  for (const row& r : rows) {
    auto l = std::make_unique<addon_light>();
    l->bind_type = r.bind;
    l->bind_index = r.index;
    set->lights.push_back(std::move(l));
  }
  sync_objects(scn);
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_DOUBLE_EQ(set->lights[i]->intensity, rows[i].expected) << "binding " << rows[i].bind;

  // The camera leaves the cockpit.
  fake::w.cam_internal = false;
  sync_objects(scn);
  EXPECT_EQ(set->cockpit, 0);
}

TEST_F(Sync, MeshSetRadiusAndApparentSize) {
  fake::object& o = add_vessel("A");
  o.size = 1;
  o.pos = {0, 0, 1000};
  sync_objects(scn);
  // The mesh's radius (2 x sqrt 2) is larger than the object's size.
  EXPECT_DOUBLE_EQ(slot(0)->radius, 2 * std::sqrt(2.0));
  const double r = 2 * std::sqrt(2.0);
  EXPECT_NEAR(slot(0)->draw->apparent_size, r * 600 * 0.5 / (std::tan(0.5) * (1000 - r)), 1e-9);
}

TEST_F(Sync, MeshEventsReloadGrowHideAndReread) {
  // The events of nevo_meshop operation 3 name the vessel by its slot in the library's scene.
  fake::mesh second;
  second.groups = {fake::square(5, 1, -1)};
  fake::object& o = add_vessel("A");
  o.vis = {1};
  scene.objects.clear();
  sync_objects(scene);
  draw_rec* set = scene.objects[0]->draw;
  ASSERT_EQ(set->mesh_count, 1);

  // The vessel gains a mesh at index 2: event 0 grows the lists and loads it.
  fake::w.objects[0].meshes = {&hull, nullptr, &second};
  fake::w.objects[0].vis = {1, 1, 6};
  fake::w.objects[0].ofs = {{}, {}, {0, 0, 4}};
  meshop_work(3, nullptr, 1, 2, 0, nullptr);
  ASSERT_EQ(set->mesh_count, 3);
  ASSERT_EQ(set->meshes.size(), 3u);
  EXPECT_EQ(set->meshes[1], nullptr);
  ASSERT_NE(set->meshes[2], nullptr);
  EXPECT_EQ(set->meshes[2]->grps[0].verts[0].z, 5);
  EXPECT_EQ(set->meshes[2]->ofs.z, 4);
  EXPECT_EQ(set->vis_modes[2], 6);

  // Event 0 on a filled slot hides the old mesh and loads a new one.
  typmsh* old = set->meshes[0];
  meshop_work(3, nullptr, 1, 0, 0, nullptr);
  EXPECT_EQ(old->loaded, 0);
  ASSERT_NE(set->meshes[0], old);
  EXPECT_EQ(set->meshes[0]->loaded, 1);

  // 2 rereads the visibility, 7 the offset, 1 hides; other events and slots do nothing.
  fake::w.objects[0].vis[2] = 2;
  fake::w.objects[0].ofs[2] = {0, 1, 0};
  meshop_work(3, nullptr, 1, 2, 2, nullptr);
  meshop_work(3, nullptr, 1, 2, 7, nullptr);
  EXPECT_EQ(set->vis_modes[2], 2);
  EXPECT_EQ(set->meshes[2]->ofs.y, 1);
  meshop_work(3, nullptr, 1, 2, 5, nullptr);
  meshop_work(3, nullptr, 2, 2, 1, nullptr);
  EXPECT_EQ(set->meshes[2]->loaded, 1);
  meshop_work(3, nullptr, 1, 2, 1, nullptr);
  EXPECT_EQ(set->meshes[2]->loaded, 0);
  scene.objects.clear();
}
