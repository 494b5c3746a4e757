// View frustum planes from the live GL matrices, the sphere test, the Euler
// rotation of objects and the rigid inverse.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gl/glgr.h"
#include "gl_fixture.h"

namespace fs = std::filesystem;
using namespace gltest;

namespace {

class Frustum : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_TEST_CONTEXT();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  void TearDown() override { EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR)); }
};

// Rotation matrices (row-major, column vectors).
using m3 = std::array<double, 9>;
m3 mul(const m3& a, const m3& b) {
  m3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return r;
}
m3 rot_x(double a) { return {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)}; }
m3 rot_y(double a) { return {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)}; }
m3 rot_z(double a) { return {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1}; }

void expect_modelview(const m3& r, double tol) {
  GLdouble m[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[j * 4 + i], r[i * 3 + j], tol) << "row " << i << " column " << j;
}

}  // namespace

TEST_F(Frustum, PlanesComeInTheirOrderAndTouchingIsOutside) {
  // An orthographic box x -1..3, y -2..6, z -1..-9 whose planes come out exactly in floats.
  glMatrixMode(GL_PROJECTION);
  glOrtho(-1, 3, -2, 6, 1, 9);
  glMatrixMode(GL_MODELVIEW);
  nevo::extract_frustum();
  const std::array<std::array<float, 4>, 6> want = {{
      {1, 0, 0, 1},    // left:   x >= -1
      {-1, 0, 0, 3},   // right:  x <= 3
      {0, 1, 0, 2},    // bottom: y >= -2
      {0, -1, 0, 6},   // top:    y <= 6
      {0, 0, -1, -1},  // near:   z <= -1
      {0, 0, 1, 9},    // far:    z >= -9
  }};
  for (int p = 0; p < 6; ++p)
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(nevo::frustum[p][k], want[p][k]) << "plane " << p;

  // For each plane: a sphere of radius 2 touching it from outside, and one a hair inside.
  struct {
    double x, y, z, inward[3];
  } touching[] = {
      {-3, 2, -5, {1, 0, 0}}, {5, 2, -5, {-1, 0, 0}}, {1, -4, -5, {0, 1, 0}},
      {1, 8, -5, {0, -1, 0}}, {1, 2, 1, {0, 0, -1}},  {1, 2, -11, {0, 0, 1}},
  };
  for (const auto& t : touching) {
    EXPECT_FALSE(nevo::sphere_visible(2, t.z, t.y, t.x)) << t.x << ", " << t.y << ", " << t.z;
    EXPECT_TRUE(nevo::sphere_visible(2, t.z + 1e-3 * t.inward[2], t.y + 1e-3 * t.inward[1], t.x + 1e-3 * t.inward[0]))
        << t.x << ", " << t.y << ", " << t.z;
  }
  EXPECT_TRUE(nevo::sphere_visible(0, -5, 2, 1));
  EXPECT_TRUE(nevo::sphere_visible(100, -50, 2, 1)) << "a large sphere reaching in";
  EXPECT_FALSE(nevo::sphere_visible(100, -500, 2, 1));
}

TEST_F(Frustum, PerspectiveWithACameraTransform) {
  // Camera 20 units back from the origin looking down -z, 45 degrees vertical, near 1, far 100.
  glMatrixMode(GL_PROJECTION);
  gluPerspective(45, 1, 1, 100);
  glMatrixMode(GL_MODELVIEW);
  glTranslated(0, 0, -20);
  nevo::extract_frustum();
  EXPECT_TRUE(nevo::sphere_visible(1, 0, 0, 0));
  EXPECT_TRUE(nevo::sphere_visible(1, 10, 0, 0));
  EXPECT_FALSE(nevo::sphere_visible(1, 25, 0, 0)) << "behind the camera";
  EXPECT_FALSE(nevo::sphere_visible(1, -200, 0, 0)) << "beyond the far plane";
  EXPECT_TRUE(nevo::sphere_visible(1, -75, 0, 0));
  EXPECT_FALSE(nevo::sphere_visible(1, 0, 0, 12)) << "outside the cone";
  EXPECT_TRUE(nevo::sphere_visible(1, 0, 0, 8));
  EXPECT_FALSE(nevo::sphere_visible(1, 0, -12, 0));

  // Turned a quarter about y, the world's z axis now runs sideways and x away from the camera.
  glRotated(90, 0, 1, 0);
  nevo::extract_frustum();
  EXPECT_FALSE(nevo::sphere_visible(1, 10, 0, 0)) << "world z = 10 is 10 units to the side";
  EXPECT_TRUE(nevo::sphere_visible(1, 6, 0, 0));
  EXPECT_TRUE(nevo::sphere_visible(1, 0, 0, 60));
  EXPECT_TRUE(nevo::sphere_visible(1, 0, 0, -15));
  EXPECT_FALSE(nevo::sphere_visible(0.2, 0, 0, -19.5)) << "in front of the near plane";
}

TEST_F(Frustum, ZeroLengthPlaneNormalsDivideByATinyNumber) {
  // A degenerate projection: every plane's (a, b, c) vanishes except through w.
  GLdouble m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1e-12};
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(m);
  glMatrixMode(GL_MODELVIEW);
  nevo::extract_frustum();
  for (const auto& p : nevo::frustum) {
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_NEAR(p[3], 1e-2, 1e-6);
  }
}

TEST_F(Frustum, EulerRotationOrderAndItsInverse) {
  const nevo::vec3 angles{0.3, -0.7, 1.1};
  nevo::gl_rotate_euler(angles, 1);
  expect_modelview(mul(mul(rot_z(angles.z), rot_y(angles.y)), rot_x(angles.x)), 1e-6);
  nevo::gl_rotate_euler(angles, -1);
  expect_modelview(mul(rot_x(0), rot_x(0)), 1e-6);  // identity again

  glLoadIdentity();
  nevo::gl_rotate_euler(angles, -1);
  expect_modelview(mul(mul(rot_x(-angles.x), rot_y(-angles.y)), rot_z(-angles.z)), 1e-6);
}

TEST(RigidInverse, UndoesARotationPlusTranslation) {
  m3 r = mul(mul(rot_z(0.4), rot_y(-1.2)), rot_x(2.0));
  const double t[3] = {1.5, -2.0, 30.0};
  nevo::mat4f m;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.m[i * 4 + j] = static_cast<float>(r[i * 3 + j]);
    m.m[i * 4 + 3] = static_cast<float>(t[i]);
  }
  m.m[15] = 1;
  nevo::mat4f inv = nevo::rigid_inverse(m);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double(inv.m[i * 4 + k]) * m.m[k * 4 + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-5) << i << ", " << j;
    }
  EXPECT_EQ(inv.m[12], 0.0f);
  EXPECT_EQ(inv.m[13], 0.0f);
  EXPECT_EQ(inv.m[14], 0.0f);
  EXPECT_EQ(inv.m[15], 1.0f);
  EXPECT_FLOAT_EQ(inv.m[1], m.m[4]) << "rotation transposed";
  // Whatever the last row held, the result is the rigid inverse.
  m.m[12] = 7;
  nevo::mat4f again = nevo::rigid_inverse(m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(again.m[i], inv.m[i]);
}

TEST(FontTable, CommittedTableIsWhatTheGeneratorWrites) {
  const fs::path generator = fs::path(NEVO_BINARY_DIR) / "bin" / "nevo-fontgen";
  const char* font = "/usr/share/consolefonts/Uni2-VGA16.psf.gz";
  if (!fs::exists(generator) || !fs::exists(font)) GTEST_SKIP() << "needs nevo-fontgen and console-setup's fonts";
  const fs::path out = fs::temp_directory_path() / "nevo-font8x16-check.inc";
  std::string cmd = generator.string() + " " + font + " " + out.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  std::string fresh = slurp(out), committed = slurp(fs::path(NEVO_SOURCE_DIR) / "src/platform/font8x16.inc");
  fs::remove(out);
  EXPECT_EQ(fresh, committed) << "regenerate with the target fontgen_update";

  // A few glyphs that anyone can check by eye.
  auto A = nevo::glyph_rows('A');
  EXPECT_EQ(A[2], 0x10);
  EXPECT_EQ(A[7], 0xFE);  // the bar of the A
  auto zhe = nevo::glyph_rows(0xC6);  // Cyrillic capital Zhe
  EXPECT_EQ(zhe[2], 0xD6);
  for (int code : {0x00, 0x1F, 0x7F, 0x98, 0x20, 0xA0}) {  // no character or blank
    auto g = nevo::glyph_rows(static_cast<std::uint8_t>(code));
    for (auto row : g) EXPECT_EQ(row, 0) << "code " << code;
  }
}
