// Exhaust flames and particle streams. Every exhaust the simulator reports
// with a non-zero level is drawn as a textured flame along its direction and
// a glow facing the camera at the nozzle, both faded by the level. Particle
// streams the host registers are recorded with their particles but not drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/maths.h"
#include "core/nevodata.h"
#include "nevo/boundary.h"

namespace nevo {

// One particle of a stream.
struct particle {
  std::int32_t alive = 1;
  vec3 pos;
  rgba32 colour = 0xFFFFFFFFu;
  std::int32_t tex = 0;
  vec3 vel;
  double size = 1.0;
  double age = 0.0;
  double lifetime = 0;
};

// A particle stream: ten particles scattered around the origin.
struct pararr {
  std::int32_t count = 10;
  std::int32_t flag = 1;
  vec3 v1, v2, v3, v4;
  std::vector<particle> parts;
};

// Draws the exhausts of every object (after the vessels). Faults are logged.
void renderpars(nevoscene& scn);

// One flame and glow at pos pointing along dir (object frame, unit), turned
// to face cam (the vector from the exhaust towards the camera in that frame).
void draw_exhaust(const vec3& pos, const vec3& dir, const vec3& cam, std::uint32_t tex, double width,
                  double length, double level);

// The rotation angles (x, 0, z) that turn the +y axis onto the unit direction
// d when applied about x, then y, then z: (0, 0, 0) along +y, (pi, 0, 0) along -y.
vec3 axis_angles(const vec3& d);

// A stream record of 10 particles; a texture of 0 or -1 means the default.
std::shared_ptr<pararr> new_particle_stream(std::int32_t tex, double lifetime_base, double size);

// The work of nevo_addps: the stream joins the scene's list in its first free slot.
void addps_work(nevoscene& scn, cell_t a, const void* desc, cell_t b, cell_t c, cell_t d, cell_t e);

}  // namespace nevo
