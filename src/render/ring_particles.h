// The ring particle field's frame step: the update around the camera and the
// drawing of its points inside the ring pass of the planet renderer.
#pragma once

#include "base/maths.h"
#include "scene/dpringbs.h"

namespace nevo {

// Mode -1 does nothing; otherwise a ready field is updated around cam (ring
// frame, metres), then mode 0 draws the first drawn block's first 100 points,
// mode 1 every drawn block's first 166 points faded (fade limited to 0 ... 1)
// and mode 2 draws nothing. field may be null.
void ring_field_step(dpring* field, const vec3& cam, int mode, double fade);

// The drawing half: mode 0 as 1-pixel points, mode 1 as 3-pixel points with
// depth test, lighting and texturing off, alpha x fade; the state comes back.
void draw_ring_particles(const dpring& field, int mode, double fade);

}  // namespace nevo
