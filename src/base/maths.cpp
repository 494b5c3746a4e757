/*
 * Supplies scalar helpers, vectors, spherical coordinates, matrices and a random generator;
 * rnd_state is the only state kept between calls. Matrices are stored row by row. m3_mulv and
 * m4_mulp multiply a column vector on the right, while q_mul_m4 puts a row vector on the left,
 * which amounts to using the transposed matrix. The horizon functions turn an identity matrix step
 * by step, so the order of the turns matters. Angles are in radians except in bearing_deg, and y
 * is the polar axis except in cart2sph_z.
 */
#include "base/maths.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nevo {

namespace {

constexpr double pi = std::numbers::pi;

// Round to nearest with halves to even, whatever the FPU rounding mode is.
double round_even(double x) {
  double r = std::round(x);  // halves away from zero
  // Only an exact half that went to an odd number is moved back towards zero: 2.5 rounds to 3 and
  // becomes 2, 3.5 stays 4, -2.5 becomes -2.
  if (std::fabs(x - std::trunc(x)) == 0.5 && std::fmod(r, 2.0) != 0.0) r -= std::copysign(1.0, x);
  return r;
}

// Keeps the sign: -1.25 gives -0.25.
double frac(double x) { return x - std::trunc(x); }

}  // namespace

// Storing the same value here again repeats the same series of numbers.
std::uint32_t rnd_state = 65774;

// ---- scalars ----

int imax(int a, int b) { return a > b ? a : b; }
int imin(int a, int b) { return a < b ? a : b; }
double dmax(double a, double b) { return a > b ? a : b; }
double dmin(double a, double b) { return a < b ? a : b; }
double dmax3(double a, double b, double c) { return dmax(dmax(a, b), c); }
double dmin3(double a, double b, double c) { return dmin(dmin(a, b), c); }
// Zero counts as positive.
double dsign(double x) { return x >= 0 ? 1.0 : -1.0; }
double bsign(bool flag) { return flag ? 1.0 : -1.0; }

double dpow(double base, double exponent) {
  if (base > 0) return std::exp(exponent * std::log(base));
  // A base of zero or below has no real logarithm and answers 1 whatever the exponent.
  return 1.0;
}

double datan2(double y, double x) {
  if (x == 0) {
    if (y == 0) return 0;
    return y > 0 ? pi / 2 : -pi / 2;
  }
  // atan covers only the right half plane, so points with x < 0 are moved by pi: y = 1, x = -1
  // gives -pi/4 + pi = 3 pi/4. With y = 0 and x < 0 the answer is pi.
  double a = std::atan(y / x);
  if (x > 0) return a;
  return y >= 0 ? a + pi : a - pi;
}

// Direction from point 2 to point 1, in 0 up to but not including 360: 0 towards -y, 90 towards
// +x. Point 1 at (1, 1) and point 2 at the origin give 135; equal points give 0.
double bearing_deg(double x1, double y1, double x2, double y2) {
  double dx = x1 - x2, dy = y1 - y2;
  if (dx == 0) return dy <= 0 ? 0.0 : 180.0;
  if (dy == 0) return dx > 0 ? 90.0 : 270.0;
  double a = std::atan2(dx, -dy) * 180.0 / pi;
  if (a < 0) a += 360.0;
  if (a >= 360.0) a = 0.0;  // a tiny negative angle rounds up to 360
  return a;
}

int frac_digits(double x) {
  double f = frac(std::fabs(x));
  int result = 0;
  for (int i = 1; i <= 3; i++) {
    f *= 10;
    if (f >= 1) result = i;
    if (std::fabs(f - std::round(f)) < math_eps) break;
    f = frac(f);
  }
  return result;
}

// ---- constructors and precision changes ----

vec2 mk_vec2(double x, double y) { return {x, y}; }
vec3 mk_vec3(double x, double y, double z) { return {x, y, z}; }
quat mk_quat(double x, double y, double z, double w) { return {x, y, z, w}; }
vec2f mk_vec2f(double x, double y) { return {float(x), float(y)}; }
vec3f mk_vec3f(double x, double y, double z) { return {float(x), float(y), float(z)}; }
vec4f mk_vec4f(double x, double y, double z, double w) { return {float(x), float(y), float(z), float(w)}; }
vec3f vec3_to_f(const vec3& v) { return {float(v.x), float(v.y), float(v.z)}; }
vec3 vec3f_to_d(const vec3f& v) { return {v.x, v.y, v.z}; }
vec2 vec2f_to_d(const vec2f& v) { return {v.x, v.y}; }
vec4f vec3_to_colour(const vec3& v) { return {float(v.x), float(v.y), float(v.z), 255.0f}; }

mat4f m4_to_f(const mat4& m) {
  mat4f r;
  for (int i = 0; i < 16; i++) r.m[i] = float(m.m[i]);
  return r;
}

// ---- vectors ----

vec3 vadd(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3f vaddf(const vec3f& a, const vec3f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 vsub(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec2 vsub2(const vec2& a, const vec2& b) { return {a.x - b.x, a.y - b.y}; }
vec3 vscale(const vec3& v, double s) { return {v.x * s, v.y * s, v.z * s}; }
vec3f vscalef(const vec3f& v, double s) { return {float(v.x * s), float(v.y * s), float(v.z * s)}; }
double vdot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

vec3 vcross(const vec3& a, const vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

vec3 vcrossn(const vec3& a, const vec3& b) { return vnorm(vcross(a, b)); }
double vlen(const vec3& v) { return std::sqrt(vlen2(v)); }
double vlen2(const vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
// Widened to double before squaring, so large floats do not overflow.
double vlenf(const vec3f& v) { return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z); }
double qlen(const quat& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }
double vdist(const vec3& a, const vec3& b) { return vlen(vsub(a, b)); }
double vdist2(const vec3& a, const vec3& b) { return vlen2(vsub(a, b)); }
vec3 vmid(const vec3& a, const vec3& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }

vec3 vnorm(const vec3& v) {
  double l = vlen(v);
  // A vector too short to divide by comes back unchanged, so the result is not of unit length in
  // every case; vcrossn of parallel vectors ends here.
  if (l < math_eps) return v;
  return {v.x / l, v.y / l, v.z / l};
}

vec3f vnormf(const vec3f& v) {
  double l = vlenf(v);
  if (l < math_eps) return v;
  return {float(v.x / l), float(v.y / l), float(v.z / l)};
}

void vrotx(vec3& v, double a) {
  if (a == 0) return;
  // Both old components are copied first, since each new one needs the two of them. A positive
  // angle turns y towards z; vroty turns z towards x and vrotz x towards y.
  double c = std::cos(a), s = std::sin(a), y = v.y, z = v.z;
  v.y = y * c - z * s;
  v.z = y * s + z * c;
}

void vroty(vec3& v, double a) {
  if (a == 0) return;
  double c = std::cos(a), s = std::sin(a), x = v.x, z = v.z;
  v.x = x * c + z * s;
  v.z = -x * s + z * c;
}

void vrotz(vec3& v, double a) {
  if (a == 0) return;
  double c = std::cos(a), s = std::sin(a), x = v.x, y = v.y;
  v.x = x * c - y * s;
  v.y = x * s + y * c;
}

void vrot_axis(vec3& v, const vec3& axis, double a) {
  // The row vector on the left makes this turn opposite to vrotz: (1, 0, 0) about z by pi/2
  // becomes (0, -1, 0). The axis must have unit length, as m4_axis_angle does not normalise it.
  quat r = q_mul_m4(quat{v.x, v.y, v.z, 0}, m4_axis_angle(axis, a));
  v = {r.x, r.y, r.z};
}

// ---- spherical coordinates ----

vec3 sph2cart(double lng, double lat, double r) {
  double cl = std::cos(lat);
  return {r * cl * std::cos(lng), r * std::sin(lat), r * cl * std::sin(lng)};
}

vec3 cart2sph(const vec3& v) {
  double lat = datan2(v.y, std::sqrt(v.x * v.x + v.z * v.z));
  double lng = datan2(v.z, v.x);
  // The result holds latitude in x, longitude in y and height above the unit sphere in z.
  return {lat, lng, vlen(v) - 1};
}

void cart2sph_z(vec3& v, double radius) {
  double lat = datan2(v.z, std::sqrt(v.x * v.x + v.y * v.y));
  double lng = datan2(v.y, v.x);
  double alt = vlen(v) - radius;
  // Written last, because the three values all come from the old v.
  v = {lat, lng, alt};
}

vec3 swap_yz(const vec3& v) { return {v.x, v.z, v.y}; }

// ---- matrices ----

mat3 m3_ident() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

vec3 m3_mulv(const mat3& m, const vec3& v) {
  const double* e = m.m;
  return {e[0] * v.x + e[1] * v.y + e[2] * v.z, e[3] * v.x + e[4] * v.y + e[5] * v.z,
          e[6] * v.x + e[7] * v.y + e[8] * v.z};
}

// Multiplies the turn onto the right of m by mixing columns 1 and 2. Its sense is opposite to
// vrotx for the same angle, while m3_roty agrees with vroty.
void m3_rotx(mat3& m, double a) {
  double c = std::cos(a), s = std::sin(a);
  for (int r = 0; r < 3; r++) {
    double* e = m.m + 3 * r;
    double r1 = e[1], r2 = e[2];
    e[1] = r1 * c - r2 * s;
    e[2] = r1 * s + r2 * c;
  }
}

void m3_roty(mat3& m, double a) {
  double c = std::cos(a), s = std::sin(a);
  for (int r = 0; r < 3; r++) {
    double* e = m.m + 3 * r;
    double r0 = e[0], r2 = e[2];
    e[0] = r0 * c - r2 * s;
    e[2] = r0 * s + r2 * c;
  }
}

vec3 m3_euler(const mat3& m) {
  // Rounding can push a unit-matrix element a hair past 1; asin would give NaN.
  double s = std::clamp(m.m[2], -1.0, 1.0);
  // An identity turned by m3_rotx(a) gives a back in x, but one turned by m3_roty(b) gives -b in
  // y, for b within a quarter turn.
  return {datan2(m.m[5], m.m[8]), -std::asin(s), datan2(m.m[1], m.m[0])};
}

namespace {

mat3 from_columns(const vec3& a, const vec3& b, const vec3& c) {
  return {{a.x, b.x, c.x, a.y, b.y, c.y, a.z, b.z, c.z}};
}

// The columns come out as the direction of growing longitude, the outward vertical and north. At
// latitude and longitude 0 they are +z, +x and +y.
mat3 horizon_frame(double lat, double lng) {
  mat3 m = m3_ident();
  m3_roty(m, -(lng + pi / 2));
  m3_rotx(m, pi / 2 - lat);
  return m;
}

}  // namespace

mat3 m3_basis(const vec3& d) {
  // (1, 1, 1) only serves to find some perpendicular, so d must not be parallel to it. The middle
  // column of the result follows d.
  vec3 u = vcrossn(d, vec3{1, 1, 1});
  vec3 n = vnorm(d);
  vec3 w = vcrossn(u, n);
  return from_columns(u, n, w);
}

mat3 m3_horizon_dir(const vec3& d) {
  vec3 s = cart2sph(vnorm(d));
  return horizon_frame(s.x, s.y);
}

mat3 m3_horizon(double lat, double lng, double heading, double radius, vec3& pos) {
  mat3 m = horizon_frame(lat, lng);
  // Applied last, so it turns about the local vertical and leaves column 1 alone. A heading of
  // pi/2 swings column 2 from north to growing longitude.
  m3_roty(m, heading);
  pos = sph2cart(lng, lat, radius);
  return m;
}

mat3 m3_rot_onto(const vec3& a, const vec3& b) {
  vec3 an = vnorm(a), bn = vnorm(b);
  // The length of q is the sine of the angle, so its components stand in for sine times axis
  // below. Equal directions give q = 0 and t = 0, hence the identity; a and b must not be
  // opposite, as no axis is defined then.
  vec3 q = vcross(an, bn);
  vec3 k = vnorm(q);
  double c = vdot(an, bn), t = 1 - c;
  return {{c + t * k.x * k.x, t * k.x * k.y - q.z, t * k.x * k.z + q.y,
           t * k.x * k.y + q.z, c + t * k.y * k.y, t * k.y * k.z - q.x,
           t * k.x * k.z - q.y, t * k.y * k.z + q.x, c + t * k.z * k.z}};
}

vec3 m4_mulp(const mat4& m, const vec3& v) {
  const double* e = m.m;
  // Translation sits in e[3], e[7] and e[11]; the bottom row is not used, so there is no
  // perspective divide.
  return {e[0] * v.x + e[1] * v.y + e[2] * v.z + e[3], e[4] * v.x + e[5] * v.y + e[6] * v.z + e[7],
          e[8] * v.x + e[9] * v.y + e[10] * v.z + e[11]};
}

// For column vectors the product applies b first, then a.
mat4 m4_mul(const mat4& a, const mat4& b) {
  mat4 r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double s = 0;
      for (int k = 0; k < 4; k++) s += a.m[4 * i + k] * b.m[4 * k + j];
      r.m[4 * i + j] = s;
    }
  return r;
}

quat q_mul_m4(const quat& v, const mat4& m) {
  const double* e = m.m;
  return {v.x * e[0] + v.y * e[4] + v.z * e[8] + v.w * e[12], v.x * e[1] + v.y * e[5] + v.z * e[9] + v.w * e[13],
          v.x * e[2] + v.y * e[6] + v.z * e[10] + v.w * e[14], v.x * e[3] + v.y * e[7] + v.z * e[11] + v.w * e[15]};
}

mat4 m4_axis_angle(const vec3& axis, double a) {
  double c = std::cos(a), s = std::sin(a), t = 1 - c;
  double x = axis.x, y = axis.y, z = axis.z;
  return {{c + t * x * x, t * x * y - s * z, t * x * z + s * y, 0,
           t * x * y + s * z, c + t * y * y, t * y * z - s * x, 0,
           t * x * z - s * y, t * y * z + s * x, c + t * z * z, 0,
           0, 0, 0, 1}};
}

// Returns the discriminant: when negative, the line misses the sphere and mid is left untouched.
// The line runs on beyond p1 and p2. From (-2, 0, 0) to (2, 0, 0) with a unit sphere at the
// origin, A = 16, B = -16, C = 3 and D = 64, so t is 0.75 and 0.25 and mid is the origin.
double line_sphere_mid(const vec3& p1, const vec3& p2, const vec3& c, double r, vec3& mid) {
  vec3 d = vsub(p2, p1);
  double A = vlen2(d);
  // Coincident points give 0/0 below; there is no line to cut.
  if (A == 0) return -1;
  vec3 pc = vsub(p1, c);
  double B = 2 * vdot(d, pc);
  // |c|^2 + |p1|^2 - 2 p1.c - r^2, taken as |p1 - c|^2 - r^2: at planet scale
  // the expanded sum cancels away most of its digits.
  double C = vlen2(pc) - r * r;
  double D = B * B - 4 * A * C;
  if (D >= 0) {
    double sq = std::sqrt(D);
    double t1 = (sq - B) / (2 * A), t2 = (-B - sq) / (2 * A);
    vec3 P1 = vadd(p1, vscale(d, t1));
    vec3 P2 = vadd(p1, vscale(d, t2));
    mid = vadd(P1, vscale(vsub(P2, P1), 0.5));
  }
  return D;
}

// ---- random numbers ----

double rnd() {
  // Unsigned arithmetic wraps modulo 2^32, which the generator depends on; the division then gives
  // a value from 0 up to but not including 1.
  rnd_state = rnd_state * 1103515245u + 12345u;
  return rnd_state / 4294967296.0;
}

// Gives 0 to n - 1 for n of at least 1. Rounding leaves the two end values half the share of the
// inner ones: with n = 3, 0 and 2 take a quarter each and 1 takes half.
int rnd_int(int n) { return int(round_even(rnd() * (n - 1))); }

}  // namespace nevo
