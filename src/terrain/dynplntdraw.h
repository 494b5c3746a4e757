// Drawing a terrain planet: the two calls planet drawing makes once the
// camera is close to a terrain planet. DrawPl feeds the worker with the
// camera and draws the blocks of the draw list; UpdPl only feeds the worker
// (while the terrain is not ready to draw yet).
//
// Block vertices are drawn in a local frame whose origin is the sub-camera
// surface point of a reference latitude and longitude, with the local
// vertical along +y, so single-precision vertices stay precise near the
// camera on a planet of any size. The blocks are re-transformed (BlkTrn) only
// when the camera's sub-point has moved by more than 0.01 rad.
//
// Both calls run on the render thread and hold the planet lock for their
// whole duration while the worker runs; the GL textures the worker finished
// are made here.
#pragma once

#include <cstdint>

#include "base/maths.h"
#include "terrain/dynplntbase.h"

namespace nevo {

// Drawing modes: normal (multitexture, detail and shadow units), immediate,
// wire-frame coloured by cube face, nothing.
enum terrain_draw_mode : int { tdm_none = -1, tdm_normal = 0, tdm_immediate = 1, tdm_wire = 2 };

// What DrawPl needs besides the planet.
struct drawpl_args {
  vec3 cam{};                 // camera relative to the planet centre, planet frame, metres
  vec3 frame{};               // the camera in the planet frame in planet radii (the focus is lifted along it)
  mat4f shadow_m{};           // shadow matrix (texture space of the shadow map, from world)
  mat4f camera{};             // view matrix the shadow matrix is corrected by (eye -> world); identity when zero
  std::uint32_t shadow_tex = 0;
  std::int32_t smap_loc = -1;    // shadow sampler uniform
  std::int32_t detail_loc = -1;  // detail sampler uniform
  std::int32_t level_loc = -1;   // detail level switch uniform; -1 without programs
  bool shadow = false;        // a shadow map is bound
  bool plain = false;         // depth-only: no material changes
  int mode = tdm_normal;
  vec3 offset{};              // added to the focus point
};

// Feeds the worker with the camera and draws the draw list in the given mode.
void DrawPl(roampl* pl, const drawpl_args& a);
// Feeds the worker only (steps of DrawPl without transform and drawing).
void UpdPl(roampl* pl, const vec3& cam, const vec3& frame, int mode, const vec3& offset);

// The reference of the local drawing frame follows the camera: when the
// camera's sub-point is more than 0.01 rad from it in colatitude or
// longitude, the reference moves there and every finished block is
// re-transformed. True when that happened. Needs the planet lock.
bool terrain_reference(roampl& pl, const vec3& cam);
// The focus point the worker refines around: the camera lifted along the
// frame vector by its altitude above the terrain / 1.1 (0 below it), plus
// the offset. Writes the planet's focus. Needs the planet lock.
vec3 terrain_focus(roampl& pl, const vec3& cam, const vec3& frame, const vec3& offset);

// Per-frame counters of the drawing calls (for tools and tests): draw calls
// of index lists, blocks drawn, GL textures made, time spent waiting for the
// planet lock (microseconds, last call).
struct terrain_draw_stats {
  std::int64_t lists = 0;
  std::int64_t blocks = 0;
  std::int64_t uploads = 0;
  std::int64_t material_changes = 0;
  std::int64_t lock_wait_us = 0;
};
extern terrain_draw_stats tdstats;

}  // namespace nevo
