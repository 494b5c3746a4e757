/*
 * Answers the simulator queries and host callbacks of the library from one global world, w, that a
 * test fills in by hand. Install writes the addresses of the functions below into sim_table and
 * host; a call through them turns its handle back into an index or a mesh pointer and reads w at
 * that moment, so a change to w shows in the next answer. Install also empties w, so a test has to
 * call it before filling the world. Calls leave traces in w too: list_calls, added and the stored
 * transforms.
 */
#include "fake_sim.h"

#include <cstdio>
#include <cstring>

#include "core/simtable.h"
#include "host/nevo.h"

using namespace nevo;

namespace fake {

world w;

// Handles are an index plus an offset, not addresses, so they survive a reallocation of the
// vectors and are never null for index 0. Objects[2] has object handle 3 and vessel handle 1003;
// bases[2] has 2003. The ranges stay apart only while there are at most 1000 objects and 1000
// vessels.
void* object_handle(std::size_t i) { return reinterpret_cast<void*>(i + 1); }
void* vessel_handle(std::size_t i) { return reinterpret_cast<void*>(i + 1001); }
void* base_handle(std::size_t i) { return reinterpret_cast<void*>(i + 2001); }

namespace {

// Built anew on each call, so clearing a present flag shifts the enumeration indexes after it
// while the handles stay the same.
std::vector<std::size_t> present_objects() {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < w.objects.size(); ++i)
    if (w.objects[i].present) out.push_back(i);
  return out;
}

// Takes object and base handles, but not vessel handles, which give null. The pointer is into the
// vector and lasts only until that vector changes size.
object* by_handle(void* h) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  if (v >= 1 && v <= w.objects.size()) return &w.objects[v - 1];
  if (v >= 2001 && v < 2001 + w.bases.size()) return &w.bases[v - 2001];
  return nullptr;
}

object* by_vessel(void* h) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  if (v >= 1001 && v < 1001 + w.objects.size()) return &w.objects[v - 1001];
  return nullptr;
}

void put3(double* out, const vec3& v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

extern "C" {

std::int32_t obj_count() { return static_cast<std::int32_t>(present_objects().size()); }
// The index counts present objects only: with objects 0 and 2 present and 1 absent, index 1 gives
// objects[2], handle 3. Calls that end in null are counted in list_calls as well.
void* obj_by_index(std::int32_t i) {
  ++w.list_calls;
  auto p = present_objects();
  return i >= 0 && static_cast<std::size_t>(i) < p.size() ? object_handle(p[static_cast<std::size_t>(i)]) : nullptr;
}
std::int32_t obj_type(void* h) {
  object* o = by_handle(h);
  return o ? o->type : 0;
}
void obj_name(void* h, char* buf, std::int32_t size) {
  object* o = by_handle(h);
  std::snprintf(buf, static_cast<std::size_t>(size), "%s", o ? o->name.c_str() : "");
}
double obj_size(void* h) {
  object* o = by_handle(h);
  return o ? o->size : 0;
}
void obj_pos(void* h, double* out) {
  object* o = by_handle(h);
  put3(out, o ? o->pos : vec3{});
}
void obj_rot(void*, double* out) {
  mat3 m = m3_ident();
  std::memcpy(out, m.m, sizeof m.m);
}
// The object's type is not consulted, so any object in the list gets a vessel handle.
void* vessel_of(void* h) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  return v >= 1 && v <= w.objects.size() ? vessel_handle(v - 1) : nullptr;
}
void* ref_body() { return w.ref_body; }
std::int32_t base_count(void* planet) {
  std::int32_t n = 0;
  for (const object& b : w.bases) n += b.base_planet == planet && b.present;
  return n;
}
void* base_at(void* planet, std::int32_t i) {
  ++w.list_calls;
  // The && chain reaches i-- only for a present base of this planet, so i counts down over matches
  // alone: with i = 1 the first match lowers it to 0 and the second is returned. A negative i
  // never meets 0 and ends in null.
  for (std::size_t k = 0; k < w.bases.size(); ++k)
    if (w.bases[k].base_planet == planet && w.bases[k].present && i-- == 0) return base_handle(k);
  return nullptr;
}
void* base_planet(void* base) {
  object* o = by_handle(base);
  return o ? o->base_planet : nullptr;
}
std::int32_t cam_internal() { return w.cam_internal; }
void* cockpit_object() { return w.cockpit_object; }
std::int32_t cockpit_mode() { return w.cockpit_mode; }
void vessel_class(void* v, char* buf) {
  object* o = by_vessel(v);
  // The caller's buffer must hold 256 bytes, as no size is passed.
  std::snprintf(buf, 256, "%s", o ? o->cls.c_str() : "");
}
std::int32_t mesh_count(void* v) {
  object* o = by_vessel(v);
  return o ? static_cast<std::int32_t>(o->meshes.size()) : 0;
}
void* mesh_template(void* v, std::int32_t i) {
  object* o = by_vessel(v);
  // A negative i becomes a huge unsigned value in the cast, so this one comparison rejects it too.
  // The same holds for the vessel lookups below that compare this way.
  return o && static_cast<std::size_t>(i) < o->templates.size() ? o->templates[static_cast<std::size_t>(i)] : nullptr;
}
void* mesh_instance(void* v, std::int32_t i) {
  object* o = by_vessel(v);
  return o && static_cast<std::size_t>(i) < o->meshes.size() ? o->meshes[static_cast<std::size_t>(i)] : nullptr;
}
std::uint16_t mesh_visibility(void* v, std::int32_t i) {
  object* o = by_vessel(v);
  // Without a vis entry the answer is 1, so a test need not fill vis for each mesh.
  return o && static_cast<std::size_t>(i) < o->vis.size() ? o->vis[static_cast<std::size_t>(i)] : 1;
}
void mesh_offset(void* v, std::int32_t i, double* out) {
  object* o = by_vessel(v);
  put3(out, o && static_cast<std::size_t>(i) < o->ofs.size() ? o->ofs[static_cast<std::size_t>(i)] : vec3{});
}
std::int32_t grp_count(void* m) { return static_cast<std::int32_t>(static_cast<mesh*>(m)->groups.size()); }
sim_group_rec* grp_at(void* m, std::int32_t i) {
  group& g = static_cast<mesh*>(m)->groups[static_cast<std::size_t>(i)];
  // Refilled on each call because the record points into the group's own vectors; a record fetched
  // earlier goes stale once they are resized. The index is not checked and must be below
  // grp_count.
  g.rec = {g.verts.data(), g.idx.data(), static_cast<std::int32_t>(g.verts.size()),
           static_cast<std::int32_t>(g.idx.size()), g.material, g.texture};
  return &g.rec;
}
std::int32_t tex_count(void* m) { return static_cast<mesh*>(m)->tex_count; }
const sim_material_rec* material_at(void* m, std::int32_t i) {
  auto& mats = static_cast<mesh*>(m)->materials;
  return i >= 0 && static_cast<std::size_t>(i) < mats.size() ? &mats[static_cast<std::size_t>(i)] : nullptr;
}
srf_handle mesh_tex(void* m, std::int32_t i) {
  auto& t = static_cast<mesh*>(m)->textures;
  return i >= 0 && static_cast<std::size_t>(i) < t.size() ? t[static_cast<std::size_t>(i)] : nullptr;
}
std::int32_t exhaust_count(void* v) {
  object* o = by_vessel(v);
  return o ? static_cast<std::int32_t>(o->exhausts.size()) : 0;
}
// Needs a valid vessel handle and an index below exhaust_count, as does exhaust_spec; neither is
// checked.
double exhaust_level(void* v, std::int32_t i) { return by_vessel(v)->exhausts[static_cast<std::size_t>(i)].level; }
void exhaust_spec(void* v, std::int32_t i, double* len, double* wid, double* pos, double* dir, srf_handle* tex) {
  const exhaust& x = by_vessel(v)->exhausts[static_cast<std::size_t>(i)];
  *len = x.length, *wid = x.width;
  put3(pos, x.pos);
  put3(dir, x.dir);
  *tex = x.tex;
}
double thruster_level(void* v, std::int32_t i) {
  object* o = by_vessel(v);
  return o && static_cast<std::size_t>(i) < o->thrusters.size() ? o->thrusters[static_cast<std::size_t>(i)] : 0;
}
// Hands out the world's own records, not copies, so what the caller writes there is seen by the
// test.
std::int32_t anims(void* v, sim_anim_rec** out) {
  object* o = by_vessel(v);
  *out = o && !o->anims.empty() ? o->anims.data() : nullptr;
  return o ? static_cast<std::int32_t>(o->anims.size()) : 0;
}
void anim_get(void* out, void*, std::int32_t id) {
  std::memcpy(out, &w.transforms[static_cast<std::size_t>(id)], sizeof(sim_anim_transform));
}
void anim_put(void*, std::int32_t id, const void* rec) {
  std::memcpy(&w.transforms[static_cast<std::size_t>(id)], rec, sizeof(sim_anim_transform));
}

void objectadded(std::int32_t, void* obj, std::int32_t slot) { w.added.emplace_back(obj, slot); }
void* basemeshes(void* base) {
  // One record serves all calls, so each call overwrites the previous answer.
  static base_mesh_rec rec;
  // Unsigned arithmetic: a handle below 2001 wraps to a huge index and gets the empty record, like
  // a base without a list.
  auto v = reinterpret_cast<std::uintptr_t>(base) - 2001;
  if (v >= w.base_meshes.size()) {
    rec = {};
    return &rec;
  }
  auto& list = w.base_meshes[v];
  rec = {list.data(), nullptr, static_cast<std::int32_t>(list.size()), 0};
  return &rec;
}
srf_handle vcsurface(std::int32_t kind, std::int32_t index, std::int32_t** ref) {
  // Static, since the caller keeps a pointer to a row after the return. Eleven rows cover kind 0
  // and indexes 0 to 9 of the other kind, so w.vc may hold at most 11 entries.
  static std::int32_t cells[11][2];
  std::size_t i = kind == 0 ? 0 : static_cast<std::size_t>(index) + 1;
  // On this path ref is left unwritten.
  if (i >= w.vc.size()) return nullptr;
  cells[i][0] = w.vc[i].second.first;
  cells[i][1] = w.vc[i].second.second;
  *ref = cells[i];
  return w.vc[i].first;
}

}  // extern "C"

template <class F>
void put(int i, F f) {
  // The cast drops the signature, so the compiler cannot notice a function whose parameters differ
  // from what callers of that entry expect.
  sim_table[static_cast<std::size_t>(i)] = reinterpret_cast<cell_t>(f);
}

}  // namespace

void install() {
  w = world{};
  sim_table = {};
  put(sim_obj_count_i, &obj_count);
  put(sim_obj_by_index_i, &obj_by_index);
  put(sim_obj_type_i, &obj_type);
  put(sim_obj_name_i, &obj_name);
  put(sim_obj_size_i, &obj_size);
  put(sim_obj_pos_i, &obj_pos);
  put(sim_obj_rot_i, &obj_rot);
  put(sim_vessel_i, &vessel_of);
  put(sim_ref_body_i, &ref_body);
  put(sim_base_count_i, &base_count);
  put(sim_base_i, &base_at);
  put(sim_base_planet_i, &base_planet);
  put(sim_cam_internal_i, &cam_internal);
  put(sim_cockpit_object_i, &cockpit_object);
  put(sim_cockpit_mode_i, &cockpit_mode);
  put(sim_vessel_class_i, &vessel_class);
  put(sim_mesh_count_i, &mesh_count);
  put(sim_mesh_template_i, &mesh_template);
  put(sim_mesh_instance_i, &mesh_instance);
  put(sim_mesh_visibility_i, &mesh_visibility);
  put(sim_mesh_offset_i, &mesh_offset);
  put(sim_grp_count_i, &grp_count);
  put(sim_grp_i, &grp_at);
  put(sim_tex_count_i, &tex_count);
  put(sim_material_i, &material_at);
  put(sim_mesh_tex_i, &mesh_tex);
  put(sim_exhaust_count_i, &exhaust_count);
  put(sim_exhaust_level_i, &exhaust_level);
  put(sim_exhaust_spec_i, &exhaust_spec);
  put(sim_thruster_level_i, &thruster_level);
  put(sim_anims_i, &anims);
  put(sim_anim_get_i, &anim_get);
  put(sim_anim_put_i, &anim_put);
  host = {};
  host.objectadded = &objectadded;
  host.basemeshes = &basemeshes;
  host.vcsurface = &vcsurface;
}

void uninstall() {
  sim_table = {};
  host = {};
  w = world{};
}

// Size is half the side: size 1 spans -1 to 1 in x and y. Both triangles share the diagonal from
// vertex 0 to vertex 2.
group square(float z, float size, std::int32_t material) {
  group g;
  const float s = size;
  g.verts = {{-s, -s, z, 0, 0, -1, 0, 1}, {-s, s, z, 0, 0, -1, 0, 0}, {s, s, z, 0, 0, -1, 1, 0}, {s, -s, z, 0, 0, -1, 1, 1}};
  g.idx = {0, 1, 2, 0, 2, 3};
  g.material = material;
  return g;
}

}  // namespace fake
