// The local drawing frame and the focus point of the drawing calls: the
// frame puts the camera's sub-point at the origin with the vertical along +y,
// follows the camera only after a move of more than 0.01 rad, and the focus
// point rises above the camera with its height above the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine_fixture.h"
#include "terrain/dynplntblock.h"
#include "terrain/dynplntdraw.h"

using namespace nevo;

namespace {

class DrawFrame : public terraintest::Engine {};

constexpr double pi = std::numbers::pi;

double ground = 0;
double ground_h(roampl& pl, const vec3& p, vec3& out) {
  out = vscale(vnorm(p), pl.radius + ground);
  return ground;
}

// The camera at a latitude and longitude (radians, longitude from +x towards +z).
vec3 cam_at(double lat, double lon, double r) { return sph2cart(lon, lat, r); }

std::vector<blkvert> drawn_of(const roampl& pl) {
  std::vector<blkvert> out;
  for (const lnodetyp* n = pl.blocklist; n; n = n->next)
    out.insert(out.end(), std::begin(n->block->drawn), std::end(n->block->drawn));
  return out;
}

bool same(const std::vector<blkvert>& a, const std::vector<blkvert>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k].x != b[k].x || a[k].y != b[k].y || a[k].z != b[k].z || a[k].nx != b[k].nx) return false;
  return true;
}

}  // namespace

TEST_F(DrawFrame, TheSubCameraPointIsTheOriginAndTheVerticalIsY) {
  auto pl = planet("Frame", 10000);
  // The camera over the centre of the face on +x: the root of face 2 has
  // its centre vertex (40) right under it.
  ASSERT_TRUE(terrain_reference(*pl, vec3{20000, 0, 0}));
  const blocktyp* root = pl->roots[2];
  ASSERT_EQ(root->face, 2);
  const blkvert& c = root->drawn[40];
  // Straight under the camera, at the ground's height above the sphere.
  const double h = std::hypot(root->verts[40].x, root->verts[40].y, root->verts[40].z) - 10000;
  EXPECT_NEAR(c.x, 0, 1e-3);
  EXPECT_NEAR(c.y, h, 1e-3);
  EXPECT_NEAR(c.z, 0, 1e-3);
  EXPECT_NEAR(c.ny, root->verts[40].nx, 1e-5);
  // Every vertex keeps its distance from the planet centre, now at (0, -R, 0).
  for (int k = 0; k < blk_verts; ++k) {
    const blkvert &v = root->drawn[k], &p = root->verts[k];
    EXPECT_NEAR(std::hypot(v.x, v.y + 10000.0, v.z), std::hypot(p.x, p.y, p.z), 0.01);
  }
}

TEST_F(DrawFrame, BlocksAreTransformedAgainOnlyAfterAMoveOfMoreThanAHundredthRadian) {
  auto pl = planet("Frame", 10000);
  const double lat = 0.3, lon = 1.1;
  ASSERT_TRUE(terrain_reference(*pl, cam_at(lat, lon, 12000)));
  const double colat = pl->ref_colat, reflon = pl->ref_lon;
  EXPECT_NEAR(colat, pi / 2 - lat, 1e-12);
  EXPECT_NEAR(reflon, lon + pi / 2, 1e-12);
  const std::vector<blkvert> before = drawn_of(*pl);

  struct move_case {
    double dlat, dlon;
    bool moves;
  };
  for (const move_case m : {move_case{0.005, 0, false}, move_case{0, 0.005, false}, move_case{-0.005, 0.005, false},
                            move_case{0.02, 0, true}, move_case{0, -0.02, true}}) {
    SCOPED_TRACE(testing::Message() << "move " << m.dlat << ", " << m.dlon);
    pl->ref_colat = colat;
    pl->ref_lon = reflon;
    for (lnodetyp* n = pl->blocklist; n; n = n->next) BlkTrn(*pl, n->block, true);
    EXPECT_EQ(terrain_reference(*pl, cam_at(lat + m.dlat, lon + m.dlon, 12000)), m.moves);
    EXPECT_EQ(same(drawn_of(*pl), before), !m.moves);
    if (!m.moves) {
      EXPECT_EQ(pl->ref_colat, colat);
      EXPECT_EQ(pl->ref_lon, reflon);
    }
  }
}

TEST_F(DrawFrame, TheFocusRisesWithTheHeightAboveTheGroundAndStaysAtTheCameraBelowIt) {
  auto pl = planet("Focus", 10000);
  pl->getheight = &ground_h;
  ground = 150;
  const vec3 up = vnorm(vec3{1, 2, 3});
  const vec3 offset{5, -7, 11};
  struct focus_case {
    double above_radius;  // metres above R
    double alt;           // expected height above the ground
  };
  for (const focus_case f : {focus_case{1250, 1100}, focus_case{150, 0}, focus_case{100, 0}, focus_case{-40, 0}}) {
    SCOPED_TRACE(testing::Message() << "camera " << f.above_radius << " m above R");
    const vec3 C = vscale(up, 10000 + f.above_radius);
    const vec3 D = vscale(C, 1.0 / 10000);
    const vec3 focus = terrain_focus(*pl, C, D, offset);
    const vec3 want = vadd(vadd(C, vscale(D, f.alt / 1.1)), offset);
    EXPECT_NEAR(vdist(focus, want), 0, 1e-6);
    EXPECT_NEAR(pl->camalt, f.alt, 1e-6);
    EXPECT_EQ(vdist(pl->focus, focus), 0);
  }
}

TEST_F(DrawFrame, NothingHappensForNoPlanetModeMinusOneOrAPlanetNotSetUp) {
  auto pl = planet("Idle", 10000);
  const vec3 C{0, 12000, 0};
  pl->focus = vec3{1, 2, 3};
  UpdPl(pl.get(), C, vscale(C, 1e-4), tdm_none, vec3{});
  EXPECT_EQ(vdist(pl->focus, vec3{1, 2, 3}), 0);
  UpdPl(nullptr, C, vscale(C, 1e-4), tdm_normal, vec3{});
  roampl blank;
  UpdPl(&blank, C, vscale(C, 1e-4), tdm_normal, vec3{});
  EXPECT_EQ(vlen(blank.focus), 0);
  EXPECT_NE(current_planet(), &blank);
  // A planet that is set up becomes the worker's and gets the focus.
  UpdPl(pl.get(), C, vscale(C, 1e-4), tdm_normal, vec3{});
  EXPECT_EQ(current_planet(), pl.get());
  EXPECT_GT(vdist(pl->focus, vec3{1, 2, 3}), 1000);
  DetachWorker();
}
