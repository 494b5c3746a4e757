// The scene record: the one process-wide description of what is drawn — the
// feature switches, the camera of the view being drawn, the suns, planets,
// vessels, bases and particle streams, and the shared render targets.
// Written on the client module's thread only; the stream server reads it
// while holding render_mutex.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/maths.h"

namespace nevo {

struct glwin;          // the GL window record (gl/dogl.h)
struct startyp;        // a star block (render/nevosky.h)
struct drawplanetrec;  // a planet's drawing resources (scene/planetres.h)
struct typmsh;         // a mesh (assets/grph.h)
struct pararr;         // the particles of a stream (render/exhaust.h)

// A light an add-on attached to a vessel (the add-on keeps its address as the
// handle). Positions and directions are in the vessel frame.
struct addon_light {
  std::uint8_t enabled = 1;   // lights with 0 are not collected
  std::int32_t type = 0;      // 0 spot, 1 point
  double cone = 0;            // spot cone, degrees
  double range = 0;           // used only while the vessel is nearer to the camera
  double att_dist = 0;        // quadratic attenuation 1 / (intensity x att_dist)
  double intensity = 1.0;     // set every frame from the binding
  vec3 pos;
  vec3 dir;
  std::int32_t bind_type = 0; // 0 none, 1 thruster, 2 anim, 3 1 - anim, 4 anim at 1, 5 anim at 0
  std::int32_t bind_index = 0;
  rgba32 colour = 0xFF000000u;
};

// One exhaust flame of a vessel, refreshed every frame.
struct exhaust_rec {
  std::uint32_t tex = 0;      // GL texture; 0 = the default exhaust texture
  double level = 0;           // 0 ... 1
  double length = 0;          // length scale, metres
  double width = 0;           // width scale, metres
  vec3 pos;                   // vessel frame
  vec3 dir;                   // vessel frame, unit
};

// Names are kept as a length byte and 64 characters, as the records carry them.
struct short_name {
  std::uint8_t length = 0;
  char text[64] = {};
};

// The camera block, copied whole between cam and cam_saved.
struct camview {
  vec3 pos;         // global camera position
  vec3 dir;         // view direction
  vec3 up;          // second camera axis
  vec3 target_pos;  // global position of the camera target
  vec3 angles;      // rotation angles derived from rot
  mat3* rot_ref = nullptr;  // points at rot of the block it was set in
  mat3 rot;
};

// One sun (a star object of the simulator).
struct sun_rec {
  vec3 pos;
  double radius = 0;
  void* handle = nullptr;
  short_name name;
  void* sun_mesh = nullptr;  // the shared glare mesh
  rgba32 colour = 0xFFE6FFFFu;  // (255, 255, 230, 255)
};

// One planet.
struct planet_rec {
  vec3 pos;          // global position
  vec3 rel_pos;      // camera-relative position
  vec3 angles;       // rotation angles
  vec3 sun_pos;      // nearest sun position
  vec3 cam_pos;      // camera position in the planet frame
  vec3 cam_dir;      // camera direction in the planet frame
  vec3 cam_pos_r;    // camera position in the planet frame, in planet radii
  vec3 sun_dir;      // sun direction in the planet frame (unnormalised)
  double radius = 0;
  double vis_radius = 0;  // radius, or radius x ring factor with rings
  void* handle = nullptr;
  rgba32 sun_colour = 0;
  short_name name;
  drawplanetrec* draw = nullptr;
};

// The mesh set of an object: shared by every object record with the same
// handle and kept in a library-wide list, so it outlives its object.
struct draw_rec {
  int mesh_count = 0;
  std::vector<typmsh*> meshes;
  int light_count = 0;
  std::vector<std::unique_ptr<addon_light>> lights;  // in creation order
  double apparent_size = 0;  // pixels
  bool visible = false;      // apparent size above 3
  void* handle = nullptr;    // object handle
  std::vector<std::int32_t> vis_modes;  // one per mesh
  void* anim_records = nullptr;
  int anim_count = 0;
  std::vector<double> anim_states;
  std::uint8_t cockpit = 0;
  std::uint8_t sdk_flag = 0;
  std::vector<exhaust_rec> exhausts;
  quat light{1, 1, 1, 1};     // colour of the sunlight reaching the object (r, g, b, a)
  std::uint8_t alpha_sub = 0; // subtracted from every group's diffuse alpha
};

// A vessel (kind 0) or surface base (kind 1).
struct object_rec {
  std::int32_t kind = 0;
  vec3 pos;
  vec3 rel_pos;
  vec3 angles;
  double radius = 0;
  void* vessel = nullptr;  // vessel handle, or the base handle
  void* handle = nullptr;  // object handle
  short_name name;
  draw_rec* draw = nullptr;
  vec3 planet_pos;         // nearest planet
  double planet_radius = 0;
  std::int32_t planet_index = -1;  // -1 none
};

// A particle stream registered through nevo_addps: the values as given.
struct pstream_rec {
  std::uintptr_t d = 0, e = 0, c = 0;
  std::uintptr_t b = 0, a = 0;
  std::shared_ptr<pararr> particles;
};

// Texture folder, mesh folder and the GL window record.
struct nevoinf {
  std::string tex_dir = "Textures";
  std::string mesh_dir = "Meshes";
  glwin* win = nullptr;
};

// A highlighted mesh group.
struct hilite_rec {
  std::int32_t object = 0;
  std::int32_t mesh = 0;
  std::int32_t group = 0;
  double value = 0;
};

struct nevoscene {
  std::vector<startyp*> stars;
  std::uint8_t gl_reset = 1;  // re-apply the fixed GL state on the next frame
  std::int32_t view_index = 0;
  std::uint8_t menu_open = 0;
  std::uint16_t menu_key = 118;  // F7
  std::uint16_t shot_key = 86;   // 'V', with Ctrl
  std::string menu_key_label = "F7";
  std::string shot_key_label = "V";
  std::vector<std::unique_ptr<sun_rec>> suns;
  std::vector<std::unique_ptr<planet_rec>> planets;
  std::vector<std::unique_ptr<object_rec>> objects;   // null = free slot
  std::vector<std::unique_ptr<pstream_rec>> pstreams; // null = free slot
  std::uint8_t vc_mode = 0;
  std::uint8_t draw_sky = 1;
  std::uint32_t fbo_aux = 0;
  std::uint32_t fbo_main = 0;
  std::uint32_t fbo_tex = 0;
  std::uint32_t fbo_depth = 0;
  camview cam;
  // [0] the main camera of the frame, [1] the second camera.
  std::array<camview, 2> cam_saved;
  double fov = 0;  // half field of view, radians
  std::int32_t width = 0, height = 0;
  double sky_bright = 0;
  std::array<std::uint8_t, 4> sky_colour{};
  std::array<std::uint8_t, 4> haze_colour{};
  std::uint32_t target_tex = 0;  // 0 = the screen
  std::uint32_t hilite_tex = 0;
  std::vector<hilite_rec> hilite;
  std::int32_t hilite_count = 0;
  std::array<vec3, 10> hilite_box{};
  nevoinf* inf = nullptr;

  // Switches from NEVOClient.cfg and the options overlay.
  std::uint8_t smooth_tex = 1, compress_tex = 1, mipmaps = 1;
  std::uint8_t cfg9 = 1, cfg10 = 1;  // simulator configuration values 9 and 10
  std::uint8_t multilight = 0;
  std::uint8_t shadows_on = 1;
  std::uint8_t multilight_terrain = 0;
  std::uint8_t terrain = 0;
  std::uint8_t adv_graphics = 0;
  std::uint8_t camera2 = 0;
  std::uint8_t auto_res = 0;
  std::uint8_t adv_atmosphere = 0;
  std::uint8_t wireframe = 0;
  std::uint8_t camera_light = 0;
  std::uint8_t sun_tint = 1;
  std::uint8_t stereo = 0;
  std::uint8_t raytraced_atm = 0;
  std::uint8_t planet_light = 0;
  std::uint8_t real_rings = 1;
  std::int32_t shadows_mode = 0;
  std::int32_t shadowmap_size = 512;
  std::int32_t camera2_size = 256;
  std::int32_t terrain_mode = 0;
  std::int32_t draw_mode = 0;
  double stereo_dist = 0.05;
  std::int32_t cfg1 = 14;  // simulator configuration value 1
  std::int32_t projection = 0;
  std::uint8_t raytraced_now = 0;
};

// The scene of the process.
extern nevoscene scene;
// The global ambient colour from the simulator's configuration (code 14),
// read at start-up.
extern vec4f global_ambient;

// Copies a name into the length-byte form, cut at 64 characters; the unused
// characters are filled with pad (planet and object names are blank-padded).
short_name make_short_name(const std::string& text, char pad = '\0');
std::string short_name_text(const short_name& n);

}  // namespace nevo
