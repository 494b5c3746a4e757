#include "scene/orbitergl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/failure.h"
#include "core/callbacks.h"
#include "core/log.h"
#include "core/simtable.h"
#include "scene/nevocalc.h"
#include "surface/glras_surface.h"

namespace nevo {

progress_hook vessel_progress = nullptr;
mesh_release_fn mesh_release_hook = nullptr;

namespace {

// Every engine mesh made here, converted or copied. A mesh is freed only as a
// temporary one or with the last mesh set that holds it, which also drops it
// from msmrec, so the raw pointers there and in draw_rec stay valid.
// Keyed by the mesh itself: client handles are checked against it on every call.
std::unordered_map<const typmsh*, std::unique_ptr<typmsh>> mesh_pool;
// The converted meshes find_mesh searches, in conversion order.
std::vector<msmrec> converted;

// A mesh set and whether its vessel class gets the deltaglider correction
// (a mesh event may reload a mesh later).
struct mesh_set_entry {
  std::unique_ptr<draw_rec> set;
  bool fix = false;
  int idle = 0;  // synchronisations since an object record last used the set
};
std::vector<mesh_set_entry> mesh_sets;
// The mesh set of each vessel or base handle: every object looks its set up every frame.
std::unordered_map<void*, draw_rec*> set_of_handle;

typmsh* new_mesh() {
  auto mesh = std::make_unique<typmsh>();
  typmsh* m = mesh.get();
  mesh_pool.emplace(m, std::move(mesh));
  return m;
}

mesh_set_entry* entry_of(const draw_rec* set) {
  for (auto& e : mesh_sets)
    if (e.set.get() == set) return &e;
  return nullptr;
}

void progress(const std::string& message) {
  if (vessel_progress) vessel_progress(message);
}

// The registry's GL texture for a surface handle, or -1 when it names no record.
std::int32_t surface_texture(srf_handle h) {
  srfrec* rec = h ? txget(h) : nullptr;
  return rec ? rec->gltex : -1;
}

// The deltaglider's virtual HUD surface sits slightly too far forward in its
// cockpit mesh; pulling its lower edge back tilts it towards the pilot.
void dg_fix(typmshgrp& g, int group) {
  if (group != 136) return;
  for (std::size_t v : {std::size_t{2}, std::size_t{3}})
    if (v < g.verts.size() && std::fabs(g.verts[v].z - 7.09f) < 0.01f) g.verts[v].z = 7.02f;
}

// Tangents: per triangle the direction in which the texture's u grows, from
// the edges and the texture coordinates (the simulator's meshes carry one
// coordinate set), accumulated per vertex, made perpendicular to the vertex
// normal and normalised. A triangle whose coordinates are degenerate adds
// nothing; a vertex without any tangent keeps (0, 0, 0).
void make_tangents(typmshgrp& g) {
  const std::size_t nv = g.verts.size();
  std::vector<vec3> acc(nv);
  for (std::size_t t = 0; t + 2 < g.idx.size(); t += 3) {
    std::size_t i0 = static_cast<std::size_t>(g.idx[t]), i1 = static_cast<std::size_t>(g.idx[t + 1]),
                i2 = static_cast<std::size_t>(g.idx[t + 2]);
    if (i0 >= nv || i1 >= nv || i2 >= nv) continue;
    const pntyp &a = g.verts[i0], &b = g.verts[i1], &c = g.verts[i2];
    const vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z};
    const vec3 e2{c.x - a.x, c.y - a.y, c.z - a.z};
    const double du1 = b.u - a.u, du2 = c.u - a.u, dv1 = b.v - a.v, dv2 = c.v - a.v;
    const double det = du1 * dv2 - du2 * dv1;
    if (det == 0) continue;
    // Mirrored coordinates (det < 0) turn the tangent round.
    const vec3 dir = vsub(vscale(e1, dv2), vscale(e2, dv1));
    const double len = vlen(dir);
    if (!(len > 0)) continue;
    const vec3 tan = vscale(dir, (det > 0 ? 1.0 : -1.0) / len);
    for (std::size_t i : {i0, i1, i2}) acc[i] = vadd(acc[i], tan);
  }
  for (std::size_t i = 0; i < nv; ++i) {
    pntyp& v = g.verts[i];
    const vec3 n = vnorm(vec3{v.nx, v.ny, v.nz});
    vec3 t = vsub(acc[i], vscale(n, vdot(n, acc[i])));
    const double len = vlen(t);
    t = len > 1e-12 ? vscale(t, 1 / len) : vec3{};
    v.tx = static_cast<float>(t.x);
    v.ty = static_cast<float>(t.y);
    v.tz = static_cast<float>(t.z);
  }
}

void convert_group(typmshgrp& g, void* sim_mesh, int i, int keep, bool fix, bool load_textures) {
  const sim_group_rec* src = sim_grp(sim_mesh, i);
  typmshgrp_init(g);
  if (!src) raise_failure("no group record", i);
  const int nv = std::max(0, src->vertex_count), ni = std::max(0, src->index_count);
  g.verts.assign(static_cast<std::size_t>(nv), pntyp{});
  g.idx.assign(static_cast<std::size_t>(ni), 0);
  g.host_flag = static_cast<std::uint8_t>(keep);

  if (src->material >= 0) {
    if (const sim_material_rec* m = sim_material(sim_mesh, src->material)) {
      g.diffuse = rgba_from_f(m->diffuse[0], m->diffuse[1], m->diffuse[2], m->diffuse[3]);
      g.emissive = rgba_from_f(m->emissive[0], m->emissive[1], m->emissive[2], m->emissive[3]);
      g.specular = rgba_from_f(m->specular[0], m->specular[1], m->specular[2], m->specular[3]);
      g.power = m->power;
      // Power 0 means no highlight, whatever colour the material names.
      if (g.power == 0) g.specular = 0xFF000000u;
    }
  }
  g.host_mtrl = src->material;

  double radius = 0;
  for (int v = 0; v < nv && src->vertices; ++v) {
    const sim_vertex& s = src->vertices[v];
    pntyp& d = g.verts[static_cast<std::size_t>(v)];
    d.nx = s.nx, d.ny = s.ny, d.nz = s.nz;
    d.x = s.x, d.y = s.y, d.z = s.z;
    d.u = s.u, d.v = s.v;
  }
  if (fix) dg_fix(g, i);
  for (const pntyp& d : g.verts)
    radius = std::max({radius, std::fabs(double(d.x)), std::fabs(double(d.y)), std::fabs(double(d.z))});
  for (int k = 0; k < ni && src->indices; ++k) g.idx[static_cast<std::size_t>(k)] = src->indices[k];
  make_tangents(g);

  g.host_tex = src->texture;
  g.surface = -1;
  if (srf_handle h = sim_mesh_tex(sim_mesh, src->texture + 1)) {
    g.surface = *h;
    if (srfrec* rec = load_textures ? txget(h) : txpeek(h)) {
      g.diffuse_slot.tex = rec->gltex;
      g.diffuse_slot.width = rec->width;
      g.diffuse_slot.height = rec->height;
      g.diffuse_slot.pixels.reset();
    }
  }
  g.radius = radius * std::sqrt(2.0);
}

}  // namespace

bool dg_class(const std::string& cls) {
  std::string lower = cls;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "deltaglider" || lower == "dg-s";
}

typmsh* ldmsh(void* sim_mesh, int keep, bool fix, bool load_textures) {
  int i = 0, gc = 0;
  try {
    typmsh* mesh = new_mesh();
    typmsh_init(*mesh);
    mesh->loaded = 0;
    msmrec entry{mesh, nullptr};
    if (keep == 1) converted.push_back(entry);
    if (!sim_mesh) return mesh;
    gc = sim_grp_count(sim_mesh);
    if (keep == 1) converted.back().handle = sim_mesh;
    mesh->loaded = 1;
    mesh->grp_count = std::max(0, gc);
    mesh->tex_count = sim_tex_count(sim_mesh) + 1;
    mesh->grps.resize(static_cast<std::size_t>(mesh->grp_count));
    double radius = 0;
    for (i = 0; i < mesh->grp_count; ++i) {
      typmshgrp& g = mesh->grps[static_cast<std::size_t>(i)];
      convert_group(g, sim_mesh, i, keep, fix, load_textures);
      radius = std::max(radius, g.radius / std::sqrt(2.0));
    }
    mesh->radius = radius * std::sqrt(2.0);
    return mesh;
  } catch (const failure&) {
    log_error("Graph", "Error in ldmsh (i=" + std::to_string(i) + ", gc=" + std::to_string(gc) + ")");
    return nullptr;
  }
}

typmsh* find_mesh(void* sim_mesh) {
  // The latest conversion of a handle wins: a mesh event may have converted it again.
  for (auto it = converted.rbegin(); it != converted.rend(); ++it)
    if (it->handle == sim_mesh && it->mesh) return it->mesh;
  return nullptr;
}

void free_temp_mesh(typmsh* mesh) {
  if (!mesh) return;
  for (typmshgrp& g : mesh->grps) {
    std::vector<pntyp>().swap(g.verts);
    std::vector<std::int32_t>().swap(g.idx);
  }
  std::vector<typmshgrp>().swap(mesh->grps);
  mesh->grp_count = 0;
  mesh->loaded = 0;
  // The record itself goes back as well: nothing refers to a temporary mesh.
  mesh_pool.erase(mesh);
}

void load_vessel_mesh(draw_rec& set, int index, bool fix) {
  if (index < 0 || index >= static_cast<int>(set.meshes.size())) return;
  void* vessel = set.handle;
  auto slot = static_cast<std::size_t>(index);
  void* t = sim_mesh_template(vessel, index);
  typmsh* m = t ? find_mesh(t) : nullptr;
  if (m) {
    typmsh* copy = new_mesh();
    typmsh_init(*copy);
    copy_mesh(*copy, *m);
    copy->ofs = sim_mesh_offset(vessel, index);
    set.meshes[slot] = copy;
  } else {
    void* b = sim_mesh_instance(vessel, index);
    if (!b) return;
    vec3 ofs = sim_mesh_offset(vessel, index);
    typmsh* mesh = ldmsh(b, 1, fix);
    set.meshes[slot] = mesh;
    if (mesh) mesh->ofs = ofs;
  }
  set.vis_modes[slot] = static_cast<std::int32_t>(sim_mesh_visibility(vessel, index));
}

draw_rec* find_mesh_set(void* handle) {
  auto it = set_of_handle.find(handle);
  return it == set_of_handle.end() ? nullptr : it->second;
}

draw_rec* prcsmobmsh(void* handle, const std::string& name, const std::string& cls, bool is_base) {
  if (draw_rec* found = find_mesh_set(handle)) return found;
  mesh_sets.push_back({std::make_unique<draw_rec>(), false});
  mesh_set_entry& entry = mesh_sets.back();
  draw_rec& set = *entry.set;
  set.handle = handle;
  set_of_handle.emplace(handle, &set);
  int i = 0;
  try {
    const base_mesh_rec* lists = nullptr;
    int count = 0;
    if (is_base) {
      progress("Loading Base (" + name + ")");
      if (host.basemeshes) lists = static_cast<const base_mesh_rec*>(host.basemeshes(handle));
      if (lists) count = std::max(0, lists->first_count) + std::max(0, lists->second_count);
    } else {
      progress("Loading Vessel (" + name + ":" + cls + ")");
      count = std::max(0, sim_mesh_count(handle));
    }
    set.mesh_count = count;
    set.meshes.assign(static_cast<std::size_t>(count), nullptr);
    set.vis_modes.assign(static_cast<std::size_t>(count), 0);

    if (is_base) {
      std::vector<void*> handles;
      if (lists) {
        for (int k = 0; k < lists->first_count && lists->first; ++k) handles.push_back(lists->first[k]);
        for (int k = 0; k < lists->second_count && lists->second; ++k) handles.push_back(lists->second[k]);
      }
      handles.resize(static_cast<std::size_t>(count), nullptr);
      for (i = 0; i < count; ++i) {
        void* h = handles[static_cast<std::size_t>(i)];
        typmsh* m = h ? find_mesh(h) : nullptr;
        set.meshes[static_cast<std::size_t>(i)] = m ? m : ldmsh(h, 1, false);
        set.vis_modes[static_cast<std::size_t>(i)] = 3;
      }
    } else {
      entry.fix = dg_class(cls);
      for (i = 0; i < count; ++i) load_vessel_mesh(set, i, entry.fix);
      sim_anim_rec* records = nullptr;
      int n = std::max(0, sim_anims(handle, &records));
      if (!records) n = 0;
      set.anim_states.resize(static_cast<std::size_t>(n));
      for (int k = 0; k < n; ++k) set.anim_states[static_cast<std::size_t>(k)] = records[k].default_state;
      set.anim_records = records;
      set.anim_count = n;
    }
  } catch (const failure&) {
    log_error("Graph", "Error in prcsmobmsh (i=" + std::to_string(i) + ")");
  }
  return &set;
}

namespace {

// Refreshes the per-frame values of a vessel's mesh set.
void update_vessel(draw_rec& set, void* h, void* key) {
  set.cockpit = (sim_cam_internal() && sim_cockpit_object() == h) ? 1 : 0;

  const int n = std::max(0, sim_exhaust_count(key));
  set.exhausts.resize(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    exhaust_rec& x = set.exhausts[static_cast<std::size_t>(j)];
    x.level = sim_exhaust_level(key, j);
    srf_handle tex = nullptr;
    sim_exhaust_spec(key, j, x.length, x.width, x.pos, x.dir, tex);
    std::int32_t name = tex ? surface_texture(tex) : 0;
    x.tex = name > 0 ? static_cast<std::uint32_t>(name) : 0;
  }

  // The displays of the 3D cockpit live in groups of the vessel's own meshes.
  if (sim_cockpit_mode() == 3 && set.cockpit && host.vcsurface) {
    auto group_of = [&](const std::int32_t* ref) -> typmshgrp* {
      if (!ref) return nullptr;
      int m = ref[0], g = ref[1];
      if (m < 0 || m >= static_cast<int>(set.meshes.size())) return nullptr;
      typmsh* mesh = set.meshes[static_cast<std::size_t>(m)];
      if (!mesh || g < 0 || g >= static_cast<int>(mesh->grps.size())) return nullptr;
      return &mesh->grps[static_cast<std::size_t>(g)];
    };
    std::int32_t* ref = nullptr;
    if (srf_handle s0 = host.vcsurface(0, 0, &ref)) {
      srfrec* rec = txget(s0);
      typmshgrp* g = group_of(ref);
      if (rec && g) {
        g->diffuse_slot.tex = rec->gltex;
        g->emissive = 0xFFFFFFFFu;
        rec->keep_alpha = 1;
      }
    }
    for (int k = 0; k < 10; ++k) {
      ref = nullptr;
      srf_handle s = host.vcsurface(1, k, &ref);
      srfrec* rec = s ? txget(s) : nullptr;
      typmshgrp* g = group_of(ref);
      if (rec && g) g->diffuse_slot.tex = rec->gltex;
    }
  }

  const auto* anims = static_cast<const sim_anim_rec*>(set.anim_records);
  for (auto& light : set.lights) {
    if (!light) continue;
    const int b = light->bind_type, idx = light->bind_index;
    if (b == 1) {
      light->intensity = sim_thruster_level(key, idx);
    } else if (b >= 2 && b <= 5) {
      if (!anims || idx < 0 || idx >= set.anim_count) continue;
      const double s = anims[idx].state;
      switch (b) {
        case 2: light->intensity = s; break;
        case 3: light->intensity = 1 - s; break;
        case 4: light->intensity = s == 1.0 ? 1 : 0; break;
        case 5: light->intensity = s == 0.0 ? 1 : 0; break;
      }
    }
  }
}

}  // namespace

namespace {

bool in_pool(const typmsh* m) { return mesh_pool.contains(m); }

// Frees a set's meshes that no other set holds (base meshes are shared by
// handle), with their converted entries and drawing buffers, then the set.
void release_mesh_set(std::size_t index) {
  draw_rec& set = *mesh_sets[index].set;
  for (typmsh* m : set.meshes) {
    if (!m) continue;
    const bool shared = std::any_of(mesh_sets.begin(), mesh_sets.end(), [&](const mesh_set_entry& e) {
      return e.set.get() != &set && std::find(e.set->meshes.begin(), e.set->meshes.end(), m) != e.set->meshes.end();
    });
    if (shared || !in_pool(m)) continue;
    std::erase_if(converted, [&](const msmrec& c) { return c.mesh == m; });
    if (mesh_release_hook) mesh_release_hook(*m);
    mesh_pool.erase(m);
    // A set may name the same mesh twice: the later slots must not free it again.
    std::replace(set.meshes.begin(), set.meshes.end(), m, static_cast<typmsh*>(nullptr));
  }
  if (auto it = set_of_handle.find(set.handle); it != set_of_handle.end() && it->second == &set) set_of_handle.erase(it);
  mesh_sets.erase(mesh_sets.begin() + static_cast<std::ptrdiff_t>(index));
}

// Mesh sets that no object record uses grow idle; those idle longer than
// the bound go, and the longest idle go first while too many are idle.
void release_idle_mesh_sets(const nevoscene& scn) {
  std::unordered_set<const draw_rec*> used;
  for (const auto& rec : scn.objects)
    if (rec && rec->draw) used.insert(rec->draw);
  for (mesh_set_entry& e : mesh_sets) e.idle = used.contains(e.set.get()) ? 0 : e.idle + 1;
  std::size_t idle = 0;
  for (const mesh_set_entry& e : mesh_sets)
    if (e.idle > 0) ++idle;
  while (idle > 0) {
    std::size_t longest = 0;
    for (std::size_t i = 1; i < mesh_sets.size(); ++i)
      if (mesh_sets[i].idle > mesh_sets[longest].idle) longest = i;
    if (mesh_sets[longest].idle <= mesh_set_keep_frames && idle <= max_idle_mesh_sets) break;
    release_mesh_set(longest);
    --idle;
  }
}

}  // namespace

bool mesh_alive(const typmsh* mesh) { return mesh && in_pool(mesh); }

std::size_t mesh_set_count() { return mesh_sets.size(); }

void sync_objects(nevoscene& scn) {
  const sim_obj ref = sim_ref_body();
  const int nobj = std::max(0, sim_obj_count());
  const int nbase = ref ? std::max(0, sim_base_count(ref)) : 0;

  // The frame's vessels and the reference planet's bases, asked for once
  // (counts and indices hold for the whole frame), in enumeration order.
  struct listed_object {
    sim_obj h;
    void* key;  // the vessel handle, or the base's own handle
    std::int32_t kind;
  };
  std::vector<listed_object> listed;
  listed.reserve(static_cast<std::size_t>(nobj + nbase));
  std::unordered_set<void*> vessel_keys, base_keys;
  for (int k = 0; k < nobj + nbase; ++k) {
    const sim_obj h = k < nobj ? sim_obj_by_index(k) : sim_base(ref, k - nobj);
    const int type = sim_obj_type(h);
    if (type == obj_vessel) {
      listed.push_back({h, sim_vessel(h), 0});
      vessel_keys.insert(listed.back().key);
    } else if (type == obj_base && sim_base_planet(h) == ref) {
      listed.push_back({h, h, 1});
      base_keys.insert(h);
    }
  }

  // Records whose object left the simulation go; their mesh sets stay.
  for (auto& rec : scn.objects)
    if (rec && !(rec->kind == 0 ? vessel_keys : base_keys).count(rec->vessel)) rec.reset();

  // The slot of each key (the first record that holds it), and the first
  // free slot: slots only fill during this pass, so it only moves on.
  std::unordered_map<void*, std::size_t> slot_of;
  for (std::size_t s = 0; s < scn.objects.size(); ++s)
    if (scn.objects[s]) slot_of.emplace(scn.objects[s]->vessel, s);
  std::size_t free_slot = 0;

  for (const listed_object& o : listed) {
    const sim_obj h = o.h;
    void* const key = o.key;
    const std::int32_t kind = o.kind;

    std::size_t slot;
    if (auto known = slot_of.find(key); known != slot_of.end()) {
      slot = known->second;
    } else {
      while (free_slot < scn.objects.size() && scn.objects[free_slot]) ++free_slot;
      slot = free_slot;
    }
    if (slot == scn.objects.size()) scn.objects.resize(2 * scn.objects.size() + 1);
    bool is_new = false;
    if (!scn.objects[slot]) {
      scn.objects[slot] = std::make_unique<object_rec>();
      scn.objects[slot]->vessel = key;
      scn.objects[slot]->handle = h;
      scn.objects[slot]->kind = kind;
      slot_of.emplace(key, slot);
      is_new = true;
    }
    object_rec& rec = *scn.objects[slot];

    const std::string name = sim_obj_name(h);
    rec.name = make_short_name(name, ' ');
    const std::string cls = kind == 0 ? sim_vessel_class(key) : std::string();
    rec.pos = sim_obj_pos(h);
    rec.angles = m3_euler(sim_obj_rot(h));
    rec.radius = sim_obj_size(h);
    rec.rel_pos = vsub(rec.pos, scn.cam.pos);

    draw_rec* set = prcsmobmsh(key, name, cls, kind == 1);
    rec.draw = set;
    for (typmsh* m : set->meshes)
      if (m) rec.radius = std::max(rec.radius, m->radius);
    set->apparent_size = getobapr(scn, rec.pos, rec.radius);

    if (kind == 0) {
      update_vessel(*set, h, key);
      if (is_new && host.objectadded) host.objectadded(0, h, static_cast<std::int32_t>(slot + 1));
    }
  }
  release_idle_mesh_sets(scn);
}

namespace {

// The mesh a client's handle names, when it is still one of ours: made here
// and not freed, or held by the mesh set of an object of the scene (the mesh
// sets of departed vessels go after a while, and their meshes with them).
typmsh* mesh_of_ptr(void** mesh_ptr) {
  typmsh* m = mesh_ptr ? static_cast<typmsh*>(*mesh_ptr) : nullptr;
  if (!m || mesh_alive(m)) return m;
  for (const auto& rec : scene.objects)
    if (rec && rec->draw && std::find(rec->draw->meshes.begin(), rec->draw->meshes.end(), m) != rec->draw->meshes.end())
      return m;
  return nullptr;
}

draw_rec* vessel_set(std::int32_t vessel_slot) {
  if (vessel_slot < 1 || vessel_slot > static_cast<std::int32_t>(scene.objects.size())) return nullptr;
  object_rec* rec = scene.objects[static_cast<std::size_t>(vessel_slot - 1)].get();
  return rec ? rec->draw : nullptr;
}

void edit_group(typmshgrp& g, const group_edit_rec& e) {
  if (e.flags & ge_set_user) {
    g.reserved = static_cast<std::int32_t>(e.user_flag);
    return;
  }
  if (e.flags & ge_or_user) {
    g.reserved |= static_cast<std::int32_t>(e.user_flag);
    return;
  }
  if (e.flags & ge_clear_user) {
    g.reserved &= ~static_cast<std::int32_t>(e.user_flag);
    return;
  }
  if (!(e.flags & ge_vertex_mask) || !e.vertices) return;
  for (std::int32_t i = 0; i < e.count; ++i) {
    std::size_t t = e.index ? e.index[i] : static_cast<std::size_t>(i);
    if (t >= g.verts.size()) continue;
    const sim_vertex& s = e.vertices[i];
    pntyp& d = g.verts[t];
    if (e.flags & ge_pos_x) d.x = s.x;
    if (e.flags & ge_pos_y) d.y = s.y;
    if (e.flags & ge_pos_z) d.z = s.z;
    if (e.flags & ge_nml_x) d.nx = s.nx;
    if (e.flags & ge_nml_y) d.ny = s.ny;
    if (e.flags & ge_nml_z) d.nz = s.nz;
    if (e.flags & ge_tex_u) d.u = s.u;
    if (e.flags & ge_tex_v) d.v = s.v;
  }
  g.geom_dirty = 1;
}

void mesh_event(draw_rec& set, int index, int event) {
  if (index < 0) return;
  auto slot = static_cast<std::size_t>(index);
  switch (event) {
    case 0: {
      if (index >= set.mesh_count) {
        set.meshes.resize(slot + 1, nullptr);
        set.vis_modes.resize(slot + 1, 0);
        set.mesh_count = index + 1;
      }
      if (typmsh* old = set.meshes[slot]) old->loaded = 0;
      mesh_set_entry* e = entry_of(&set);
      load_vessel_mesh(set, index, e && e->fix);
      break;
    }
    case 1:
      if (index < set.mesh_count && index < static_cast<int>(set.meshes.size()) && set.meshes[slot])
        set.meshes[slot]->loaded = 0;
      break;
    case 2:
      if (slot < set.vis_modes.size())
        set.vis_modes[slot] = static_cast<std::int32_t>(sim_mesh_visibility(set.handle, index));
      break;
    case 7:
      if (slot < set.meshes.size() && set.meshes[slot]) set.meshes[slot]->ofs = sim_mesh_offset(set.handle, index);
      break;
    default:
      break;
  }
}

}  // namespace

void meshop_work(std::int32_t op, void** mesh_ptr, std::int32_t vessel_slot, cell_t a4, std::int32_t a5,
                 void* group_edit) {
  switch (op) {
    case 0:
      if (draw_rec* set = vessel_set(vessel_slot); set && mesh_ptr && a5 >= 0 &&
                                                    a5 < static_cast<std::int32_t>(set->meshes.size()))
        *mesh_ptr = set->meshes[static_cast<std::size_t>(a5)];
      break;
    case 1:
      if (typmsh* m = mesh_of_ptr(mesh_ptr); m && group_edit && a5 >= 0 &&
                                             a5 < static_cast<std::int32_t>(m->grps.size()))
        edit_group(m->grps[static_cast<std::size_t>(a5)], *static_cast<const group_edit_rec*>(group_edit));
      break;
    case 2:
      if (typmsh* m = mesh_of_ptr(mesh_ptr)) {
        srfrec* rec = a4 ? txget(reinterpret_cast<srf_handle>(a4)) : nullptr;
        if (!rec) break;
        for (typmshgrp& g : m->grps)
          if (g.host_tex + 1 == a5) {
            g.diffuse_slot.tex = rec->gltex;
            g.host_tex = a5 - 1;
          }
      }
      break;
    case 3:
      if (draw_rec* set = vessel_set(vessel_slot)) mesh_event(*set, static_cast<int>(a4), a5);
      break;
    case 4:
      if (typmsh* m = mesh_of_ptr(mesh_ptr); m && a4) {
        const auto* f = reinterpret_cast<const float*>(a4);
        const rgba32 diffuse = rgba_from_f(f[0], f[1], f[2], f[3]);
        const rgba32 specular = rgba_from_f(f[8], f[9], f[10], f[11]);
        const rgba32 emissive = rgba_from_f(f[12], f[13], f[14], f[15]);
        for (typmshgrp& g : m->grps)
          if (g.host_mtrl == a5) {
            g.diffuse = diffuse;
            g.emissive = emissive;
            g.specular = specular;
            g.power = f[16];
          }
      }
      break;
    default:
      break;
  }
}

void reset_vessel_state() {
  mesh_sets.clear();
  set_of_handle.clear();
  converted.clear();
  mesh_pool.clear();
}

}  // namespace nevo
