// The geometry of nevo-host's pictures, to say where things must show: the
// rotation the host hands out for scenario angles, the library's view of a
// camera (the simulator's frame mirrored in z, turned by the camera's
// angles), window positions of global points and the rays through pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "base/maths.h"

namespace testsupport {

using nevo::vec3;

// The rotation matrix nevo-host hands out for scenario angles in degrees (Rz Ry Rx).
inline nevo::mat3 host_rotation(const vec3& deg) {
  const double d = std::numbers::pi / 180;
  const double cx = std::cos(deg.x * d), sx = std::sin(deg.x * d), cy = std::cos(deg.y * d), sy = std::sin(deg.y * d),
               cz = std::cos(deg.z * d), sz = std::sin(deg.z * d);
  nevo::mat3 m;
  const double v[9] = {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx, sz * cy, sz * sy * sx + cz * cx,
                       sz * sy * cx - cz * sx, -sy, cy * sx, cy * cx};
  std::copy(v, v + 9, m.m);
  return m;
}

// The scenario angles (degrees) of a rotation matrix: host_rotation's inverse.
inline vec3 host_angles(const nevo::mat3& m) {
  const double d = 180 / std::numbers::pi;
  return {std::atan2(m.m[7], m.m[8]) * d, std::asin(std::clamp(-m.m[6], -1.0, 1.0)) * d,
          std::atan2(m.m[3], m.m[0]) * d};
}

// The attitude of a camera looking along `forward` with `up` above it (both
// global): its own x (to the right in the picture), y and z in the columns.
inline nevo::mat3 look_rotation(const vec3& forward, const vec3& up) {
  const vec3 z = nevo::vnorm(forward);
  const vec3 x = nevo::vnorm(nevo::vcross(up, z));
  const vec3 y = nevo::vcross(z, x);
  nevo::mat3 m;
  const double v[9] = {x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z};
  std::copy(v, v + 9, m.m);
  return m;
}

// A global direction into a frame with the library's rotation angles (x, then y, then z), and back.
inline vec3 into_frame(vec3 v, const vec3& a) {
  nevo::vrotx(v, a.x);
  nevo::vroty(v, a.y);
  nevo::vrotz(v, a.z);
  return v;
}
inline vec3 out_of_frame(vec3 v, const vec3& a) {
  nevo::vrotz(v, -a.z);
  nevo::vroty(v, -a.y);
  nevo::vrotx(v, -a.x);
  return v;
}

// The view of a camera: position, the library's angles (radians), the
// picture's size and the camera's aperture (half the vertical field of view).
struct camera {
  vec3 pos;
  vec3 angles;
  int w = 800, h = 600;
  double aperture = 20 * std::numbers::pi / 180;

  camera(const vec3& p, const vec3& deg, int width = 800, int height = 600, double aperture_deg = 20)
      : camera(p, host_rotation(deg), width, height, aperture_deg) {}
  camera(const vec3& p, const nevo::mat3& rot, int width, int height, double aperture_deg)
      : pos(p), angles(nevo::m3_euler(rot)), w(width), h(height), aperture(aperture_deg * std::numbers::pi / 180) {}

  struct spot {
    double x = 0, y = 0;
  };
  // Window position (from the top left, pixel centres at .5) of a global point.
  spot project(const vec3& g) const {
    const vec3 e = into_frame(nevo::vsub(g, pos), angles);
    const double f = 1 / std::tan(aperture);
    const double nx = f / (double(w) / h) * e.x / e.z, ny = f * e.y / e.z;
    return {(nx + 1) / 2 * w, (1 - ny) / 2 * h};
  }
  // The global direction through pixel (x, y).
  vec3 ray(int x, int y) const {
    const double t = std::tan(aperture);
    const vec3 e{((x + 0.5) / w * 2 - 1) * t * w / h, (1 - (y + 0.5) / h * 2) * t, 1};
    return nevo::vnorm(out_of_frame(e, angles));
  }
  // The global view direction.
  vec3 forward() const { return out_of_frame({0, 0, 1}, angles); }
};

// Distance along a ray from `from` to a sphere; negative when it misses.
inline double hit_sphere(const vec3& from, const vec3& d, const vec3& c, double r) {
  const vec3 oc = nevo::vsub(from, c);
  const double b = nevo::vdot(oc, d), q = nevo::vdot(oc, oc) - r * r, disc = b * b - q;
  return disc < 0 ? -1 : -b - std::sqrt(disc);
}

// "x, y, z" as a scenario writes a triple.
inline std::string triple(const vec3& v) {
  std::ostringstream s;
  s.precision(17);
  s << v.x << ", " << v.y << ", " << v.z;
  return s.str();
}

}  // namespace testsupport
