/*
 * Turns the simulator's present state into byte payloads for a stream: lists of stars, planets and
 * vessels, the surface table, vessel meshes one at a time, and snapshots of the camera and
 * objects. The payload builders query the simulator or the library's own tables, fill a
 * wire_writer in a fixed field order and move its bytes out. cam_capture leaves the camera in
 * stream_cam, where snapshot picks it up, so the view sent is that of the last capture. Snapshots
 * number stars and planets in object order, which matches their places in the lists; vessels go by
 * handle.
 */
#include "net/netscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "assets/grph.h"
#include "base/failure.h"
#include "core/nevodata.h"
#include "core/simtable.h"
#include "net/netwire.h"
#include "platform/platform.h"
#include "scene/orbitergl.h"
#include "scene/planetres.h"
#include "surface/glras_surface.h"

namespace nevo {

// Holds the default values until a capture succeeds.
stream_camera stream_cam;

namespace {

// Handles travel as the host's 32-bit values.
std::int32_t handle_value(const void* h) { return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(h)); }

double distance(const vec3& a, const vec3& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

// A null record reads as 0, so a tail built from these values keeps its length. The copy through
// memcpy makes no demand on the alignment of the offset.
double double_at(const void* record, int offset) {
  double d = 0;
  if (record) std::memcpy(&d, static_cast<const std::uint8_t*>(record) + offset, sizeof d);
  return d;
}

// Every object of a type, in object order.
std::vector<sim_obj> objects_of(int type) {
  std::vector<sim_obj> out;
  const int n = sim_obj_count();
  for (int i = 0; i < n; ++i) {
    sim_obj obj = sim_obj_by_index(i);
    if (sim_obj_type(obj) == type) out.push_back(obj);
  }
  return out;
}

// The planet's atmosphere description as drawing uses it: the scene's own
// record when the planet was set up, otherwise one made the same way (its
// texture is then 0, as no texture may be made off the render thread).
haze_rec haze_of(sim_obj planet, double radius) {
  for (const auto& p : scene.planets)
    if (p && p->handle == planet && p->draw && p->draw->haze) return *p->draw->haze;
  planet_rec p;
  p.handle = planet;
  p.radius = radius;
  haze_rec h;
  h.radius = radius;
  plntatm(h, p);
  return h;
}

// The fields are padded to haze_record_size, the same length planet_list fills with zeros for a
// planet without air. The constant must not be smaller than the fields: the subtraction is
// unsigned and would wrap.
void put_haze(wire_writer& w, const haze_rec& h) {
  const std::size_t start = w.size();
  w.f32(h.colour.x);
  w.f32(h.colour.y);
  w.f32(h.colour.z);
  w.f32(h.colour.w);
  w.f64(h.radius);
  w.f64(h.extent);
  w.f64(h.density);
  w.f64(h.outer_shift);
  w.f64(h.shift_alt);
  w.f64(h.ring_factor);
  w.u32(h.tex);
  w.u8(h.clouds);
  w.zeros(haze_record_size - (w.size() - start));
}

// Both counts lead, as the vertex and index data at the end have no terminator. Each vertex is 17
// floats, the normal ahead of the position; 3 vertices make 51 floats.
void put_group(wire_writer& w, const typmshgrp& g) {
  w.i32(static_cast<std::int32_t>(g.verts.size()));
  w.i32(static_cast<std::int32_t>(g.idx.size()));
  w.i32(g.diffuse_slot.tex);
  w.v3(g.bb_centre);
  w.u32(g.diffuse);
  w.u32(g.emissive);
  w.u32(g.specular);
  w.f32(g.power);
  w.u8(g.flag);
  w.u8(0);
  w.i32(g.reserved);
  w.i32(g.host_tex);
  w.i32(g.surface);
  for (const pntyp& v : g.verts)
    for (float f : {v.nx, v.ny, v.nz, v.x, v.y, v.z, v.tx, v.ty, v.tz, v.u, v.v, v.u2, v.v2, v.extra[0], v.extra[1],
                    v.extra[2], v.extra[3]})
      w.f32(f);
  for (std::int32_t i : g.idx) w.i32(i);
}

// Prefers the mesh already loaded for the template and imports the vessel's own instance only when
// there is none. If neither gives a mesh, the payload still goes out, with flag and both counts 0.
std::vector<std::uint8_t> mesh_payload(sim_obj obj, void* vessel, int index) {
  void* templ = sim_mesh_template(vessel, index);
  const std::int32_t vis = sim_mesh_visibility(vessel, index);
  typmsh* mesh = templ ? find_mesh(templ) : nullptr;
  typmsh* imported = nullptr;
  if (!mesh) {
    imported = ldmsh(sim_mesh_instance(vessel, index), 0, dg_class(sim_vessel_class(vessel)), false);
    mesh = imported;
  }
  wire_writer w;
  w.i32(handle_value(obj));
  w.i32(index);
  w.i32(vis);
  w.u8(mesh ? mesh->flag : 0);
  w.i32(mesh ? static_cast<std::int32_t>(mesh->grps.size()) : 0);
  w.i32(mesh ? mesh->tex_count : 0);
  if (mesh)
    for (const typmshgrp& g : mesh->grps) put_group(w, g);
  // Only the temporary import is released here; a mesh found by its template stays loaded, and
  // imported is then null.
  free_temp_mesh(imported);
  // A member is not moved implicitly on return; without std::move the whole buffer would be
  // copied.
  return std::move(w.bytes);
}

}  // namespace

void cam_capture() {
  try {
    stream_camera c;
    c.pos = sim_cam_pos();
    sim_obj target = sim_cam_target();
    c.target_pos = sim_obj_pos(target);
    c.target_vec2 = sim_obj_vec2(target);
    c.dir = sim_cam_dir();
    c.rot = sim_cam_rot();
    c.aperture = sim_cam_aperture();
    c.cockpit3 = sim_cockpit_mode() == 3 ? 1 : 0;
    // Assigned only once every query has succeeded, so a failure halfway leaves the previous
    // camera whole.
    stream_cam = c;
  } catch (const failure&) {
    // A simulator without these functions has no camera to stream.
  }
}

std::vector<std::uint8_t> star_list() {
  wire_writer w;
  const auto stars = objects_of(obj_star);
  w.i32(static_cast<std::int32_t>(stars.size()));
  for (sim_obj s : stars) {
    const std::string name = sim_obj_name(s);
    // Star names carry a 32-bit length, unlike the short_string names of planets and vessels.
    w.i32(static_cast<std::int32_t>(name.size()));
    w.raw(name.data(), name.size());
    w.i32(handle_value(s));
    w.v3(sim_obj_pos(s));
    w.f64(sim_obj_size(s));
    for (std::uint8_t c : {255, 242, 161, 255}) w.u8(c);
  }
  return std::move(w.bytes);
}

std::vector<std::uint8_t> planet_list() {
  wire_writer w;
  const auto planets = objects_of(obj_planet);
  w.i32(static_cast<std::int32_t>(planets.size()));
  for (sim_obj p : planets) {
    const double size = sim_obj_size(p);
    const bool atm = sim_has_atm(p);
    w.short_string(sim_obj_name(p));
    w.i32(handle_value(p));
    w.v3(sim_obj_pos(p));
    w.v3(sim_obj_vec2(p));
    // Rotation goes out as Euler angles here, but as a matrix in vessel_list.
    w.v3(m3_euler(sim_obj_rot(p)));
    w.f64(size);
    w.f64(sim_obj_value2(p));
    w.u8(atm ? 1 : 0);
    if (atm)
      put_haze(w, haze_of(p, size));
    else
      w.zeros(haze_record_size);
  }
  return std::move(w.bytes);
}

std::vector<std::uint8_t> vessel_list() {
  wire_writer w;
  const auto vessels = objects_of(obj_vessel);
  w.i32(static_cast<std::int32_t>(vessels.size()));
  for (sim_obj v : vessels) {
    w.short_string(sim_obj_name(v));
    w.i32(handle_value(v));
    w.v3(sim_obj_pos(v));
    w.v3(sim_obj_vec2(v));
    w.f64(sim_obj_size(v));
    w.f64(sim_obj_value2(v));
    w.m3(sim_obj_rot(v));
  }
  return std::move(w.bytes);
}

// Writes 0 as a placeholder for the count, then patches it once the live slots are known. Each
// entry carries its slot index, so gaps survive: with slots 0 and 2 live, the count is 2 and the
// indices are 0 and 2. texture_file takes the same index.
std::vector<std::uint8_t> surface_table() {
  wire_writer w;
  w.i32(0);
  std::int32_t count = 0;
  const int n = tx_capacity();
  for (int i = 0; i < n; ++i) {
    srfrec* r = tx_slot(i);
    if (!r || !r->in_use || r->magic != srf_magic) continue;
    w.i32(i);
    w.u8(r->reserved);
    w.i32(r->width);
    w.i32(r->height);
    w.u32(r->colour_key);
    w.short_string(r->name);
    r->unsent = 0;
    ++count;
  }
  w.i32_at(0, count);
  return std::move(w.bytes);
}

// Hands out one mesh per call and keeps its place in the cursor. A vessel with two meshes answers
// two calls; the third finds mesh 2 out of range, moves to the next object and restarts at mesh 0.
std::optional<std::vector<std::uint8_t>> next_vessel_mesh(mesh_cursor& c) {
  const int n = sim_obj_count();
  for (; c.object < n; ++c.object, c.mesh = 0) {
    sim_obj obj = sim_obj_by_index(c.object);
    if (sim_obj_type(obj) != obj_vessel) continue;
    void* vessel = sim_vessel(obj);
    if (c.mesh < sim_mesh_count(vessel)) return mesh_payload(obj, vessel, c.mesh++);
  }
  return std::nullopt;
}

// No value means no live surface or one without a name; an empty string means a named surface
// whose file is in neither folder. The tex_root folder wins over the one with "2" appended.
std::optional<std::string> texture_file(std::int32_t index) {
  srfrec* r = tx_slot(index);
  if (!r || !r->in_use || r->magic != srf_magic || r->name.empty()) return std::nullopt;
  for (const std::string& candidate : {tex_root + "/" + r->name, tex_root + "2/" + r->name}) {
    // Names match as on Windows: either separator, any case.
    const std::string path = platform::resolve_path(candidate);
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::string();
}

std::vector<std::uint8_t> snapshot(bool full) {
  const stream_camera cam = stream_cam;
  const int n = sim_obj_count();
  wire_writer w;
  // Room for every record at once: growing a buffer this size step by step
  // costs more than writing it.
  w.bytes.reserve(4 + snapshot_record_size + camera_tail_size +
                  static_cast<std::size_t>(std::max(n, 0)) * (snapshot_record_size + atmosphere_tail_size));
  w.i32(0);
  // Starts at 1 for the camera record, which is written whatever the filter drops.
  std::int32_t count = 1;
  put_snapshot_record(w, snap_camera, 0, cam.pos, cam.dir, cam.target_pos, 0, cam.rot);
  w.f64(cam.aperture);
  w.u8(cam.cockpit3);
  w.v3(cam.target_vec2);

  // Null in an outside view, so no vessel is then marked as the one the camera sits in.
  const sim_obj cockpit = sim_cam_internal() ? sim_cockpit_object() : nullptr;
  std::int32_t stars = 0, planets = 0;
  for (int i = 0; i < n; ++i) {
    sim_obj obj = sim_obj_by_index(i);
    const int type = sim_obj_type(obj);
    std::int32_t kind = 0, id = 0;
    double cull = 0;
    if (type == obj_star) {
      kind = snap_star, id = stars++;
      // The number is taken before anything is skipped, here and for planets: if planet 0 is
      // culled, the next one is still sent as 1.
      if (!full) continue;
    } else if (type == obj_planet) {
      kind = snap_planet, id = planets++, cull = planet_cull_distance;
    } else if (type == obj_vessel) {
      kind = snap_vessel, id = handle_value(obj), cull = vessel_cull_distance;
    } else {
      continue;
    }
    const vec3 pos = sim_obj_pos(obj);
    // Exactly at the limit still counts as near.
    if (!full && cull > 0 && distance(pos, cam.pos) > cull) continue;
    put_snapshot_record(w, kind, id, pos, sim_obj_vec2(obj), cam.target_pos, obj == cockpit && type == obj_vessel,
                        sim_obj_rot(obj));
    ++count;
    // Seven doubles follow the record only for planets with an atmosphere, the same test that sets
    // the atmosphere byte in planet_list.
    if (type == obj_planet && sim_has_atm(obj)) {
      const void* atm = sim_atm(obj);
      const void* rotation = sim_planet_param(obj, 11);
      // Zeroed so that whatever sim_atm_at leaves unwritten is sent as 0.
      alignas(8) std::uint8_t at[256] = {};
      sim_atm_at(obj, distance(pos, sim_cam_pos()), at);
      w.f64(double_at(atm, 56));
      w.f64(double_at(rotation, 0));
      w.f64(double_at(at, 16));
      w.f64(double_at(atm, 8));
      for (int offset : {72, 80, 88}) w.f64(double_at(atm, offset));
    }
  }
  w.i32_at(0, count);
  return std::move(w.bytes);
}

}  // namespace nevo
