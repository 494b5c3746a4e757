// Generated meshes: the unit spheres and latitude-band patches that planet
// texture tiles are laid over, the flat planet ring and the flat quad. Each
// generator fills one group's vertices and triangle list with exactly the
// counts documented below; materials and texture slots are the caller's.
#pragma once

#include <array>
#include <cstdint>

#include "assets/grph.h"

namespace nevo {

// Latitude-longitude sphere about the y axis, or its half with z <= 0
// (which 0) or z >= 0 (which 1). nrings x (f + 1) + 2 vertices and 6 f nrings
// indices, f = 2 nrings (whole) or nrings (half). The last ring sits on the
// south pole and the south fan joins the ring before it, so the last band and
// the fan cover the same cap. Fewer than 2 rings give an empty group.
void mk_sphere(typmshgrp& grp, std::int32_t nrings, bool hemisphere, std::int32_t which,
               std::int32_t texres, double radius);

// One patch 2 pi / nlng wide of latitude band ilat (of nlat, counted from the
// equator) of the northern hemisphere, bseg rows high; res segments per row
// (res < 0, or the polar band: bseg (nlat - ilat)), one fewer each row up
// with reduce. Without outside the normals point inwards and the triangles
// turn the other way. Unsupported arguments (reduce with res < bseg, bseg < 1,
// nlng < 1, ilat outside 0..nlat - 1) give an empty group.
void mk_patch(typmshgrp& grp, std::int32_t nlng, std::int32_t nlat, std::int32_t ilat, std::int32_t bseg,
              std::int32_t res, bool reduce, bool outside);

// Flat annulus in the xz plane facing +y: 2 nsect vertices, 6 nsect indices.
// The outer polygon's edges touch the outer circle. Leaves the group's flag;
// nsect < 1 gives an empty group.
void mk_ring(typmshgrp& grp, std::int32_t nsect, double inner, double outer);

// width x height rectangle in the xy plane facing +z, centred on the origin.
void mk_quad(typmshgrp& grp, double width, double height);

// The planet tile meshes of texture levels 1..8 (index 0 = level 1); built
// once by build_sphere_templates and never changed after.
const std::array<typmsh, 8>& sphere_templates();
// Builds the templates; later calls do nothing. Called at library load.
void build_sphere_templates();
// The template of one level 1..8 (built on first use); nullptr for other levels.
const typmsh* sphere_template(int level);

}  // namespace nevo
