// Generated spheres, patches, rings and quads, and the planet tile templates.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "assets/procgenlib.h"

namespace {

using namespace nevo;
constexpr double pi = std::numbers::pi;

// Widens to double before squaring, so float rounding does not use up the 1e-6 tolerance of the
// callers.
double len(const pntyp& p) { return std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z); }

// A failing ASSERT leaves only this helper, not the test that called it, so callers go on with the
// same group.
void expect_indices_in_range(const typmshgrp& g, const std::string& what) {
  ASSERT_EQ(g.idx.size() % 3, 0u) << what;
  for (std::int32_t k : g.idx) {
    ASSERT_GE(k, 0) << what;
    ASSERT_LT(k, static_cast<std::int32_t>(g.verts.size())) << what;
  }
}

// Sign of (B - A) x (C - A) against the outward direction at the triangle's
// centroid: +1, -1, or 0 for a degenerate triangle.
int facing(const typmshgrp& g, std::size_t t) {
  const pntyp& a = g.verts[static_cast<std::size_t>(g.idx[3 * t])];
  const pntyp& b = g.verts[static_cast<std::size_t>(g.idx[3 * t + 1])];
  const pntyp& c = g.verts[static_cast<std::size_t>(g.idx[3 * t + 2])];
  const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  // The sum of the corners is three times the centroid, which is enough because only the sign of
  // the dot product counts. It points outward only for meshes centred on the origin.
  const double o[3] = {double(a.x) + b.x + c.x, double(a.y) + b.y + c.y, double(a.z) + b.z + c.z};
  const double area2 = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // The cross product's length is twice the triangle's area. Triangles with corners that coincide,
  // as happens at a pole, have no meaningful side and would otherwise get a sign from rounding
  // noise.
  if (area2 < 1e-9) return 0;
  return n[0] * o[0] + n[1] * o[1] + n[2] * o[2] > 0 ? 1 : -1;
}

// Holds only for meshes of radius 1; the sphere of radius 2.5 gets its own length check.
void expect_unit_sphere_vertices(const typmshgrp& g, const std::string& what) {
  for (const pntyp& p : g.verts) {
    ASSERT_NEAR(len(p), 1.0, 1e-6) << what;
    // Half a texel at the seams, and the clamp, keep every coordinate inside the texture.
    ASSERT_GT(p.u, 0) << what;
    ASSERT_LT(p.u, 1) << what;
    ASSERT_GT(p.v, 0) << what;
    ASSERT_LT(p.v, 1) << what;
    ASSERT_EQ(p.extra[0], 255) << what;
    ASSERT_EQ(p.extra[3], 255) << what;
    ASSERT_EQ(p.tx, 0) << what;
    ASSERT_EQ(p.u2, 0) << what;
  }
}

TEST(generators, MkVertexClampsTextureCoordinates) {
  const struct {
    float in, out;
  } cases[] = {{0.5f, 0.5f}, {1.0f, 0.998f}, {1.5f, 0.998f}, {0.0f, 0.002f}, {-0.3f, 0.002f}, {0.001f, 0.001f}};
  for (const auto& c : cases) {
    const pntyp p = mk_vertex({1, 2, 3}, {0, 0, -1}, c.in, 0.25f);
    EXPECT_EQ(p.u, c.out) << c.in;
    const pntyp q = mk_vertex({1, 2, 3}, {0, 0, -1}, 0.25f, c.in);
    EXPECT_EQ(q.v, c.out) << c.in;
  }
  const pntyp p = mk_vertex({1, 2, 3}, {0, 0, -1}, 0.5f, 0.5f);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.z, 3);
  EXPECT_EQ(p.nz, -1);
  for (float e : p.extra) EXPECT_EQ(e, 255);
}

TEST(generators, SphereCountsAndLandmarks) {
  // The counts follow from f segments round each ring, with f = 2 * nrings for a whole sphere and
  // f = nrings for a half. Vertices are nrings * (f + 1) + 2, indices 3 * (2 * f * (nrings - 1) +
  // 2 * f). For 6 rings, f = 12: 6 * 13 + 2 = 80 vertices and 3 * (120 + 24) = 432 indices.
  const struct {
    int nrings;
    bool hemi;
    int which, texres;
    std::size_t nv, ni;
  } cases[] = {{6, false, 0, 64, 80, 432}, {16, true, 1, 256, 274, 1536}, {16, true, 0, 256, 274, 1536},
               {12, false, 0, 256, 302, 1728}, {2, false, 0, 64, 12, 48}};
  for (const auto& c : cases) {
    const std::string what = "nrings " + std::to_string(c.nrings) + (c.hemi ? " half " : " whole ") +
                             std::to_string(c.which);
    typmshgrp g;
    // A value other than 0 beforehand shows that mk_sphere resets the flag itself.
    g.flag = 9;
    mk_sphere(g, c.nrings, c.hemi, c.which, c.texres, 1.0);
    ASSERT_EQ(g.verts.size(), c.nv) << what;
    ASSERT_EQ(g.idx.size(), c.ni) << what;
    EXPECT_EQ(g.flag, 0) << what;
    expect_indices_in_range(g, what);
    expect_unit_sphere_vertices(g, what);
    for (const pntyp& p : g.verts) {
      // With radius 1 about the origin, a vertex's normal equals its position, so exact equality
      // is expected.
      ASSERT_EQ(p.nx, p.x) << what;
      ASSERT_EQ(p.ny, p.y) << what;
      ASSERT_EQ(p.nz, p.z) << what;
      if (c.hemi && c.which == 1) {
        ASSERT_GE(p.z, 0) << what;
      }
      if (c.hemi && c.which == 0) {
        ASSERT_LE(p.z, 0) << what;
      }
    }
    // The two poles come after all the rings, north first. Their v would be 0 and 1, which the
    // clamp turns into 0.002 and 0.998.
    const pntyp& north = g.verts[c.nv - 2];
    const pntyp& south = g.verts[c.nv - 1];
    EXPECT_EQ(north.y, 1) << what;
    EXPECT_EQ(north.u, 0.5f) << what;
    EXPECT_EQ(north.v, 0.002f) << what;
    EXPECT_EQ(south.y, -1) << what;
    EXPECT_EQ(south.u, 0.5f) << what;
    EXPECT_EQ(south.v, 0.998f) << what;
  }

  typmshgrp g;
  mk_sphere(g, 6, false, 0, 64, 1.0);
  // Half a texel of a 64 wide texture: 0.5 / 64 = 1 / 128.
  EXPECT_FLOAT_EQ(g.verts[0].u, 1.0f / 128);
  EXPECT_FLOAT_EQ(g.verts[0].v, 1.0f / 6);
  // First vertex: longitude -pi, 30 degrees from the north pole.
  EXPECT_NEAR(g.verts[0].x, -0.5, 1e-6);
  EXPECT_NEAR(g.verts[0].y, std::sqrt(3.0) / 2, 1e-6);
  EXPECT_NEAR(g.verts[0].z, 0, 1e-6);
  // The last ring lies on the south pole itself.
  for (std::size_t x = 0; x <= 12; ++x) EXPECT_NEAR(g.verts[5 * 13 + x].y, -1, 1e-6);

  // The radius must scale the positions only; the normals keep unit length.
  typmshgrp big;
  mk_sphere(big, 6, false, 0, 64, 2.5);
  for (const pntyp& p : big.verts) {
    ASSERT_NEAR(len(p), 2.5, 1e-5);
    ASSERT_NEAR(std::sqrt(double(p.nx) * p.nx + double(p.ny) * p.ny + double(p.nz) * p.nz), 1.0, 1e-6);
  }
}

TEST(generators, SphereTrianglesFaceOneWayExceptTheSouthFan) {
  const int nrings = 8, f = 16;
  typmshgrp g;
  mk_sphere(g, nrings, false, 0, 128, 1.0);
  // The index list holds the bands first, then the south fan, then the remaining fan. Here that is
  // 2 * 16 * 7 = 224 band triangles, so the south fan is triangles 224 to 239 of 256.
  const std::size_t bands = 2 * f * (nrings - 1), south = f;
  int sign = 0;
  for (std::size_t t = 0; t < g.idx.size() / 3; ++t) {
    const int s = facing(g, t);
    if (s == 0) continue;
    // The first triangle with an area sets the reference, so the test asks for consistent winding
    // and not for a particular direction.
    if (!sign) sign = s;
    const bool south_fan = t >= bands && t < bands + south;
    // The fan is wound against the rest; the last band already covers its cap.
    EXPECT_EQ(s, south_fan ? -sign : sign) << "triangle " << t;
  }
  // Fails if every triangle was degenerate, in which case the loop would have compared nothing.
  EXPECT_NE(sign, 0);
}

TEST(generators, PatchCountsAndLandmarks) {
  // Without reduce a patch is a grid of bseg rows by res segments: 12 by 15 gives 13 * 16 = 208
  // vertices. With reduce each row has one segment fewer than the row below: bseg 10 and res 16
  // gives rows of 17 down to 7 vertices, 132 in all. A reduced band that touches the pole starts
  // with bseg segments whatever res says, so it ends in a single vertex: 19 + 18 + ... + 1 = 190.
  const struct {
    int nlng, nlat, ilat, bseg, res;
    bool reduce;
    std::size_t nv, ni;
  } cases[] = {
      {4, 1, 0, 18, -1, true, 190, 972},   {16, 4, 0, 12, 12, false, 169, 864}, {8, 2, 0, 10, 16, true, 132, 660},
      {4, 2, 1, 12, 99, true, 91, 432},    {32, 8, 0, 12, 15, false, 208, 1080},
  };
  for (const auto& c : cases) {
    const std::string what = "patch " + std::to_string(c.nlng) + "," + std::to_string(c.nlat) + "," +
                             std::to_string(c.ilat) + "," + std::to_string(c.bseg) + "," + std::to_string(c.res);
    for (bool outside : {true, false}) {
      typmshgrp g;
      g.flag = 3;
      mk_patch(g, c.nlng, c.nlat, c.ilat, c.bseg, c.res, c.reduce, outside);
      ASSERT_EQ(g.verts.size(), c.nv) << what;
      ASSERT_EQ(g.idx.size(), c.ni) << what;
      EXPECT_EQ(g.flag, 0) << what;
      expect_indices_in_range(g, what);
      expect_unit_sphere_vertices(g, what);
      // The quarter circle from equator to pole is split into nlat equal bands, and ilat counts
      // from the equator. With nlat = 2, ilat = 1 spans 45 to 90 degrees.
      const double lat0 = c.ilat * (pi / 2) / c.nlat, lat1 = (c.ilat + 1) * (pi / 2) / c.nlat;
      for (const pntyp& p : g.verts) {
        ASSERT_GE(p.y, std::sin(lat0) - 1e-6) << what;
        ASSERT_LE(p.y, std::sin(lat1) + 1e-6) << what;
        // A patch seen from inside keeps its positions but has its normals negated, to match the
        // reversed winding checked below.
        ASSERT_EQ(p.nx, outside ? p.x : -p.x) << what;
        ASSERT_EQ(p.ny, outside ? p.y : -p.y) << what;
      }
      // Every triangle faces out, or in without outside.
      for (std::size_t t = 0; t < g.idx.size() / 3; ++t) ASSERT_EQ(facing(g, t), outside ? 1 : -1) << what << " " << t;
      // Row 0 runs along lat0 from longitude 0 to 2 pi / nlng.
      EXPECT_NEAR(g.verts[0].x, std::cos(lat0), 1e-6) << what;
      EXPECT_NEAR(g.verts[0].z, 0, 1e-6) << what;
      EXPECT_EQ(g.verts[0].v, 0.998f) << what;
    }
  }

  // The smallest reduced patch, by hand: rows of 3, 2 and 1 vertices.
  typmshgrp tiny;
  // Vertices 0 to 2 form the bottom row, 3 and 4 the middle one, 5 the apex. The first three
  // triangles fill the lower row, the last one the tip.
  mk_patch(tiny, 4, 1, 0, 2, -1, true, true);
  ASSERT_EQ(tiny.verts.size(), 6u);
  EXPECT_EQ(tiny.idx, (std::vector<std::int32_t>{0, 3, 1, 1, 3, 4, 1, 4, 2, 3, 5, 4}));
  // Reuses the filled group, so it also shows that mk_patch replaces old contents. Each triangle
  // is the one above with its last two corners swapped.
  mk_patch(tiny, 4, 1, 0, 2, -1, true, false);
  EXPECT_EQ(tiny.idx, (std::vector<std::int32_t>{0, 1, 3, 1, 4, 3, 1, 2, 4, 3, 4, 5}));

  typmshgrp apex;
  mk_patch(apex, 4, 1, 0, 18, -1, true, true);
  // The single vertex of the last row has no width to spread u over, so it sits at 0.5.
  const pntyp& top = apex.verts.back();
  EXPECT_NEAR(top.x, 0, 1e-6);
  EXPECT_EQ(top.y, 1);
  EXPECT_NEAR(top.z, 0, 1e-6);
  EXPECT_EQ(top.u, 0.5f);
  EXPECT_EQ(top.v, 0.002f);
  // The end of the first row: longitude 2 pi / 4 on the equator.
  EXPECT_NEAR(apex.verts[18].x, 0, 1e-6);
  EXPECT_NEAR(apex.verts[18].z, 1, 1e-6);
  EXPECT_EQ(apex.verts[18].u, 0.998f);
}

TEST(generators, RingAndQuad) {
  typmshgrp r;
  r.flag = 5;
  mk_ring(r, 16, 1.0, 2.0);
  ASSERT_EQ(r.verts.size(), 32u);
  ASSERT_EQ(r.idx.size(), 96u);
  // Unlike mk_sphere, mk_patch and mk_quad, mk_ring leaves the flag alone.
  EXPECT_EQ(r.flag, 5);
  expect_indices_in_range(r, "ring");
  // The last sector closes the ring by reusing vertices 0 and 1 instead of adding copies.
  const std::vector<std::int32_t> last(r.idx.end() - 6, r.idx.end());
  EXPECT_EQ(last, (std::vector<std::int32_t>{30, 31, 0, 1, 0, 31}));
  // The outer corners are pushed out so that the straight edges between them do not cut inside the
  // wanted radius. With 16 sectors, R is 2 / cos(11.25 degrees), about 2.039.
  const double a = pi / 16, R = 2.0 / std::cos(a);
  for (std::size_t i = 0; i < 32; ++i) {
    const pntyp& p = r.verts[i];
    // Vertices come in pairs, outer then inner, one pair for each sector.
    const bool outer = i % 2 == 0, odd_sector = (i / 2) % 2 == 1;
    EXPECT_NEAR(len(p), outer ? R : 1.0, 1e-5) << i;
    EXPECT_EQ(p.y, 0) << i;
    EXPECT_EQ(p.ny, 1) << i;
    EXPECT_EQ(p.v, outer ? 0 : 1) << i;
    const double u = outer ? (1 - std::cos(a)) / 2 : (1 - 1.0 / R) / 2;
    // Every second pair mirrors u, so the texture runs forwards and backwards in turn and
    // neighbouring sectors meet on the same texels.
    EXPECT_NEAR(p.u, odd_sector ? 1 - u : u, 1e-6) << i;
    EXPECT_EQ(p.extra[0], 0) << i;
  }
  // The outer polygon's edges touch the outer circle.
  const pntyp &o0 = r.verts[0], &o1 = r.verts[2];
  EXPECT_NEAR(std::hypot((double(o0.x) + o1.x) / 2, (double(o0.z) + o1.z) / 2), 2.0, 1e-5);
  EXPECT_NEAR(r.verts[2].x, R * std::cos(2 * a), 1e-5);
  EXPECT_NEAR(r.verts[2].z, R * std::sin(2 * a), 1e-5);

  typmshgrp q;
  q.flag = 4;
  mk_quad(q, 16, 10);
  ASSERT_EQ(q.verts.size(), 4u);
  EXPECT_EQ(q.flag, 0);
  // Columns are x, y, u, v. The sizes are full width and height, so 16 by 10 reaches 8 and 5 from
  // the centre. The texture coordinates are exactly 0 and 1, without the clamp of mk_vertex.
  const float want[4][4] = {{-8, 5, 0, 1}, {-8, -5, 0, 0}, {8, -5, 1, 0}, {8, 5, 1, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(q.verts[i].x, want[i][0]) << i;
    EXPECT_EQ(q.verts[i].y, want[i][1]) << i;
    EXPECT_EQ(q.verts[i].z, 0) << i;
    EXPECT_EQ(q.verts[i].u, want[i][2]) << i;
    EXPECT_EQ(q.verts[i].v, want[i][3]) << i;
    EXPECT_EQ(q.verts[i].nz, 1) << i;
  }
  EXPECT_EQ(q.idx, (std::vector<std::int32_t>{0, 3, 2, 2, 1, 0}));

  grp_scale(q, vec3f{2, 0.5f, 3});
  EXPECT_EQ(q.verts[0].x, -16);
  EXPECT_EQ(q.verts[0].y, 2.5f);
  EXPECT_EQ(q.verts[0].nz, 1) << "normals stay";
}

TEST(generators, UnsupportedArgumentsGiveEmptyGroups) {
  typmshgrp g;
  // Puts a valid triangle in the group before each call, so an empty result proves that the
  // generator cleared it.
  auto refill = [&g] {
    g.verts.assign(3, pntyp{});
    g.idx = {0, 1, 2};
  };
  refill();
  mk_sphere(g, 1, false, 0, 64, 1);
  EXPECT_TRUE(g.verts.empty() && g.idx.empty()) << "one ring";
  refill();
  mk_patch(g, 4, 1, 0, 12, 8, true, true);
  EXPECT_EQ(g.verts.size(), 91u) << "the polar band takes its res from bseg, so a small res is fine there";
  refill();
  // This band stops short of the pole, so res counts: losing one segment in each of 12 rows is
  // impossible when starting from 8.
  mk_patch(g, 8, 2, 0, 12, 8, true, true);
  EXPECT_TRUE(g.verts.empty() && g.idx.empty()) << "reduce with res < bseg";
  refill();
  // With nlat = 2 the valid bands are 0 and 1; band 2 would start at the pole.
  mk_patch(g, 8, 2, 2, 12, 8, false, true);
  EXPECT_TRUE(g.verts.empty() && g.idx.empty()) << "band outside the hemisphere";
  refill();
  mk_ring(g, 0, 1, 2);
  EXPECT_TRUE(g.verts.empty() && g.idx.empty()) << "no sectors";
}

TEST(generators, SphereTemplates) {
  build_sphere_templates();
  // Building a second time must not add groups again, which the exact group counts below would
  // show.
  build_sphere_templates();
  const std::size_t groups[8] = {1, 1, 1, 2, 1, 2, 4, 8};
  std::size_t largest = 0;
  for (int level = 1; level <= 8; ++level) {
    const typmsh* m = sphere_template(level);
    ASSERT_NE(m, nullptr);
    // The lookup returns the shared table's own entry, with level 1 at index 0.
    EXPECT_EQ(m, &sphere_templates()[static_cast<std::size_t>(level - 1)]);
    const std::string what = "level " + std::to_string(level);
    EXPECT_EQ(m->loaded, 1) << what;
    ASSERT_EQ(m->grps.size(), groups[level - 1]) << what;
    EXPECT_EQ(m->grp_count, static_cast<std::int32_t>(groups[level - 1])) << what;
    for (const typmshgrp& g : m->grps) {
      EXPECT_EQ(g.diffuse, 0xFFFFFFFFu) << what;
      EXPECT_EQ(g.diffuse_slot.tex, -1) << what;
      expect_indices_in_range(g, what);
      expect_unit_sphere_vertices(g, what);
      largest = std::max(largest, g.verts.size());
    }
    if (level >= 5) {
      // Group 0 reaches the pole, the last group starts on the equator.
      float top = -2, bottom = 2;
      for (const pntyp& p : m->grps.front().verts) top = std::max(top, p.y);
      for (const pntyp& p : m->grps.back().verts) bottom = std::min(bottom, p.y);
      EXPECT_EQ(top, 1) << what;
      EXPECT_EQ(bottom, 0) << what;
    }
  }
  // The counts tie the templates to the shapes tested above: 302 is a whole sphere of 12 rings,
  // 274 a half sphere of 16 rings, and 190 a reduced polar patch with 18 segments.
  EXPECT_EQ(largest, 302u);
  EXPECT_EQ(sphere_templates()[3].grps[1].verts.size(), 274u);
  EXPECT_EQ(sphere_templates()[4].grps[0].verts.size(), 190u);
  // Levels run from 1 to 8, and one step past either end gives null instead of a neighbouring
  // entry.
  EXPECT_EQ(sphere_template(0), nullptr);
  EXPECT_EQ(sphere_template(9), nullptr);
}

}  // namespace
