// The values a frame needs, derived after the camera is taken and the objects
// are synchronised: planet positions and orientations, the camera axes, the
// camera and sun in every planet's frame, the sunlight and planet shadow on
// every object, occlusion behind the nearest planet, apparent sizes, vessel
// mesh animations; and the sky colour of a planet. No GL calls.
#pragma once

#include "base/maths.h"
#include "core/nevodata.h"
#include "nevo/boundary.h"

namespace nevo {

// Planet positions, orientations and the atmosphere values at the camera
// (before the object synchronisation).
void update_planets(nevoscene& scn);
// The frame values (after the object synchronisation); faults are logged.
void nevoreupdatevals(nevoscene& scn);
// Sky colour (mode 0) or haze colour (mode 1) of a planet as seen from the camera; 0 outside its atmosphere.
rgba32 getskycolor(const nevoscene& scn, const planet_rec& planet, int mode);
// Apparent radius in pixels of a sphere at a global position.
double getobapr(const nevoscene& scn, const vec3& pos, double r);
// Moves vessel animation k of an object to state x: every component's
// transform applied to the meshes (and children) by the change of state.
void animate(object_rec& obj, int k, double x);

// The colour a planet lends the light it reflects: its haze colour, or white.
vec3 planet_glow(const planet_rec& p);

// The sunlight an object receives from a sun behind a planet: (1, 1, 1) in
// the open, dimmed within 33 km of the shadow's edge, down to the ambient
// level in full shadow; tint is the sun's colour (0 ... 1).
quat shadowed_light(const vec3& obj_pos, const vec3& sun_pos, const vec3& planet_pos, double planet_radius,
                    const vec3& tint, const vec4f& ambient);

}  // namespace nevo
