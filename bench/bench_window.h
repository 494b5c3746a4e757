// One window and GL context for every benchmark of a program that draws,
// opened through the library's own glwin_open as the start-up path does.
#pragma once

#include <string>

#include "gl/dogl.h"
#include "gl/opengl1x.h"
#include "host_window.h"

namespace benchgl {

// False when there is no display or no context could be made (run under xvfb-run).
inline bool context(int w, int h, const char* title) {
  static int state = 0;  // 0 untried, 1 ready, 2 failed
  if (state == 0) {
    std::string reason;
    void* win = host::display_available() ? host::window_create(w, h, title, reason) : nullptr;
    nevo::glwin_main = nevo::glwin{};
    nevo::glwin_main.window = win;
    nevo::glwin_main.width = w;
    nevo::glwin_main.height = h;
    nevo::glwin_main.colour_bits = 32;
    state = win && nevo::glwin_open(nevo::glwin_main) ? 1 : 2;
    if (state == 1) nevo::detect_glcaps();
  }
  return state == 1;
}

}  // namespace benchgl
