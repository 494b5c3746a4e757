// Opens a small window, chooses and sets its pixel format, makes a GL context
// current on it and prints the GL strings, one "NAME: value" line each.
// Exit 0 when a context answered; otherwise one line on standard error saying
// which step failed, and exit 1.
#include <windows.h>

#include <cstdio>
#include <string>

#include "host_window.h"
#include "platform/gl_context.h"

namespace {

int fail(const std::string& step) {
  std::fprintf(stderr, "gl-probe: %s (error %lu)\n", step.c_str(), static_cast<unsigned long>(GetLastError()));
  return 1;
}

const char* gl_string(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

int main() {
  namespace platform = nevo::platform;
  std::string reason;
  void* window = host::window_create(64, 64, "gl-probe", reason);
  if (!window) return fail("no window: " + reason);
  if (!platform::gl_libraries_load()) return fail("OpenGL32.dll or GLU32.dll did not load");
  void* dc = platform::gl_window_dc(window);
  if (!dc) return fail("the window has no device context");
  // What the library asks for its window.
  const platform::pixel_format_request request;
  const int format = platform::gl_choose_pixel_format(dc, request);
  if (format == 0) return fail("no pixel format for a double-buffered RGBA window");
  if (!platform::gl_set_pixel_format(dc, format, request)) return fail("pixel format " + std::to_string(format) + " was refused");
  void* context = platform::gl_create_context(dc);
  if (!context) return fail("no GL context on pixel format " + std::to_string(format));
  if (!platform::gl_make_current(dc, context)) return fail("the GL context could not be made current");
  const std::string renderer = gl_string(GL_RENDERER);
  std::printf("GL_VENDOR: %s\nGL_RENDERER: %s\nGL_VERSION: %s\n", gl_string(GL_VENDOR), renderer.c_str(),
              gl_string(GL_VERSION));
  platform::gl_make_current(nullptr, nullptr);
  platform::gl_delete_context(context);
  platform::gl_release_dc(window, dc);
  host::window_destroy(window);
  if (renderer.empty()) return fail("the GL context names no renderer");
  return 0;
}
