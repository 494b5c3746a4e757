/*
 * Plays the simulator's side towards the library: it fills one table with functions that report on
 * the world and another with host callbacks. set_world copies the scenario and fills the first
 * table; after that the library calls in with object handles, which are checked and turned back
 * into indices. Positions and attitudes are computed at each call through the path functions, so
 * they follow the current frame without the world being changed. As the entries are plain
 * functions without a context argument, the world, tables and records are kept at file level.
 */
#include "simulator.h"

#include "paths.h"
#include "planets.h"
#include "vessels.h"

#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "gl/glgr.h"
#include "platform/gl_context.h"

namespace host {

namespace {

using nevo::cell_t;

scenario world;
// Kept as plain characters: sim_save_scenario may run while the process is
// already ending (the library's crash save), when C++ objects may be gone.
char output_dir[4096] = ".";
// The library gets this cell's address through fill_host_callbacks, and host_status_value reads it
// back.
std::int32_t status_cell = 0;
std::vector<std::pair<int, int>> added;
cell_t table[nevo::sim_table_size] = {};

// Object handles are small integers (index + 1), so they fit 32-bit fields.
void* handle_of(size_t index) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index + 1)); }

// Gives null for the null handle and for handles past the end; the callers then answer with zero,
// an empty name or an unturned attitude.
const object* object_of(void* handle) {
  auto i = reinterpret_cast<std::uintptr_t>(handle);
  if (i == 0 || i > world.objects.size()) return nullptr;
  return &world.objects[i - 1];
}
// Valid only for a handle that object_of accepted: the null handle would wrap round to the largest
// index.
size_t index_of(void* handle) { return reinterpret_cast<std::uintptr_t>(handle) - 1; }

void put3(double* out, const vec3& v) {
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
}

// Objects by name (the first of a name); the camera target is looked up every frame.
std::map<std::string, size_t> objects_by_name;

void* find_object(const std::string& name) {
  auto it = objects_by_name.find(name);
  return it == objects_by_name.end() ? nullptr : handle_of(it->second);
}

extern "C" {

double obj_size(void* obj) {
  const object* o = object_of(obj);
  return o ? o->size : 0;
}
double obj_value2(void* obj) {
  const object* o = object_of(obj);
  return o ? o->value2 : 0;
}
void obj_name(void* obj, char* buffer, std::int32_t size) {
  const object* o = object_of(obj);
  if (!buffer || size <= 0) return;
  // Cuts a long name to fit and always ends it with a zero; an unknown object gives an empty
  // string.
  std::snprintf(buffer, static_cast<size_t>(size), "%s", o ? o->name.c_str() : "");
}
// The scenario holds degrees and the library gets radians: 20 becomes about 0.349.
double cam_aperture() { return world.camera_aperture * std::numbers::pi / 180; }
void cam_pos(double* out) { put3(out, camera_pose(world).pos); }
void cam_dir(double* out) { put3(out, camera_direction(world)); }
void* cam_target() { return find_object(world.camera_target); }
void obj_pos(void* obj, double* out) {
  const object* o = object_of(obj);
  put3(out, o ? object_pose(world, index_of(obj)).pos : vec3{});
}
void obj_vec2(void* obj, double* out) {
  const object* o = object_of(obj);
  put3(out, o ? o->vec2 : vec3{});
}
std::int32_t obj_count() { return static_cast<std::int32_t>(world.objects.size()); }
void* obj_by_index(std::int32_t i) {
  // The sign is tested first, as a negative index would turn into a huge one in the cast.
  return i >= 0 && static_cast<size_t>(i) < world.objects.size() ? handle_of(static_cast<size_t>(i)) : nullptr;
}
std::int32_t obj_type_of(void* obj) {
  const object* o = object_of(obj);
  return o ? o->type : 0;
}
void cam_rot(double* out) {
  const mat3 m = camera_pose(world).rot;
  std::memcpy(out, m.data(), sizeof(double) * 9);
}
void obj_rot(void* obj, double* out) {
  const object* o = object_of(obj);
  // Nine doubles are written in either case; an unknown object gets the identity matrix.
  const mat3 m = o ? object_pose(world, index_of(obj)).rot : rotation_of(vec3{});
  std::memcpy(out, m.data(), sizeof(double) * 9);
}
std::int32_t cam_internal() { return world.camera_internal; }
std::int32_t cockpit_mode() { return world.cockpit_mode; }
// There is a cockpit only while the camera is inside, and then it belongs to the camera's target.
void* cockpit_object() { return world.camera_internal ? find_object(world.camera_target) : nullptr; }
void* vessel_of(void* obj) { return obj; }
std::int32_t paused() { return world.paused; }

void save_scenario(const char* name, const char* description) {
  // Larger than output_dir, which leaves about 500 characters for the name; anything longer is cut
  // off.
  char path[4600];
  std::snprintf(path, sizeof path, "%s/%s.scn", output_dir, name ? name : "unnamed");
  // Only the description is written. When the file can't be opened, the call returns without a
  // report.
  if (std::FILE* f = std::fopen(path, "wb")) {
    std::fprintf(f, "BEGIN_DESC\n%s\nEND_DESC\n", description ? description : "");
    std::fclose(f);
  }
}

// Host callbacks.
// Text in the host's 8 x 16 bitmap font at the current raster position, whose
// y is the text's bottom on the screen (target 99, rows counted downwards)
// and its top's row on a surface (rows counted upwards in GL's terms).
void textout(void*, const char* text, std::int32_t target) {
  if (!text) return;
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // The glyph has one byte per row. At the usual alignment of 4, GL would step four bytes per row
  // and read past the 16 bytes of bits. The caller's value is put back at the end.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const bool screen = target == 99;
  for (const char* p = text; *p; ++p) {
    auto rows = nevo::glyph_rows(static_cast<std::uint8_t>(*p));
    GLubyte bits[16];
    // glBitmap's first row is its lowest on the window.
    for (std::size_t r = 0; r < 16; ++r) bits[r] = rows[screen ? 15 - r : r];
    // Each call also moves the raster position 8 pixels to the right, so the next character
    // follows on; textwidth counts the same 8 per character.
    glBitmap(8, 16, 0.0f, screen ? 0.0f : 15.0f, 8.0f, 0.0f, bits);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}
std::int32_t textwidth(void*, const char* text) { return text ? 8 * static_cast<std::int32_t>(std::strlen(text)) : 0; }
void* basemeshes(void*) {
  // Static, because the library receives its address and may read it after the return.
  static nevo::base_mesh_rec none{};
  return &none;
}
void objectadded(std::int32_t, void* obj, std::int32_t slot) {
  added.emplace_back(static_cast<int>(reinterpret_cast<std::uintptr_t>(obj)), slot);
}
nevo::srf_handle vcsurface(std::int32_t, std::int32_t, std::int32_t**) { return nullptr; }
// Returns a pointer to static storage, with a separate slot for each code, so answers to different
// codes don't overwrite each other. A repeated call with the same code rewrites its slot.
void* getconfig(std::int32_t code) {
  // Answered in the types the library reads: a byte for 9, 10, 14; 32 bits for 1; the star block for 12.
  static std::uint8_t bytes[32];
  static std::int32_t ints[32];
  static double reals[32];
  auto it = world.config.find(code);
  // The code indexes the arrays below, so codes outside 0 to 31 are turned away first.
  if (code < 0 || code >= 32) return nullptr;
  if (code == 12) {
    // Three doubles and a flag byte in a 32-byte block.
    static unsigned char stars[32];
    // The three star values fill bytes 0 to 23, which puts the flag at byte 24.
    std::memcpy(stars, world.star_params.data(), 24);
    stars[24] = world.star_log ? 1 : 0;
    return stars;
  }
  double v = it != world.config.end() ? it->second : 0;
  switch (code) {
    case 9: case 10: case 14:
      // Without a scenario entry, code 14 answers 32 and codes 9 and 10 answer 1.
      bytes[code] = static_cast<std::uint8_t>(it != world.config.end() ? v : (code == 14 ? 32 : 1));
      return &bytes[code];
    case 1:
      ints[code] = static_cast<std::int32_t>(it != world.config.end() ? v : 14);
      return &ints[code];
    default:
      reals[code] = v;
      return &reals[code];
  }
}
nevo::srf_handle panelsurface(std::int32_t, std::int32_t) { return nullptr; }

}  // extern "C"

template <class F>
void put(int index, F fn) {
  // The table holds plain cells, so the function's signature is lost here; each index must be
  // given the function whose signature the library expects there.
  table[index] = reinterpret_cast<cell_t>(fn);
}

}  // namespace

void set_output_dir(const std::string& dir) { std::snprintf(output_dir, sizeof output_dir, "%s", dir.c_str()); }

void set_world(const scenario& s) {
  // A copy, so later changes to the caller's object list don't reach the running world. Planet and
  // vessel settings are held by shared pointers and stay shared.
  world = s;
  objects_by_name.clear();
  // emplace leaves an existing entry alone, which is what makes the first object of a name win.
  for (size_t i = 0; i < world.objects.size(); ++i) objects_by_name.emplace(world.objects[i].name, i);
  using namespace nevo;
  put(sim_obj_size_i, &obj_size);
  put(sim_obj_value2_i, &obj_value2);
  put(sim_obj_name_i, &obj_name);
  put(sim_cam_aperture_i, &cam_aperture);
  put(sim_cam_pos_i, &cam_pos);
  put(sim_cam_dir_i, &cam_dir);
  put(sim_cam_target_i, &cam_target);
  put(sim_obj_pos_i, &obj_pos);
  put(sim_obj_vec2_i, &obj_vec2);
  put(sim_obj_count_i, &obj_count);
  put(sim_obj_by_index_i, &obj_by_index);
  put(sim_obj_type_i, &obj_type_of);
  put(sim_cam_rot_i, &cam_rot);
  put(sim_obj_rot_i, &obj_rot);
  put(sim_cam_internal_i, &cam_internal);
  put(sim_cockpit_mode_i, &cockpit_mode);
  put(sim_cockpit_object_i, &cockpit_object);
  put(sim_vessel_i, &vessel_of);
  put(sim_paused_i, &paused);
  put(sim_save_scenario_i, &save_scenario);
  // Uses the stored copy, so that the planet states line up with the handles given out for
  // world.objects.
  install_planet_functions(table, world);
  // Vessels and bases; the object list then leaves out bases and absent objects.
  install_vessel_functions(table, world);
}

// The address stays the same for the whole run, but the entries are zero until set_world has been
// called.
const cell_t* sim_function_table() { return table; }

// Fills a table owned by the caller. The status slot differs from the others set here: it gets the
// address of a variable, not of a function.
void fill_host_callbacks(cell_t* t) {
  using namespace nevo;
  t[slot_host_textout] = reinterpret_cast<cell_t>(&textout);
  t[slot_host_textwidth] = reinterpret_cast<cell_t>(&textwidth);
  t[slot_host_basemeshes] = reinterpret_cast<cell_t>(&basemeshes);
  t[slot_host_objectadded] = reinterpret_cast<cell_t>(&objectadded);
  t[slot_host_vcsurface] = reinterpret_cast<cell_t>(&vcsurface);
  t[slot_host_getconfig] = reinterpret_cast<cell_t>(&getconfig);
  t[slot_host_panelsurface] = reinterpret_cast<cell_t>(&panelsurface);
  t[slot_host_status] = reinterpret_cast<cell_t>(&status_cell);
  install_vessel_callbacks(t);
}

std::int32_t host_status_value() { return status_cell; }

const std::vector<std::pair<int, int>>& objects_added() { return added; }

}  // namespace host
