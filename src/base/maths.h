// Plain value types and free operations for the engine's geometry, in double
// precision; the f types exist only where data goes to the graphics library.
//
// Conventions every caller relies on:
// - matrices are row-major and act on column vectors (q_mul_m4 is the one
//   row-vector exception);
// - planet-centred frames have the polar axis along +y, longitude runs in the
//   x-z plane from +x towards +z, latitude is positive towards +y;
// - angles are radians, except m4_persp's field of view and bearing_deg;
// - every operation reads all of its inputs before writing, so an in-place
//   argument may alias an input.
// Nothing here allocates, logs or reports errors.
#pragma once

#include <cstdint>
#include <vector>

namespace nevo {

struct vec2 { double x = 0, y = 0; };
struct vec3 { double x = 0, y = 0, z = 0; };
// Four doubles: a homogeneous point, a mat4 row or a colour. No quaternion algebra.
struct quat { double x = 0, y = 0, z = 0, w = 0; };
struct vec2f { float x = 0, y = 0; };
struct vec3f { float x = 0, y = 0, z = 0; };
struct vec4f { float x = 0, y = 0, z = 0, w = 0; };
// Row-major; matrices act on column vectors.
struct mat3 { double m[9] = {}; };
struct mat4 { double m[16] = {}; };
struct mat4f { float m[16] = {}; };
// Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31 (bytes R, G, B, A in memory).
using rgba32 = std::uint32_t;

static_assert(sizeof(vec3) == 24 && sizeof(mat3) == 72 && sizeof(mat4) == 128);

constexpr double math_eps = 1e-5;
constexpr vec3 zero_vec{0, 0, 0};

// A growable list of four-component records.
using aoquat = std::vector<quat>;

// ---- scalars ----

// Larger / smaller of two 32-bit integers.
int imax(int a, int b);
int imin(int a, int b);
// Larger / smaller of two or three doubles.
double dmax(double a, double b);
double dmin(double a, double b);
double dmax3(double a, double b, double c);
double dmin3(double a, double b, double c);
// +1 for x >= 0 (zero counts as positive), else -1.
double dsign(double x);
// -1 for false, +1 for true.
double bsign(bool flag);
// base^exponent for base > 0; 1.0 for any non-positive base (0 included).
double dpow(double base, double exponent);
// Full-quadrant arctangent in (-pi, pi]; (0, 0) gives 0.
double datan2(double y, double x);
// Direction of (x1 - x2, y1 - y2) in degrees [0, 360), from -y towards +x.
double bearing_deg(double x1, double y1, double x2, double y2);
// Fractional decimal digits worth printing for x, 0 to 3.
int frac_digits(double x);

// ---- constructors and precision changes ----

vec2 mk_vec2(double x, double y);
vec3 mk_vec3(double x, double y, double z);
quat mk_quat(double x, double y, double z, double w);
vec2f mk_vec2f(double x, double y);
vec3f mk_vec3f(double x, double y, double z);
// Takes floats as well: they widen exactly, so one form serves both.
vec4f mk_vec4f(double x, double y, double z, double w);
vec3f vec3_to_f(const vec3& v);
vec3 vec3f_to_d(const vec3f& v);
vec2 vec2f_to_d(const vec2f& v);
// (x, y, z, 255): a colour on the 0..255 scale with full alpha.
vec4f vec3_to_colour(const vec3& v);
// Same 16 elements in the same order (no transposition).
mat4f m4_to_f(const mat4& m);

// ---- vectors ----

vec3 vadd(const vec3& a, const vec3& b);
vec3f vaddf(const vec3f& a, const vec3f& b);
vec3 vsub(const vec3& a, const vec3& b);
vec2 vsub2(const vec2& a, const vec2& b);
vec3 vscale(const vec3& v, double s);
// A vec3f scaled by a double, stored back as floats.
vec3f vscalef(const vec3f& v, double s);
double vdot(const vec3& a, const vec3& b);
vec3 vcross(const vec3& a, const vec3& b);
// vnorm(vcross(a, b)).
vec3 vcrossn(const vec3& a, const vec3& b);
double vlen(const vec3& v);
double vlen2(const vec3& v);
double vlenf(const vec3f& v);
// Four-component length.
double qlen(const quat& q);
double vdist(const vec3& a, const vec3& b);
double vdist2(const vec3& a, const vec3& b);
// (a + b) / 2.
vec3 vmid(const vec3& a, const vec3& b);
// Unit vector; a vector shorter than math_eps comes back unchanged.
vec3 vnorm(const vec3& v);
vec3f vnormf(const vec3f& v);
// Rotate v in place about a coordinate axis; a == 0 leaves it bit for bit.
void vrotx(vec3& v, double a);
void vroty(vec3& v, double a);
void vrotz(vec3& v, double a);
// Rotate v in place as a row vector times m4_axis_angle(axis, a); for a unit
// axis this turns v by -a (column convention).
void vrot_axis(vec3& v, const vec3& axis, double a);

// ---- spherical coordinates ----

// (r cos lat cos lng, r sin lat, r cos lat sin lng); polar axis +y.
vec3 sph2cart(double lng, double lat, double r);
// (lat, lng, |v| - 1), polar axis +y.
vec3 cart2sph(const vec3& v);
// In place, polar axis +z: v becomes (lat, lng, |v| - radius).
void cart2sph_z(vec3& v, double radius);
// (x, z, y).
vec3 swap_yz(const vec3& v);

// ---- matrices ----

mat3 m3_ident();
vec3 m3_mulv(const mat3& m, const vec3& v);
// Rotate every row of m in place about x / y.
void m3_rotx(mat3& m, double a);
void m3_roty(mat3& m, double a);
// (atan2(m5, m8), -asin(m2), atan2(m1, m0)).
vec3 m3_euler(const mat3& m);
// Columns u, n, w with n the normalised direction; zero u and w when d is
// parallel to (1, 1, 1).
mat3 m3_basis(const vec3& d);
// Columns: local east, up (the direction) and north at the direction d.
mat3 m3_horizon_dir(const vec3& d);
// Local horizon frame at (lat, lng) turned by heading about the local up;
// pos receives the surface point sph2cart(lng, lat, radius).
mat3 m3_horizon(double lat, double lng, double heading, double radius, vec3& pos);
// Rotation taking the direction of a onto the direction of b (-I when opposite).
mat3 m3_rot_onto(const vec3& a, const vec3& b);
// Rows 0-2 of m applied to (x, y, z, 1); no division.
vec3 m4_mulp(const mat4& m, const vec3& v);
mat4 m4_mul(const mat4& a, const mat4& b);
// Row vector times matrix.
quat q_mul_m4(const quat& v, const mat4& m);
// Rotation about an axis used as given (not normalised).
mat4 m4_axis_angle(const vec3& axis, double a);

// Intersection of the line through p1 and p2 with the sphere (c, r): returns
// the discriminant and, when it is >= 0, writes the midpoint of the two
// intersection points to mid. p1 == p2 is no line: -1 and mid untouched.
double line_sphere_mid(const vec3& p1, const vec3& p2, const vec3& c, double r, vec3& mid);

// ---- random numbers ----

// The generator's state: s <- s * 1103515245 + 12345 (mod 2^32). Other modules
// seed, save and restore it directly; it is shared without a lock.
extern std::uint32_t rnd_state;
// Next value in [0, 1).
double rnd();
// rnd() * (n - 1) rounded half to even: 0 .. n - 1, ends half as likely.
int rnd_int(int n);

}  // namespace nevo

// The 4x4 translation, determinant, inverse and perspective helpers.
#include "base/vecmat.h"
