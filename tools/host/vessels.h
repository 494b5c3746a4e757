// Vessels and surface bases as nevo-host simulates them: meshes read from
// ".msh" files under the root's Meshes folder (with the library's own reader)
// and handed out as simulator mesh groups, visibility modes and offsets,
// classes, thrusters and exhausts whose levels change over the frames,
// animations, add-on lights attached through the library's add-on exports,
// the display surfaces of a 3D cockpit and a small 2D panel.
//
// Object keys (after "object = NAME", "type = vessel" or "type = base"):
//   class = NAME
//   mesh = FILE [, ox, oy, oz [, visibility]]       repeatable; visibility 1 by default
//   frames = FIRST [, LAST]                          the object exists only in these frames (LAST 0: on)
//   copies = N, EVERY [, dx, dy, dz]                 N vessels like this one (each an object and vessel
//                                                    of its own, named NAME-k): copy k arrives EVERY * k
//                                                    frames later (its frames shifted), placed k * (dx,
//                                                    dy, dz) metres further
//   thruster = A, B, PERIOD                          level A + (B - A)(1 - cos(2 pi f / PERIOD)) / 2,
//                                                    f = frame - 1; PERIOD 0 keeps A
//   exhaust = THRUSTER, LENGTH, WIDTH, px, py, pz, dx, dy, dz [, TEXTURE]
//   anim = DEFAULT, A, B, PERIOD                     state over the frames like a thruster level
//   anim_rotate = ANIM, S0, S1, MESH, GROUP, rx, ry, rz, ax, ay, az, DEGREES [, PARENT]
//   anim_translate = ANIM, S0, S1, MESH, GROUP, sx, sy, sz [, PARENT]
//   anim_scale = ANIM, S0, S1, MESH, GROUP, rx, ry, rz, fx, fy, fz [, PARENT]
//                                                    components in order; PARENT: index of the
//                                                    component (0-based) this one is a child of
//   light = spot|point, px, py, pz, dx, dy, dz, R, G, B, CONE, RANGE, ATTENUATION
//           [, thruster, N | anim, N, MODE]
//   vc_display = MESH, GROUP                         the 3D cockpit's HUD first, then its displays
//   planet = NAME                                    bases: the planet they stand on
// Global keys:
//   panel = FILE                                     the 2D cockpit's panel mesh
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nevo/boundary.h"
#include "scenario.h"
#include "terrain/parser.h"

namespace host {

struct vessel_cfg;  // what the object keys above say (vessels.cpp)

// Takes one key of a vessel or base object; false when the key is none of these.
bool vessel_key(object& obj, const std::string& key, const nevo::parserectyp& e);
// Takes one global key; false when the key is none of these.
bool vessel_global_key(const std::string& key, const nevo::parserectyp& e);
// Makes the copies the "copies" keys ask for (after the whole scenario is read).
void expand_vessel_copies(scenario& world);

// Puts the vessel, mesh, base and object-list functions of the simulator
// table into the table (the object list leaves out bases and objects that
// are absent in the current frame).
void install_vessel_functions(nevo::cell_t* table, const scenario& world);
// Puts the base-mesh, object-added, cockpit-display and panel-surface
// callbacks into the interface table (the object-added callback it replaces
// is still called).
void install_vessel_callbacks(nevo::cell_t* table);

// The loaded library: the add-on exports are looked up in it.
void vessels_bind_library(void* lib);
// After the scene is loaded (cwd = root): reads the meshes, loads their
// textures and makes the display surfaces through the library's entry points.
void vessels_start(const nevo::cell_t* table);
// Before nevo_render of frame n: thruster levels, animation states, presence.
void vessels_frame(int n);
// After nevo_render: the cockpit displays are drawn, and in the 2D cockpit the panel.
void vessels_frame_2d();
// GL errors seen after the frames so far (the library's context is the host thread's).
int vessels_gl_errors();

}  // namespace host
