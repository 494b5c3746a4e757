/*
 * Answers the library's questions about vessels, bases, meshes and animations from the scenario's
 * objects. Scenario keys are collected into a vessel_cfg per object and copies are expanded;
 * install_vessel_functions then records the world, makes a vessel_state per vessel or base and
 * fills the function table. Copies must exist by then, because the states and the planet map are
 * built from the object list at that moment. vessels_start reads meshes and obtains textures and
 * surfaces through the library's table. After that, vessels_frame sets the shared frame number
 * that levels and presence depend on, and vessels_frame_2d draws the displays. Handles are object
 * indexes plus one, so the callbacks can look up configuration and state from the handle alone.
 */
#include "vessels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "assets/grph.h"
#include "platform/gl_context.h"
#include "platform/platform.h"
#include "host_os.h"
#include "paths.h"

namespace host {

// ---- configuration ----

struct mesh_ref {
  std::string file;
  vec3 ofs{};
  int vis = 1;
};

// A value that changes over the frames: A + (B - A)(1 - cos(2 pi f / period)) / 2.
struct level_cfg {
  double a = 0, b = 0, period = 0;
  // With a = 0, b = 1 and period 100, frame 1 gives 0, frame 26 gives 0.5, frame 51 gives 1 and
  // frame 101 is back at 0.
  double at(int frame) const {
    // A zero period means a constant level and must not reach the division below; a negative one
    // is treated the same way.
    if (period <= 0) return a;
    // Frames count from 1, so the first frame yields exactly a.
    const double f = frame - 1;
    return a + (b - a) * (1 - std::cos(2 * std::numbers::pi * f / period)) / 2;
  }
};

// The thruster number is an index into vessel_cfg::thrusters; one out of range is accepted here
// and simply reads as level 0 later.
struct exhaust_cfg {
  int thruster = 0;
  double length = 1, width = 1;
  vec3 pos{}, dir{0, 0, -1};
  std::string texture;
};

// One animation component: type 1 rotates, 2 translates, 3 scales. The keys fill just the vectors
// their type needs, and the others keep these defaults, which build_animations copies along.
struct comp_cfg {
  int anim = 0, type = 1;
  double s0 = 0, s1 = 1;
  int mesh = 0, group = 0;
  vec3 ref{}, axis{1, 0, 0}, scale{1, 1, 1}, shift{};
  double angle = 0;  // radians
  // Index into vessel_cfg::comps of the same vessel; -1 puts the component directly under its
  // animation.
  int parent = -1;
};

struct light_cfg {
  int type = 1;  // 0 spot, 1 point
  vec3 pos{}, dir{0, 0, 1}, colour{1, 1, 1};
  double cone = 30, range = 1000, att = 100;
  int bind = 0;  // 0 none, 1 thruster, 2 animation
  // The index is a thruster or an animation number, depending on bind; mode goes along with an
  // animation binding and is otherwise unused.
  int index = 0, mode = 0;
};

// A texture an add-on puts on a mesh group through nevcBindTexture
// (layer 1: normal/specular map, 2: light map).
struct bind_cfg {
  int layer = 1, mesh = 0, group = 0;
  std::string file;
};

// Held by an object through a shared pointer, so copying an object shares its configuration until
// a new one is made for the copy.
struct vessel_cfg {
  std::string cls, planet;
  std::vector<mesh_ref> meshes;
  // A last frame of 0 or less means the object stays once it has arrived.
  int first = 1, last = 0;
  int copies = 1, every = 0;  // the object stands for this many vessels, each arriving `every` frames later
  vec3 step{};                // and placed this much further (metres)
  std::vector<level_cfg> thrusters;
  std::vector<exhaust_cfg> exhausts;
  std::vector<std::pair<double, level_cfg>> anims;  // default state, state over the frames
  std::vector<comp_cfg> comps;
  std::vector<light_cfg> lights;
  std::vector<bind_cfg> binds;
  std::vector<std::pair<int, int>> vc;  // (mesh, group): HUD, then displays
};

namespace {

using nevo::cell_t;

// ---- simulator meshes ----

struct host_group {
  // Owns the buffers that rec points into; vs_grp_at refreshes rec whenever the group is asked
  // for.
  std::vector<nevo::sim_vertex> v;
  std::vector<std::uint16_t> i;
  // Index into host_mesh::materials, -1 for none; texture below likewise counts from 0 into
  // host_mesh::tex.
  std::int32_t material = -1;
  std::int32_t texture = -1;
  nevo::sim_group_rec rec{};
};

// One per mesh file, shared by the vessels that name it. Its address is the mesh handle the
// library gets.
struct host_mesh {
  std::vector<host_group> groups;
  std::vector<nevo::sim_material_rec> materials;
  std::vector<std::string> tex_names;
  // Same length as tex_names; the entries stay null until vessels_start loads them.
  std::vector<nevo::srf_handle> tex;  // by texture index
};

// What a vessel of the world holds while the host runs.
struct vessel_state {
  // Borrowed pointers: mesh_files owns the meshes.
  std::vector<host_mesh*> meshes;
  std::vector<nevo::srf_handle> exhaust_tex;  // by exhaust
  std::vector<double> thrusters;
  std::vector<nevo::sim_anim_rec> anims;
  // The children and tops lists hold pointers into this vector, so it must not be resized once
  // build_animations has linked them.
  std::vector<nevo::sim_anim_comp> comps;                 // one per component, by id
  std::vector<std::vector<nevo::sim_anim_comp*>> children;  // per component
  std::vector<std::vector<nevo::sim_anim_comp*>> tops;      // per animation
  std::vector<nevo::sim_anim_transform> transforms;       // by component id
  // Each transform record points at its own element here, so this vector must keep its storage
  // too.
  std::vector<std::int32_t> groups;                       // one group per component
  // Set at the first announcement that attaches lights, so a vessel that leaves and returns does
  // not get a second set.
  bool lights_added = false;
  std::vector<nevo::srf_handle> bind_tex;  // by bind
  nevo::base_mesh_rec base{};
  // Backing storage for the pointer in base, kept here so that it outlives the vs_basemeshes call.
  std::vector<void*> base_list;
};

// Borrowed: the scenario given to install_vessel_functions must outlive its use here. Null until
// then, which the lookups test for.
const scenario* world = nullptr;
int frame = 1;
std::string panel_file;
std::map<std::string, std::unique_ptr<host_mesh>> mesh_files;
// Keyed by object index, with entries for vessels and bases alone.
std::map<std::size_t, vessel_state> states;
host_mesh* panel_mesh = nullptr;
std::vector<nevo::srf_handle> displays;  // the cockpit display surfaces, HUD first
nevo::srf_handle panel_tex = nullptr;
// Null until vessels_start; load_texture and vessels_frame_2d do nothing with the library before
// that.
const cell_t* lib_table = nullptr;
nevo::fn_host_objectadded forwarded_objectadded = nullptr;
int gl_errors = 0;

// The add-on exports of the loaded library.
using fn_add_light = void* (*)(std::int32_t, std::int32_t, nevo::vec3, nevo::vec3, double, double, double, double,
                               double, double);
using fn_bind_thruster = void (*)(std::int32_t, void*, std::int32_t);
using fn_bind_anim = void (*)(std::int32_t, void*, std::int32_t, std::int32_t);
using fn_bind_texture = void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, nevo::srf_handle);
// These four are tested before they are called, so a null pointer means that its feature is
// skipped.
fn_add_light add_light = nullptr;
fn_bind_thruster bind_thruster = nullptr;
fn_bind_anim bind_anim = nullptr;
fn_bind_texture bind_texture = nullptr;

// Splits at commas, blanks and tabs, and a semicolon ends the value. Empty fields are dropped:
// "a,,b" gives two fields, so an optional field in the middle cannot be left out by writing
// nothing between commas.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  // The added comma flushes the last field, which would otherwise stay in cur.
  for (char c : text + ",") {
    if (c == ',' || c == ' ' || c == '\t' || c == ';') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (c == ';') break;
    } else {
      cur += c;
    }
  }
  return out;
}

// The fallback applies to a missing field only; a field that is present but not numeric reads as
// 0, as atof gives.
double num(const std::vector<std::string>& f, std::size_t i, double fallback = 0) {
  return i < f.size() ? std::atof(f[i].c_str()) : fallback;
}
vec3 num3(const std::vector<std::string>& f, std::size_t i) { return {num(f, i), num(f, i + 1), num(f, i + 2)}; }
// A zero vector comes back unchanged instead of being divided by its zero length.
vec3 unit(const vec3& v) {
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return l > 0 ? vec3{v[0] / l, v[1] / l, v[2] / l} : v;
}

// Creates the configuration on first use, so an object without any of the keys here keeps a null
// vessel pointer, which readers must expect.
vessel_cfg& cfg_of(object& o) {
  if (!o.vessel) o.vessel = std::make_shared<vessel_cfg>();
  return *o.vessel;
}

// Object 0 has handle 1, which leaves null free to mean "no object". A null handle wraps to the
// largest size_t and so fails the range check in object_at and the lookup in state_at.
std::size_t index_of(void* handle) { return reinterpret_cast<std::uintptr_t>(handle) - 1; }
void* handle_of(std::size_t i) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1)); }

const object* object_at(void* handle) {
  if (!world) return nullptr;
  const std::size_t i = index_of(handle);
  return i < world->objects.size() ? &world->objects[i] : nullptr;
}
const vessel_cfg* cfg_at(void* handle) {
  const object* o = object_at(handle);
  return o ? o->vessel.get() : nullptr;
}
vessel_state* state_at(void* handle) {
  auto it = states.find(index_of(handle));
  return it == states.end() ? nullptr : &it->second;
}

// Objects without a configuration have no frame range and count as present in every frame.
bool present(const object& o) {
  if (!o.vessel) return true;
  return frame >= o.vessel->first && (o.vessel->last <= 0 || frame <= o.vessel->last);
}

// The planets by name (the first of a name), made when the world is installed.
std::map<std::string, void*> planets_by_name;

void* find_planet(const std::string& name) {
  auto it = planets_by_name.find(name);
  return it == planets_by_name.end() ? nullptr : it->second;
}

// What the simulator lists in a frame, made once per frame: the library asks
// for every object by index, so each answer must not cost a pass over the world.
struct frame_lists {
  int frame = 0;  // 0: not made yet
  std::vector<std::size_t> objects;                 // not bases, and only while present
  std::map<void*, std::vector<std::size_t>> bases;  // the bases present, by planet
};
frame_lists lists;

// Rebuilds when the frame number has changed since the last call. The returned reference holds the
// current frame's lists, so do not keep it across vessels_frame.
const frame_lists& lists_now() {
  if (lists.frame == frame) return lists;
  lists = frame_lists{frame, {}, {}};
  for (std::size_t i = 0; world && i < world->objects.size(); ++i) {
    const object& o = world->objects[i];
    if (!present(o)) continue;
    // A base goes under its planet and not into the object list. If its planet name is unknown it
    // lands under the null key, for which vs_base_count answers 0.
    if (o.type != type_base) lists.objects.push_back(i);
    else if (o.vessel) lists.bases[find_planet(o.vessel->planet)].push_back(i);
  }
  return lists;
}

// Whether each group of a mesh file names a material: MATERIAL lines carry
// over to the following groups, and 0 names none. (The reader resolves the
// colours but not this.)
std::vector<bool> group_materials(const std::string& path) {
  // The result has one entry per GEOM line. For example MATERIAL 2, GEOM, GEOM, MATERIAL 0, GEOM
  // gives true, true, false.
  std::vector<bool> out;
  std::ifstream in(nevo::platform::resolve_path(path), std::ios::binary);
  bool current = false;
  for (std::string line; std::getline(in, line);) {
    // The material list itself starts here, and the scan for groups ends with it.
    if (line.rfind("MATERIALS", 0) == 0) break;
    // The prefix with its blank is nine characters long, so the number is read from offset 9.
    if (line.rfind("MATERIAL ", 0) == 0) current = std::atoi(line.c_str() + 9) != 0;
    if (line.rfind("GEOM", 0) == 0) out.push_back(current);
  }
  return out;
}

// Caches by file name. A file that cannot be read leaves an empty mesh in the cache, so callers
// get a non-null pointer with no groups, and the failure is reported once rather than per vessel.
host_mesh* read_mesh(const std::string& file) {
  auto& slot = mesh_files[file];
  if (slot) return slot.get();
  slot = std::make_unique<host_mesh>();
  nevo::typmsh m;
  // The textures are loaded through the library (vessels_start), not here.
  nevo::mesh_read_notes notes;
  const int read = nevo::rdmsh(m, "Meshes/" + file, "", &notes);
  std::string damage = notes.fault;
  // Joins the fault and the damage notes into one line, with "; " between them and none in front
  // when there is no fault.
  for (const std::string& d : notes.damage) damage += (damage.empty() ? "" : "; ") + d;
  if (!damage.empty())
    std::fprintf(stderr, "nevo-host: Meshes/%s: %s%s\n", file.c_str(), damage.c_str(),
                 read == 1 ? "; the rest is used" : "; no mesh");
  if (read != 1) return slot.get();
  host_mesh& h = *slot;
  // This vector is indexed by the group's number in the file, so the loop below must use g and not
  // the size of h.groups.
  const std::vector<bool> has_material = group_materials("Meshes/" + file);
  h.tex_names = m.tex_names;
  h.tex.assign(m.tex_names.size(), nullptr);
  for (std::size_t g = 0; g < m.grps.size(); ++g) {
    const nevo::typmshgrp& src = m.grps[g];
    host_group dst;
    // Indices are stored in 16 bits, so a group with more than 65535 vertices is left out. The
    // groups after it then move down one number in h.groups.
    if (src.verts.size() > 65535) continue;
    for (const nevo::pntyp& p : src.verts) dst.v.push_back({p.x, p.y, p.z, p.nx, p.ny, p.nz, p.u, p.v});
    for (std::int32_t k : src.idx) dst.i.push_back(static_cast<std::uint16_t>(k));
    // One material per group, from the colours the reader resolved.
    nevo::sim_material_rec mat{};
    const nevo::vec4f d = nevo::rgba_to_f(src.diffuse), s = nevo::rgba_to_f(src.specular),
                      e = nevo::rgba_to_f(src.emissive);
    const float dv[4] = {d.x, d.y, d.z, d.w}, sv[4] = {s.x, s.y, s.z, s.w}, ev[4] = {e.x, e.y, e.z, e.w};
    std::memcpy(mat.diffuse, dv, sizeof dv);
    // The ambient colour is taken from the diffuse one.
    std::memcpy(mat.ambient, dv, sizeof dv);
    std::memcpy(mat.specular, sv, sizeof sv);
    std::memcpy(mat.emissive, ev, sizeof ev);
    mat.power = src.power;
    // Without a named material the colours are dropped and the index stays -1. Materials are
    // numbered as they are added: if groups 0 and 2 have one, they get indices 0 and 1.
    if (g < has_material.size() && has_material[g]) {
      dst.material = static_cast<std::int32_t>(h.materials.size());
      h.materials.push_back(mat);
    }
    // The reader counts textures from 1 and the group record from 0: 3 becomes 2, and anything
    // below 1 becomes -1 for no texture.
    dst.texture = src.diffuse_slot.tex >= 1 ? src.diffuse_slot.tex - 1 : -1;
    h.groups.push_back(std::move(dst));
  }
  return slot.get();
}

nevo::srf_handle load_texture(const std::string& name) {
  if (!lib_table || name.empty()) return nullptr;
  // Table cells hold function addresses as integers, so the slot must be cast to its exact
  // signature before the call.
  auto loadtex = reinterpret_cast<nevo::fn_loadtex>(lib_table[nevo::slot_loadtex]);
  return loadtex(name.c_str(), 0);
}

// Builds the animation records of a vessel: components by id, their children
// and transform records.
void build_animations(const vessel_cfg& c, vessel_state& s) {
  const std::size_t n = c.comps.size();
  // The arrays get their final size before any record is filled, because the records keep pointers
  // to elements of them.
  s.comps.assign(n, {});
  s.children.assign(n, {});
  s.transforms.assign(n, {});
  s.groups.assign(n, 0);
  s.tops.assign(c.anims.size(), {});
  for (std::size_t k = 0; k < n; ++k) {
    const comp_cfg& cc = c.comps[k];
    nevo::sim_anim_transform& t = s.transforms[k];
    t.type = cc.type;
    t.mesh = cc.mesh;
    s.groups[k] = cc.group;
    // A component acts on a single group, so the list it points at is one cell long.
    t.groups = &s.groups[k];
    t.group_count = 1;
    const vec3 axis = unit(cc.axis);
    for (int i = 0; i < 3; ++i) {
      t.ref[i] = cc.ref[static_cast<std::size_t>(i)];
      t.axis[i] = axis[static_cast<std::size_t>(i)];
      t.scale[i] = cc.scale[static_cast<std::size_t>(i)];
      t.shift[i] = cc.shift[static_cast<std::size_t>(i)];
    }
    t.angle = cc.angle;
    // The id stored here is the component's position k, the same number that vs_anim_get and
    // vs_anim_put use to find the transform.
    s.comps[k] = {cc.s0, cc.s1, static_cast<std::int32_t>(k), 0, nullptr};
  }
  // Links the tree. A component with a valid parent is listed under that parent alone; otherwise,
  // also when the parent is out of range or the component itself, it goes to the top of its
  // animation. With component 1 naming parent 0, tops holds 0 and children[0] holds 1.
  for (std::size_t k = 0; k < n; ++k) {
    const comp_cfg& cc = c.comps[k];
    if (cc.parent >= 0 && static_cast<std::size_t>(cc.parent) < n && static_cast<std::size_t>(cc.parent) != k)
      s.children[static_cast<std::size_t>(cc.parent)].push_back(&s.comps[k]);
    else if (cc.anim >= 0 && static_cast<std::size_t>(cc.anim) < s.tops.size())
      s.tops[static_cast<std::size_t>(cc.anim)].push_back(&s.comps[k]);
  }
  // Done after the linking pass, because adding a child can move a list's storage and leave an
  // earlier data() pointer dangling.
  for (std::size_t k = 0; k < n; ++k) {
    s.comps[k].child_count = static_cast<std::uint32_t>(s.children[k].size());
    s.comps[k].children = s.children[k].empty() ? nullptr : s.children[k].data();
  }
  // Both state fields start at the default; update_states then changes only state from frame to
  // frame.
  s.anims.clear();
  for (std::size_t a = 0; a < c.anims.size(); ++a)
    s.anims.push_back({c.anims[a].first, c.anims[a].first, static_cast<std::uint32_t>(s.tops[a].size()),
                       s.tops[a].empty() ? nullptr : s.tops[a].data()});
}

// Covers absent vessels as well, so their levels are already right in the frame in which they
// appear.
void update_states() {
  for (auto& [i, s] : states) {
    const vessel_cfg* c = world->objects[i].vessel.get();
    if (!c) continue;
    s.thrusters.resize(c->thrusters.size());
    for (std::size_t t = 0; t < c->thrusters.size(); ++t) s.thrusters[t] = c->thrusters[t].at(frame);
    // The second bound matters before vessels_start, when the animation records have not been
    // built and s.anims is still empty.
    for (std::size_t a = 0; a < c->anims.size() && a < s.anims.size(); ++a) s.anims[a].state = c->anims[a].second.at(frame);
  }
}

// The cockpit the camera sits in, when it sits in one.
const vessel_cfg* cockpit_cfg() {
  // An outside view has no cockpit. From inside, the first object with the camera target's name
  // decides, and its configuration may still be null.
  if (!world || !world->camera_internal) return nullptr;
  for (const object& o : world->objects)
    if (o.name == world->camera_target) return o.vessel.get();
  return nullptr;
}

// The bases of a planet that are present.
const std::vector<std::size_t>& bases_of(void* planet) {
  // Gives planets without bases something to return a reference to, without adding an entry to the
  // map.
  static const std::vector<std::size_t> none;
  const auto& bases = lists_now().bases;
  auto it = bases.find(planet);
  return it == bases.end() ? none : it->second;
}

extern "C" {

std::int32_t vs_obj_count() { return static_cast<std::int32_t>(lists_now().objects.size()); }
// The index is a position in this frame's list, not an object index. If object 0 is absent and
// object 1 present, index 0 gives handle 2, and that handle stays the same in other frames.
void* vs_obj_by_index(std::int32_t i) {
  const auto& l = lists_now().objects;
  return i >= 0 && static_cast<std::size_t>(i) < l.size() ? handle_of(l[static_cast<std::size_t>(i)]) : nullptr;
}

// The planet nearest to the camera: its bases are listed.
void* vs_ref_body() {
  // Positions come from the camera's and planets' current poses, so the answer can change between
  // frames. It is null when the scenario has no planet.
  if (!world) return nullptr;
  const vec3 cam = camera_pose(*world).pos;
  void* best = nullptr;
  double best_d = 0;
  for (std::size_t i = 0; i < world->objects.size(); ++i) {
    const object& o = world->objects[i];
    if (o.type != type_planet) continue;
    const vec3 at = object_pose(*world, i).pos;
    const double d = std::hypot(at[0] - cam[0], at[1] - cam[1], at[2] - cam[2]);
    // The comparison is strict, so of two equally near planets the earlier one in the scenario
    // wins.
    if (!best || d < best_d) best = handle_of(i), best_d = d;
  }
  return best;
}
std::int32_t vs_base_count(void* planet) { return planet ? static_cast<std::int32_t>(bases_of(planet).size()) : 0; }
void* vs_base_at(void* planet, std::int32_t i) {
  const auto& b = bases_of(planet);
  return i >= 0 && static_cast<std::size_t>(i) < b.size() ? handle_of(b[static_cast<std::size_t>(i)]) : nullptr;
}
void* vs_base_planet(void* base) {
  const vessel_cfg* c = cfg_at(base);
  return c ? find_planet(c->planet) : nullptr;
}

// The caller's buffer must hold 256 bytes; a longer name is cut and still terminated. An unknown
// handle gives an empty string.
void vs_vessel_class(void* v, char* buf) {
  const vessel_cfg* c = cfg_at(v);
  std::snprintf(buf, 256, "%s", c ? c->cls.c_str() : "");
}
// The count comes from the state, not the configuration, so it is 0 until vessels_start has read
// the meshes.
std::int32_t vs_mesh_count(void* v) {
  vessel_state* s = state_at(v);
  return s ? static_cast<std::int32_t>(s->meshes.size()) : 0;
}
// No templates are offered, so meshes are reachable through vs_mesh_instance alone.
void* vs_mesh_template(void*, std::int32_t) { return nullptr; }
void* vs_mesh_instance(void* v, std::int32_t i) {
  vessel_state* s = state_at(v);
  return s && i >= 0 && static_cast<std::size_t>(i) < s->meshes.size() ? s->meshes[static_cast<std::size_t>(i)] : nullptr;
}
std::uint16_t vs_mesh_visibility(void* v, std::int32_t i) {
  const vessel_cfg* c = cfg_at(v);
  return c && i >= 0 && static_cast<std::size_t>(i) < c->meshes.size()
             ? static_cast<std::uint16_t>(c->meshes[static_cast<std::size_t>(i)].vis)
             : 0;
}
// Writes zeros for an unknown vessel or mesh, so the three outputs are set on every path.
void vs_mesh_offset(void* v, std::int32_t i, double* out) {
  const vessel_cfg* c = cfg_at(v);
  vec3 o{};
  if (c && i >= 0 && static_cast<std::size_t>(i) < c->meshes.size()) o = c->meshes[static_cast<std::size_t>(i)].ofs;
  out[0] = o[0], out[1] = o[1], out[2] = o[2];
}

std::int32_t vs_grp_count(void* m) { return m ? static_cast<std::int32_t>(static_cast<host_mesh*>(m)->groups.size()) : 0; }
// The record is refilled at each call and lives inside the group, so the pointer stays usable
// after the return.
nevo::sim_group_rec* vs_grp_at(void* m, std::int32_t i) {
  auto* h = static_cast<host_mesh*>(m);
  if (!h || i < 0 || static_cast<std::size_t>(i) >= h->groups.size()) return nullptr;
  host_group& g = h->groups[static_cast<std::size_t>(i)];
  g.rec = {g.v.data(), g.i.data(), static_cast<std::int32_t>(g.v.size()), static_cast<std::int32_t>(g.i.size()),
           g.material, g.texture};
  return &g.rec;
}
std::int32_t vs_tex_count(void* m) { return m ? static_cast<std::int32_t>(static_cast<host_mesh*>(m)->tex.size()) : 0; }
// Takes the 0-based index found in a group record; -1 gives null.
const nevo::sim_material_rec* vs_material_at(void* m, std::int32_t i) {
  auto* h = static_cast<host_mesh*>(m);
  return h && i >= 0 && static_cast<std::size_t>(i) < h->materials.size() ? &h->materials[static_cast<std::size_t>(i)]
                                                                           : nullptr;
}
// Texture numbers count from 1 here: 1 returns tex[0], and 0 returns null.
nevo::srf_handle vs_mesh_tex(void* m, std::int32_t i) {
  auto* h = static_cast<host_mesh*>(m);
  return h && i >= 1 && static_cast<std::size_t>(i) <= h->tex.size() ? h->tex[static_cast<std::size_t>(i - 1)] : nullptr;
}

double vs_thruster_level(void* v, std::int32_t i) {
  vessel_state* s = state_at(v);
  return s && i >= 0 && static_cast<std::size_t>(i) < s->thrusters.size() ? s->thrusters[static_cast<std::size_t>(i)] : 0;
}
std::int32_t vs_exhaust_count(void* v) {
  const vessel_cfg* c = cfg_at(v);
  return c ? static_cast<std::int32_t>(c->exhausts.size()) : 0;
}
// An exhaust has no level of its own: it follows the thruster it names, so one thruster can drive
// several exhausts.
double vs_exhaust_level(void* v, std::int32_t i) {
  const vessel_cfg* c = cfg_at(v);
  if (!c || i < 0 || static_cast<std::size_t>(i) >= c->exhausts.size()) return 0;
  return vs_thruster_level(v, c->exhausts[static_cast<std::size_t>(i)].thruster);
}
// For an unknown vessel or exhaust the outputs are left untouched, so the caller has to initialise
// them.
void vs_exhaust_spec(void* v, std::int32_t i, double* length, double* width, double* pos, double* dir,
                  nevo::srf_handle* tex) {
  const vessel_cfg* c = cfg_at(v);
  if (!c || i < 0 || static_cast<std::size_t>(i) >= c->exhausts.size()) return;
  const exhaust_cfg& x = c->exhausts[static_cast<std::size_t>(i)];
  *length = x.length;
  *width = x.width;
  for (int k = 0; k < 3; ++k) pos[k] = x.pos[static_cast<std::size_t>(k)], dir[k] = x.dir[static_cast<std::size_t>(k)];
  vessel_state* s = state_at(v);
  *tex = s && static_cast<std::size_t>(i) < s->exhaust_tex.size() ? s->exhaust_tex[static_cast<std::size_t>(i)] : nullptr;
}

// Hands out the live records rather than a copy; update_states changes their state in place each
// frame.
std::int32_t vs_anims(void* v, nevo::sim_anim_rec** out) {
  vessel_state* s = state_at(v);
  *out = s && !s->anims.empty() ? s->anims.data() : nullptr;
  return s ? static_cast<std::int32_t>(s->anims.size()) : 0;
}
// The id numbers components across the whole vessel, not within one animation. An unknown id
// leaves the output as it was.
void vs_anim_get(void* out, void* v, std::int32_t id) {
  vessel_state* s = state_at(v);
  if (s && id >= 0 && static_cast<std::size_t>(id) < s->transforms.size())
    std::memcpy(out, &s->transforms[static_cast<std::size_t>(id)], sizeof(nevo::sim_anim_transform));
}
// Replaces the whole record, its group pointer included, and nothing here restores the configured
// values afterwards.
void vs_anim_put(void* v, std::int32_t id, const void* rec) {
  vessel_state* s = state_at(v);
  if (s && id >= 0 && static_cast<std::size_t>(id) < s->transforms.size())
    std::memcpy(&s->transforms[static_cast<std::size_t>(id)], rec, sizeof(nevo::sim_anim_transform));
}

// ---- host callbacks ----

void* vs_basemeshes(void* base) {
  // An unknown base gets this shared empty record instead of null.
  static nevo::base_mesh_rec none{};
  vessel_state* s = state_at(base);
  if (!s) return &none;
  // Rebuilt at each call, because the record needs untyped pointers; the list from an earlier call
  // for the same base is overwritten.
  s->base_list.assign(s->meshes.begin(), s->meshes.end());
  s->base = {s->base_list.data(), nullptr, static_cast<std::int32_t>(s->base_list.size()), 0};
  return &s->base;
}

void vs_objectadded(std::int32_t zero, void* obj, std::int32_t slot) {
  // The callback that was in the table before runs first, also for objects that have no lights to
  // attach.
  if (forwarded_objectadded) forwarded_objectadded(zero, obj, slot);
  const vessel_cfg* c = cfg_at(obj);
  vessel_state* s = state_at(obj);
  // The lights stay with the vessel's mesh set in the library, also when it comes back.
  if (!c || !s || s->lights_added || !add_light) return;
  s->lights_added = true;
  for (const light_cfg& l : c->lights) {
    void* h = add_light(slot, l.type, {l.pos[0], l.pos[1], l.pos[2]}, {l.dir[0], l.dir[1], l.dir[2]}, l.colour[0],
                        l.colour[1], l.colour[2], l.cone, l.range, l.att);
    // The binding takes the light's handle, so it has to follow add_light and is skipped when no
    // light was made.
    if (h && l.bind == 1 && bind_thruster) bind_thruster(slot, h, l.index);
    // Mode comes before the animation number in this call, the reverse of their order in the
    // "light" key.
    if (h && l.bind == 2 && bind_anim) bind_anim(slot, h, l.mode, l.index);
  }
  for (std::size_t b = 0; b < c->binds.size() && b < s->bind_tex.size() && bind_texture; ++b) {
    const bind_cfg& t = c->binds[b];
    // A texture that failed to load is passed over, and the remaining bindings still go ahead.
    if (s->bind_tex[b]) bind_texture(slot, t.layer, t.mesh, t.group, s->bind_tex[b]);
  }
}

nevo::srf_handle vs_vcsurface(std::int32_t kind, std::int32_t index, std::int32_t** ref) {
  // Static because the caller receives a pointer to a row: one for the HUD and ten for displays.
  // Asking for the same display again rewrites its row.
  static std::int32_t cells[11][2];
  const vessel_cfg* c = cockpit_cfg();
  // Kind 0 is the HUD at place 0; for other kinds the display index moves up by one, so index 2 is
  // place 3 in vc and displays.
  const std::size_t i = kind == 0 ? 0 : static_cast<std::size_t>(index) + 1;
  // The index needs its own check: -1 would wrap round to place 0 and return the HUD.
  if (!c || (kind != 0 && (index < 0 || index > 9)) || i >= c->vc.size() || i >= displays.size()) return nullptr;
  cells[i][0] = c->vc[i].first;
  cells[i][1] = c->vc[i].second;
  if (ref) *ref = cells[i];
  return displays[i];
}

nevo::srf_handle vs_panelsurface(std::int32_t, std::int32_t index) {
  // The last entry of the panel's surface list: the HUD.
  return index == 10 && !displays.empty() ? displays[0] : nullptr;
}

}  // extern "C"

template <class F>
void put(cell_t* table, int index, F fn) {
  // The cast drops the signature, so the compiler cannot notice a function put at the wrong index
  // or with the wrong parameters.
  table[index] = reinterpret_cast<cell_t>(fn);
}

// One light from its fields: type, position, direction, colour, cone,
// range, attenuation distance, then "thruster", T or "anim", A, MODE.
light_cfg light_of(const std::vector<std::string>& f) {
  light_cfg l;
  // Anything other than "spot" makes a point light.
  l.type = !f.empty() && f[0] == "spot" ? 0 : 1;
  l.pos = num3(f, 1);
  l.dir = unit(num3(f, 4));
  l.colour = num3(f, 7);
  l.cone = num(f, 10, 30);
  l.range = num(f, 11, 1000);
  l.att = num(f, 12, 100);
  // The binding needs its word and its number, 15 fields in all, and 16 for an animation with its
  // mode. With fewer the light is still made, but unbound.
  if (f.size() > 14 && f[13] == "thruster") l.bind = 1, l.index = static_cast<int>(num(f, 14));
  if (f.size() > 15 && f[13] == "anim") l.bind = 2, l.index = static_cast<int>(num(f, 14)), l.mode = static_cast<int>(num(f, 15));
  return l;
}

}  // namespace

// A known key returns true even when its value is too short to use, so false strictly means that
// the key belongs to someone else.
bool vessel_key(object& o, const std::string& key, const nevo::parserectyp& e) {
  const auto f = fields(e.value);
  // The three component keys share their first five fields; what follows, and so the place of the
  // parent, depends on the type.
  auto comp = [&](int type) {
    comp_cfg c;
    c.type = type;
    c.anim = static_cast<int>(num(f, 0));
    c.s0 = num(f, 1);
    c.s1 = num(f, 2, 1);
    c.mesh = static_cast<int>(num(f, 3));
    c.group = static_cast<int>(num(f, 4));
    // Position of the optional parent field: 8 after a translation's three numbers, 12 after a
    // rotation's seven, 11 after a scaling's six.
    std::size_t next = 8;
    if (type == 1) {
      c.ref = num3(f, 5);
      c.axis = num3(f, 8);
      // The scenario gives degrees and the record wants radians: 90 becomes about 1.571.
      c.angle = num(f, 11) * std::numbers::pi / 180;
      next = 12;
    } else if (type == 2) {
      c.shift = num3(f, 5);
    } else {
      c.ref = num3(f, 5);
      c.scale = num3(f, 8);
      next = 11;
    }
    c.parent = static_cast<int>(num(f, next, -1));
    cfg_of(o).comps.push_back(c);
  };
  if (key == "class") {
    // Taken from the raw value and not from the split fields, so a class name with blanks stays
    // whole.
    cfg_of(o).cls = e.value;
  } else if (key == "planet") {
    cfg_of(o).planet = f.empty() ? "" : f[0];
  } else if (key == "mesh") {
    if (f.empty()) return true;
    cfg_of(o).meshes.push_back({f[0], num3(f, 1), static_cast<int>(num(f, 4, 1))});
  } else if (key == "frames") {
    cfg_of(o).first = static_cast<int>(num(f, 0, 1));
    cfg_of(o).last = static_cast<int>(num(f, 1, 0));
  } else if (key == "copies") {
    // A count below 1 is raised to 1, the object itself.
    cfg_of(o).copies = std::max(1, static_cast<int>(num(f, 0, 1)));
    cfg_of(o).every = static_cast<int>(num(f, 1, 0));
    cfg_of(o).step = num3(f, 2);
  } else if (key == "thruster") {
    cfg_of(o).thrusters.push_back({num(f, 0), num(f, 1), num(f, 2)});
  } else if (key == "exhaust") {
    exhaust_cfg x;
    x.thruster = static_cast<int>(num(f, 0));
    x.length = num(f, 1, 1);
    x.width = num(f, 2, 1);
    x.pos = num3(f, 3);
    x.dir = unit(num3(f, 6));
    if (f.size() > 9) x.texture = f[9];
    cfg_of(o).exhausts.push_back(x);
  } else if (key == "anim") {
    cfg_of(o).anims.push_back({num(f, 0), {num(f, 1), num(f, 2), num(f, 3)}});
  } else if (key == "anim_rotate") {
    comp(1);
  } else if (key == "anim_translate") {
    comp(2);
  } else if (key == "anim_scale") {
    comp(3);
  } else if (key == "light") {
    cfg_of(o).lights.push_back(light_of(f));
  } else if (key == "light_row") {
    // COUNT, step x, y, z, then the fields of one light: a row of lights
    // COUNT long from the given position.
    const int count = static_cast<int>(num(f, 0));
    const vec3 step = num3(f, 1);
    // The offset is limited to the number of fields, so a short line gives a light of defaults
    // instead of an iterator past the end.
    const light_cfg first = light_of(std::vector<std::string>(f.begin() + std::min<std::size_t>(4, f.size()), f.end()));
    // At most 64 lights are made, whatever the count says.
    for (int k = 0; k < count && k < 64; ++k) {
      light_cfg l = first;
      // The first light stays at the given position: with x = 10 and a step of 2 the row runs 10,
      // 12, 14.
      for (std::size_t i = 0; i < 3; ++i) l.pos[i] += k * step[i];
      cfg_of(o).lights.push_back(l);
    }
  } else if (key == "bind_texture") {
    if (f.size() < 4) return true;
    cfg_of(o).binds.push_back({static_cast<int>(num(f, 0)), static_cast<int>(num(f, 1)), static_cast<int>(num(f, 2)), f[3]});
  } else if (key == "vc_display") {
    // The order of these keys is the numbering: the first entry is the HUD, the next is display 0.
    cfg_of(o).vc.push_back({static_cast<int>(num(f, 0)), static_cast<int>(num(f, 1))});
  } else {
    return false;
  }
  return true;
}

bool vessel_global_key(const std::string& key, const nevo::parserectyp& e) {
  if (key != "panel") return false;
  panel_file = e.value;
  return true;
}

void expand_vessel_copies(scenario& w) {
  // The size is taken before any copy is added, so the loop does not visit the copies.
  const std::size_t n = w.objects.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!w.objects[i].vessel || w.objects[i].vessel->copies <= 1) continue;
    // A separate copy of the original's configuration, from which the copies' frame ranges are
    // worked out.
    const vessel_cfg c = *w.objects[i].vessel;
    // Marks the object as expanded, so another call adds nothing more.
    w.objects[i].vessel->copies = 1;
    // Copies go to the end of the list: each is an object (and vessel handle) of its own.
    for (int k = 1; k < c.copies; ++k) {
      // Fetched by index each time, since push_back may move the objects and invalidate a
      // reference.
      object o = w.objects[i];
      o.name += "-" + std::to_string(k);
      for (int a = 0; a < 3; ++a) o.pos[static_cast<std::size_t>(a)] += k * c.step[static_cast<std::size_t>(a)];
      // The object copy still shares the original's configuration; without a new one, shifting the
      // frames would shift them for the original too.
      o.vessel = std::make_shared<vessel_cfg>(c);
      o.vessel->copies = 1;
      // With frames 10 to 50 and a copy every 20 frames, copy 1 exists from 30 to 70 and copy 2
      // from 50 to 90. An open end stays open.
      o.vessel->first = c.first + k * c.every;
      if (c.last > 0) o.vessel->last = c.last + k * c.every;
      w.objects.push_back(std::move(o));
    }
  }
}

void install_vessel_functions(cell_t* table, const scenario& w) {
  using namespace nevo;
  world = &w;
  states.clear();
  // Frame 0 marks the lists as not made, so they are rebuilt for the new world even if the frame
  // number is unchanged.
  lists = frame_lists{};
  planets_by_name.clear();
  // emplace leaves an existing entry alone, which is why the first planet of a name is the one
  // that counts.
  for (std::size_t i = 0; i < w.objects.size(); ++i)
    if (w.objects[i].type == type_planet) planets_by_name.emplace(w.objects[i].name, handle_of(i));
  // Indexing the map is enough to create an empty state; vessels_start fills it.
  for (std::size_t i = 0; i < w.objects.size(); ++i)
    if (w.objects[i].type == type_vessel || w.objects[i].type == type_base) states[i];
  put(table, sim_obj_count_i, &vs_obj_count);
  put(table, sim_obj_by_index_i, &vs_obj_by_index);
  put(table, sim_ref_body_i, &vs_ref_body);
  put(table, sim_base_count_i, &vs_base_count);
  put(table, sim_base_i, &vs_base_at);
  put(table, sim_base_planet_i, &vs_base_planet);
  put(table, sim_vessel_class_i, &vs_vessel_class);
  put(table, sim_mesh_count_i, &vs_mesh_count);
  put(table, sim_mesh_template_i, &vs_mesh_template);
  put(table, sim_mesh_instance_i, &vs_mesh_instance);
  put(table, sim_mesh_visibility_i, &vs_mesh_visibility);
  put(table, sim_mesh_offset_i, &vs_mesh_offset);
  put(table, sim_grp_count_i, &vs_grp_count);
  put(table, sim_grp_i, &vs_grp_at);
  put(table, sim_tex_count_i, &vs_tex_count);
  put(table, sim_material_i, &vs_material_at);
  put(table, sim_mesh_tex_i, &vs_mesh_tex);
  put(table, sim_thruster_level_i, &vs_thruster_level);
  put(table, sim_exhaust_count_i, &vs_exhaust_count);
  put(table, sim_exhaust_level_i, &vs_exhaust_level);
  put(table, sim_exhaust_spec_i, &vs_exhaust_spec);
  put(table, sim_anims_i, &vs_anims);
  put(table, sim_anim_get_i, &vs_anim_get);
  put(table, sim_anim_put_i, &vs_anim_put);
}

void install_vessel_callbacks(cell_t* t) {
  using namespace nevo;
  // Must be read before the cell is overwritten below, so the default callbacks have to be in the
  // table already. Install once per table: a second time, vs_objectadded would find itself here
  // and call itself without end.
  forwarded_objectadded = reinterpret_cast<fn_host_objectadded>(t[slot_host_objectadded]);
  t[slot_host_basemeshes] = reinterpret_cast<cell_t>(&vs_basemeshes);
  t[slot_host_objectadded] = reinterpret_cast<cell_t>(&vs_objectadded);
  t[slot_host_vcsurface] = reinterpret_cast<cell_t>(&vs_vcsurface);
  t[slot_host_panelsurface] = reinterpret_cast<cell_t>(&vs_panelsurface);
}

void vessels_bind_library(void* lib) {
  // The casts must match the exports' real signatures, as nothing checks them at run time.
  add_light = reinterpret_cast<fn_add_light>(library_symbol(lib, "nevcAddLight"));
  bind_thruster = reinterpret_cast<fn_bind_thruster>(library_symbol(lib, "nevcBindLightThruster"));
  bind_anim = reinterpret_cast<fn_bind_anim>(library_symbol(lib, "nevcBindLightAnim"));
  bind_texture = reinterpret_cast<fn_bind_texture>(library_symbol(lib, "nevcBindTexture"));
}

void vessels_start(const cell_t* table) {
  // Set first, because load_texture goes through this table. Run this once per installed world:
  // the lists below are appended to, not replaced.
  lib_table = table;
  if (!world) return;
  std::size_t display_count = 0;
  for (auto& [i, s] : states) {
    const object& o = world->objects[i];
    const vessel_cfg* c = o.vessel.get();
    if (!c) continue;
    for (const mesh_ref& m : c->meshes) s.meshes.push_back(read_mesh(m.file));
    build_animations(*c, s);
    // Surfaces are shared between vessels, as one cockpit is in view at a time, so the largest
    // display count is enough.
    display_count = std::max(display_count, c->vc.size());
    for (const exhaust_cfg& x : c->exhausts) s.exhaust_tex.push_back(load_texture(x.texture));
    for (const bind_cfg& b : c->binds) s.bind_tex.push_back(load_texture(b.file));
  }
  // Done per file after the vessels' meshes are read, so a mesh used by several vessels loads its
  // textures once.
  for (auto& [file, m] : mesh_files)
    for (std::size_t t = 0; t < m->tex_names.size(); ++t) m->tex[t] = load_texture(m->tex_names[t]);
  auto maksrf = reinterpret_cast<nevo::fn_maksrf>(table[nevo::slot_maksrf]);
  // Eleven is the HUD plus the ten displays that vs_vcsurface can address.
  for (std::size_t d = 0; d < std::min<std::size_t>(display_count, 11); ++d)
    displays.push_back(maksrf(128, 128, nullptr, 1));
  if (!panel_file.empty()) {
    // This mesh is read after the texture pass above, so its textures are loaded here, stopping at
    // the first that succeeds: the panel is drawn with one.
    panel_mesh = read_mesh(panel_file);
    for (std::size_t t = 0; t < panel_mesh->tex_names.size(); ++t)
      if (!panel_tex) panel_tex = panel_mesh->tex[t] = load_texture(panel_mesh->tex_names[t]);
  }
  update_states();
}

void vessels_frame(int n) {
  // Comes before the update, which reads it; the new number also makes lists_now rebuild its
  // lists.
  frame = n;
  if (world) update_states();
}

int vessels_gl_errors() { return gl_errors; }

void vessels_frame_2d() {
  // Bounded: without a context some drivers report an error on every call.
  for (int k = 0; k < 64 && glGetError() != GL_NO_ERROR; ++k) ++gl_errors;
  // GL errors are counted above even when there is no library table to draw with.
  if (!lib_table) return;
  auto fillsr = reinterpret_cast<nevo::fn_fillsr>(lib_table[nevo::slot_fillsr]);
  // The displays: a dark face with a bar that moves with the frames and a bright frame.
  for (std::size_t d = 0; d < displays.size(); ++d) {
    nevo::srf_handle s = displays[d];
    if (!s) continue;
    // Colours are rgba32 (red in the low byte). Host colours carry alpha 0 and
    // come out opaque, except on the HUD, which keeps its alpha: there the
    // face is clear and only the ink shows.
    const std::uint32_t face = d == 0 ? 0x00203020u : 0x00302010u, ink = d == 0 ? 0xFF40FF40u : 0x00FFC040u;
    fillsr(s, 0, 0, 0, 0, face);
    // Four strips, 4 pixels wide, along the edges of the 128 by 128 surface made in vessels_start.
    fillsr(s, 0, 0, 128, 4, ink);
    fillsr(s, 0, 124, 128, 4, ink);
    fillsr(s, 0, 0, 4, 128, ink);
    fillsr(s, 124, 0, 4, 128, ink);
    // The bar moves down 4 pixels a frame and starts over after 26 frames: frame 1 puts it at 12,
    // frame 25 at 108, frame 26 at 8. Being 8 high it ends at 116 at most, clear of the frame.
    const int bar = 8 + (frame * 4) % 104;
    fillsr(s, 16, bar, 96, 8, ink);
  }
  // The 2D cockpit: the panel over the bottom of the window.
  if (world && world->camera_internal && world->cockpit_mode != 3 && panel_mesh && !panel_mesh->groups.empty()) {
    auto render2d = reinterpret_cast<nevo::fn_render2D>(lib_table[nevo::slot_render2D]);
    // The second handle is the first display after the HUD; with the HUD alone its surface is
    // used, and with no surfaces it is null.
    nevo::srf_handle handles[2] = {panel_tex, displays.empty() ? nullptr : displays.size() > 1 ? displays[1] : displays[0]};
    // The identity, so the panel mesh is drawn at the coordinates it has in its file.
    const double transform[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    render2d(handles, panel_mesh, transform, 0);
  }
}

}  // namespace host
