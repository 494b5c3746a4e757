// Blocks of the terrain quadtree: creation with their vertex grids, water
// lists and texture coordinates, the local drawing frame, neighbour links and
// edge matching between blocks, the draw and block lists, and freeing.
// Every operation checks the block's magic and reports its own faults.
#pragma once

#include "base/maths.h"
#include "terrain/dynplntbase.h"

namespace nevo {

// Unit axis (the centre of the face over R) and row axis u of a cube face.
vec3 face_axis(int face);
vec3 face_u(int face);

// Creates a block into a child slot (0..3) of parent, or root slot 0..5 when
// parent is null: vertices from the height function (even ones copied from
// the parent), normals, size, texture set-up, drawn vertices.
blocktyp* MkBlk(roampl& pl, blocktyp* parent, int slot, int quadrant, int level, int face, const vec3& u,
                const vec3& centre);
// Spacing, steps and grid corner of the vertex and texel grids.
void BlkAuxCalc(roampl& pl, blocktyp* b);
// Size, centre on the surface and detail factor.
void BlkSiz(roampl& pl, blocktyp* b);
// Texture coordinates of the grid: (j / (8 scale) + offu, i / (8 scale) + offv).
void BlkTxCoord(roampl& pl, blocktyp* b, double offv, double offu, double scale);
// Drawn vertices from the planet vertices in the planet's local drawing frame;
// without force only finished blocks.
void BlkTrn(roampl& pl, blocktyp* b, bool force);

// Links the children of a block that has just been split to each other and
// to the children of its neighbours.
void BlkSetN(roampl& pl, blocktyp* b);
// Matches the border vertices to the neighbours (or to the coarser area
// beyond a side without one), then transforms the block.
void BlkCEdges(roampl& pl, blocktyp* b);

// Puts a block at the head of the draw list (128 more triangles) or the block list.
void AddDr(roampl& pl, blocktyp* b);
void AddTr(roampl& pl, blocktyp* b);
// Takes a block out of the draw list (128 triangles fewer) or the block list.
void RemDr(roampl& pl, blocktyp* b);
void RemTr(roampl& pl, blocktyp* b);
// Frees a block: links, queues, textures, lists; its record goes back to the pool.
void DumpBlock(roampl& pl, blocktyp* b);

// Children (1..4) along each side 1..4 of their parent (row 0 unused).
extern const int side_children[5][2];

// Side (1..4) of block n whose edge is the edge of block b's side s; 0 when
// they share no edge.
int facing_side(const blocktyp* b, int s, const blocktyp* n);

}  // namespace nevo
