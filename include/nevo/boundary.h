// The boundary between nevo and the client module that loads it: the interface
// table, the simulator function table and the records that cross between them.
// Every cell is pointer-sized (32 bits in the Windows build, the real product)
// and every function uses the C calling convention.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nevo {

using cell_t = std::uintptr_t;
static_assert(sizeof(cell_t) == sizeof(void*));
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);

// A texture or surface handle: a pointer to a 4-byte cell holding a surface
// registry index. The library allocates the cell and never frees it; null
// means the screen wherever a slot says so.
using srf_handle = std::int32_t*;

// ---------------------------------------------------------------------------
// Interface table: 28 cells owned by the client module.
//   0..18  entry points, written by the library in nevo_interface_get
//   19..25 host callbacks, written by the client module beforehand
//   26     host_status: pointer to a 32-bit cell (nevo_initgl stores 3)
//   27     frame_flag: written by the library
// ---------------------------------------------------------------------------
enum slot : int {
  slot_initgl = 0,
  slot_render = 1,
  slot_loadtex = 2,
  slot_reltex = 3,
  slot_getsdc = 4,
  slot_relsdc = 5,
  slot_gsrfsiz = 6,
  slot_maksrf = 7,
  slot_fillsr = 8,
  slot_out2D = 9,
  slot_loadscene = 10,
  slot_meshop = 11,
  slot_render2D = 12,
  slot_addps = 13,
  slot_blit = 14,
  slot_keydown = 15,
  slot_reserved16 = 16,
  slot_reserved17 = 17,
  slot_sketch = 18,
  slot_host_textout = 19,
  slot_host_textwidth = 20,
  slot_host_basemeshes = 21,
  slot_host_objectadded = 22,
  slot_host_vcsurface = 23,
  slot_host_getconfig = 24,
  slot_host_panelsurface = 25,
  slot_host_status = 26,
  slot_frame_flag = 27,
  interface_cells = 28,
  entry_point_count = 19,
};

extern "C" {

// Entry points (slots 0..18).
using fn_initgl = void (*)(void* window, std::int32_t* width_out, std::int32_t* height_out,
                           const std::uint8_t* video_params);
using fn_render = std::int32_t (*)(std::uint32_t value);
using fn_loadtex = srf_handle (*)(const char* name, std::int32_t flags);
using fn_reltex = std::int32_t (*)(srf_handle srf);
using fn_getsdc = void* (*)(srf_handle srf);
using fn_relsdc = void (*)(srf_handle srf, void* dc);
using fn_gsrfsiz = std::int32_t (*)(srf_handle srf, std::int32_t* width_out, std::int32_t* height_out);
using fn_maksrf = srf_handle (*)(std::int32_t width, std::int32_t height, srf_handle srf, std::int32_t type);
using fn_fillsr = std::int32_t (*)(srf_handle srf, std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height, std::uint32_t colour);
using fn_out2D = void (*)();
using fn_loadscene = void (*)();
using fn_meshop = void (*)(std::int32_t op, void** mesh_ptr, std::int32_t vessel_slot, cell_t a4,
                           std::int32_t a5, void* group_edit);
using fn_render2D = void (*)(srf_handle* handles, void* sim_mesh, const double* transform,
                             std::int32_t additive);
using fn_addps = void (*)(cell_t ignored, cell_t a, const void* desc, cell_t b, cell_t c, cell_t d,
                          cell_t e);
using fn_blit = std::int32_t (*)(std::int32_t mode, srf_handle target, std::int32_t tx, std::int32_t ty,
                                 std::int32_t tw, std::int32_t th, srf_handle source, std::int32_t sx,
                                 std::int32_t sy, std::int32_t sw, std::int32_t sh, std::uint32_t flags);
// 1 when the options overlay took the key, 0 when it is the simulator's.
using fn_keydown = std::int32_t (*)(std::int32_t key, std::int32_t modifiers);
using fn_reserved16 = void (*)(cell_t, cell_t);
using fn_reserved17 = void (*)(cell_t, cell_t, cell_t, cell_t);
// e is a value or, for the polygon and polyline codes, a pointer to the points:
// pointer-sized (32 bits in the Windows build, as every argument there).
using fn_sketch = std::int32_t (*)(std::int32_t code, srf_handle srf, std::int32_t a, std::int32_t b,
                                   std::int32_t c, std::int32_t d, const char* text, std::intptr_t e);

// Host callbacks (slots 19..25).
using fn_host_textout = void (*)(void* font, const char* text, std::int32_t target);
using fn_host_textwidth = std::int32_t (*)(void* font, const char* text);
using fn_host_basemeshes = void* (*)(void* base);  // returns a base_mesh_rec*
using fn_host_objectadded = void (*)(std::int32_t zero, void* object, std::int32_t slot);
using fn_host_vcsurface = srf_handle (*)(std::int32_t kind, std::int32_t index, std::int32_t** mesh_group_out);
using fn_host_getconfig = void* (*)(std::int32_t code);
using fn_host_panelsurface = srf_handle (*)(std::int32_t zero, std::int32_t index);

}  // extern "C"

// ---------------------------------------------------------------------------
// Records that cross the boundary.
// ---------------------------------------------------------------------------

// Fourth argument of nevo_initgl. Only these three fields are read.
struct video_params {
  std::uint8_t fullscreen;  // nonzero = fullscreen
  std::uint8_t unused[15];
  std::int32_t width;
  std::int32_t height;
};
static_assert(offsetof(video_params, width) == 16 && offsetof(video_params, height) == 20);

// What host_basemeshes returns for a surface base: two lists of simulator mesh handles.
struct base_mesh_rec {
  void** first;
  void** second;
  std::int32_t first_count;
  std::int32_t second_count;
};

// One vertex of a simulator mesh group: position, normal, texture coordinates.
struct sim_vertex {
  float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(sim_vertex) == 32);

// The group record sim_grp returns.
struct sim_group_rec {
  sim_vertex* vertices;
  std::uint16_t* indices;
  std::int32_t vertex_count;
  std::int32_t index_count;
  std::int32_t material;  // -1 none
  std::int32_t texture;
};

// The group-edit record of nevo_meshop operation 1.
struct group_edit_rec {
  std::uint32_t flags;
  std::uint32_t user_flag;
  sim_vertex* vertices;
  std::int32_t count;
  std::uint16_t* index;  // may be null
};

enum group_edit_flag : std::uint32_t {
  ge_set_user = 1,
  ge_or_user = 2,
  ge_clear_user = 4,
  ge_pos_x = 8,
  ge_pos_y = 16,
  ge_pos_z = 32,
  ge_nml_x = 64,
  ge_nml_y = 128,
  ge_nml_z = 256,
  ge_tex_u = 512,
  ge_tex_v = 1024,
  ge_vertex_mask = 0x7f8,
};

// A simulator material: diffuse, ambient, specular and emissive RGBA, then the power.
struct sim_material_rec {
  float diffuse[4];
  float ambient[4];
  float specular[4];
  float emissive[4];
  float power;
};
static_assert(sizeof(sim_material_rec) == 17 * 4);

struct sim_anim_comp;

// One of the records sim_anims hands out (24 bytes in the Windows build).
struct sim_anim_rec {
  double default_state;
  double state;
  std::uint32_t comp_count;  // components of the animation
  sim_anim_comp** comps;     // comp_count component pointers
};
static_assert(sizeof(void*) != 4 || sizeof(sim_anim_rec) == 24);

// One component of an animation as the client module lays it out: the state
// range it moves in, the identifier of its transform record (sim_anim_get /
// sim_anim_put) and the components that move with it.
struct sim_anim_comp {
  double state0, state1;
  std::int32_t id;
  std::uint32_t child_count;
  sim_anim_comp** children;
};

// The transform record of a component, as sim_anim_get fills it.
struct sim_anim_transform {
  std::int32_t type;          // 1 rotation, 2 translation, 3 scaling
  std::int32_t mesh;          // mesh index of the vessel; -1: the transform moves `points`
  std::int32_t* groups;       // group indices of that mesh
  std::int32_t group_count;
  double ref[3];              // reference point (rotation, scaling)
  double axis[3];             // rotation axis, unit length
  double scale[3];            // scale factor per axis
  double shift[3];            // translation
  double angle;               // rotation angle, radians
  double* points;             // point_count (x, y, z) triples, for mesh -1
  std::int32_t point_count;
};

// ---------------------------------------------------------------------------
// Simulator function table: 125 pointer-sized entries. The library copies all
// but 118 and 119 and calls only the ones named here.
// ---------------------------------------------------------------------------
enum sim_index : int {
  sim_obj_size_i = 1,
  sim_obj_value2_i = 2,
  sim_obj_name_i = 3,
  sim_cam_aperture_i = 11,
  sim_cam_pos_i = 12,
  sim_cam_dir_i = 13,
  sim_cam_target_i = 14,
  sim_obj_pos_i = 17,
  sim_obj_vec2_i = 18,
  sim_obj_count_i = 19,
  sim_obj_by_index_i = 20,
  sim_atm_i = 21,
  sim_atm_at_i = 22,
  sim_obj_type_i = 24,
  sim_cockpit_object_i = 25,
  sim_base_count_i = 26,
  sim_base_i = 27,
  sim_cam_rot_i = 30,
  sim_obj_rot_i = 32,
  sim_ref_body_i = 33,
  sim_has_atm_i = 34,
  sim_planet_param_i = 35,
  sim_vessel_i = 36,
  sim_grp_count_i = 39,
  sim_grp_i = 40,
  sim_tex_count_i = 41,
  sim_cam_internal_i = 42,
  sim_cockpit_mode_i = 43,
  sim_mesh_tex_i = 44,
  sim_mesh_count_i = 56,
  sim_mesh_template_i = 57,
  sim_mesh_visibility_i = 58,
  sim_mesh_instance_i = 59,
  sim_mesh_offset_i = 60,
  sim_vessel_class_i = 63,
  sim_thruster_level_i = 81,
  sim_anims_i = 100,
  sim_anim_get_i = 101,
  sim_anim_put_i = 102,
  sim_material_i = 103,
  sim_exhaust_count_i = 113,
  sim_exhaust_level_i = 114,
  sim_exhaust_spec_i = 115,
  sim_paused_i = 121,
  sim_save_scenario_i = 122,
  sim_base_planet_i = 123,
  sim_table_size = 125,
};

// Object type codes of sim_obj_type.
enum sim_obj_kind : std::int32_t { obj_star = 3, obj_planet = 4, obj_vessel = 10, obj_base = 20 };

extern "C" {

// Handles are opaque pointer-sized values; vec3 results are three doubles and
// mat3 results nine doubles (row-major), written through the pointer.
using sim_obj = void*;

using fn_sim_obj_size = double (*)(sim_obj obj);
using fn_sim_obj_value2 = double (*)(sim_obj obj);
using fn_sim_obj_name = void (*)(sim_obj obj, char* buffer, std::int32_t size);
using fn_sim_cam_aperture = double (*)();
using fn_sim_cam_pos = void (*)(double* out3);
using fn_sim_cam_dir = void (*)(double* out3);
using fn_sim_cam_target = sim_obj (*)();
using fn_sim_obj_pos = void (*)(sim_obj obj, double* out3);
using fn_sim_obj_vec2 = void (*)(sim_obj obj, double* out3);
using fn_sim_obj_count = std::int32_t (*)();
using fn_sim_obj_by_index = sim_obj (*)(std::int32_t i);
using fn_sim_atm = const void* (*)(sim_obj planet);
using fn_sim_atm_at = void (*)(sim_obj vessel, double altitude, void* out_record);
using fn_sim_obj_type = std::int32_t (*)(sim_obj obj);
using fn_sim_cockpit_object = sim_obj (*)();
using fn_sim_base_count = std::int32_t (*)(sim_obj planet);
using fn_sim_base = sim_obj (*)(sim_obj planet, std::int32_t i);
using fn_sim_cam_rot = void (*)(double* out9);
using fn_sim_obj_rot = void (*)(sim_obj obj, double* out9);
using fn_sim_ref_body = sim_obj (*)();
using fn_sim_has_atm = std::int32_t (*)(sim_obj planet);
using fn_sim_planet_param = const void* (*)(sim_obj planet, std::int32_t code);
using fn_sim_vessel = void* (*)(sim_obj obj);
using fn_sim_grp_count = std::int32_t (*)(void* mesh);
using fn_sim_grp = sim_group_rec* (*)(void* mesh, std::int32_t i);
using fn_sim_tex_count = std::int32_t (*)(void* mesh);
using fn_sim_cam_internal = std::int32_t (*)();
using fn_sim_cockpit_mode = std::int32_t (*)();
using fn_sim_mesh_tex = srf_handle (*)(void* mesh, std::int32_t index_plus_one);
using fn_sim_mesh_count = std::int32_t (*)(void* vessel);
using fn_sim_mesh_template = void* (*)(void* vessel, std::int32_t i);
using fn_sim_mesh_visibility = std::uint16_t (*)(void* vessel, std::int32_t i);
using fn_sim_mesh_instance = void* (*)(void* vessel, std::int32_t i);
using fn_sim_mesh_offset = void (*)(void* vessel, std::int32_t i, double* out3);
using fn_sim_vessel_class = void (*)(void* vessel, char* buffer);
using fn_sim_thruster_level = double (*)(void* vessel, std::int32_t i);
using fn_sim_anims = std::int32_t (*)(void* vessel, sim_anim_rec** out);
using fn_sim_anim_get = void (*)(void* out_record, void* vessel, std::int32_t i);
using fn_sim_anim_put = void (*)(void* vessel, std::int32_t i, const void* record);
using fn_sim_material = const sim_material_rec* (*)(void* mesh, std::int32_t i);
using fn_sim_exhaust_count = std::int32_t (*)(void* vessel);
using fn_sim_exhaust_level = double (*)(void* vessel, std::int32_t i);
using fn_sim_exhaust_spec = void (*)(void* vessel, std::int32_t i, double* length_scale, double* width_scale,
                                     double* pos3, double* dir3, srf_handle* texture);
using fn_sim_paused = std::int32_t (*)();
using fn_sim_save_scenario = void (*)(const char* name, const char* description);
using fn_sim_base_planet = sim_obj (*)(sim_obj base);

// The two exports.
using fn_initint = void (*)(const cell_t* sim_table);
using fn_interface_get = void (*)(cell_t* interface_table);

}  // extern "C"

}  // namespace nevo
