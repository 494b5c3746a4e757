// Frame composition: one view of the 3D scene.
#pragma once

#include "scene/nevodata.h"

namespace nevo {

// Draws one view of the scene into the current framebuffer.
void Renderscn(nevoscene& scn);

}  // namespace nevo
