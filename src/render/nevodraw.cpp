#include "render/nevodraw.h"

#include "platform/gl_context.h"

namespace nevo {

void Renderscn(nevoscene& scn) {
  // Until the scene's drawing parts exist a view is the cleared frame: black
  // space, cleared once per frame (sub-view 0).
  if (scn.view_index == 0) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
}

}  // namespace nevo
