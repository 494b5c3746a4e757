// The level table, the tile layout of levels 1..8, the tile-flag files and
// the level a planet's size on screen asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "assets/procgenlib.h"
#include "core/nevodata.h"
#include "scene/planetres.h"

using namespace nevo;

namespace {

constexpr double pi = std::numbers::pi;

// a and b as longitudes in degrees: equal modulo 360.
::testing::AssertionResult same_lng(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  if (std::min(d, 360 - d) < 1e-9) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " vs " << b;
}

TEST(LevelTable, CountsAndTheLevelAnImageCountCompletes) {
  const int cum[] = {0, 1, 2, 3, 5, 13, 37, 137, 501};
  for (int l = 0; l <= 8; ++l) EXPECT_EQ(level_cum(l), cum[l]) << l;
  const struct {
    int count, level;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {5, 4}, {13, 5}, {37, 6}, {137, 7}, {501, 8}, {700, 8},
               {0, 0}, {4, 0}, {12, 0}, {20, 0}, {500, 0}};
  for (auto c : cases) EXPECT_EQ(level_of_count(c.count), c.level) << c.count;
}

// The longitudes the layout table gives tile by tile (k the tile's place in
// its level), against the north-then-mirrored layout.
TEST(TileLayout, FollowsTheLayoutTable) {
  for (int j = 0; j < 4; ++j) {
    EXPECT_TRUE(same_lng(tile_layout(5, j).lng, 180 - 90 * j));
    EXPECT_TRUE(same_lng(tile_layout(5, j + 4).lng, 180 + 90 * (j + 4)));
    EXPECT_EQ(tile_layout(5, j + 4).scale, -1);
  }
  // Level 6: tiles 13-16, 17-24, then 25-28 (k = 20..23) and 29-36 (k = 12..19).
  for (int j = 0; j < 4; ++j) {
    EXPECT_TRUE(same_lng(tile_layout(6, j).lng, 180 - 90 * j));
    const tile_place s = tile_layout(6, 12 + j);
    EXPECT_TRUE(same_lng(s.lng, 90 * (20 + j) - 1620));
    EXPECT_EQ(s.group, 0);
    EXPECT_EQ(s.scale, -1);
  }
  for (int k = 4; k < 12; ++k) {
    EXPECT_TRUE(same_lng(tile_layout(6, k).lng, 360 - 45 * k));
    EXPECT_EQ(tile_layout(6, k).group, 1);
    const tile_place s = tile_layout(6, 16 + (k - 4));
    EXPECT_TRUE(same_lng(s.lng, 45 * (k + 8) - 360));
    EXPECT_EQ(s.group, 1);
    EXPECT_EQ(s.scale, -1);
  }
  // Level 7 and 8: bands from the pole; the second half mirrors the first.
  const struct {
    int level, first, count, group;
    double a, b;  // lng = a + b k
  } bands[] = {{7, 0, 6, 0, 180, -60},     {7, 6, 12, 1, 360, -30},      {7, 18, 16, 2, 180 + 22.5 * 18, -22.5},
               {7, 34, 16, 3, 180 + 22.5 * 34, -22.5}, {8, 0, 6, 0, 180, -60}, {8, 6, 12, 1, 360, -30},
               {8, 18, 18, 2, 540, -20},   {8, 36, 24, 3, 720, -15},     {8, 88, 30, 5, 1236, -12},
               {8, 118, 32, 6, 180 + 11.25 * 118, -11.25}, {8, 150, 32, 7, 180 + 11.25 * 150, -11.25},
               // 28 tiles of 360/28 degrees each, so that the band closes
               {8, 60, 28, 4, 180 + 60 * 360.0 / 28, -360.0 / 28}};
  for (auto b : bands)
    for (int k = b.first; k < b.first + b.count; ++k) {
      const tile_place t = tile_layout(b.level, k);
      EXPECT_TRUE(same_lng(t.lng, b.a + b.b * k)) << b.level << ":" << k;
      EXPECT_EQ(t.group, b.group);
      EXPECT_EQ(t.scale, 1);
      const int half = level_tiles(b.level) / 2;
      const tile_place m = tile_layout(b.level, k + half);
      EXPECT_TRUE(same_lng(m.lng, 360 - t.lng));
      EXPECT_EQ(m.group, t.group);
      EXPECT_EQ(m.scale, -1);
    }
  EXPECT_EQ(tile_layout(4, 0).group, 0);
  EXPECT_EQ(tile_layout(4, 1).group, 1);
}

// Every direction from the centre meets exactly one tile of a level, and the
// texture coordinates found there lead back to the same direction; texels
// taken out to the sphere come back to the same tile and texel.
TEST(TileLayout, TilesOfALevelCoverTheSphereOnce) {
  for (int level = 1; level <= 8; ++level) {
    SCOPED_TRACE(level);
    for (double lat = -1.4; lat < 1.45; lat += 0.137)
      for (double lng = -3.1; lng < 3.1; lng += 0.173) {
        const tile_point t = tile_at(level, lng, lat);
        const vec2 c = tile_lnglat(level, t.j, t.u, t.v);
        ASSERT_NEAR(std::remainder(c.x - lng, 2 * pi), 0, 1e-9) << lng << " " << lat;
        ASSERT_NEAR(c.y, lat, 1e-9);
      }
    // Texel positions at the centres of the tiles' triangles (away from the
    // south cap of the whole spheres, where two fans cover the same place).
    for (int j = 0; j < level_tiles(level); ++j) {
      const typmshgrp& g = sphere_template(level)->grps[static_cast<size_t>(tile_layout(level, j).group)];
      for (std::size_t k = 0; k + 2 < g.idx.size(); k += 3 * 5) {
        double u = 0, v = 0, y = 0;
        for (std::size_t m = 0; m < 3; ++m) {
          const pntyp& p = g.verts[static_cast<size_t>(g.idx[k + m])];
          u += p.u / 3, v += p.v / 3, y += p.y / 3;
        }
        if (level <= 4 && y < -0.8) continue;
        const vec2 c = tile_lnglat(level, j, u, v);
        const tile_point t = tile_at(level, c.x, c.y);
        ASSERT_EQ(t.j, j) << "texel " << u << ", " << v;
        EXPECT_NEAR(t.u, u, 1e-9);
        EXPECT_NEAR(t.v, v, 1e-9);
      }
    }
  }
}

// Levels 1..3 map the whole sphere: u from -180 degrees inside half a texel, v from the north pole.
TEST(TileLayout, WholeSphereLevelsKeepHalfATexelAtTheSeam) {
  EXPECT_NEAR(std::remainder(tile_lnglat(1, 0, 0.5 / 64, 0.5).x + pi, 2 * pi), 0, 1e-12);
  EXPECT_NEAR(tile_lnglat(1, 0, 0.5 / 64, 0.5).y, 0, 1e-12);
  EXPECT_NEAR(tile_lnglat(2, 0, 1 - 0.5 / 128, 0.25).x, pi, 1e-12);
  EXPECT_NEAR(tile_lnglat(3, 0, 0.5, 0.5).x, 0, 1e-12);
  EXPECT_NEAR(tile_lnglat(4, 1, 0.5, 0.25).x, pi / 2, 1e-12);
  EXPECT_NEAR(tile_lnglat(4, 1, 0.5, 0.25).y, pi / 4, 1e-12);
}

TEST(TileFlags, LitTilesHaveANightImage) {
  for (int f : {3, 7, 4, 5, 6, 15}) EXPECT_TRUE(tile_lit(f)) << f;
  for (int f : {0, 1, 2, 8, 9, 10}) EXPECT_FALSE(tile_lit(f)) << f;
}

TEST(TileFlags, FileWithoutMagicHoldsOneBytePerTileOfItsLevels) {
  // Levels 4..6: cum(6) - cum(3) = 34 entries; a 35th byte lies beyond them.
  std::vector<std::uint8_t> f = {4, 6};
  for (int i = 0; i < 34; ++i) f.push_back(static_cast<std::uint8_t>(i % 8));
  f.push_back(7);
  int last = 0;
  const std::vector<tile_flags> t = parse_flag_file(f, 14, last);
  ASSERT_EQ(t.size(), 501u);
  EXPECT_EQ(last, 6);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t[static_cast<size_t>(i)][1], 1) << i;
  for (int i = 0; i < 34; ++i) EXPECT_EQ(t[static_cast<size_t>(3 + i)][1], i % 8) << i;
  for (std::size_t i = 37; i < t.size(); ++i) ASSERT_EQ(t[i][1], 0) << i;
}

TEST(TileFlags, FileWithMagicUsesTheLowByteOfEachEntry) {
  std::vector<std::uint8_t> f = {'P', 'L', 'T', 'A', '0', '1', '0', '0', 9, 9, 9, 9, 9, 9, 9, 9, 3, 0, 0, 0, 5, 5};
  for (std::uint8_t lo : {7, 3, 2}) f.insert(f.end(), {lo, 0x01});
  int last = 0;
  const std::vector<tile_flags> t = parse_flag_file(f, 14, last);
  ASSERT_EQ(t.size(), 501u);
  EXPECT_EQ(last, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t[static_cast<size_t>(i)][1], 1);
  EXPECT_EQ(t[5][1], 7);
  EXPECT_EQ(t[6][1], 3);
  EXPECT_EQ(t[7][1], 2);
  EXPECT_EQ(t[8][1], 0);
}

TEST(TileFlags, TableSizeFollowsTheLevelLimitAndShortFilesStopEarly) {
  std::vector<std::uint8_t> f = {1, 6};
  for (int i = 0; i < 37; ++i) f.push_back(7);
  int last = 0;
  EXPECT_EQ(parse_flag_file(f, 4, last).size(), 5u);  // cfg1 = 4: levels 1..4
  EXPECT_EQ(parse_flag_file(f, 0, last).size(), 0u);
  // A count that promises more than the file holds reads only what is there.
  std::vector<std::uint8_t> h = {'P', 'L', 'T', 'A', '0', '1', '0', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 8, 6, 0};
  const std::vector<tile_flags> t = parse_flag_file(h, 14, last);
  ASSERT_EQ(t.size(), 501u);
  EXPECT_EQ(t[0][1], 6);
  EXPECT_EQ(t[1][1], 0);
  EXPECT_TRUE(parse_flag_file(std::vector<std::uint8_t>{4}, 14, last).empty());
}

// A camera at distance d from the centre of a planet of radius R, in a window
// of height H with a half field of view of 20 degrees.
int level_for(double apparent_radius_px, int H = 800) {
  nevoscene scn;
  scn.height = H;
  scn.fov = 20 * pi / 180;
  planet_rec p;
  p.radius = 1000;
  // a = H R / 2 / (tan fov (d - R))
  const double d = H * p.radius * 0.5 / (std::tan(scn.fov) * apparent_radius_px) + p.radius;
  p.pos = {0, 0, d};
  return plres(scn, p);
}

TEST(PlanetLevel, ThresholdsOfTheCircumferenceOnScreen) {
  EXPECT_EQ(level_for(1.0), 1);                    // c = 6.3
  EXPECT_EQ(level_for(0.999), 0);
  EXPECT_EQ(level_for(1000 / (2 * pi)), 5);        // 1000 pixels around
  const struct {
    double c;
    int level;
  } cases[] = {{127, 1}, {129, 2}, {255, 2}, {257, 3}, {511, 3}, {513, 5}, {2047, 5}, {2049, 6},
               {4097, 7}, {8193, 8}, {16385, 9}, {32769, 10}};
  for (auto c : cases) EXPECT_EQ(level_for(c.c / (2 * pi)), c.level) << c.c;

  nevoscene scn;
  scn.height = 800;
  scn.fov = 0.3;
  planet_rec p;
  p.radius = 1000;
  EXPECT_EQ(plres(scn, p), 0);  // camera at the centre
  p.pos = {0, 500, 0};
  EXPECT_EQ(plres(scn, p), 10);  // inside the planet: the divisor is 1 m
  scn.fov = 0;
  p.pos = {0, 5000, 0};
  EXPECT_EQ(plres(scn, p), 0);  // no field of view: no size
}

}  // namespace

// The images of a set's file handed to its tiles: in order, or for night
// lights with a flag table to the lit tiles only; a damaged file's level is
// the highest its images complete, a whole file's follows its count.
TEST(SetPlan, ImagesToTilesAndTheLevelTheyGive) {
  std::vector<tile_flags> flags(static_cast<size_t>(level_cum(8)), tile_flags{});
  for (int t : {0, 1, 2, 3, 4, 7, 20}) flags[static_cast<size_t>(t)][1] = 4;
  struct row {
    int images;
    bool whole, lights;
    int requested;
    int level;
  } rows[] = {
      {13, true, false, 7, 5}, {4, false, false, 7, 3}, {12, false, false, 7, 4}, {7, true, false, 6, 6},
      {600, true, false, 8, 8}, {5, true, true, 6, 4},  {6, false, true, 8, 5},   {7, true, true, 8, 8},
  };
  for (const row& r : rows) {
    const set_plan p = plan_set(r.images, r.whole, r.lights, flags, 8, 14, r.requested);
    EXPECT_EQ(p.level, r.level) << r.images << " " << r.whole << " " << r.lights;
    if (!r.lights) {
      ASSERT_EQ(p.tile_image.size(), static_cast<size_t>(r.images));
      for (int i = 0; i < r.images; ++i) EXPECT_EQ(p.tile_image[static_cast<size_t>(i)], i);
    } else {
      ASSERT_EQ(p.tile_image.size(), flags.size());
      int next = 0;
      for (size_t t = 0; t < flags.size(); ++t)
        EXPECT_EQ(p.tile_image[t], tile_lit(flags[t][1]) && next < r.images ? next++ : -1) << t;
    }
  }
  EXPECT_EQ(level_complete(0), 0);
  EXPECT_EQ(level_complete(136), 6);
  EXPECT_EQ(level_complete(100000), 8);
}
