// Translation, determinant, inverse and perspective 4x4 matrices.
#pragma once

#include "base/maths.h"

namespace nevo {

// Rows (1, 0, 0, t.x), (0, 1, 0, t.y), (0, 0, 1, t.z), (0, 0, 0, 1).
mat4 m4_translate(const vec3& t);
// Determinant by full cofactor expansion.
double m4_det(const mat4& m);
// Adjugate over determinant. When |det| < math_eps the matrix counts as
// singular: returns false and out keeps its previous contents.
bool m4_inv(const mat4& m, mat4& out);
// Perspective projection; fov_deg is the vertical field of view in degrees.
mat4 m4_persp(double znear, double zfar, double fov_deg, double aspect);

}  // namespace nevo
