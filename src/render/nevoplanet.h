// Planet drawing: one planet as the planet loop asks for it — the haze ring
// behind it, the surface tiles of its texture level (or the terrain when the
// camera is close), the night lights, the cloud layer with its shadows on the
// ground, the haze ring in front and the rings. Runs inside the projection
// the planet loop chose for the planet and draws camera-relative. Every
// routine issues GL calls, catches its own faults (logged under "RIROV") and
// leaves program 0, texture 0, lighting and depth test on.
//
// draw_planet itself is declared with the planet loop (render/nevodraw.h).
#pragma once

#include <cstdint>

#include "base/maths.h"
#include "core/nevodata.h"
#include "scene/planetres.h"

namespace nevo {

// The layers pldraw_lowtill draws a texture set as.
enum planet_layer : int { layer_surface = 0, layer_clouds = 1, layer_lights = 2 };

// Draws the tiles of one texture set at its level: the surface, the clouds
// (shadow_pass: their shadows on the ground) or the night lights. altitude
// lifts the layer above the radius (metres); rotation turns it about the
// polar axis (radians) beyond the set's own offset. depth_only touches no
// texture or material (depth passes).
void pldraw_lowtill(nevoscene& scn, planet_rec& p, opmeshrec& set, bool shadow_map, bool depth_only,
                    bool shadow_pass, int layer, double altitude, double rotation);

// The haze ring of 64 segments around the visible limb; pass 0 behind the
// planet, 1 in front (with the veil over the disc). cam_from_star and
// planet_from_star are global positions relative to the planet's star;
// planet_rel the planet's camera-relative position.
void hazerender(nevoscene& scn, typmsh& mesh, const haze_rec& h, const vec3& cam_from_star,
                const vec3& planet_from_star, const vec3& planet_rel, int pass);

// The rings, their opacity by the camera's height above the ring plane.
void pldrawrings(nevoscene& scn, planet_rec& p);

// The hand-off to the terrain renderer for a planet whose terrain is chosen
// and ready: the planet program for the add-on light count and the fog (with
// Advanced_atmosphere inside the atmosphere) with its uniforms, and under fog
// the haze in front drawn first; then the terrain's blocks in the planet's
// frame (the Terrain_Mode setting picks the drawing mode), their triangles
// added to the frame's primitive count.
void pldraw_oru(nevoscene& scn, planet_rec& p, bool shadow_map, bool depth_only);

// Opacity of the rings (0 ... 255) at a height h (metres) above the ring
// plane: with real_rings transparent within 100 km, opaque from 500 km.
int ring_alpha(double h, bool real_rings);

}  // namespace nevo
