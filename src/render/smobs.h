// Vessel and base drawing: the GL light model, the sun as light 0 with the
// planet's reflected light, the camera light and the add-on lights, each mesh
// group's material and texture layers, and the vertex-buffer cache of large
// simulator groups. Every routine issues GL calls on the current context and
// leaves program 0, texture 0, lighting and depth test on. Draws add their
// index counts (points: 1) to prim_count.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "assets/grph.h"
#include "base/maths.h"
#include "core/nevodata.h"
#include "nevo/boundary.h"
#include "shaders/nevoshaders.h"

namespace nevo {

// ---- lights ----

// The fixed GL light model (hints, colour material, local viewer, separate
// specular, normalisation); the frame set-up runs it on the first frame.
void setup_light_model();
// GL light n (0 ... 7) as a spot light at a position (w = 1); colours /255,
// spot exponent 15, constant attenuation 1; enabled.
void gl_spot_light(int n, const vec3& pos, const vec3& dir, rgba32 specular, rgba32 diffuse, rgba32 ambient,
                   double linear, double quadratic, double cutoff);
// The same as a point light (cutoff 180).
void gl_point_light(int n, const vec3& pos, rgba32 ambient, rgba32 specular, rgba32 diffuse, double linear,
                    double quadratic);
// White GL light n at a position; with marker a yellow cross of half-size size there.
void gl_marker_light(const vec3& pos, bool marker, int n, double size);
// Disables GL lights 1 ... 7.
void gl_lights_off();

// The add-on lights of a frame, in eye space (capacity 40).
constexpr int max_addon_lights = 40;
struct light_arrays {
  std::vector<vec3f> pos;
  std::vector<vec3f> diff;
  std::vector<float> sco;   // spot cosine; -1 for a point light
  std::vector<vec3f> dir;
  std::vector<float> quad;  // quadratic attenuation
  int count = 0;
};
extern light_arrays lt;

// Gathers the enabled add-on lights of all objects within range (Multilight
// on) into lt and GL lights 1 ... 7; needs the camera rotation applied.
void collect_lights(nevoscene& scn);

// ---- vessel programs ----

// The vessel programs themselves are the shader module's table
// (vessel_programs, slots vessel_uniform); while program 0 is not built the
// fixed pipeline draws.
// The shadow matrix of the mapped shadows (texture space of the shadow map).
extern mat4f shadow_matrix;

// ---- drawing ----

// The sun's light on one object before its meshes: light 0 diffuse and
// specular, light 0 and material ambient (with the planet's reflected light
// when the vessel programs draw); returns the object's light intensity.
double set_object_light(nevoscene& scn, const object_rec& obj, bool programs);
// Draws every object in three passes (bases, then vessels twice). depth_only
// touches no material, texture, light or program (shadow passes).
void smobs_render(nevoscene& scn, bool depth_only);

// Texture argument of draw_group: the group's own diffuse texture, or none.
constexpr std::int64_t group_texture = -2;
constexpr std::int64_t no_texture = -1;

// The fixed-function group drawing: material (unless no_material), texture
// (group_texture, no_texture or a GL name; neither with
// no_texture_or_material), placed at pos, turned by angles (radians, x then y
// then z) and scaled (before the turn with scale_first). Draw mode 1 draws
// the triangle edges unlit.
void draw_group(typmshgrp& grp, const vec3& pos, const vec3& angles, std::int32_t attr_loc, int alpha_sub,
                std::int32_t diffuse_uniform, bool no_material, std::int64_t texture, bool no_texture_or_material,
                bool scale_first, const vec3& scale);
// The multitexture drawing of the vessel programs: units 0 normal/specular,
// 1 light map, 2 shadow map (texture matrix shadow x camera^-1), 3 diffuse,
// 4 and 5 extra; tex_* are GL names or -1.
void draw_group_vbo(typmshgrp& grp, bool depth_only, int alpha_sub, bool use_specular, std::int64_t tex_unit5,
                    std::int64_t tex_unit4, std::int32_t tangent_loc, std::int64_t shadow_tex,
                    const mat4f& shadow, const mat4f& camera);
// draw_group for every group of a mesh with its own texture and material.
void draw_mesh(typmsh& mesh, const vec3& pos, const vec3& angles, const vec3& scale);
// One point of the given size and colour (white unless given) at a position
// (unlit and untextured unless depth_only).
void draw_point_object(const vec3& pos, const vec3& angles, double size, bool depth_only = false,
                       const vec4f& colour = {1, 1, 1, 1});

// ---- the vertex-buffer cache ----

struct vbo_rec {
  std::int32_t key = 0;
  std::uint32_t normals = 0, uv = 0, uv2 = 0, indices = 0, positions = 0;  // GL buffer names
  std::int32_t index_count = 0;
  std::int32_t texture = 0;     // the group's diffuse texture when built
  std::int32_t index_type = 1;  // 1: 16-bit indices, 2: 32-bit
};
// Records go when the meshes they were built for are released.
const std::vector<vbo_rec>& vbo_cache();
// The cache record of a group, or null.
const vbo_rec* vbo_of(const typmshgrp& grp);
// Deletes the buffers of a mesh's groups and their records (the mesh is
// going); a copy that shared a record builds its own on its next draw.
void release_mesh_buffers(const typmsh& mesh);

// ---- panels ----

// Draws a simulator mesh as an instrument panel in window pixels: each
// group's texture comes from the handle array (t >= 0) or host_panelsurface
// (-11 ... -1); x and y are mapped by the transform (nine doubles, row order).
void render_panel(srf_handle* handles, void* sim_mesh, const double* transform, bool additive);

}  // namespace nevo
