/*
 * Turns the host's existing window into a GL drawing surface and holds the projection, presenting
 * and screenshot helpers that work on it. glwin_open stores the device context, then
 * glwin_setup_context creates the rendering context and makes it current, which the GL calls of
 * the later helpers depend on. glwin_close takes the same pieces down in reverse. The helpers work
 * on the record they are given, except set_vsync, which uses glwin_main.
 */
#include "gl/dogl.h"

#include <cstddef>
#include <vector>

#include "assets/bmp.h"
#include "base/asys.h"
#include "base/failure.h"
#include "gl/opengl1x.h"
#include "platform/gl_context.h"
#include "platform/platform.h"

namespace nevo {

glwin glwin_main;

namespace {

void error_box(const std::string& text) {
  platform::message_box(text, "Error", platform::box_style::error_topmost);
}

}  // namespace

bool glwin_open(glwin& w) {
  if (!w.window) {
    glwin_close(w);
    error_box("Unable to create window!");
    return false;
  }
  // A refused mode switch is not fatal. The flag is cleared so that glwin_close will not restore a
  // display mode that was never changed, and the window is still placed topmost at the requested
  // size.
  if (w.fullscreen) {
    if (!platform::display_mode_set(w.width, w.height, w.colour_bits)) {
      error_box("Unable to switch to fullscreen!");
      w.fullscreen = 0;
    }
    platform::window_place_topmost(w.window, w.width, w.height);
  }
  w.dc = platform::gl_window_dc(w.window);
  if (!w.dc) {
    glwin_close(w);
    error_box("Unable to get a device context!");
    return false;
  }
  // w.rc is passed by reference, so a context that was created but could not be made current is
  // already in the record when glwin_close runs, and gets deleted there.
  if (!glwin_setup_context(w.dc, w.width, w.height, w.rc, w.colour_bits)) {
    error_box("Unable to set an OpenGL!");
    glwin_close(w);
    return false;
  }
  // Nothing in the renderer handles these; the host sees its window as it always has.
  platform::window_start_timer(w.window, 1, 1000);
  platform::window_start_timer(w.window, 2, 1);
  return true;
}

// The order is fixed: the pixel format must be set on the device context before a context is
// created from it, and the GL calls below need that context current. A failure here only reports
// and returns; releasing things is left to the caller.
bool glwin_setup_context(void* dc, int width, int height, void*& rc, std::uint32_t colour_bits) {
  platform::gl_libraries_load();
  platform::pixel_format_request request;
  request.colour_bits = colour_bits;
  int format = platform::gl_choose_pixel_format(dc, request);
  if (format == 0) {
    error_box("Unable to find a suitable pixel format");
    return false;
  }
  if (!platform::gl_set_pixel_format(dc, format, request)) {
    error_box("Unable to set the pixel format");
    return false;
  }
  rc = platform::gl_create_context(dc);
  if (!rc) {
    error_box("Unable to create an OpenGL rendering context");
    return false;
  }
  if (!platform::gl_make_current(dc, rc)) {
    error_box("Unable to activate OpenGL rendering context");
    return false;
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, width, height);
  gluPerspective(45.0, height != 0 ? static_cast<double>(width) / height : 1.0, 0.1, 10000000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
  glClearColor(0.0f, 0.0f, 0.5f, 1.0f);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  return true;
}

void glwin_close(glwin& w) {
  if (w.fullscreen) {
    platform::display_mode_restore();
    platform::cursor_show();
  }
  // The context is detached before it is deleted, and the device context is released while its
  // window still exists. Each handle is nulled afterwards, so a second close skips it.
  if (!platform::gl_make_current(nullptr, nullptr)) error_box("Release of DC and RC failed!");
  // A context that was never created is not reported as failing to go away.
  if (w.rc) {
    if (!platform::gl_delete_context(w.rc)) error_box("Release of rendering context failed!");
    w.rc = nullptr;
  }
  if (w.dc) {
    if (!platform::gl_release_dc(w.window, w.dc)) error_box("Release of device context failed!");
    w.dc = nullptr;
  }
  if (w.window) {
    if (!platform::window_destroy(w.window)) error_box("Unable to destroy window!");
    w.window = nullptr;
  }
  if (!platform::window_class_unregister("OpenGL")) error_box("Unable to unregister window class!");
}

void glwin_present(const glwin& w) {
  glFlush();
  platform::gl_swap_buffers(w.dc);
}

void set_ortho2d(const glwin& w) {
  glViewport(0, 0, w.width, w.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The half-pixel shift puts whole coordinates on pixel centres: at width 800 the range is -0.5
  // to 799.5. Passing the larger value as the bottom makes y grow downwards, and near 1000 with
  // far -1000 makes a larger z lie deeper.
  glOrtho(-0.5, w.width - 0.5, w.height - 0.5, -0.5, 1000.0, -1000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void set_perspective(const glwin& w, double fovy, double znear, double zfar) {
  glViewport(0, 0, w.width, w.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A window of height 0 gets an aspect ratio of 1 instead of a division by zero.
  gluPerspective(fovy, w.height != 0 ? static_cast<double>(w.width) / w.height : 1.0, znear, zfar);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void set_vsync(bool on) {
  void* proc = gl_getproc(platform::gl_swap_interval_name());
  if (proc) platform::gl_swap_interval(proc, glwin_main.dc, on ? 1 : 0);
}

std::string take_screenshot(const glwin& w) {
  // Pack settings are global GL state, so they are reset to make the rows land without gaps or
  // offsets in the tightly sized buffer below.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  if (w.width <= 0 || w.height <= 0) raise_failure("Screenshot of an empty window");
  // Widening before the multiplication keeps the product out of 32-bit arithmetic. A window of 800
  // by 600 needs 1,920,000 bytes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w.width) * static_cast<std::size_t>(w.height) * 4);
  // B, G, R, A bytes, bottom row first: already the layout of a 32-bit BMP.
  glReadPixels(0, 0, w.width, w.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  std::string name = "screenshot-" + time_stamp() + ".bmp";
  if (!bmp_write(name, pixels, w.width, w.height, false, false)) raise_failure("Unable to write " + name);
  return name;
}

}  // namespace nevo
