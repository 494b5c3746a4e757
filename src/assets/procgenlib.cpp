// Sphere, patch, ring and quad generators and the planet tile templates.
#include "assets/procgenlib.h"

#include <cmath>
#include <mutex>
#include <numbers>

namespace nevo {

namespace {

constexpr double pi = std::numbers::pi;

// Unsupported arguments end up here: the old geometry goes, so a reused group cannot keep a mesh
// from an earlier call.
void clear_geometry(typmshgrp& grp) {
  grp.verts.clear();
  grp.idx.clear();
  group_indices_changed(grp);
}

// Fresh arrays of exactly the given sizes, all zero.
void size_geometry(typmshgrp& grp, std::int64_t nverts, std::int64_t nidx) {
  grp.verts.assign(static_cast<std::size_t>(nverts), pntyp{});
  grp.idx.assign(static_cast<std::size_t>(nidx), 0);
  group_indices_changed(grp);
}

// A function-local static is constructed on first use, so the store exists even for a caller that
// runs during static initialisation.
std::array<typmsh, 8>& template_store() {
  static std::array<typmsh, 8> store;
  return store;
}

// The order of the fields matters: the tables below fill them by position, and add_patch hands
// them on to mk_patch.
struct patch_args {
  std::int32_t nlng, nlat, ilat, bseg, res;
  bool reduce;
};

void add_patch(typmsh& m, const patch_args& a) {
  m.grps.emplace_back();
  mk_patch(m.grps.back(), a.nlng, a.nlat, a.ilat, a.bseg, a.res, a.reduce, true);
}

}  // namespace

// Lays n rings of f + 1 vertices from the north down, then one vertex for each pole. Six rings of
// a whole sphere give f = 12, row = 13, 80 vertices and 432 indices: 5 bands of 24 triangles plus
// two fans of 12.
void mk_sphere(typmshgrp& grp, std::int32_t nrings, bool hemisphere, std::int32_t which,
               std::int32_t texres, double radius) {
  grp.flag = 0;
  // With one ring the south fan would start from ring n - 2 = -1.
  if (nrings < 2) {
    clear_geometry(grp);
    return;
  }
  const std::int64_t n = nrings;
  const std::int64_t f = (hemisphere ? 1 : 2) * n;  // longitude segments
  // A row has one vertex more than it has segments. On a whole sphere its first and last vertex
  // share a position but need different u.
  const std::int64_t row = f + 1;
  size_geometry(grp, n * row + 2, 6 * f * n);

  const double dlat = pi / static_cast<double>(n);
  const double e = 0.5 / texres;  // half a texel keeps the seam inside the texture
  const double du = (1 - 2 * e) / static_cast<double>(f);
  // The half with z <= 0 starts at -pi, the other at 0. dlat serves as the longitude step too,
  // since f steps of pi / n make 2 pi for a whole sphere and pi for a half.
  const double lng0 = (hemisphere && which == 1) ? 0.0 : -pi;
  for (std::int64_t k = 0; k < n; ++k) {
    const double theta = static_cast<double>(k + 1) * dlat;
    const double st = std::sin(theta), ct = std::cos(theta);
    for (std::int64_t x = 0; x <= f; ++x) {
      const double lng = static_cast<double>(x) * dlat + lng0;
      const vec3 p{std::cos(lng) * st, ct, std::sin(lng) * st};
      grp.verts[static_cast<std::size_t>(k * row + x)] =
          mk_vertex(p, p, static_cast<float>(e + static_cast<double>(x) * du), static_cast<float>(theta / pi));
    }
  }
  const std::int32_t north = static_cast<std::int32_t>(n * row);
  const std::int32_t south = north + 1;
  grp.verts[static_cast<std::size_t>(north)] = mk_vertex({0, 1, 0}, {0, 1, 0}, 0.5f, 0.0f);
  grp.verts[static_cast<std::size_t>(south)] = mk_vertex({0, -1, 0}, {0, -1, 0}, 0.5f, 1.0f);

  std::int32_t* out = grp.idx.data();
  auto tri = [&out](std::int64_t i, std::int64_t j, std::int64_t k) {
    *out++ = static_cast<std::int32_t>(i);
    *out++ = static_cast<std::int32_t>(j);
    *out++ = static_cast<std::int32_t>(k);
  };
  // Ring k starts at vertex k * row. Cells are split along the line from a + 1 to b and wound so
  // that (second - first) x (third - first) points outwards.
  for (std::int64_t y = 0; y + 1 < n; ++y) {
    for (std::int64_t x = 0; x < f; ++x) {
      const std::int64_t a = y * row + x, b = (y + 1) * row + x;
      tri(a, a + 1, b);
      tri(a + 1, b + 1, b);
    }
  }
  for (std::int64_t x = 0; x < f; ++x) {
    const std::int64_t c = (n - 2) * row + x;
    tri(south, c + 1, c);
  }
  for (std::int64_t x = 0; x < f; ++x) tri(north, x + 1, x);

  // Up to here the sphere has radius 1, which is why p could serve as both position and normal.
  const float r = static_cast<float>(radius);
  grp_scale(grp, vec3f{r, r, r});
}

void mk_patch(typmshgrp& grp, std::int32_t nlng, std::int32_t nlat, std::int32_t ilat, std::int32_t bseg,
              std::int32_t res, bool reduce, bool outside) {
  grp.flag = 0;
  if (nlng < 1 || nlat < 1 || ilat < 0 || ilat >= nlat || bseg < 1) {
    clear_geometry(grp);
    return;
  }
  // The polar band overrides the caller's res with bseg, so with reduce its rows shrink to a
  // single vertex at the pole.
  if (res < 0 || ilat == nlat - 1) res = bseg * (nlat - ilat);
  // Row i has res - i segments, so a res below bseg would take the upper rows below zero.
  if (reduce && res < bseg) {
    clear_geometry(grp);
    return;
  }
  const std::int64_t R = res, B = bseg;
  // With reduce the rows lose 0, 1, .. B vertices, B (B + 1) / 2 in all, and a strip whose lower
  // row has n segments holds 2n - 1 triangles. B = R = 18 gives 361 - 171 = 190 vertices and 3 *
  // 18 * 18 = 972 indices.
  const std::int64_t nverts = (R + 1) * (B + 1) - (reduce ? B * (B + 1) / 2 : 0);
  const std::int64_t nidx = reduce ? 3 * B * (2 * R - B) : 6 * R * B;
  size_geometry(grp, nverts, nidx);

  const double lat0 = ilat * (pi / 2) / nlat;
  const double lat1 = (ilat + 1) * (pi / 2) / nlat;
  const double width = 2 * pi / nlng;
  std::size_t vi = 0;
  // Rows climb from the edge nearer the equator, with v falling from 1 to 0 on the way.
  for (std::int64_t i = 0; i <= B; ++i) {
    const double lat = lat0 + (lat1 - lat0) * static_cast<double>(i) / static_cast<double>(B);
    const std::int64_t n = reduce ? R - i : R;
    const double cl = std::cos(lat), sl = std::sin(lat);
    const float v = static_cast<float>(static_cast<double>(B - i) / static_cast<double>(B));
    for (std::int64_t j = 0; j <= n; ++j) {
      // n is 0 for a row collapsed to one point; the tests avoid 0 / 0 and put u in the middle.
      const double lng = n ? width * static_cast<double>(j) / static_cast<double>(n) : 0.0;
      const vec3 p{cl * std::cos(lng), sl, cl * std::sin(lng)};
      const float u = n ? static_cast<float>(static_cast<double>(j) / static_cast<double>(n)) : 0.5f;
      grp.verts[vi++] = mk_vertex(p, outside ? p : vec3{-p.x, -p.y, -p.z}, u, v);
    }
  }

  std::int32_t* out = grp.idx.data();
  auto tri = [&out, outside](std::int64_t a, std::int64_t b, std::int64_t c) {
    // Swapping two corners reverses the turn to match the inward normals.
    if (!outside) std::swap(b, c);
    *out++ = static_cast<std::int32_t>(a);
    *out++ = static_cast<std::int32_t>(b);
    *out++ = static_cast<std::int32_t>(c);
  };
  std::int64_t r0 = 0;
  for (std::int64_t i = 0; i < B; ++i) {
    const std::int64_t n = reduce ? R - i : R;
    // r0 and r1 are the first vertices of row i and of the row above it; they must advance exactly
    // as the vertex loop laid the rows.
    const std::int64_t r1 = r0 + n + 1;
    for (std::int64_t j = 0; j < n; ++j) {
      tri(r0 + j, r1 + j, r0 + j + 1);
      // A reduced row is one segment longer than the row above it.
      if (!(reduce && j == n - 1)) tri(r0 + j + 1, r1 + j, r1 + j + 1);
    }
    r0 = r1;
  }
}

void mk_ring(typmshgrp& grp, std::int32_t nsect, double inner, double outer) {
  if (nsect < 1) {
    clear_geometry(grp);
    return;
  }
  const std::int64_t n = nsect;
  size_geometry(grp, 2 * n, 6 * n);
  // alpha is half a sector, so spokes stand 2 alpha apart. Eight sectors with outer = 2 give 22.5
  // degrees and R = 2.165.
  const double alpha = pi / static_cast<double>(n);
  const double R = outer / std::cos(alpha);  // the polygon's edges touch the outer circle
  const double u_out = (1 - std::cos(alpha)) / 2;
  // outer / R equals cos(alpha), so both u values are (1 - radius / R) / 2.
  const double u_in = (1 - inner / R) / 2;
  for (std::int64_t i = 0; i < n; ++i) {
    const double t = 2 * static_cast<double>(i) * alpha;
    const double c = std::cos(t), s = std::sin(t);
    const bool odd = i & 1;
    pntyp& o = grp.verts[static_cast<std::size_t>(2 * i)];
    pntyp& in = grp.verts[static_cast<std::size_t>(2 * i + 1)];
    o.x = static_cast<float>(R * c);
    o.z = static_cast<float>(R * s);
    // Odd spokes mirror u, so neighbouring sectors show the same strip of texture in opposite
    // directions. An even nsect carries this on across the closing sector.
    o.u = static_cast<float>(odd ? 1 - u_out : u_out);
    o.v = 0;
    in.x = static_cast<float>(inner * c);
    in.z = static_cast<float>(inner * s);
    in.u = static_cast<float>(odd ? 1 - u_in : u_in);
    in.v = 1;
    // Fields not set in this loop, y among them, keep the zeros from size_geometry.
    o.ny = in.ny = 1;
  }
  const std::int64_t m = 2 * n;
  for (std::int64_t i = 0; i < n; ++i) {
    std::int32_t* t = &grp.idx[static_cast<std::size_t>(6 * i)];
    t[0] = static_cast<std::int32_t>(2 * i);
    t[1] = static_cast<std::int32_t>(2 * i + 1);
    // The remainder joins the last sector to spoke 0: for n = 8 and i = 7, 16 % 16 = 0 and 17 % 16
    // = 1.
    t[2] = static_cast<std::int32_t>((2 * i + 2) % m);
    t[3] = static_cast<std::int32_t>((2 * i + 3) % m);
    t[4] = static_cast<std::int32_t>((2 * i + 2) % m);
    t[5] = static_cast<std::int32_t>(2 * i + 1);
  }
}

void mk_quad(typmshgrp& grp, double width, double height) {
  grp.flag = 0;
  size_geometry(grp, 4, 6);
  const float w = static_cast<float>(width / 2), h = static_cast<float>(height / 2);
  // Each row is x, y, u, v. The top edge has v = 1, whereas mk_sphere and mk_patch put v = 0 at
  // the north.
  const float corner[4][4] = {{-w, h, 0, 1}, {-w, -h, 0, 0}, {w, -h, 1, 0}, {w, h, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    pntyp& p = grp.verts[static_cast<std::size_t>(i)];
    p.nz = 1;
    p.x = corner[i][0];
    p.y = corner[i][1];
    p.u = corner[i][2];
    p.v = corner[i][3];
  }
  grp.idx = {0, 3, 2, 2, 1, 0};
}

// Does not build anything: the meshes are filled only once build_sphere_templates has run.
const std::array<typmsh, 8>& sphere_templates() { return template_store(); }

void build_sphere_templates() {
  static std::once_flag once;
  // Threads that arrive during the first call wait for it to finish, so none of them goes on with
  // a half-built set.
  std::call_once(once, [] {
    std::array<typmsh, 8>& t = template_store();
    for (typmsh& m : t) typmsh_init(m);

    const std::int32_t whole_rings[3] = {6, 8, 12}, whole_res[3] = {64, 128, 256};
    for (int l = 0; l < 3; ++l) {
      t[l].grps.emplace_back();
      mk_sphere(t[l].grps.back(), whole_rings[l], false, 0, whole_res[l], 1.0);
    }
    for (std::int32_t which = 0; which < 2; ++which) {
      t[3].grps.emplace_back();
      mk_sphere(t[3].grps.back(), 16, true, which, 256, 1.0);
    }
    // Group 0 is the band at the pole, the last group the band on the equator.
    add_patch(t[4], {4, 1, 0, 18, -1, true});
    // Round the globe both bands have 48 segments on their shared edge, 4 patches of 12 and 8
    // patches of 16 - 10 = 6, so their vertices can meet.
    for (const patch_args& a : {patch_args{4, 2, 1, 12, -1, true}, patch_args{8, 2, 0, 10, 16, true}})
      add_patch(t[5], a);
    // The shared edges agree here too: 6 * 12 = 12 * 6 = 72, then 12 * 16 = 16 * 12 = 192.
    for (const patch_args& a : {patch_args{6, 4, 3, 12, -1, true}, patch_args{12, 4, 2, 10, 16, true},
                                patch_args{16, 4, 1, 12, 12, false}, patch_args{16, 4, 0, 12, 12, false}})
      add_patch(t[6], a);
    for (const patch_args& a :
         {patch_args{6, 8, 7, 12, -1, true}, patch_args{12, 8, 6, 10, 16, true}, patch_args{18, 8, 5, 12, 12, false},
          patch_args{24, 8, 4, 12, 12, false}, patch_args{28, 8, 3, 12, 12, false}, patch_args{30, 8, 2, 12, 16, false},
          patch_args{32, 8, 1, 12, 15, false}, patch_args{32, 8, 0, 12, 15, false}})
      add_patch(t[7], a);

    // Runs after the groups have all been added, because grp_count is taken from the finished
    // list.
    for (typmsh& m : t) {
      m.grp_count = static_cast<std::int32_t>(m.grps.size());
      for (typmshgrp& g : m.grps) {
        typmshgrp_init(g);  // white, no textures; the geometry stays
        g.diffuse = 0xFFFFFFFFu;
        g.diffuse_slot.tex = -1;
      }
    }
  });
}

const typmsh* sphere_template(int level) {
  if (level < 1 || level > 8) return nullptr;
  build_sphere_templates();
  return &template_store()[static_cast<std::size_t>(level - 1)];
}

}  // namespace nevo
