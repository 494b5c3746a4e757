/*
 * Checks the double-precision maths helpers: scalars, vectors, spherical coordinates, 3x3 and 4x4
 * matrices, a line and sphere test, and the random generator. Expected values are mostly worked
 * out by hand, and the rest come from round trips or from a second helper that must agree. Small
 * comparison helpers take a tolerance, and a bitwise compare serves where a value must come
 * through untouched. The random tests share the global rnd_state, so each one sets it before
 * drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "base/maths.h"
#include "base/vecmat.h"

using namespace nevo;

namespace {

constexpr double pi = std::numbers::pi;

// The tolerance is absolute and applies to each component, so large coordinates need a wider one.
// A tolerance of 0 demands equal values, and a NaN fails at any tolerance.
void expect_vec(const vec3& got, const vec3& want, double tol = 1e-12) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// A mat3 is stored row by row, so going down a column steps by 3: column 1 is elements 1, 4 and 7.
vec3 column(const mat3& m, int c) { return {m.m[c], m.m[3 + c], m.m[6 + c]}; }

void expect_mat(const mat4& got, const mat4& want, double tol = 1e-12) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}

// Compares memory because == would call -0 and +0 equal and a NaN different from itself.
bool same_bits(const vec3& a, const vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(Scalars, EdgeValues) {
  EXPECT_EQ(dpow(0, 2), 1.0);
  EXPECT_EQ(dpow(-2, 2), 1.0);  // non-positive bases all answer 1
  EXPECT_NEAR(dpow(2, 10), 1024, 1e-9);
  EXPECT_NEAR(dpow(9, 0.5), 3, 1e-12);
  // Zero of either sign counts as positive, so multiplying by the result never wipes out a value.
  EXPECT_EQ(dsign(0.0), 1.0);
  EXPECT_EQ(dsign(-0.0), 1.0);
  EXPECT_EQ(dsign(-1e-300), -1.0);
  EXPECT_EQ(bsign(false), -1.0);
  EXPECT_EQ(bsign(true), 1.0);
  EXPECT_EQ(dmax3(1, 7, 3), 7);
  EXPECT_EQ(dmin3(4, 7, -3), -3);
  EXPECT_EQ(imax(-2, 5), 5);
  EXPECT_EQ(imin(-2, 5), -2);
}

TEST(Scalars, Datan2Quadrants) {
  // The y argument comes first. The origin has no direction and must answer 0.
  struct { double y, x, want; } cases[] = {
      {0, 0, 0},       {1, 0, pi / 2},      {-1, 0, -pi / 2},      {1, 1, pi / 4},
      {0, -1, pi},     {1, -1, 3 * pi / 4}, {-1, -1, -3 * pi / 4}, {-1, 1, -pi / 4},
  };
  for (auto c : cases) EXPECT_NEAR(datan2(c.y, c.x), c.want, 1e-15) << c.y << ", " << c.x;
}

TEST(Scalars, BearingDeg) {
  // The offset is the first point minus the second, and the angle runs clockwise from -y, as on a
  // screen where y grows downwards. An offset of (3, 0) gives 90 and (1, 1) gives 135. Coincident
  // points answer 0.
  struct { double x1, y1, x2, y2, want; } cases[] = {
      {1, -1, 0, 0, 45},  // dx 1, dy -1
      {0, 0, 0, 0, 0},    {0, -5, 0, 0, 0},   {0, 5, 0, 0, 180},  {3, 0, 0, 0, 90},
      {-3, 0, 0, 0, 270}, {1, 1, 0, 0, 135},  {-1, 1, 0, 0, 225}, {-1, -1, 0, 0, 315},
      {5, 5, 4, 6, 45},   // differences, not positions
  };
  for (auto c : cases) {
    double b = bearing_deg(c.x1, c.y1, c.x2, c.y2);
    EXPECT_NEAR(b, c.want, 1e-12) << c.x1 << "," << c.y1 << " from " << c.x2 << "," << c.y2;
    EXPECT_GE(b, 0);
    EXPECT_LT(b, 360);
  }
  // Just left of straight up must not come out as 360.
  double b = bearing_deg(-1e-300, -1, 0, 0);
  // The raw angle is a tiny negative number, and adding 360 to it rounds to exactly 360, which
  // would break the half-open range 0 <= b < 360.
  EXPECT_GE(b, 0);
  EXPECT_LT(b, 360);
}

TEST(Scalars, FracDigits) {
  // The sign is ignored and 0.1234 stops at three digits. A value a hair under 2 still counts one
  // digit, not zero.
  struct { double x; int want; } cases[] = {
      {2.5, 1}, {0.05, 2}, {3, 0}, {0.1234, 3}, {-2.5, 1}, {0.2, 1}, {0.125, 3}, {1.99999999, 1}, {12.30, 1},
  };
  for (auto c : cases) EXPECT_EQ(frac_digits(c.x), c.want) << c.x;
}

TEST(Vectors, Norm) {
  expect_vec(vnorm({0, 3, 4}), {0, 0.6, 0.8});
  vec3 tiny{1e-6, 0, 0};
  // A vector this short comes back unchanged instead of being stretched to length 1, so a caller
  // cannot assume a unit result.
  EXPECT_TRUE(same_bits(vnorm(tiny), tiny));
  vec3f f = vnormf(vec3f{0, 3, 4});
  EXPECT_FLOAT_EQ(f.y, 0.6f);
  EXPECT_FLOAT_EQ(f.z, 0.8f);
  vec3f ftiny{0, 1e-6f, 0};
  EXPECT_EQ(vnormf(ftiny).y, 1e-6f);
}

TEST(Vectors, CrossAndDistances) {
  expect_vec(vcross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
  expect_vec(vcross({0, 1, 0}, {1, 0, 0}), {0, 0, -1});
  expect_vec(vcrossn({2, 0, 0}, {0, 3, 0}), {0, 0, 1});
  EXPECT_EQ(vdist({1, 2, 3}, {4, 6, 3}), 5);
  EXPECT_EQ(vdist2({1, 2, 3}, {4, 6, 3}), 25);
  EXPECT_EQ(qlen({1, 1, 1, 1}), 2);
}

TEST(Vectors, AxisRotations) {
  // Positive angles are right-handed: x turns to y about z, y to z about x, and z to x about y.
  // That is why x goes to -z about y.
  struct { void (*rot)(vec3&, double); vec3 v; double a; vec3 want; const char* what; } cases[] = {
      {vrotz, {1, 0, 0}, pi / 2, {0, 1, 0}, "z"},
      {vroty, {1, 0, 0}, pi / 2, {0, 0, -1}, "y"},
      {vrotx, {0, 1, 0}, pi / 2, {0, 0, 1}, "x"},
      {vroty, {0, 0, 1}, pi / 2, {1, 0, 0}, "y of z"},
      {vrotx, {0, 0, 1}, -pi / 2, {0, 1, 0}, "x back"},
  };
  for (auto& c : cases) {
    vec3 v = c.v;
    c.rot(v, c.a);
    SCOPED_TRACE(c.what);
    expect_vec(v, c.want, 1e-15);
  }
}

TEST(Vectors, ZeroAngleLeavesBits) {
  // cos 0 = 1 and sin 0 = 0 would still turn -0 into +0 and spread a NaN.
  const vec3 v{-0.0, std::nan(""), 1e300};
  for (auto rot : {vrotx, vroty, vrotz}) {
    vec3 w = v;
    rot(w, 0.0);
    EXPECT_TRUE(same_bits(w, v));
  }
}

TEST(Vectors, AxisAngleDirections) {
  // m4_axis_angle is a column-convention rotation by +a ...
  mat4 m = m4_axis_angle({0, 0, 1}, pi / 2);
  expect_vec(m4_mulp(m, {1, 0, 0}), {0, 1, 0}, 1e-15);
  // ... and vrot_axis takes it as a row vector from the left: the turn is -a.
  vec3 v{1, 0, 0};
  vrot_axis(v, {0, 0, 1}, pi / 2);
  expect_vec(v, {0, -1, 0}, 1e-15);
  // The axis is used as given: a non-unit axis is not normalised.
  mat4 s = m4_axis_angle({0, 0, 2}, 0.0);
  EXPECT_EQ(s.m[10], 1.0);  // c + t z^2 with t = 0
  mat4 s2 = m4_axis_angle({0, 0, 2}, pi);
  // At half a turn c = -1 and t = 1 - c = 2, so the element is -1 + 2 * 4 = 7, where a unit axis
  // would give 1.
  EXPECT_NEAR(s2.m[10], -1 + 2 * 4, 1e-12);
}

TEST(Vectors, QuatRowTimesMatrix) {
  mat4 m;
  // Filled with 1 to 16 so that a swap of rows and columns shows: r.x is 90 here, while row 0
  // dotted with the vector would give 30.
  for (int i = 0; i < 16; i++) m.m[i] = i + 1;
  quat r = q_mul_m4({1, 2, 3, 4}, m);
  // Column i of m dotted with v.
  EXPECT_EQ(r.x, 1 * 1 + 2 * 5 + 3 * 9 + 4 * 13);
  EXPECT_EQ(r.w, 1 * 4 + 2 * 8 + 3 * 12 + 4 * 16);
}

TEST(Spherical, Conversions) {
  // The result holds latitude in x, longitude in y and the radius less 1 in z, so length 2 gives z
  // = 1. Note that sph2cart takes longitude before latitude.
  vec3 s = cart2sph({0, 2, 0});
  EXPECT_NEAR(s.x, pi / 2, 1e-15);
  EXPECT_NEAR(s.z, 1, 1e-15);
  s = cart2sph({0, -3, 0});
  EXPECT_NEAR(s.x, -pi / 2, 1e-15);
  s = cart2sph({-1, 0, 0});
  EXPECT_NEAR(s.y, pi, 1e-15);
  EXPECT_NEAR(s.x, 0, 1e-15);
  EXPECT_NEAR(s.z, 0, 1e-15);
  expect_vec(sph2cart(pi / 2, 0, 1), {0, 0, 1}, 1e-15);
  expect_vec(sph2cart(0, pi / 2, 2), {0, 2, 0}, 1e-15);

  // Latitudes stay within a quarter turn and longitudes within half a turn of zero. Outside those
  // ranges the way back would give a different, equivalent pair of angles.
  struct { double lng, lat, r; } pts[] = {{0.3, 0.2, 5}, {-2.5, -1.1, 1}, {3.0, 0.7, 0.5}, {-0.1, 1.5, 7e6}};
  for (auto p : pts) {
    vec3 c = sph2cart(p.lng, p.lat, p.r);
    vec3 back = cart2sph(c);
    EXPECT_NEAR(back.x, p.lat, 1e-12);
    EXPECT_NEAR(back.y, p.lng, 1e-12);
    EXPECT_NEAR(back.z, p.r - 1, 1e-12 * p.r);
    // The +z-polar form agrees once y and z are swapped.
    vec3 z = swap_yz(c);
    // This form overwrites its argument and subtracts the radius passed in. Passing 1 matches what
    // cart2sph subtracts.
    cart2sph_z(z, 1);
    EXPECT_NEAR(z.x, back.x, 1e-15);
    EXPECT_NEAR(z.y, back.y, 1e-15);
    EXPECT_NEAR(z.z, back.z, 1e-15 * p.r);
  }
  vec3 z{0, 0, 10};
  cart2sph_z(z, 4);
  EXPECT_NEAR(z.x, pi / 2, 1e-15);
  EXPECT_NEAR(z.z, 6, 1e-15);
}

TEST(Matrices, HorizonDir) {
  mat3 m = m3_horizon_dir({1, 0, 0});
  expect_vec(column(m, 0), {0, 0, 1}, 1e-15);  // east
  expect_vec(column(m, 1), {1, 0, 0}, 1e-15);  // up
  expect_vec(column(m, 2), {0, 1, 0}, 1e-15);  // north

  // Not a unit vector: the frame must depend on the direction alone. Its east and north columns
  // are the unit directions in which longitude and latitude grow.
  vec3 d{-2, 3, 5};
  vec3 sp = cart2sph(vnorm(d));
  double lat = sp.x, lng = sp.y;
  m = m3_horizon_dir(d);
  expect_vec(column(m, 0), {-std::sin(lng), 0, std::cos(lng)});
  expect_vec(column(m, 1), vnorm(d));
  expect_vec(column(m, 2), {-std::sin(lat) * std::cos(lng), std::cos(lat), -std::sin(lat) * std::sin(lng)});
}

TEST(Matrices, HorizonWithHeading) {
  double lat = 0.4, lng = -1.2, h = 0.3;
  vec3 pos;
  mat3 m = m3_horizon(lat, lng, h, 6.4e6, pos);
  expect_vec(pos, sph2cart(lng, lat, 6.4e6), 1e-6);
  mat3 m0 = m3_horizon_dir(sph2cart(lng, lat, 1));
  vec3 east = column(m0, 0), north = column(m0, 2);
  expect_vec(column(m, 1), column(m0, 1));
  // The heading turns the frame about the up column, which stays put. With h = 0 both sums reduce
  // to the plain east and north.
  expect_vec(column(m, 0), vsub(vscale(east, std::cos(h)), vscale(north, std::sin(h))));
  expect_vec(column(m, 2), vadd(vscale(east, std::sin(h)), vscale(north, std::cos(h))));
}

TEST(Matrices, RotOnto) {
  mat3 same = m3_rot_onto({1, 2, 3}, {2, 4, 6});
  mat3 id = m3_ident();
  for (int i = 0; i < 9; i++) EXPECT_NEAR(same.m[i], id.m[i], 1e-15);
  // Opposite directions leave no unique turning axis. The expected answer is the negated identity,
  // which mirrors through the origin and so is not a proper rotation.
  mat3 opposite = m3_rot_onto({0, 0, 2}, {0, 0, -1});
  for (int i = 0; i < 9; i++) EXPECT_NEAR(opposite.m[i], -id.m[i], 1e-15);

  vec3 a{1, -2, 0.5}, b{-3, 1, 4};
  expect_vec(m3_mulv(m3_rot_onto(a, b), vnorm(a)), vnorm(b));
}

TEST(Matrices, Basis) {
  mat3 m = m3_basis({1, 1, 1});
  // Three equal components leave both side columns exactly zero, so a caller gets no usable frame
  // for that direction.
  expect_vec(column(m, 0), {0, 0, 0}, 0);
  expect_vec(column(m, 2), {0, 0, 0}, 0);

  vec3 d{0, 0, 3};
  m = m3_basis(d);
  vec3 u = column(m, 0), n = column(m, 1), w = column(m, 2);
  expect_vec(n, {0, 0, 1});
  // Only unit length and right angles are checked, since many pairs of side vectors fit one
  // direction.
  EXPECT_NEAR(vlen(u), 1, 1e-15);
  EXPECT_NEAR(vlen(w), 1, 1e-15);
  EXPECT_NEAR(vdot(u, n), 0, 1e-15);
  EXPECT_NEAR(vdot(u, w), 0, 1e-15);
}

TEST(Matrices, Euler) {
  // Row rotations of the identity give a frame whose angles come back.
  mat3 m = m3_ident();
  m3_rotx(m, 0.25);
  vec3 e = m3_euler(m);
  EXPECT_NEAR(e.x, 0.25, 1e-15);
  EXPECT_NEAR(e.y, 0, 1e-15);
  EXPECT_NEAR(e.z, 0, 1e-15);
  // An element a rounding step past 1 must not turn the angles into NaN.
  mat3 r = m3_ident();
  r.m[2] = 1.0000000000000002;
  e = m3_euler(r);
  EXPECT_NEAR(e.y, -pi / 2, 1e-15);
}

TEST(Matrices, Mul4AndPoint) {
  mat4 a = m4_axis_angle(vnorm({1, 2, 3}), 0.7);
  // Elements 3 and 7 are the x and y translation. With the rotation, and the scale put into b, the
  // two matrices do not commute, so a swapped product would fail.
  a.m[3] = 5;
  a.m[7] = -2;
  mat4 b = m4_translate({1, 2, 3});
  b.m[0] = 2;
  vec3 p{0.5, -1, 4};
  // (a b) p = a (b p) for affine matrices.
  expect_vec(m4_mulp(m4_mul(a, b), p), m4_mulp(a, m4_mulp(b, p)), 1e-12);
  expect_mat(m4_mul(m4_translate({1, 2, 3}), m4_translate({-4, 1, 0})), m4_translate({-3, 3, 3}));
}

TEST(Matrices, DeterminantAndInverse) {
  mat4 d{{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5}};
  EXPECT_EQ(m4_det(d), 120);
  mat4 swap{{0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  EXPECT_EQ(m4_det(swap), -1);

  mat4 inv;
  ASSERT_TRUE(m4_inv(m4_translate({1, -2, 7}), inv));
  expect_mat(inv, m4_translate({-1, 2, -7}));

  mat4 g{{4, 7, 2, 3, 0, 5, 1, 9, 3, 8, 6, 2, 1, 0, 2, 5}};
  ASSERT_TRUE(m4_inv(g, inv));
  mat4 id{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  expect_mat(m4_mul(g, inv), id, 1e-12);
  expect_mat(m4_mul(inv, g), id, 1e-12);

  // |det| below math_eps counts as singular: the destination keeps its contents.
  mat4 small{{0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 1}};  // det 1e-6
  mat4 keep = m4_translate({9, 9, 9});
  mat4 out = keep;
  // This matrix has an inverse on paper, but 0.01 cubed falls under the threshold. Callers must
  // check the return value, because out then still holds its old contents.
  EXPECT_FALSE(m4_inv(small, out));
  expect_mat(out, keep, 0);
  mat4 flat = g;
  for (int i = 0; i < 4; i++) flat.m[8 + i] = flat.m[i];  // two equal rows
  out = keep;
  EXPECT_FALSE(m4_inv(flat, out));
  expect_mat(out, keep, 0);
  // Output may be the input.
  mat4 self = g;
  // Every output element depends on many inputs, so writing results straight into the source would
  // spoil the later ones.
  ASSERT_TRUE(m4_inv(self, self));
  expect_mat(m4_mul(g, self), id, 1e-12);
}

TEST(Matrices, Perspective) {
  mat4 p = m4_persp(1, 1000, 90, 2);
  // The focal term is 1 / tan(45 degrees) = 1, halved across by the aspect of 2. With w = -z,
  // depth runs from -1 at the near plane to 1 at the far one: at z = -1 it is (1001 - 2000) / 999
  // = -1.
  EXPECT_NEAR(p.m[0], 0.5, 1e-15);
  EXPECT_NEAR(p.m[5], 1, 1e-15);
  EXPECT_NEAR(p.m[10], -1001.0 / 999, 1e-15);
  EXPECT_NEAR(p.m[11], -2000.0 / 999, 1e-15);
  EXPECT_EQ(p.m[14], -1);
  EXPECT_EQ(p.m[15], 0);
}

TEST(LineSphere, Cases) {
  // A marker value that shows whether mid was written. It must survive every miss.
  vec3 untouched{123, 456, 789};
  struct { vec3 p1, p2, c; double r; bool cuts; vec3 mid; } cases[] = {
      {{-10, 0, 0}, {10, 0, 0}, {0, 0, 0}, 1, true, {0, 0, 0}},        // through the centre
      {{-10, 0.5, 0}, {-9, 0.5, 0}, {0, 0, 0}, 1, true, {0, 0.5, 0}},  // the line, not the segment
      {{0, 5, 5}, {0, 5, 6}, {0, 5, 0}, 2, true, {0, 5, 0}},          // off-origin sphere
      {{-10, 2, 0}, {10, 2, 0}, {0, 0, 0}, 1, false, {}},             // misses
  };
  for (auto& c : cases) {
    // The midpoint of the chord is the foot of the perpendicular from the centre, so it can lie
    // far outside p1 and p2. The sign of the result tells a cut from a miss.
    vec3 mid = untouched;
    double d = line_sphere_mid(c.p1, c.p2, c.c, c.r, mid);
    if (c.cuts) {
      EXPECT_GE(d, 0);
      expect_vec(mid, c.mid, 1e-12);
    } else {
      EXPECT_LT(d, 0);
      EXPECT_TRUE(same_bits(mid, untouched));
    }
  }
  // Coincident points are no line: nothing written, no NaN.
  vec3 mid = untouched;
  EXPECT_LT(line_sphere_mid({0.5, 0, 0}, {0.5, 0, 0}, {0, 0, 0}, 1, mid), 0);
  EXPECT_TRUE(same_bits(mid, untouched));
}

TEST(LineSphere, PlanetScaleGrazing) {
  // A sun-ward line grazing an Earth-size planet one astronomical unit out:
  // whether it cuts must not drown in the rounding of |c|^2.
  vec3 c{1.496e11, 2.0e9, -3.0e10};
  double r = 6.371e6;
  // |c|^2 is about 2.3e22, where neighbouring doubles lie about 4e6 apart. Moving the line by 0.01
  // changes the squared distance by only about 1.3e5, so a test built on |c|^2 could not tell the
  // last two offsets apart.
  for (double off : {r - 10.0, r + 10.0, r - 0.01, r + 0.01}) {
    vec3 p1 = vadd(c, {-2e7, off, 0}), p2 = vadd(c, {3e7, off, 0});
    vec3 mid;
    double d = line_sphere_mid(p1, p2, c, r, mid);
    EXPECT_EQ(d >= 0, off < r) << off;
  }
}

TEST(Random, AcceptanceSequence) {
  rnd_state = 65774;
  // The state advances first and is then divided by 2^32. That division is exact in a double, so
  // plain equality is right.
  EXPECT_EQ(rnd(), 1959401871 / 4294967296.0);
  EXPECT_EQ(rnd_state, 1959401871u);
  EXPECT_EQ(rnd(), 1634771996 / 4294967296.0);
  EXPECT_EQ(rnd_state, 1634771996u);
}

TEST(Random, IntRangeAndEnds) {
  rnd_state = 177;
  // A range of one scales by 0, so every draw gives 0.
  for (int i = 0; i < 1000; i++) EXPECT_EQ(rnd_int(1), 0);
  int count[5] = {};
  for (int i = 0; i < 100000; i++) {
    int k = rnd_int(5);
    ASSERT_GE(k, 0);
    ASSERT_LE(k, 4);
    count[k]++;
  }
  // rnd() * 4 rounded: the ends get half a bin each (1/8 against 1/4).
  for (int k : {0, 4}) EXPECT_NEAR(count[k] / 100000.0, 0.125, 0.01) << k;
  for (int k : {1, 2, 3}) EXPECT_NEAR(count[k] / 100000.0, 0.25, 0.01) << k;
}

TEST(Random, IntTiesGoToEven) {
  // The state before 2^31: rnd() then answers exactly 0.5.
  std::uint32_t inv = 1;  // inverse of the multiplier mod 2^32 (Newton steps)
  // Each step doubles the number of correct low bits. An odd multiplier starts with at least one,
  // so five steps reach 32. The unsigned wrap-around is the reduction mod 2^32.
  for (int i = 0; i < 5; i++) inv *= 2u - 1103515245u * inv;
  // Runs one generator step backwards: subtract the increment, then multiply by the inverse.
  std::uint32_t before_half = (0x80000000u - 12345u) * inv;
  // Each draw moves the state on, so it is set again before every call. Rounding halves up would
  // give 1, 2 and 3 here instead of 0, 2 and 2.
  rnd_state = before_half;
  EXPECT_EQ(rnd_int(2), 0);  // 0.5 -> 0
  rnd_state = before_half;
  EXPECT_EQ(rnd_int(4), 2);  // 1.5 -> 2
  rnd_state = before_half;
  EXPECT_EQ(rnd_int(6), 2);  // 2.5 -> 2
}
