// The scattering pass in a real context with small synthetic tables: the sun
// disc adds the sun times the transmittance, the depth copy decides how much
// of the frame the pass covers, the ground is covered as far as the air in
// front of it is opaque, a missing table leaves no program and the front haze
// then draws nothing, the model view of the camera, and the state the pass
// leaves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "render/nevodraw.h"
#include "render/nevoplanet.h"
#include "scene/planetres.h"
#include "shaders/raleygpu.h"
#include "vessel_view.h"

using namespace gltest;
using namespace nevo;
namespace fs = std::filesystem;

namespace {

constexpr double R = 6360000;  // the model's own radius: metres / 1000 are model kilometres
constexpr double fovy = 40;

std::string floats(std::size_t bytes, const std::array<float, 4>& value, int channels) {
  std::string out(bytes, '\0');
  for (std::size_t i = 0; i < bytes / 4; ++i) {
    const float v = value[i % static_cast<std::size_t>(channels)];
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>(u >> (8 * b));
  }
  return out;
}

// Tables with a constant transmittance, no sky light and no inscattered
// light: only the sun's disc shows.
class ScatterPass : public ::testing::Test {
 protected:
  bool ready = false;
  std::unique_ptr<work_folder> dir;
  nevoscene scn;
  std::uint32_t depth_tex = 0;
  const std::array<float, 4> T0 = {0.01f, 0.02f, 0.03f, 0};

  void SetUp() override {
    GL_TEST_CONTEXT();
    if (!gl20_sup || !glp.glTexImage3D) GTEST_SKIP() << "no GLSL or 3D textures";
    dir = std::make_unique<work_folder>("scatter-pass");
    fs::create_directories("Textures");
    release_scatter_tables();
    scn.width = win_w;
    scn.height = win_h;
    scn.cam.rot = m3_ident();
    ready = true;
  }
  void TearDown() override {
    if (!ready) return;
    release_scatter_tables();
    if (depth_tex) glDeleteTextures(1, &depth_tex);
    dir.reset();
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  }
  void write_tables(bool with_irradiance = true) {
    write_bytes("Textures/transmittance.bin", floats(transmittance_file_bytes, T0, 3));
    if (with_irradiance) write_bytes("Textures/irradiance.bin", floats(irradiance_file_bytes, {}, 3));
    write_bytes("Textures/inscatter.bin", floats(inscatter_file_bytes, {}, 4));
  }
  void load() { load_scatter_tables("textures/transmittance.bin", "textures/irradiance.bin", "textures/inscatter.bin"); }
  // A depth copy whose left half lies on the near plane and right half at the
  // far plane; all at the far plane (nothing drawn) unless split.
  void make_depth(bool split = true) {
    std::vector<float> d(static_cast<std::size_t>(win_w) * win_h);
    for (int y = 0; y < win_h; ++y)
      for (int x = 0; x < win_w; ++x)
        d[static_cast<std::size_t>(y) * win_w + x] = split && x < win_w / 2 ? 0.0f : 1.0f;
    glGenTextures(1, &depth_tex);
    glBindTexture(GL_TEXTURE_2D, depth_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, win_w, win_h, 0, GL_DEPTH_COMPONENT, GL_FLOAT, d.data());
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // The camera (10 km) above the ground looking along +z, horizontally, with
  // the sun straight ahead; over what the frame holds, blended as the frame blends.
  void draw(double altitude = 10000) {
    const vec3 cam{0, R + altitude, 0};
    const vec3 planet_from_star{0, 0, -1.5e11};
    glViewport(0, 0, win_w, win_h);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_raytraced_haze(scn, cam, planet_from_star, R, haze_frame{fovy, 1, 1e7, depth_tex});
  }
  static double tone(double L) {
    L *= 0.4;
    return L < 1.413 ? std::pow(0.38317 * L, 1 / 2.2) : 1 - std::exp(-L);
  }
};

}  // namespace

TEST(ScatterView, TenKilometresUpGivesNearOneKilometreAndFarAMillion) {
  const scatter_view v = scatter_view_of(vec3{0, 0, R + 10000}, R);
  EXPECT_NEAR(v.altitude, 10, 1e-9);
  EXPECT_NEAR(v.znear, 1, 1e-9);
  EXPECT_NEAR(v.zfar, 1000000, 1e-6);
  EXPECT_NEAR(v.c.z, 6370, 1e-9);
  // The Earth's own radius scales to the model's.
  const scatter_view e = scatter_view_of(vec3{6371000 + 400000, 0, 0}, 6371000);
  EXPECT_NEAR(e.c.x, 6771000 * 6360.0 / 6371000, 1e-9);
  // A camera on (or below) the ground stays 10 m above it.
  EXPECT_NEAR(scatter_view_of(vec3{R - 5, 0, 0}, R).altitude, 0.01, 1e-9);
}

TEST_F(ScatterPass, ARayAtTheSunAddsTheSunTimesTheTransmittance) {
  write_tables();
  load();
  ASSERT_NE(scatter.program.program, 0);
  make_depth(false);
  clear_2d(0, 0, 0);
  draw();
  EXPECT_TRUE(promised_state());
  GLint src = 0, dst = 0;
  glGetIntegerv(GL_BLEND_SRC, &src);
  glGetIntegerv(GL_BLEND_DST, &dst);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  GLint program = -1, unit = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(program, 0);
  EXPECT_EQ(unit, GL_TEXTURE0);
  GLboolean writes = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
  EXPECT_EQ(writes, GL_TRUE);
  // The sun sits in the middle of the view; 100 ISun x T0 before the tone
  // map, over the frame's black in its own colour.
  const rgba sun = pixel(win_w / 2, win_h / 2);
  EXPECT_NEAR(sun.r, 255 * tone(100 * T0[0]), 2);
  EXPECT_NEAR(sun.g, 255 * tone(100 * T0[1]), 2);
  EXPECT_NEAR(sun.b, 255 * tone(100 * T0[2]), 2);
  // Outside the half-degree disc (about 6 pixels) the empty tables give black.
  for (const rgba& p : {pixel(win_w / 2 + 20, win_h / 2), pixel(win_w / 4, win_h / 4)}) {
    EXPECT_EQ(p.r, 0);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.b, 0);
  }
}

TEST_F(ScatterPass, TheDepthCopyDecidesTheCover) {
  write_tables();
  load();
  make_depth();
  // Over grey, blended: where the frame's picture lies on the near plane the
  // pass covers nothing; beyond 70 000 view units it covers fully. The sun's
  // row is the one to look at (elsewhere the empty tables give alpha 0).
  clear_2d(0.5f, 0.5f, 0.5f);
  draw();
  const rgba near_side = pixel(win_w / 2 - 2, win_h / 2);
  EXPECT_NEAR(near_side.r, 128, 1);
  EXPECT_NEAR(near_side.b, 128, 1);
  const rgba far_side = pixel(win_w / 2 + 2, win_h / 2);
  // The toned sun in its own colour, covering the frame by max(red, min(green, blue)) of it.
  const double g = tone(100 * T0[1]), b = tone(100 * T0[2]), r = tone(100 * T0[0]);
  const double a = std::max(r, std::min(g, b));
  EXPECT_NEAR(far_side.b, 255 * (b + 0.5 * (1 - a)), 3);
  EXPECT_NEAR(far_side.r, 255 * (r + 0.5 * (1 - a)), 3);
  // From 100 m the pass's own far plane lies nearer than 70 000 units: what
  // the frame left empty (the cleared far plane) is still covered fully.
  clear_2d(0.5f, 0.5f, 0.5f);
  draw(100);
  const rgba low = pixel(win_w / 2 + 2, win_h / 2);
  EXPECT_NEAR(low.b, far_side.b, 3);
  EXPECT_NEAR(pixel(win_w / 2 - 2, win_h / 2).b, 128, 1);
}

namespace {

// The model's air, for an integration of the transmittance written here from
// the densities alone (the pass uses an analytic approximation of it).
constexpr double Rg = 6360, HR = 8, HM = 1.2, betaMEx = 4e-3 / 0.9;
constexpr double betaR[3] = {5.8e-3, 1.35e-2, 3.31e-2};

// Mean over the three wavelengths of the transmittance from c along the unit
// ray d to the ground (model kilometres), Simpson's rule.
double mean_transmittance_to_ground(const vec3& c, const vec3& d) {
  const double b = vdot(c, d), q = vdot(c, c) - Rg * Rg;
  const double t = -b - std::sqrt(b * b - q);
  const int n = 4000;
  double odr = 0, odm = 0;
  for (int i = 0; i <= n; ++i) {
    const double h = vlen(vadd(c, vscale(d, t * i / n))) - Rg;
    const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
    odr += w * std::exp(-h / HR);
    odm += w * std::exp(-h / HM);
  }
  odr *= t / n / 3;
  odm *= t / n / 3;
  double sum = 0;
  for (double beta : betaR) sum += std::exp(-beta * odr - betaMEx * odm);
  return sum / 3;
}

}  // namespace

// No inscattered light (empty tables) over a white frame: what shows of the
// ground is the air's transmittance in front of it. Straight down from 400 km,
// and 10 km up looking 5 degrees down at the ground 128 km away, where the
// air near the ground hides two thirds of it.
TEST_F(ScatterPass, TheGroundIsCoveredAsFarAsTheAirIsOpaque) {
  write_tables();
  load();
  make_depth(false);
  const double ty = std::tan(fovy / 2 * std::acos(-1.0) / 180);
  // The ray through a pixel row's centre, x in the middle (camera frame: +z forward, +y up).
  const auto row_ray = [&](int y) { return vnorm(vec3{0, (1 - (y + 0.5) / win_h * 2) * ty, 1}); };
  struct view {
    const char* name;
    vec3 cam;  // metres, relative to the planet (of the model's own radius: 1 km is 1 model km)
    mat3 rot;  // the camera's axes in its columns
    int row;   // the pixel row looked at
  };
  const view views[] = {
      {"nadir from 400 km", {R + 400000, 0, 0}, mat3{{0, 0, -1, 0, 1, 0, 1, 0, 0}}, win_h / 2},
      {"5 degrees down from 10 km", {0, R + 10000, 0}, m3_ident(), win_h / 2 + 58},
  };
  for (const view& v : views) {
    SCOPED_TRACE(v.name);
    scn.cam.rot = v.rot;
    glViewport(0, 0, win_w, win_h);
    clear_2d(1, 1, 1);
    glEnable(GL_BLEND);
    draw_raytraced_haze(scn, v.cam, vec3{0, 0, -1.5e11}, R, haze_frame{fovy, 1, 1e7, depth_tex});
    const vec3 c = vscale(v.cam, 1.0 / 1000);
    const vec3 d = m3_mulv(v.rot, row_ray(v.row));
    const double seen = mean_transmittance_to_ground(c, d);
    const rgba p = pixel(win_w / 2, v.row);
    EXPECT_NEAR(p.r, 255 * seen, 4) << "air transmittance " << seen;
    EXPECT_NEAR(p.g, p.r, 1);
    EXPECT_NEAR(p.b, p.r, 1);
  }
}

TEST_F(ScatterPass, WithoutTheIrradianceTableNoProgramAndNoHaze) {
  write_tables(false);
  load();
  EXPECT_EQ(scatter.program.program, 0);
  EXPECT_EQ(scatter.transmittance, 0u);
  // The front haze of a planet with the raytraced flag draws nothing.
  scn.raytraced_now = 1;
  typmsh mesh;
  make_haze_mesh(mesh);
  haze_rec h;
  h.radius = R;
  h.density = 1;
  h.extent = 0.1;
  h.colour = {1, 1, 1, 1};
  // A frame's view with a planet's depth range.
  view_3d();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(fovy, double(win_w) / win_h, 1000, 1e8);
  glMatrixMode(GL_MODELVIEW);
  glClearColor(0.2f, 0.3f, 0.4f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The camera 10 km up looking at the horizon; the sun far along +z.
  const vec3 star{0, 0, 1.5e11};
  const vec3 planet_from_star = vsub(vec3{}, star), cam_from_star = vsub(vec3{0, R + 10000, 0}, star);
  const vec3 planet_rel{0, -R - 10000, 0};
  const rgba before = pixel(0, 0);
  const auto unchanged = [&] {
    for (const rgba& p : window_pixels())
      if (p.r != before.r || p.g != before.g || p.b != before.b) return false;
    return true;
  };
  for (int pass : {0, 1}) hazerender(scn, mesh, h, cam_from_star, planet_from_star, planet_rel, pass);
  EXPECT_TRUE(unchanged());
  // The same haze without the flag shows.
  scn.raytraced_now = 0;
  hazerender(scn, mesh, h, cam_from_star, planet_from_star, planet_rel, 1);
  EXPECT_FALSE(unchanged());
  // Loading runs once: tables that appear later are not read.
  write_tables();
  load();
  EXPECT_EQ(scatter.program.program, 0);
}

TEST_F(ScatterPass, TheSunsDiscIsRoundAnywhereInAWideView) {
  write_tables();
  load();
  make_depth(false);  // the frame drew nothing: the sky everywhere
  // A 16:10 view, 640 x 400 (the window's lower part). A disc of directions
  // (a cone) would show stretched along the radius off the view's axis, by
  // 1.2 in its corners; the sun's disc lies parallel to the image plane.
  scn.height = 400;
  const double t = std::tan(fovy / 2 * std::acos(-1.0) / 180);
  const struct {
    int x, y;
  } places[] = {{0, 0}, {270, 0}, {-270, 0}, {0, 170}, {270, 170}, {-270, 170}};
  for (const auto& p : places) {
    SCOPED_TRACE("sun at " + std::to_string(p.x) + ", " + std::to_string(p.y));
    clear_2d(0, 0, 0);
    glViewport(0, 0, win_w, 400);
    glDisable(GL_BLEND);
    const vec3 to_sun = vnorm(vec3{p.x / 320.0 * t * 1.6, p.y / 200.0 * t, 1});
    draw_raytraced_haze(scn, vec3{0, R + 10000, 0}, vscale(to_sun, -1.5e11), R, haze_frame{fovy, 1, 1e7, depth_tex});
    glEnable(GL_BLEND);
    glViewport(0, 0, win_w, win_h);
    // The lit pixels around where the sun projects.
    const int cx = win_w / 2 + p.x, cy = (win_h - 400) + 200 - p.y;
    const blob sun = blob_around(window_pixels(), cx, cy, 20, [](const rgba& q) { return q.b > 0; });
    ASSERT_GT(sun.count, 30);
    EXPECT_NEAR(sun.x, cx, 1.0);
    EXPECT_NEAR(sun.y, cy, 1.0);
    EXPECT_LT(sun.elongation, 1.08) << sun.count << " pixels";
  }
}

TEST_F(ScatterPass, EachViewOfASplitScreenKeepsItsShapeAndItsPartOfTheDepthCopy) {
  write_tables();
  load();
  make_depth();  // the window's left half on the near plane, its right half at the far plane
  // Two views side by side, 320 x 480 each, as with Projection 2. The sun
  // lies 80 pixels off each view's centre by the view's own shape; the
  // window's shape (4 : 3) would put it 40 pixels off.
  const double t = std::tan(fovy / 2 * std::acos(-1.0) / 180) * 320 / 480;
  const double g = tone(100 * T0[1]), b = tone(100 * T0[2]), r = tone(100 * T0[0]);
  const double a = std::max(r, std::min(g, b));
  const struct {
    int x, offset;       // the view's left edge; the sun's pixels from its centre
    bool covered;        // where the sun is, the depth copy holds the far plane
  } views[] = {{320, -80, true}, {0, 80, false}};
  for (const auto& v : views) {
    SCOPED_TRACE("view at x = " + std::to_string(v.x));
    clear_2d(1, 1, 1);
    glViewport(v.x, 0, 320, win_h);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const vec3 to_sun = vnorm(vec3{v.offset / 160.0 * t, 0, 1});
    draw_raytraced_haze(scn, vec3{0, R + 10000, 0}, vscale(to_sun, -1.5e11), R, haze_frame{fovy, 1, 1e7, depth_tex});
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ((std::vector<int>(vp, vp + 4)), (std::vector<int>{v.x, 0, 320, win_h}));
    glViewport(0, 0, win_w, win_h);
    const int sun_x = v.x + 160 + v.offset, wrong_x = v.x + 160 + v.offset / 2;
    const rgba sun = pixel(sun_x, win_h / 2);
    if (v.covered) {
      // The sky is drawn premultiplied over the white frame.
      EXPECT_NEAR(sun.b, 255 * std::min(1.0, b + (1 - a)), 3) << sun;
      EXPECT_NEAR(sun.r, 255 * std::min(1.0, r + (1 - a)), 3) << sun;
    } else {
      EXPECT_EQ(sun, (rgba{255, 255, 255, 255}));
    }
    EXPECT_EQ(pixel(wrong_x, win_h / 2), (rgba{255, 255, 255, 255}));
  }
}

TEST_F(ScatterPass, ThePassLeavesFaceCullingAsItFoundIt) {
  write_tables();
  load();
  // Two squares after the pass, wound either way: with culling off both show,
  // with it on (clockwise fronts) one.
  auto squares_shown = [] {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor4f(1, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex2d(100, 100), glVertex2d(200, 100), glVertex2d(200, 200);  // one way round
    glVertex2d(400, 100), glVertex2d(400, 200), glVertex2d(500, 200);  // the other
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    return int(pixel(180, 120).r == 255) + int(pixel(420, 180).r == 255);
  };
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  for (bool culling : {false, true}) {
    clear_2d(0, 0, 0);
    if (culling)
      glEnable(GL_CULL_FACE);
    else
      glDisable(GL_CULL_FACE);
    draw(false);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), culling ? GL_TRUE : GL_FALSE);
    EXPECT_EQ(squares_shown(), culling ? 1 : 2) << (culling ? "culling on" : "culling off");
  }
  glDisable(GL_CULL_FACE);
}

TEST_F(ScatterPass, AShortTableRaisesTheReadFault) {
  write_tables();
  write_bytes("Textures/inscatter.bin", std::string(1000, '\0'));
  EXPECT_THROW(load(), failure);
  EXPECT_EQ(scatter.program.program, 0);
  EXPECT_EQ(scatter.transmittance, 0u);
  // The frame goes on after the fault: texturing must still happen on the
  // first unit, or every text and textured quad after it shows one texel.
  GLint unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE0);
  gl_error();
}

// The tables the build made for the demo root, through the pass: the
// method's radiances, tone-mapped.
TEST_F(ScatterPass, TheDemoTablesGiveTheSkyOfTheMethod) {
  const fs::path made = fs::path(NEVO_BINARY_DIR) / "demo-root" / "Textures";
  if (!fs::exists(made / "inscatter.bin")) GTEST_SKIP() << "the build makes " << (made / "inscatter.bin");
  for (const char* f : {"transmittance.bin", "irradiance.bin", "inscatter.bin"})
    fs::copy_file(made / f, fs::path("Textures") / f, fs::copy_options::overwrite_existing);
  load();
  ASSERT_NE(scatter.program.program, 0);
  // 10 m up on the +x axis (away from the test cone at the +z pole), the Sun
  // at the zenith, the camera's +z turned to look straight up, over the
  // frame's black.
  scn.cam.rot = mat3{{0, 0, 1, 0, 1, 0, -1, 0, 0}};
  make_depth(false);
  clear_2d(0, 0, 0);
  glEnable(GL_BLEND);
  draw_raytraced_haze(scn, vec3{R + 10, 0, 0}, vec3{-1.5e11, 0, 0}, R, haze_frame{fovy, 1, 1e7, depth_tex});
  // Just beside the sun's disc (10 pixels, 0.8 degrees): the zenith sky at noon.
  const rgba zenith = pixel(win_w / 2 + 10, win_h / 2);
  EXPECT_NEAR(zenith.r, 255 * 0.670, 4);
  EXPECT_NEAR(zenith.g, 255 * 0.753, 4);
  EXPECT_NEAR(zenith.b, 255 * 0.880, 4);
  // Farther from the sun the Mie glow fades: darker, and bluer for it.
  const rgba off = pixel(win_w / 2 + 100, win_h / 2);
  EXPECT_LT(off.r, zenith.r);
  EXPECT_GT(off.b - off.r, zenith.b - zenith.r);
}

