// Shadows of vessels and bases from the sun: the caster list, the silhouette
// volumes of each mesh group (with the group connectivity they need), the
// stencil passes at reduced size (composed over the frame afterwards) or on
// screen, and the depth shadow map that the vessel and terrain programs
// sample through shadow_matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "assets/grph.h"
#include "base/maths.h"
#include "core/nevodata.h"

namespace nevo {

// Shadows_Mode values.
constexpr int shadows_off = 0;
constexpr int shadows_projective = 1;  // draws no shadows
constexpr int shadows_low_stencil = 2;
constexpr int shadows_med_stencil = 3;
constexpr int shadows_high_stencil = 4;
constexpr int shadows_mapped = 5;

// The mode in force: Off while the general switch is off.
int shadow_mode(const nevoscene& scn);

// The objects and meshes that cast stencil shadows: two parallel lists.
struct shadow_casters {
  std::vector<int> objects;
  std::vector<int> meshes;
};
// Objects the camera is outside of with their external meshes, then the one
// the camera is inside with its cockpit meshes (virtual cockpit ones in that mode).
shadow_casters collect_casters(const nevoscene& scn);

// ---- group connectivity ----

// Planes, areas and neighbours of a group's triangles through an edge map:
// linear in the triangle count, the same neighbours as connect_group_pairwise.
void connect_group(typmshgrp& g);
// The same by comparing every pair of triangles (quadratic): the reference.
void connect_group_pairwise(typmshgrp& g);

// ---- volumes ----

// A turn of the light direction beyond this rebuilds a mesh's volumes.
constexpr double volume_rebuild_turn = 0.003;
// How far the silhouette is pushed away from the light (metres).
constexpr double volume_extrusion = 1000000;

// Facing flags and the extruded silhouette quads of one connected group for a
// light at L (object frame, metres).
void build_group_volume(typmshgrp& g, const vec3& L);
// Connects the mesh's groups and rebuilds their volumes when the light
// direction turned by more than volume_rebuild_turn since the last build (or
// always with glgr_stensh_aupd); true when it rebuilt.
bool update_mesh_volumes(typmsh& mesh, const vec3& L);
// update_mesh_volumes, then draws pass 0 (front faces, stencil incremented) or
// pass 1 (back faces, decremented) of the mesh's volumes.
void mesh_volumes(typmsh& mesh, int pass, const vec3& L);

// GL state for drawing volumes (0), shading where the stencil is set (1),
// or only ending the stencil work (2).
void stencil_state(int phase);

// The reduced off-screen pass of the stencil modes: a divisor of the window
// per axis, the pass size and the part of the 1024 x 1024 copy the composite uses.
constexpr int stencil_copy_size = 1024;
struct stencil_extent {
  int divisor = 1;
  int width = 0, height = 0;
  double u = 0, v = 0;
};
stencil_extent offscreen_extent(int mode, int window_w, int window_h);

// ---- the shadow map ----

// The light's view of the shadow map around the nearest caster of radius R
// with the camera at cam (global, the sun at the origin): a parallel
// projection (the sun's rays are parallel) of half-width `half` around the
// caster, near and far, and the two aiming turns (degrees, about x then y)
// that look along the sun's direction with a fixed roll.
struct shadow_map_view {
  double b = 0;  // distance of the light's eye from the caster
  double half = 0, znear = 0, zfar = 0;
  double turn_x = 0, turn_y = 0;
};
shadow_map_view shadow_map_frame(const vec3& cam, double R);

// ---- the frame's calls ----

// Before the view: the stencil-shadow texture (Low_Stencil, Med_Stencil) or
// the shadow map (Mapped).
void shadow_prepass(nevoscene& scn);
// Inside the camera transform after the particles: High_Stencil darkens the frame.
void shadow_onscreen(nevoscene& scn);
// After the view: Low_Stencil and Med_Stencil multiply the stencil-shadow texture over the window.
void shadow_compose(nevoscene& scn);

}  // namespace nevo
