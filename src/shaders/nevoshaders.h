// The GLSL programs: assembled from source fragments, built, and kept in
// tables the drawing floors pick from.
#pragma once

#include "core/nevodata.h"

namespace nevo {

// Builds (again) every program the scene's switches call for. Until the
// program tables exist in this library it does nothing, and every drawing
// path stays fixed-function.
void rebuild_programs(nevoscene& scn);

}  // namespace nevo
