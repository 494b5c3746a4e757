// Drawing the terrain's blocks in a real GL context: the ground seen from
// above fills the view in every mode that draws it, block textures the
// worker finished are made on the drawing thread, water takes the water
// material (two lists in a block of land and water, the shared table in an
// all-water block) and shines where land does not, the plain (depth) flag
// draws the textures without touching the material, and the wire-frame
// mode colours each block by its cube face.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplntdraw.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"

using namespace gltest;
using namespace nevo;

namespace {

constexpr double R = 10000;

// Land at 20 m; water (-0.9) where x > 0 when wet_half, everywhere when wet_all.
bool wet_half = false, wet_all = false;
double test_h(roampl& pl, const vec3& p, vec3& out) {
  const vec3 n = vnorm(p);
  const double h = wet_all || (wet_half && n.x > 0) ? h_water : 20;
  out = vscale(n, pl.radius + h);
  return h;
}
// Mid grey everywhere (alpha 255).
std::uint32_t grey(roampl&, const vec3&, int, double) { return 0xFF808080u; }

class TerrainDraw : public ::testing::Test {
 protected:
  bool was_running = true;
  void SetUp() override {
    GL_TEST_CONTEXT();
    was_running = worker_runs();
    // No thread: the engine only behaves as if one ran, so finished
    // textures wait for the drawing call to make them.
    set_worker_runs(true);
    init_polis();
    register_terrain_builtins();
    build_tri_index();
    ocfg = typocfg{};
    ocfg.texres = 17;
    wet_half = wet_all = false;
    tdstats = terrain_draw_stats{};
  }
  void TearDown() override {
    DetachWorker();
    set_worker_runs(was_running);
    ocfg = typocfg{};
    glDisable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
  }
  std::unique_ptr<roampl> planet() {
    auto pl = std::make_unique<roampl>();
    SetPlDefaults(*pl, "Drawn", R);
    pl->getheight = &test_h;
    pl->getcolour = &grey;
    pl->maxpolycount = 6000;
    pl->ospeccol = vec3{1, 1, 1};
    pl->ospecpow = 5;
    pl->speccol = vec3{0, 0, 0};
    pl->specpow = 0;
    LdSurfList(*pl);
    return pl;
  }
  // The camera h metres above the point of the sphere under -z; the view
  // straight down at it, the frame's (1, 1, -1) scale and clockwise front faces.
  static vec3 camera(double h) { return vec3{0, 0, -(R + h)}; }
  static void view() {
    glViewport(0, 0, win_w, win_h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double n = 1, t = n * std::tan(30 * 3.14159265358979 / 180), r = t * win_w / win_h;
    glFrustum(-r, r, -t, t, n, 50000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScaled(1, 1, -1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
  // Refines the tree around the camera as the worker would.
  static void refine(roampl& pl, const vec3& cam, int steps = 400) {
    terrain_focus(pl, cam, vscale(cam, 1 / R), vec3{});
    for (int k = 0; k < steps; ++k) RmTessel(pl);
  }
  // The wire-frame alone would show the far side of the planet through its
  // lines, so the ground's depth goes first (pushed back a little), without colour.
  static void wire_over_ground(roampl& pl, const vec3& cam) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(2, 2);
    DrawPl(&pl, args(cam, tdm_normal));
    glDisable(GL_POLYGON_OFFSET_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    DrawPl(&pl, args(cam, tdm_wire));
  }
  static drawpl_args args(const vec3& cam, int mode) {
    drawpl_args a;
    a.cam = cam;
    a.frame = vscale(cam, 1 / R);
    a.mode = mode;
    return a;
  }
};

int count_if(const std::vector<rgba>& px, bool (*pred)(const rgba&)) {
  int n = 0;
  for (const rgba& c : px) n += pred(c) ? 1 : 0;
  return n;
}

}  // namespace

TEST_F(TerrainDraw, TheGroundFillsTheViewFromAboveWithTheBlockTextures) {
  auto pl = planet();
  const vec3 cam = camera(100);
  refine(*pl, cam);
  EXPECT_GT(pl->tricount, 768) << "the tree has been refined around the camera";
  glDisable(GL_LIGHTING);
  for (const int mode : {tdm_normal, tdm_immediate}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    view();
    tdstats = terrain_draw_stats{};
    DrawPl(pl.get(), args(cam, mode));
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
    if (mode == tdm_normal) {
      EXPECT_GT(tdstats.uploads, 0) << "the textures the worker finished are made here";
    }
    EXPECT_EQ(tdstats.blocks * 128, pl->tricount);
    // Grey texture under a white colour: every pixel is the ground's.
    const std::vector<rgba> px = window_pixels();
    const int ground = count_if(px, [](const rgba& c) { return std::abs(c.r - 128) <= 3 && c.r == c.g && c.g == c.b; });
    EXPECT_EQ(ground, win_w * win_h) << "no cracks, no holes, no missing texture";
  }
  glEnable(GL_LIGHTING);
  EXPECT_TRUE(promised_state());
}

TEST_F(TerrainDraw, ModeMinusOneDrawsNothing) {
  auto pl = planet();
  const vec3 cam = camera(100);
  view();
  DrawPl(pl.get(), args(cam, tdm_none));
  EXPECT_EQ(tdstats.blocks, 0);
  EXPECT_EQ(pixel(win_w / 2, win_h / 2), (rgba{0, 0, 0, 255}));
}

TEST_F(TerrainDraw, WaterBlocksDrawTheWaterMaterialAndOnlyWaterShines) {
  // Half the planet is sea: blocks over the coast hold two lists.
  wet_half = true;
  auto pl = planet();
  const vec3 cam = camera(3000);
  refine(*pl, cam, 100);
  int mixed = 0;
  for (const lnodetyp* n = pl->drawlist; n; n = n->next) mixed += n->block->haswater && !n->block->allwater;
  ASSERT_GT(mixed, 0);
  view();
  // The Sun straight behind the camera: the water's highlight faces it.
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  // Towards the camera (eye +z) under the (1, 1, -1) scale.
  const GLfloat dir[4] = {0, 0, -1, 0}, white[4] = {1, 1, 1, 1}, dim[4] = {0.3f, 0.3f, 0.3f, 1}, none[4] = {0, 0, 0, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, dir);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, dim);
  glLightfv(GL_LIGHT0, GL_SPECULAR, white);
  glLightfv(GL_LIGHT0, GL_AMBIENT, none);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
  DrawPl(pl.get(), args(cam, tdm_normal));
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(tdstats.lists, tdstats.blocks + mixed) << "one list per block, two in a block of land and water";
  // The sea lies on +x: the right half of the picture.
  const rgba sea = pixel(3 * win_w / 4, win_h / 2), land = pixel(win_w / 4, win_h / 2);
  EXPECT_GT(sea.r, land.r + 60) << "sea " << sea << " land " << land;
  EXPECT_NEAR(land.r, 0.3 * 128, 6) << "land is only lit, not shiny";

  // An all-water planet: each block draws the shared table in the water material.
  wet_half = false;
  wet_all = true;
  auto sea_pl = planet();
  refine(*sea_pl, cam, 100);
  view();
  tdstats = terrain_draw_stats{};
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  DrawPl(sea_pl.get(), args(cam, tdm_normal));
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
  EXPECT_EQ(tdstats.lists, tdstats.blocks);
  const rgba all_sea = pixel(win_w / 2, win_h / 2);
  EXPECT_GT(all_sea.r, land.r + 60) << all_sea;
}

TEST_F(TerrainDraw, ThePlainFlagDrawsTexturesWithoutMaterialChanges) {
  auto pl = planet();
  const vec3 cam = camera(100);
  refine(*pl, cam, 100);
  view();
  glDisable(GL_LIGHTING);
  const GLfloat mark[4] = {0.25f, 0.5f, 0.75f, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, mark);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 33);
  drawpl_args a = args(cam, tdm_normal);
  a.plain = true;
  DrawPl(pl.get(), a);
  GLfloat spec[4] = {}, shine = 0;
  glGetMaterialfv(GL_FRONT, GL_SPECULAR, spec);
  glGetMaterialfv(GL_FRONT, GL_SHININESS, &shine);
  EXPECT_EQ(spec[0], 0.25f);
  EXPECT_EQ(spec[2], 0.75f);
  EXPECT_EQ(shine, 33);
  EXPECT_EQ(tdstats.material_changes, 0);
  EXPECT_EQ(std::abs(pixel(win_w / 2, win_h / 2).r - 128) <= 3, true) << "the texture is drawn";
  // Without the flag the material follows land and water and ends dull.
  DrawPl(pl.get(), args(cam, tdm_normal));
  glGetMaterialfv(GL_FRONT, GL_SPECULAR, spec);
  EXPECT_EQ(spec[0], 0.0f);
  EXPECT_GT(tdstats.material_changes, 0);
  glEnable(GL_LIGHTING);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(TerrainDraw, WireFrameColoursEachBlockByItsFace) {
  auto pl = planet();
  const vec3 cam = camera(100);
  refine(*pl, cam);
  view();
  wire_over_ground(*pl, cam);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  // In the six face colours; straight down lies face 5 (-z), yellow.
  const std::vector<rgba> px = window_pixels();
  auto face_colour = [](const rgba& c) {
    auto on = [](std::uint8_t v) { return v > 200; };
    auto off = [](std::uint8_t v) { return v < 40; };
    const bool r = on(c.r), g = on(c.g), b = on(c.b);
    return (r || off(c.r)) && (g || off(c.g)) && (b || off(c.b)) && (r || g || b) && !(r && g && b);
  };
  int yellow = 0, other = 0;
  for (const rgba& c : px) {
    if ((c.r | c.g | c.b) == 0) continue;
    if (!face_colour(c)) ++other;
    if (c.r > 200 && c.g > 200 && c.b < 40) ++yellow;
  }
  EXPECT_EQ(other, 0);
  EXPECT_GT(yellow, 1000);
  int centre_yellow = 0;
  for (int y = win_h / 2 - 40; y < win_h / 2 + 40; ++y)
    for (int x = win_w / 2 - 40; x < win_w / 2 + 40; ++x) {
      const rgba c = px[static_cast<std::size_t>(y) * win_w + x];
      if ((c.r | c.g | c.b) == 0) continue;
      EXPECT_TRUE(c.r > 200 && c.g > 200 && c.b < 40) << c << " at " << x << ", " << y;
      ++centre_yellow;
      if (HasFailure()) return;
    }
  EXPECT_GT(centre_yellow, 0);
  EXPECT_TRUE(promised_state());
}

TEST_F(TerrainDraw, WireFrameShowsFinerBlocksUnderTheCameraThanTowardsTheHorizon) {
  auto pl = planet();
  pl->maxpolycount = 40000;
  const vec3 cam = camera(100);
  refine(*pl, cam, 3000);
  // Seen from straight above without perspective, so that the lines' density
  // on screen is the blocks' density on the ground: 4 km across, the horizon
  // of a camera 100 m up lying about 1.4 km away.
  view();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-2000, 2000, -1500, 1500, -3 * R, 3 * R);
  glMatrixMode(GL_MODELVIEW);
  wire_over_ground(*pl, cam);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  const std::vector<rgba> px = window_pixels();
  // Share of line pixels in a 60-pixel box (375 m) around a point.
  auto density = [&](int cx, int cy) {
    int n = 0;
    for (int y = cy - 30; y < cy + 30; ++y)
      for (int x = cx - 30; x < cx + 30; ++x) {
        const rgba& c = px[static_cast<std::size_t>(y) * win_w + x];
        n += (c.r | c.g | c.b) != 0 ? 1 : 0;
      }
    return n / 3600.0;
  };
  const double under = density(win_w / 2, win_h / 2);
  double far = 0;
  for (const auto& [x, y] : {std::pair{40, 40}, std::pair{win_w - 40, 40}, std::pair{40, win_h - 40},
                             std::pair{win_w - 40, win_h - 40}})
    far = std::max(far, density(x, y));
  EXPECT_GT(under, 1.5 * far) << "under the camera " << under << ", towards the horizon " << far;
  EXPECT_GT(far, 0) << "the ground towards the horizon is drawn too";
}
