/*
 * Builds 4x4 matrices and inverts them through cofactors: m4_det expands along row 0, and m4_inv
 * divides the cofactors by that determinant. The functions keep no state.
 */
#include "base/vecmat.h"

#include <cmath>
#include <numbers>

namespace nevo {

namespace {

// Determinant of the 3x3 minor of m without row r and column c.
double minor3(const mat4& m, int r, int c) {
  double e[9];
  int k = 0;
  for (int i = 0; i < 4; i++) {
    if (i == r) continue;
    for (int j = 0; j < 4; j++)
      if (j != c) e[k++] = m.m[4 * i + j];
  }
  return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) +
         e[2] * (e[3] * e[7] - e[4] * e[6]);
}

double cofactor(const mat4& m, int r, int c) { return ((r + c) % 2 ? -1.0 : 1.0) * minor3(m, r, c); }

}  // namespace

mat4 m4_translate(const vec3& t) {
  return {{1, 0, 0, t.x, 0, 1, 0, t.y, 0, 0, 1, t.z, 0, 0, 0, 1}};
}

double m4_det(const mat4& m) {
  double d = 0;
  for (int c = 0; c < 4; c++) d += m.m[c] * cofactor(m, 0, c);
  return d;
}

bool m4_inv(const mat4& m, mat4& out) {
  double det = m4_det(m);
  if (std::fabs(det) < math_eps) return false;
  mat4 r;
  // The adjugate is the transposed cofactor matrix.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) r.m[4 * j + i] = cofactor(m, i, j) / det;
  // Filling r first lets out be the same matrix as m, since every cofactor reads the original
  // elements.
  out = r;
  return true;
}

mat4 m4_persp(double znear, double zfar, double fov_deg, double aspect) {
  // Dividing by 360 halves the angle while converting to radians: 90 degrees gives tan(pi / 4), so
  // f = 1. Depth -znear maps to -1 and -zfar to +1 after division by w.
  double f = 1 / std::tan(fov_deg * std::numbers::pi / 360);
  return {{f / aspect, 0, 0, 0,
           0, f, 0, 0,
           0, 0, (znear + zfar) / (znear - zfar), 2 * znear * zfar / (znear - zfar),
           0, 0, -1, 0}};
}

}  // namespace nevo
