/*
 * Converts between global directions, rotation angles and window pixels. A camera turns its
 * degrees into a matrix with host_rotation and keeps the angles nevo::m3_euler reads from it.
 * project takes a global point into that frame and divides by depth; ray undoes those steps from a
 * pixel centre, so the two agree only while they share angles, aperture and picture size.
 */
#include "view_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using nevo::vec3;

namespace testsupport {

namespace {
constexpr double pi = std::numbers::pi;
}

nevo::mat3 host_rotation(const vec3& deg) {
  const double d = pi / 180;
  const double cx = std::cos(deg.x * d), sx = std::sin(deg.x * d), cy = std::cos(deg.y * d), sy = std::sin(deg.y * d),
               cz = std::cos(deg.z * d), sz = std::sin(deg.z * d);
  nevo::mat3 m;
  const double v[9] = {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx, sz * cy, sz * sy * sx + cz * cx,
                       sz * sy * cx - cz * sx, -sy, cy * sx, cy * cx};
  std::copy(v, v + 9, m.m);
  return m;
}

vec3 host_angles(const vec3& fwd, const vec3& up) {
  // The rotation's columns are the camera's axes in the global frame: right, up, forward.
  const vec3 z = nevo::vnorm(fwd);
  // Taking out the part of up that lies along z leaves a perpendicular axis, so up may lean but
  // must not be parallel to fwd.
  const vec3 y = nevo::vnorm(nevo::vsub(up, nevo::vscale(z, nevo::vdot(up, z))));
  const vec3 x = nevo::vcross(y, z);
  // R = Rz(c) Ry(b) Rx(a): R20 = -sin b, R21 = cos b sin a, R22 = cos b cos a, R10 = sin c cos b, R00 = cos c cos b.
  const double b = -std::asin(std::clamp(x.z, -1.0, 1.0));
  const double a = std::atan2(y.z, z.z), c = std::atan2(x.y, x.x);
  return {a * 180 / pi, b * 180 / pi, c * 180 / pi};
}

vec3 into_frame(vec3 v, const vec3& a) {
  nevo::vrotx(v, a.x);
  nevo::vroty(v, a.y);
  nevo::vrotz(v, a.z);
  return v;
}

vec3 out_of_frame(vec3 v, const vec3& a) {
  // Undoes into_frame, so the turns run in reverse order with negated angles.
  nevo::vrotz(v, -a.z);
  nevo::vroty(v, -a.y);
  nevo::vrotx(v, -a.x);
  return v;
}

camera::camera(const vec3& p, const vec3& deg, double aperture_deg, int width, int height)
    : pos(p), angles(nevo::m3_euler(host_rotation(deg))), aperture(aperture_deg * pi / 180), w(width), h(height) {}

camera::spot camera::project(const vec3& g) const {
  vec3 e = into_frame(nevo::vsub(g, pos), angles);
  const double f = 1 / std::tan(aperture);
  const double nx = f / (double(w) / h) * e.x / e.z, ny = f * e.y / e.z;
  return {(nx + 1) / 2 * w, (1 - ny) / 2 * h};
}

vec3 camera::ray(int x, int y) const {
  const double t = std::tan(aperture);
  const vec3 e{((x + 0.5) / w * 2 - 1) * t * w / h, (1 - (y + 0.5) / h * 2) * t, 1};
  return nevo::vnorm(out_of_frame(e, angles));
}

double hit_sphere(const vec3& from, const vec3& d, const vec3& c, double r) {
  const vec3 oc = nevo::vsub(from, c);
  // The quadratic has no leading coefficient, so d must have unit length. From the origin along z
  // to a sphere at z = 10 with r = 2: b = -10, q = 96, disc = 4, result 8.
  const double b = nevo::vdot(oc, d), q = nevo::vdot(oc, oc) - r * r, disc = b * b - q;
  return disc < 0 ? -1 : -b - std::sqrt(disc);
}

}  // namespace testsupport
