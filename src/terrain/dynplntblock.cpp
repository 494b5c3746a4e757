/*
 * Builds, links, stitches and retires the 9 x 9 vertex blocks of the planet's quadtree. MkBlk
 * samples the terrain for one block and hangs it under its parent or among the roots; once all
 * four children exist, BlkSetN links them to each other and to the children of adjacent blocks.
 * BlkCEdges then reads those links to close the borders, and BlkTrn turns the planet-frame
 * vertices into the copy that is drawn. DumpBlock undoes the links, list entries and texture
 * counts before the record is used again.
 */
#include "terrain/dynplntblock.h"

#include <cmath>
#include <string>

#include "base/failure.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"

namespace nevo {

namespace {

constexpr const char* here = "src/terrain/dynplntblock.cpp";

// Outward axis of each cube face, and below it the direction in which rows decrease. Their cross
// product gives the column direction: face 0 has axis +y and u +z, so its columns run along +x.
// The edge table in neighbour_index depends on these exact orientations and on the face order.
const vec3 face_axes[6] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
const vec3 face_us[6] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};

// Row and column of the parent's grid where a child's grid starts, by quadrant.
const int quad_rows[4] = {0, 4, 4, 0};
// With the rows above, quadrant 0 is upper right, 1 lower right, 2 lower left and 3 upper left.
// Each child covers 4 x 4 parent cells, so its grid starts at parent row or column 0 or 4.
const int quad_cols[4] = {4, 4, 0, 0};

int vi(int r, int j) { return 9 * r + j; }

vec3 vpos(const blkvert& v) { return vec3{v.x, v.y, v.z}; }
vec3 vnrm(const blkvert& v) { return vec3{v.nx, v.ny, v.nz}; }
void set_pos(blkvert& v, const vec3& p) {
  v.x = static_cast<float>(p.x);
  v.y = static_cast<float>(p.y);
  v.z = static_cast<float>(p.z);
}
void set_nrm(blkvert& v, const vec3& n) {
  v.nx = static_cast<float>(n.x);
  v.ny = static_cast<float>(n.y);
  v.nz = static_cast<float>(n.z);
}

// Direction of increasing column j. Rows run against b->u, so row 0 is the edge on the +u side.
vec3 column_axis(const blocktyp* b) { return vcross(face_axes[b->face], b->u); }

// Direction of side s (1..4) from the block's centre on the cube.
vec3 side_dir(const blocktyp* b, int s) {
  // Side 1 is column 8, side 2 row 8, side 3 column 0 and side 4 row 0. Index s - 1 in the
  // neighbour array follows this numbering.
  const vec3 v = column_axis(b);
  switch (s) {
    case 1: return v;
    case 2: return vscale(b->u, -1);
    case 3: return vscale(v, -1);
    default: return b->u;
  }
}

// Index of the neighbour's vertex on the edge point of this block's (r, j) across side s.
int neighbour_index(const blocktyp* b, const blocktyp* n, int s, int i, int j) {
  // Both blocks must be of the same level, so that border vertices pair up one to one. On one face
  // the grids are parallel and the facing edge is simply the opposite row or column.
  if (n->face == b->face) {
    switch (s) {
      case 1: return vi(i, 0);
      case 2: return vi(0, j);
      case 3: return vi(i, 8);
      default: return vi(8, j);
    }
  }
  // Across a cube edge: the orientation of the neighbouring face.
  switch (b->face * 4 + s - 1) {
    case 0: return 8 - i;
    case 1: return j;
    case 2: return i;
    case 3: return 8 - j;
    case 4: return i + 72;
    case 5: return 80 - j;
    case 6: return 80 - i;
    case 7: return j + 72;
    case 8: return 9 * i;
    case 9: return 9 * j + 8;
    case 10: return 9 * i + 8;
    case 11: return 80 - 9 * j;
    case 12: return 9 * i;
    case 13: return 9 * (8 - j);
    case 14: return 9 * i + 8;
    case 15: return 9 * j;
    case 16: return 9 * i;
    case 17: return 80 - j;
    case 18: return 9 * i + 8;
    case 19: return 8 - j;
    case 20: return 9 * i;
    case 21: return j;
    case 22: return 9 * i + 8;
    default: return j + 72;
  }
}

// Reuses a freed record before making a new one, resetting it so no old link or node survives.
// Block pointers stay valid while the pool grows, because the vector moves only the owning
// pointers.
blocktyp* alloc_block(roampl& pl) {
  if (!pl.blockfree.empty()) {
    blocktyp* b = pl.blockfree.back();
    pl.blockfree.pop_back();
    *b = blocktyp{};
    return b;
  }
  pl.blockpool.push_back(std::make_unique<blocktyp>());
  return pl.blockpool.back().get();
}

// Takes the block's own node pointer by reference and nulls it, so a second removal does nothing.
// A cursor standing on the removed node moves to the next one, letting an interrupted walk carry
// on.
void list_remove(lnodetyp*& head, lnodetyp*& node, lnodetyp** cursor) {
  if (!node) return;
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  if (head == node) head = node->next;
  if (cursor && *cursor == node) *cursor = node->next;
  node->prev = node->next = nullptr;
  node = nullptr;
}

// The node lives inside the block record, so linking allocates nothing. A non-null node pointer
// means the block is already listed.
void list_add(lnodetyp*& head, lnodetyp*& node, lnodetyp& store, blocktyp* b) {
  if (node) return;
  node = &store;
  node->block = b;
  node->prev = nullptr;
  node->next = head;
  if (head) head->prev = node;
  head = node;
}

std::string blk_text(const blocktyp* b) { return std::to_string(b ? b->id : 0); }

}  // namespace

// Children, numbered from 1, that touch each side; row 0 is a filler because sides start at 1.
// Side 1, for example, is bordered by children 1 and 2, the two right-hand quadrants.
const int side_children[5][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 1}};

vec3 face_axis(int face) { return face_axes[face < 0 || face > 5 ? 0 : face]; }
vec3 face_u(int face) { return face_us[face < 0 || face > 5 ? 0 : face]; }

// Returns which side of n lies on side s of b, or 0 when they do not share a whole edge. Only
// blocks of equal level can match, since a smaller block's edge has its midpoint elsewhere. The
// tolerance scales with the block, so it works at every level.
int facing_side(const blocktyp* b, int s, const blocktyp* n) {
  if (!b || !n) return 0;
  // Both blocks' edge midpoints lie on the cube; a shared edge has the same one.
  const double R = std::fabs(vdot(b->centre, face_axes[b->face]));
  const vec3 m = vadd(b->centre, vscale(side_dir(b, s), R * b->sigma));
  for (int t = 1; t <= 4; ++t)
    if (vdist(m, vadd(n->centre, vscale(side_dir(n, t), R * n->sigma))) < 1e-6 * R * b->sigma) return t;
  return 0;
}

void BlkAuxCalc(roampl& pl, blocktyp* b) {
  fault_guard("BlkAuxCalc", [](const std::string&) { return std::string("Undefined auxillary error"); }, [&] {
    check_block(b, here, __LINE__);
    const double R = pl.radius;
    const int N = pl.texres;
    const vec3 v = column_axis(b);
    // Half the patch side is R * sigma on the cube. For R = 1,600,000 at level 3, sigma is 1/4,
    // the side 800,000 and the vertex spacing h 100,000; with N = 65 the texel spacing t is
    // 12,500.
    b->sigma = std::ldexp(1.0, 1 - b->level);
    b->h = 2 * R * b->sigma / 8;
    b->t = 2 * R * b->sigma / (N - 1);
    b->vcolstep = vscale(v, b->h);
    // A row loop adds the column step after each of its 9 vertices, so the row step first takes
    // back 9 of them and then goes one row down. The texel row step does the same with N.
    b->vrowstep = vsub(vscale(v, -9 * b->h), vscale(b->u, b->h));
    b->tcolstep = vscale(v, b->t);
    b->trowstep = vsub(vscale(v, -N * b->t), vscale(b->u, b->t));
    b->corner = vadd(b->centre, vscale(vsub(b->u, v), R * b->sigma));
  });
}

void BlkSiz(roampl& pl, blocktyp* b) {
  fault_guard("BlkSiz", [](const std::string&) { return std::string("Undefined error"); }, [&] {
    check_block(b, here, __LINE__);
    // About half the diagonal of the patch on the cube. The centre is read from vertex 40, so the
    // vertices must be filled before this runs.
    b->size = pl.radius / std::ldexp(1.0, b->level - 1) * 1.414;
    b->csphere = vpos(b->verts[40]);
    // Rises towards 1 as blocks shrink. With the default microtex_lev of R / 50 it is about -0.10
    // at level 7 and 0.45 at level 8, whatever the radius.
    b->detail = 1 - b->size / pl.microtex_lev;
  });
}

void BlkTxCoord(roampl& pl, blocktyp* b, double offv, double offu, double scale) {
  (void)pl;
  fault_guard("BlkTxCoord", [](const std::string&) { return std::string("Undefined error"); }, [&] {
    check_block(b, here, __LINE__);
    b->toffu = offu;
    b->toffv = offv;
    for (int i = 0; i < 9; ++i)
      for (int j = 0; j < 9; ++j) {
        // scale is how many blocks of this size fit along the texture. With scale 2 and offu 0.5
        // the columns run from 0.5 to 1. Skirt vertices take their coordinates from the border
        // when BlkTrn runs.
        const float u = static_cast<float>(j / (8 * scale) + offu), v = static_cast<float>(i / (8 * scale) + offv);
        blkvert& p = b->verts[vi(i, j)];
        blkvert& d = b->drawn[vi(i, j)];
        p.u = d.u = u;
        p.v = d.v = v;
      }
  });
}

// Rotates by the reference longitude about y, then by the reference colatitude about x, which
// brings the reference point on the sphere to (0, R, 0). Without force, a block that is not yet
// finished is left alone.
void BlkTrn(roampl& pl, blocktyp* b, bool force) {
  fault_guard("BlkTrn", [](const std::string&) { return std::string("Transformation error"); }, [&] {
    check_block(b, here, __LINE__);
    if (!force && !b->finished) return;
    const double ca = std::cos(pl.ref_colat), sa = std::sin(pl.ref_colat);
    const double cb = std::cos(pl.ref_lon), sb = std::sin(pl.ref_lon);
    const double R = pl.radius;
    auto turn = [&](double x, double y, double z, double& ox, double& oy, double& oz) {
      const double x1 = x * cb + z * sb, z1 = -x * sb + z * cb;
      ox = x1;
      oy = y * ca - z1 * sa;
      oz = y * sa + z1 * ca;
    };
    for (int k = 0; k < blk_verts; ++k) {
      const blkvert& s = b->verts[k];
      blkvert& d = b->drawn[k];
      double x, y, z;
      turn(s.x, s.y, s.z, x, y, z);
      d.x = static_cast<float>(x);
      // Moves the origin from the planet's centre to the reference point. The subtraction is done
      // in double before narrowing, so coordinates near that point are small when they become
      // floats. Normals are only rotated.
      d.y = static_cast<float>(y - R);
      d.z = static_cast<float>(z);
      turn(s.nx, s.ny, s.nz, x, y, z);
      d.nx = static_cast<float>(x);
      d.ny = static_cast<float>(y);
      d.nz = static_cast<float>(z);
      d.u = s.u;
      d.v = s.v;
    }
    // The skirts hang from the border straight down towards the centre, a
    // 32nd of the vertex spacing and half a metre deep: where a finer block
    // meets a coarser one, a gap of a rounding error or of a height the
    // coarser grid does not have (a block two levels coarser) shows the
    // skirt, coloured and lit as the border above it, instead of the sky.
    // Deeper skirts cost the rasteriser more than they cover.
    const double depth = b->h / 32 + 0.5;
    // Must follow the grid loop, since each skirt vertex starts as a copy of its transformed
    // border vertex. The drop is found in the planet frame and only rotated, because it is an
    // offset and not a point.
    for (int k = 0; k < skirt_verts; ++k) {
      const blkvert& top = b->drawn[skirt_border[k]];
      const vec3 down = vscale(vnorm(vpos(b->verts[skirt_border[k]])), -depth);
      double x, y, z;
      turn(down.x, down.y, down.z, x, y, z);
      blkvert& d = b->drawn[blk_verts + k];
      d = top;
      d.x = static_cast<float>(top.x + x);
      d.y = static_cast<float>(top.y + y);
      d.z = static_cast<float>(top.z + z);
    }
  });
}

// Makes one block and enters it in its parent's child slot or in the roots. It sets no neighbour
// links and puts the block in neither the draw list nor the block list; that is left to BlkSetN,
// AddDr and AddTr.
blocktyp* MkBlk(roampl& pl, blocktyp* parent, int slot, int quadrant, int level, int face, const vec3& u,
                const vec3& centre) {
  return fault_guard("MkBlk", [](const std::string& m) { return "Undefined error: " + m; }, [&] {
    if (parent) check_block(parent, here, __LINE__);
    blocktyp* b = alloc_block(pl);
    b->magic = magic_terrain_block;
    b->valid = 1;
    b->parent = parent;
    b->centre = centre;
    b->ccopy = centre;
    b->u = u;
    b->face = face;
    b->level = level;
    b->quadrant = quadrant;
    // Starts true and is cleared by the first land vertex below.
    b->allwater = 1;
    b->id = ++pl.nextid;
    if (parent)
      parent->child[slot & 3] = b;
    else
      pl.roots[slot < 0 || slot > 5 ? 0 : slot] = b;

    BlkAuxCalc(pl, b);

    // Vertices, row 0 first; a child's even/even vertices are its parent's.
    const double R = pl.radius;
    const height_proc height = pl.getheight ? pl.getheight : &DefGetH;
    vec3 p = b->corner;
    const int q = quadrant & 3;
    for (int r = 0; r < 9; ++r) {
      for (int j = 0; j < 9; ++j) {
        const int k = vi(r, j);
        bool water = false;
        if (parent && r % 2 == 0 && j % 2 == 0) {
          // Example: quadrant 2, r = 6, j = 2 reads parent row 3 + 4 = 7, column 1, index 64. This
          // spares 25 of the 81 height calls and makes the child coincide with its parent there.
          const int pk = vi(r / 2 + quad_rows[q], j / 2 + quad_cols[q]);
          set_pos(b->verts[k], vpos(parent->verts[pk]));
          // The parent knows whether the point is water: its single-precision
          // position no longer holds the height to within 0.00001.
          water = parent->water[pk] != 0;
        } else {
          vec3 pos;
          // The cube point is projected onto the sphere of radius R before the height procedure
          // displaces it.
          const double hgt = height(pl, vscale(vnorm(p), R), pos);
          set_pos(b->verts[k], pos);
          water = is_water_height(hgt);
        }
        b->water[k] = water ? 1 : 0;
        if (water)
          b->haswater = 1;
        else
          b->allwater = 0;
        // Advances for copied vertices too, otherwise p would no longer match (r, j).
        p = vadd(p, b->vcolstep);
      }
      p = vadd(p, b->vrowstep);
    }

    // Normals: each triangle's own into its three vertices; the last one wins.
    for (int t = 0; t < blk_tris; ++t) {
      const int a = tri_index[3 * t], c = tri_index[3 * t + 1], d = tri_index[3 * t + 2];
      const vec3 v0 = vpos(b->verts[a]);
      const vec3 n = vnorm(vcross(vsub(vpos(b->verts[c]), v0), vsub(vpos(b->verts[d]), v0)));
      set_nrm(b->verts[a], n);
      set_nrm(b->verts[c], n);
      set_nrm(b->verts[d], n);
    }

    BlkSiz(pl, b);
    // Uses the size set by BlkSiz just above. For R = 1,600,000 a root gives a ratio of about
    // 0.51, and each level down takes off about 0.024.
    b->tbucket = bucket_of(std::log2(b->size) / std::log2(R * R));
    BlkTxCoord(pl, b, 0, 0, 1);

    // Water and land lists for blocks with some water and some land.
    if (b->haswater && !b->allwater)
      for (int t = 0; t < blk_tris; ++t) {
        int wet = 0;
        for (int k = 0; k < 3; ++k) wet += b->water[tri_index[3 * t + k]];
        // A triangle is water when its count of wet vertices exceeds the reflection setting: at 0
        // one wet vertex is enough, at 2 all three are needed, at 3 none qualifies. The other list
        // gets (0, 0, 0) in the same place, so both keep their full length and that triangle draws
        // nothing.
        std::uint16_t* to = pl.reflection < wet ? b->wateridx : b->landidx;
        std::uint16_t* other = to == b->wateridx ? b->landidx : b->wateridx;
        for (int k = 0; k < 3; ++k) {
          to[3 * t + k] = tri_index[3 * t + k];
          other[3 * t + k] = 0;
        }
      }

    MkBlkTex(pl, b);
    if (parent && b->usedtex && b->usedtex != b->owntex) {
      // The block borrows an ancestor's texture and covers 1 / 2^k of its side. Borrowing from
      // level 4 at level 6, k = 2 and the step is 0.25; a parent at offset (0.5, 0) puts quadrant
      // 1 at u 0.75, v 0.25. This relies on the parent's offsets referring to that same texture.
      const int k = level - b->usedtex->level;
      const double step = std::ldexp(1.0, -k);
      const double offu = parent->toffu + (q == 0 || q == 1 ? step : 0);
      const double offv = parent->toffv + (q == 1 || q == 2 ? step : 0);
      BlkTxCoord(pl, b, offv, offu, std::ldexp(1.0, k));
    }
    // Forced, because a new block is not marked finished yet.
    BlkTrn(pl, b, true);
    // Edge matching reads this untouched copy, so running it again does not pile up changes.
    for (int k = 0; k < blk_verts; ++k) b->initial[k] = b->verts[k];
    ++pl.blockcount;
    return b;
  });
}

// Needs all four children in place. Siblings are linked first, then the children along each outer
// side.
void BlkSetN(roampl& pl, blocktyp* b) {
  fault_guard("BlkSetN", [](const std::string&) { return std::string("Neighborhood error"); }, [&] {
    check_block(b, here, __LINE__);
    blocktyp* const* c = b->child;
    for (int k = 0; k < 4; ++k) check_block(c[k], here, __LINE__);
    c[0]->neighbour[1] = c[1];
    c[0]->neighbour[2] = c[3];
    c[1]->neighbour[2] = c[2];
    c[1]->neighbour[3] = c[0];
    c[2]->neighbour[3] = c[3];
    c[2]->neighbour[0] = c[1];
    c[3]->neighbour[0] = c[0];
    c[3]->neighbour[1] = c[2];
    for (int s = 1; s <= 4; ++s) {
      blocktyp* n = b->neighbour[s - 1];
      // A neighbour that is missing or not split leaves the child's link null, which edge matching
      // reads as a coarser block there. When that neighbour splits later, its own call fills the
      // links in both directions.
      if (!n || !n->child[0]) continue;
      check_block(n, here, __LINE__);
      for (int ck : side_children[s]) {
        blocktyp* mine = c[ck - 1];
        for (blocktyp* theirs : n->child) {
          check_block(theirs, here, __LINE__);
          // The facing side must be searched for, since across a cube edge it need not be the
          // opposite number.
          const int back = facing_side(mine, s, theirs);
          if (!back) continue;
          mine->neighbour[s - 1] = theirs;
          theirs->neighbour[back - 1] = mine;
        }
      }
    }
    (void)pl;
  });
}

namespace {

// An even vertex on a side towards a coarser block: the parent's initial
// vertex at the same point (the coarser block's own), or the block's own for
// a root.
const blkvert& coarse_vertex(const blocktyp* b, int i, int j) {
  // i and j must be even, as halving an odd index would pick the wrong parent vertex. Quadrant 0,
  // vertex (2, 8) maps to parent vertex (1, 8).
  if (!b->parent) return b->initial[vi(i, j)];
  check_block(b->parent, here, __LINE__);
  const int q = b->quadrant & 3;
  return b->parent->initial[vi(quad_rows[q] + i / 2, quad_cols[q] + j / 2)];
}

// The border pass of edge matching.
void edge_pass(blocktyp* b) {
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) {
      const bool on[5] = {false, j == 8, i == 8, j == 0, i == 0};
      if (!on[1] && !on[2] && !on[3] && !on[4]) continue;
      const int k = vi(i, j);
      bool all = true;
      // A corner lies on two sides and counts as matched only when both have a neighbour.
      for (int s = 1; s <= 4; ++s)
        if (on[s] && !b->neighbour[s - 1]) all = false;
      if (all) {
        for (int s = 1; s <= 4; ++s) {
          if (!on[s]) continue;
          blocktyp* n = b->neighbour[s - 1];
          check_block(n, here, __LINE__);
          const int nk = neighbour_index(b, n, s, i, j);
          const vec3 nrm = vscale(vadd(vnrm(b->initial[k]), vnrm(n->initial[nk])), 0.5);
          set_pos(b->verts[k], vpos(b->initial[k]));
          // Writes into the neighbour as well, so both blocks hold the same position and the mean
          // normal. BlkCEdges renews only b's drawing copy; n's takes up the change at its own
          // next BlkTrn. At a corner, the normal from the higher-numbered side remains.
          set_pos(n->verts[nk], vpos(b->initial[k]));
          set_nrm(b->verts[k], nrm);
          set_nrm(n->verts[nk], nrm);
        }
        continue;
      }
      // Beyond a side without a neighbour lies a coarser block, which draws
      // a straight chord between its vertices. An odd vertex along that edge
      // goes onto the middle of that chord: lifted to the mean length of its
      // two neighbours instead, it would stand above the chord by
      // spacing^2 / 8R (52 m at level 6 on the Moon) and open a crack.
      const bool corner = (i == 0 || i == 8) && (j == 0 || j == 8);
      const bool column_edge = j == 0 || j == 8;
      const bool odd = !corner && (column_edge ? i % 2 == 1 : j % 2 == 1);
      if (odd) {
        // For vertex (3, 8) the chord runs between (2, 8) and (4, 8), both even and so present in
        // the coarser grid.
        const int i0 = column_edge ? i - 1 : i, j0 = column_edge ? j : j - 1;
        const int i1 = column_edge ? i + 1 : i, j1 = column_edge ? j : j + 1;
        const blkvert &a = coarse_vertex(b, i0, j0), &c = coarse_vertex(b, i1, j1);
        set_pos(b->verts[k], vscale(vadd(vpos(a), vpos(c)), 0.5));
        set_nrm(b->verts[k], vscale(vadd(vnrm(a), vnrm(c)), 0.5));
      } else {
        const blkvert& a = coarse_vertex(b, i, j);
        set_pos(b->verts[k], vpos(a));
        set_nrm(b->verts[k], vnrm(a));
      }
    }
}

}  // namespace

// Call it after BlkSetN, because a null link selects the coarse-border treatment. The transform at
// the end carries the moved border into the drawn vertices and hangs the skirts from it again.
void BlkCEdges(roampl& pl, blocktyp* b) {
  fault_guard("BlkCEdges", [](const std::string&) { return std::string("Edges do not meet"); }, [&] {
    check_block(b, here, __LINE__);
    fault_guard("blknmlsnei", [&](const std::string& m) { return "Undefined error, blk=" + blk_text(b) + ": " + m; },
                [&] { edge_pass(b); });
    BlkTrn(pl, b, true);
  });
}

void AddDr(roampl& pl, blocktyp* b) {
  fault_guard("AddDr", [](const std::string&) { return std::string("Undefined error"); }, [&] {
    check_block(b, here, __LINE__);
    // Returns before the count changes, so each listed block adds its 128 triangles once; RemDr
    // mirrors this.
    if (b->drnode) return;
    list_add(pl.drawlist, b->drnode, b->drstore, b);
    pl.tricount += blk_tris;
  });
}

void AddTr(roampl& pl, blocktyp* b) {
  fault_guard("AddTr", [](const std::string&) { return std::string("Undefined error"); }, [&] {
    check_block(b, here, __LINE__);
    list_add(pl.blocklist, b->trnode, b->trstore, b);
  });
}

void RemDr(roampl& pl, blocktyp* b) {
  if (!b->drnode) return;
  list_remove(pl.drawlist, b->drnode, nullptr);
  pl.tricount -= blk_tris;
}

// Passes the priority walk's cursor, so the walk never resumes on a removed node.
void RemTr(roampl& pl, blocktyp* b) { list_remove(pl.blocklist, b->trnode, &pl.pricursor); }

// Detaches one block from everything that points at it and returns its record to the free list.
// Its children are not touched, so they have to be dumped first or their parent pointer would
// refer to a recycled record.
void DumpBlock(roampl& pl, blocktyp* b) {
  const std::uint32_t id = b ? b->id : 0;
  fault_guard("DumpBlock", [&](const std::string&) { return "Undefined error n=" + std::to_string(id); }, [&] {
    check_block(b, here, __LINE__);
    b->magic = 0;
    for (int s = 0; s < 4; ++s) {
      blocktyp* n = b->neighbour[s];
      // Clears whichever of the neighbour's links points back, so the facing side need not be
      // known.
      if (n)
        for (blocktyp*& back : n->neighbour)
          if (back == b) back = nullptr;
      b->neighbour[s] = nullptr;
    }
    if (b->parent)
      for (blocktyp*& c : b->parent->child)
        if (c == b) c = nullptr;
    for (int q = 0; q < 3; ++q) Del_Q(pl, q, b);
    if (b->usedtex) --b->usedtex->refs;
    if (b->owntex) {
      // A block whose own texture is also the one in use holds a single reference, already dropped
      // above. The texture is released only when no block still counts on it.
      if (b->owntex != b->usedtex) --b->owntex->refs;
      if (b->owntex->refs <= 0) {
        DefFreeHTex(pl, b->owntex);
        b->owntex->inuse = 0;
      }
    }
    b->owntex = b->usedtex = nullptr;
    RemDr(pl, b);
    RemTr(pl, b);
    b->valid = 0;
    // Comes after the queues and lists are left, because their nodes are stored in this record and
    // reuse would overwrite nodes still linked.
    pl.blockfree.push_back(b);
    --pl.blockcount;
  });
}

}  // namespace nevo
