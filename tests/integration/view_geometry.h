// The geometry of nevo-host's views, for checks on its pictures: the
// rotation it hands out for scenario angles, the library's view of a camera
// with those angles, and where global points and rays appear on the window.
#pragma once

#include "base/maths.h"

namespace testsupport {

// The Earth as the scenarios of the picture tests place it (metres), with
// the Sun at the origin.
constexpr double R_earth = 6371000;
inline const nevo::vec3 earth_pos{149598000000, 0, 0};

// The rotation matrix nevo-host hands out for scenario angles in degrees (Rz Ry Rx).
nevo::mat3 host_rotation(const nevo::vec3& deg);
// Scenario angles (degrees) of a camera looking along fwd with up above the view.
nevo::vec3 host_angles(const nevo::vec3& fwd, const nevo::vec3& up);

// A global direction into a frame with the library's rotation angles (x, then y, then z), and back.
nevo::vec3 into_frame(nevo::vec3 v, const nevo::vec3& a);
nevo::vec3 out_of_frame(nevo::vec3 v, const nevo::vec3& a);

// The view of a camera with scenario angles: the frame draws the
// simulator's frame mirrored in z, turned by the camera's angles.
struct camera {
  nevo::vec3 pos;
  nevo::vec3 angles;  // the library's (radians)
  double aperture;    // half the vertical field of view, radians
  int w, h;           // window
  camera(const nevo::vec3& p, const nevo::vec3& deg, double aperture_deg = 20, int width = 800, int height = 600);

  struct spot {
    double x = 0, y = 0;
  };
  // Window position (from the top left, pixel centres at .5) of a global point.
  spot project(const nevo::vec3& g) const;
  // The global direction through pixel (x, y).
  nevo::vec3 ray(int x, int y) const;
};

// Distance along a ray from `from` to a sphere; negative when it misses.
double hit_sphere(const nevo::vec3& from, const nevo::vec3& d, const nevo::vec3& c, double r);

}  // namespace testsupport
