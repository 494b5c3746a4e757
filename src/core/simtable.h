// The simulator function table as the library keeps it, and typed callers for
// the entries the library uses. A missing entry raises the library's error
// instead of jumping to address 0.
#pragma once

#include <array>
#include <string>

#include "base/maths.h"
#include "nevo/boundary.h"

namespace nevo {

// The library's copy of the table; entries 118 and 119 are never copied.
extern std::array<cell_t, sim_table_size> sim_table;

// Copies every entry of the client module's table except 118 and 119.
void copy_sim_table(const cell_t* table);

[[noreturn]] void raise_missing_sim_fn(int index);

// The entry as a function of type F; raises when the client left it empty.
template <class F>
F sim_fn(int index) {
  cell_t c = sim_table[static_cast<size_t>(index)];
  if (!c) raise_missing_sim_fn(index);
  return reinterpret_cast<F>(c);
}

// Camera.
double sim_cam_aperture();
vec3 sim_cam_pos();
vec3 sim_cam_dir();
mat3 sim_cam_rot();
sim_obj sim_cam_target();
bool sim_cam_internal();
sim_obj sim_cockpit_object();
int sim_cockpit_mode();

// Objects.
int sim_obj_count();
sim_obj sim_obj_by_index(int i);
int sim_obj_type(sim_obj obj);
std::string sim_obj_name(sim_obj obj);
double sim_obj_size(sim_obj obj);
double sim_obj_value2(sim_obj obj);
vec3 sim_obj_pos(sim_obj obj);
vec3 sim_obj_vec2(sim_obj obj);
mat3 sim_obj_rot(sim_obj obj);
void* sim_vessel(sim_obj obj);

// Planets and bases.
sim_obj sim_ref_body();
int sim_base_count(sim_obj planet);
sim_obj sim_base(sim_obj planet, int i);
sim_obj sim_base_planet(sim_obj base);
bool sim_has_atm(sim_obj planet);
const void* sim_atm(sim_obj planet);
void sim_atm_at(sim_obj vessel, double altitude, void* out_record);
const void* sim_planet_param(sim_obj planet, int code);

// Vessels.
int sim_mesh_count(void* vessel);
void* sim_mesh_template(void* vessel, int i);
void* sim_mesh_instance(void* vessel, int i);
std::uint16_t sim_mesh_visibility(void* vessel, int i);
vec3 sim_mesh_offset(void* vessel, int i);
std::string sim_vessel_class(void* vessel);
double sim_thruster_level(void* vessel, int i);
int sim_anims(void* vessel, sim_anim_rec** out);
void sim_anim_get(void* out_record, void* vessel, int i);
void sim_anim_put(void* vessel, int i, const void* record);
int sim_exhaust_count(void* vessel);
double sim_exhaust_level(void* vessel, int i);
void sim_exhaust_spec(void* vessel, int i, double& length_scale, double& width_scale, vec3& pos, vec3& dir,
                      srf_handle& texture);

// Meshes.
int sim_grp_count(void* mesh);
int sim_tex_count(void* mesh);
sim_group_rec* sim_grp(void* mesh, int i);
const sim_material_rec* sim_material(void* mesh, int i);
srf_handle sim_mesh_tex(void* mesh, int index_plus_one);

// Simulation state.
bool sim_paused();
void sim_save_scenario(const char* name, const char* description);

}  // namespace nevo
