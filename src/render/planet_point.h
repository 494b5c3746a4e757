// A planet too small on screen for a disc is a point of light: the colour of
// its surface, as bright as the sky's star scale draws a star of the
// magnitude its reflected sunlight has from the camera. That magnitude
// follows the planet's distance, its distance from the sun and its phase.
#pragma once

#include "base/maths.h"
#include "core/nevodata.h"

namespace nevo {

// The apparent magnitude of the sunlight a sphere reflects (a Lambert sphere
// lit by a sun like ours, magnitude -26.74 at 149 597 870 700 m): its
// geometric albedo, radius, distance from the eye and from the sun (metres)
// and the phase angle, sun - planet - eye (radians, 0 = full). Unlit (no
// light reaches the eye): infinity.
double reflected_magnitude(double albedo, double radius, double distance, double sun_distance, double phase_angle);

// The point's colour (0 ... 1, alpha 1), or alpha 0 when it is fainter than
// the faintest star drawn. Without a sun in the scene, its colour at full
// brightness. May read the planet's surface file once (its mean colour).
vec4f planet_point_colour(const nevoscene& scn, planet_rec& p);

// Draws the planet as a point of `size` pixels in its colour (nothing when
// too faint).
void draw_planet_point(const nevoscene& scn, planet_rec& p, double size);

}  // namespace nevo
