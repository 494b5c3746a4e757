/*
 * Holds the process's copy of the simulator's function table and wraps the entries in use as
 * ordinary typed functions. copy_sim_table has to run before any wrapper, because the table starts
 * zeroed and sim_fn raises on a zero entry. A wrapper fetches its entry anew on each call, casts
 * it to the matching function type and calls it, so a later copy takes effect at the next call.
 * Vectors, matrices and strings come back through pointers to locals, which the wrapper then
 * returns by value.
 */
#include "core/simtable.h"

#include <cstring>

#include "base/failure.h"

namespace nevo {

std::array<cell_t, sim_table_size> sim_table{};

// The source must hold at least sim_table_size entries. Slots 118 and 119 are set to zero without
// reading the source, so asking sim_fn for either one raises instead of calling it.
void copy_sim_table(const cell_t* table) {
  for (int i = 0; i < sim_table_size; ++i)
    sim_table[static_cast<size_t>(i)] = (i == 118 || i == 119) ? 0 : table[i];
}

// Must not return: sim_fn goes straight on to cast and hand out the entry after its check. The
// index travels both in the message and as a separate argument of the failure.
void raise_missing_sim_fn(int index) {
  raise_failure("simulator function " + std::to_string(index) + " missing", index);
}

double sim_cam_aperture() { return sim_fn<fn_sim_cam_aperture>(sim_cam_aperture_i)(); }
// The simulator receives only the address of x and fills y and z behind it, so vec3 must keep its
// three components adjacent and in that order. The other vec3 wrappers rest on the same layout.
vec3 sim_cam_pos() {
  vec3 v;
  sim_fn<fn_sim_cam_pos>(sim_cam_pos_i)(&v.x);
  return v;
}
vec3 sim_cam_dir() {
  vec3 v;
  sim_fn<fn_sim_cam_dir>(sim_cam_dir_i)(&v.x);
  return v;
}
// The matrix is filled in place through its element array, so the element order of mat3 has to
// match what the simulator writes.
mat3 sim_cam_rot() {
  mat3 m;
  sim_fn<fn_sim_cam_rot>(sim_cam_rot_i)(m.m);
  return m;
}
sim_obj sim_cam_target() { return sim_fn<fn_sim_cam_target>(sim_cam_target_i)(); }
bool sim_cam_internal() { return sim_fn<fn_sim_cam_internal>(sim_cam_internal_i)() != 0; }
sim_obj sim_cockpit_object() { return sim_fn<fn_sim_cockpit_object>(sim_cockpit_object_i)(); }
int sim_cockpit_mode() { return sim_fn<fn_sim_cockpit_mode>(sim_cockpit_mode_i)(); }

int sim_obj_count() { return sim_fn<fn_sim_obj_count>(sim_obj_count_i)(); }
sim_obj sim_obj_by_index(int i) { return sim_fn<fn_sim_obj_by_index>(sim_obj_by_index_i)(i); }
int sim_obj_type(sim_obj obj) { return sim_fn<fn_sim_obj_type>(sim_obj_type_i)(obj); }
// The limit passed is 255 for a buffer of 256, and the last byte is then forced to zero, so the
// conversion to a string stops inside the buffer. At most 255 characters come back.
std::string sim_obj_name(sim_obj obj) {
  char buf[256] = {};
  sim_fn<fn_sim_obj_name>(sim_obj_name_i)(obj, buf, 255);
  buf[255] = 0;
  return buf;
}
double sim_obj_size(sim_obj obj) { return sim_fn<fn_sim_obj_size>(sim_obj_size_i)(obj); }
double sim_obj_value2(sim_obj obj) { return sim_fn<fn_sim_obj_value2>(sim_obj_value2_i)(obj); }
vec3 sim_obj_pos(sim_obj obj) {
  vec3 v;
  sim_fn<fn_sim_obj_pos>(sim_obj_pos_i)(obj, &v.x);
  return v;
}
vec3 sim_obj_vec2(sim_obj obj) {
  vec3 v;
  sim_fn<fn_sim_obj_vec2>(sim_obj_vec2_i)(obj, &v.x);
  return v;
}
mat3 sim_obj_rot(sim_obj obj) {
  mat3 m;
  sim_fn<fn_sim_obj_rot>(sim_obj_rot_i)(obj, m.m);
  return m;
}
void* sim_vessel(sim_obj obj) { return sim_fn<fn_sim_vessel>(sim_vessel_i)(obj); }

sim_obj sim_ref_body() { return sim_fn<fn_sim_ref_body>(sim_ref_body_i)(); }
int sim_base_count(sim_obj planet) { return sim_fn<fn_sim_base_count>(sim_base_count_i)(planet); }
sim_obj sim_base(sim_obj planet, int i) { return sim_fn<fn_sim_base>(sim_base_i)(planet, i); }
sim_obj sim_base_planet(sim_obj base) { return sim_fn<fn_sim_base_planet>(sim_base_planet_i)(base); }
bool sim_has_atm(sim_obj planet) { return sim_fn<fn_sim_has_atm>(sim_has_atm_i)(planet) != 0; }
const void* sim_atm(sim_obj planet) { return sim_fn<fn_sim_atm>(sim_atm_i)(planet); }
// The record is untyped here and passed straight through, so the caller must supply storage with
// the layout the simulator writes.
void sim_atm_at(sim_obj vessel, double altitude, void* out_record) {
  sim_fn<fn_sim_atm_at>(sim_atm_at_i)(vessel, altitude, out_record);
}
const void* sim_planet_param(sim_obj planet, int code) {
  return sim_fn<fn_sim_planet_param>(sim_planet_param_i)(planet, code);
}

int sim_mesh_count(void* vessel) { return sim_fn<fn_sim_mesh_count>(sim_mesh_count_i)(vessel); }
void* sim_mesh_template(void* vessel, int i) { return sim_fn<fn_sim_mesh_template>(sim_mesh_template_i)(vessel, i); }
void* sim_mesh_instance(void* vessel, int i) { return sim_fn<fn_sim_mesh_instance>(sim_mesh_instance_i)(vessel, i); }
std::uint16_t sim_mesh_visibility(void* vessel, int i) {
  return sim_fn<fn_sim_mesh_visibility>(sim_mesh_visibility_i)(vessel, i);
}
vec3 sim_mesh_offset(void* vessel, int i) {
  vec3 v;
  sim_fn<fn_sim_mesh_offset>(sim_mesh_offset_i)(vessel, i, &v.x);
  return v;
}
std::string sim_vessel_class(void* vessel) {
  char buf[256] = {};
  sim_fn<fn_sim_vessel_class>(sim_vessel_class_i)(vessel, buf);
  buf[255] = 0;
  return buf;
}
double sim_thruster_level(void* vessel, int i) { return sim_fn<fn_sim_thruster_level>(sim_thruster_level_i)(vessel, i); }
int sim_anims(void* vessel, sim_anim_rec** out) { return sim_fn<fn_sim_anims>(sim_anims_i)(vessel, out); }
void sim_anim_get(void* out_record, void* vessel, int i) {
  sim_fn<fn_sim_anim_get>(sim_anim_get_i)(out_record, vessel, i);
}
void sim_anim_put(void* vessel, int i, const void* record) {
  sim_fn<fn_sim_anim_put>(sim_anim_put_i)(vessel, i, record);
}
int sim_exhaust_count(void* vessel) { return sim_fn<fn_sim_exhaust_count>(sim_exhaust_count_i)(vessel); }
double sim_exhaust_level(void* vessel, int i) { return sim_fn<fn_sim_exhaust_level>(sim_exhaust_level_i)(vessel, i); }
// The reference parameters are turned into pointers for the table entry, with pos and dir passed
// as the address of their first component as in sim_cam_pos.
void sim_exhaust_spec(void* vessel, int i, double& length_scale, double& width_scale, vec3& pos, vec3& dir,
                      srf_handle& texture) {
  sim_fn<fn_sim_exhaust_spec>(sim_exhaust_spec_i)(vessel, i, &length_scale, &width_scale, &pos.x, &dir.x, &texture);
}

int sim_grp_count(void* mesh) { return sim_fn<fn_sim_grp_count>(sim_grp_count_i)(mesh); }
int sim_tex_count(void* mesh) { return sim_fn<fn_sim_tex_count>(sim_tex_count_i)(mesh); }
sim_group_rec* sim_grp(void* mesh, int i) { return sim_fn<fn_sim_grp>(sim_grp_i)(mesh, i); }
const sim_material_rec* sim_material(void* mesh, int i) { return sim_fn<fn_sim_material>(sim_material_i)(mesh, i); }
// The index is passed on unchanged, so the one must already have been added by the caller.
srf_handle sim_mesh_tex(void* mesh, int index_plus_one) {
  return sim_fn<fn_sim_mesh_tex>(sim_mesh_tex_i)(mesh, index_plus_one);
}

bool sim_paused() { return sim_fn<fn_sim_paused>(sim_paused_i)() != 0; }
void sim_save_scenario(const char* name, const char* description) {
  sim_fn<fn_sim_save_scenario>(sim_save_scenario_i)(name, description);
}

}  // namespace nevo
