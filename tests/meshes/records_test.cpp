// Mesh record reset and copy, and the packed colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "assets/grph.h"

namespace {

using namespace nevo;

// Checks what the two resets, the mesh copy and the packed colour functions leave behind. The
// record tests first fill fields with values unlike the expected ones, so a field that a call
// forgets shows up. The copy is tested on both of its paths, chosen by the source's loaded flag.
// The colour tests pin the byte order, with red lowest and alpha highest, and which operations
// wrap at 256 and which hold at the limits.
TEST(records, ResetsSetTheirDefaults) {
  typmsh m;
  m.loaded = 0;
  m.flag = 3;
  m.radius = 9;
  m.tex_count = 4;
  m.light_dir = {1, 2, 3};
  m.ofs = {4, 5, 6};
  m.grp_count = 2;
  m.grps.resize(2);
  typmsh_init(m);
  EXPECT_EQ(m.loaded, 1);
  EXPECT_EQ(m.flag, 0);
  EXPECT_EQ(m.radius, 0);
  EXPECT_EQ(m.tex_count, 0);
  EXPECT_EQ(m.light_dir.x + m.light_dir.y + m.light_dir.z, 0);
  EXPECT_EQ(m.ofs.x + m.ofs.y + m.ofs.z, 0);
  EXPECT_EQ(m.grp_count, 0);
  EXPECT_TRUE(m.grps.empty());

  typmshgrp g;
  g.diffuse = 1;
  g.emissive = 2;
  g.specular = 3;
  g.power = 4;
  g.radius = 5;
  g.reserved = 6;
  g.bb_centre = {1, 1, 1};
  g.host_flag = 1;
  g.geom_dirty = 1;
  g.verts.resize(3);
  // Dirties the three slots alike, so a reset that misses one of them is caught.
  for (texslot* s : {&g.diffuse_slot, &g.nmlspec_slot, &g.light_slot}) {
    s->tex = 2;
    s->uvset = 1;
    s->pixels = std::make_shared<std::vector<std::uint8_t>>(4);
  }
  typmshgrp_init(g);
  // The defaults differ: diffuse is opaque white, emissive opaque black, and specular zero in all
  // four bytes, alpha included.
  EXPECT_EQ(g.diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(g.emissive, 0xFF000000u);
  EXPECT_EQ(g.specular, 0u);
  EXPECT_EQ(g.power, 0);
  EXPECT_EQ(g.radius, 0);
  EXPECT_EQ(g.reserved, 0);
  EXPECT_EQ(g.bb_centre.x, 0);
  EXPECT_EQ(g.host_flag, 0);
  EXPECT_EQ(g.geom_dirty, 0);
  for (const texslot* s : {&g.diffuse_slot, &g.nmlspec_slot, &g.light_slot}) {
    EXPECT_EQ(s->tex, -1);
    EXPECT_EQ(s->pixels, nullptr);
    EXPECT_EQ(s->uvset, 0);
  }
  EXPECT_EQ(g.verts.size(), 3u) << "geometry is not the reset's business";
}

// With the source not loaded, the copy ends after the flag and the offset. The destination turns
// unloaded but keeps its old radius, count and groups, so loaded has to be looked at before the
// rest is used.
TEST(records, CopyOfAnUnloadedMeshTakesOnlyLoadedAndOffset) {
  typmsh src;
  src.loaded = 0;
  src.ofs = {1, 2, 3};
  src.radius = 7;
  src.grp_count = 1;
  src.grps.resize(1);
  typmsh dst;
  dst.loaded = 1;
  dst.radius = 5;
  dst.grp_count = 2;
  dst.grps.resize(2);
  copy_mesh(dst, src);
  EXPECT_EQ(dst.loaded, 0);
  EXPECT_EQ(dst.ofs.z, 3);
  EXPECT_EQ(dst.radius, 5);
  EXPECT_EQ(dst.grp_count, 2);
  EXPECT_EQ(dst.grps.size(), 2u);
}

TEST(records, CopyTakesGeometrySlotsAndMaterialsButNotBoundsOrShadowData) {
  typmsh src;
  // Sets loaded to 1; without it the copy would take the short path of the test above.
  typmsh_init(src);
  src.flag = 2;
  src.radius = 11;
  src.tex_count = 3;
  src.light_dir = {0, 1, 0};
  src.ofs = {7, 8, 9};
  src.grp_count = 1;
  src.grps.resize(1);
  typmshgrp& s = src.grps[0];
  s.reserved = 4;
  s.label = "hull";
  s.verts.resize(3);
  s.verts[1].x = 2.5f;
  s.idx = {0, 1, 2};
  s.diffuse_slot.tex = 2;
  s.diffuse_slot.width = 8;
  s.diffuse_slot.pixels = std::make_shared<std::vector<std::uint8_t>>(256, 9);
  s.light_slot.uvset = 1;
  s.diffuse = 0x11223344u;
  s.emissive = 0x55667788u;
  s.specular = 0x99AABBCCu;
  s.power = 20;
  s.host_flag = 1;
  s.geom_dirty = 1;
  s.cache_key = 12;
  s.host_tex = 5;
  s.bb_min = {-1, -1, -1};
  s.bb_max = {1, 1, 1};
  s.radius = 3;
  s.planes.resize(1);
  s.connected = 1;

  typmsh dst;
  // The destination already owns a group, so the copy has to clear old contents and can't lean on
  // a freshly built record.
  dst.grps.resize(1);
  dst.grps[0].planes.resize(4);  // left from geometry dst held before
  dst.grps[0].neighbours.resize(12);
  dst.grps[0].connected = 1;
  copy_mesh(dst, src);

  EXPECT_EQ(dst.loaded, 1);
  EXPECT_EQ(dst.flag, 2);
  // The radius of the whole mesh is copied, unlike the radius of each group, which is expected to
  // be 0 below.
  EXPECT_EQ(dst.radius, 11);
  EXPECT_EQ(dst.tex_count, 3);
  EXPECT_EQ(dst.light_dir.y, 1);
  EXPECT_EQ(dst.ofs.x, 7);
  ASSERT_EQ(dst.grps.size(), 1u);
  EXPECT_EQ(dst.grp_count, 1);
  const typmshgrp& d = dst.grps[0];
  EXPECT_EQ(d.reserved, 4);
  EXPECT_EQ(d.label, "hull");
  ASSERT_EQ(d.verts.size(), 3u);
  EXPECT_EQ(d.verts[1].x, 2.5f);
  EXPECT_EQ(d.idx, s.idx);
  EXPECT_EQ(d.diffuse_slot.tex, 2);
  EXPECT_EQ(d.diffuse_slot.width, 8);
  EXPECT_EQ(d.diffuse_slot.pixels, s.diffuse_slot.pixels) << "the slot is copied as it is, buffer shared";
  EXPECT_EQ(d.light_slot.uvset, 1);
  EXPECT_EQ(d.diffuse, 0x11223344u);
  EXPECT_EQ(d.emissive, 0x55667788u);
  EXPECT_EQ(d.specular, 0x99AABBCCu);
  EXPECT_EQ(d.power, 20);
  EXPECT_EQ(d.host_flag, 1);
  EXPECT_EQ(d.geom_dirty, 1);
  EXPECT_EQ(d.cache_key, 12);
  EXPECT_EQ(d.host_tex, 5);
  // Not copied.
  EXPECT_EQ(d.bb_min.x, 0);
  EXPECT_EQ(d.bb_max.x, 0);
  EXPECT_EQ(d.radius, 0);
  EXPECT_TRUE(d.planes.empty());
  EXPECT_TRUE(d.neighbours.empty());
  // Falls back to 0 along with the emptied lists, although source and destination both held 1
  // before the copy.
  EXPECT_EQ(d.connected, 0);
}

TEST(colours, PackAndConvert) {
  EXPECT_EQ(rgba_pack(255, 0, 0, 255), 0xFF0000FFu);
  // Four different values fix the order of the bytes: the first argument lands lowest, the fourth
  // highest.
  EXPECT_EQ(rgba_pack(1, 2, 3, 4), 0x04030201u);
  // 256 becomes 0x00, -1 becomes 0xFF, 300 becomes 0x2C and 511 becomes 0xFF.
  EXPECT_EQ(rgba_pack(256, -1, 300, 511), 0xFF2CFF00u) << "each modulo 256";

  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Each component is multiplied by 255, rounded to nearest with ties to even, and taken modulo
  // 256: 0.5 gives 127.5 and so 128, 0.998 gives 254.49 and so 254, 2 gives 510 and so 254. NaN,
  // the infinities and 1e30 come out as 0.
  const struct {
    float r, g, b, a;
    rgba32 want;
  } from_f[] = {
      {1, 0, 0, 1, 0xFF0000FFu},
      {0.5f, 0.2f, 0.4f, 0.6f, rgba_pack(128, 51, 102, 153)},
      {1.5f, 2, -1.0f / 255, 0, rgba_pack(126, 254, 255, 0)},  // 382.5 rounds to even; then modulo 256
      {nan, inf, -inf, 1, 0xFF000000u},
      {1e30f, 0.003f, 0.998f, 1, rgba_pack(0, 1, 254, 255)},
  };
  for (const auto& c : from_f)
    EXPECT_EQ(rgba_from_f(c.r, c.g, c.b, c.a), c.want) << c.r << " " << c.g << " " << c.b << " " << c.a;

  const vec4f f = rgba_to_f(rgba_pack(0, 0, 255, 128));
  EXPECT_EQ(f.x, 0);
  EXPECT_EQ(f.y, 0);
  EXPECT_EQ(f.z, 1);
  EXPECT_FLOAT_EQ(f.w, 128.0f / 255);
  // Dividing by 255 and multiplying back may land just beside v, so this holds for all 256 values
  // only because the conversion rounds.
  for (int v = 0; v < 256; ++v) {
    const vec4f g = rgba_to_f(rgba_pack(v, v, v, v));
    ASSERT_EQ(rgba_from_f(g.x, g.y, g.z, g.w), rgba_pack(v, v, v, v)) << "round trip " << v;
  }
}

TEST(colours, AddWrapsAndScaleHolds) {
  // Red is 300 - 256 = 44 and blue 256 - 256 = 0, with no carry into the neighbouring byte. Alpha
  // isn't summed: 0 and 7 give 255.
  EXPECT_EQ(rgba_add(rgba_pack(200, 10, 255, 0), rgba_pack(100, 20, 1, 7)), rgba_pack(44, 30, 0, 255));
  EXPECT_EQ(rgba_add(0, 0), 0xFF000000u);

  // The alpha of 9 must show up in none of the results, since scaling sets it to 255.
  const rgba32 c = rgba_pack(100, 201, 3, 9);
  // Unlike adding, scaling stops at the limits: 201 doubled is 402 and is held at 255, while a
  // negative or NaN factor gives 0.
  const struct {
    float s;
    rgba32 want;
  } scale[] = {
      {1, rgba_pack(100, 201, 3, 255)},
      {0.5f, rgba_pack(50, 100, 2, 255)},  // 100.5 and 1.5 round to even
      {2, rgba_pack(200, 255, 6, 255)},
      {-1, rgba_pack(0, 0, 0, 255)},
      {std::numeric_limits<float>::quiet_NaN(), rgba_pack(0, 0, 0, 255)},
  };
  for (const auto& k : scale) EXPECT_EQ(rgba_scale(c, k.s), k.want) << k.s;
}

}  // namespace
