// GL context on an X11 window that the host created: the library opens its
// own display connection, finds the window's visual and creates a GLX context
// for it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/gl_context.h"

#include <GL/glx.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <thread>

namespace nevo::platform {

namespace {

// The library's connection, opened on first use and kept for the process.
Display* g_display = nullptr;

// A busy X server refuses connections for a moment (EAGAIN, reset) when many
// clients connect at once; a short retry rides that out.
Display* display() {
  for (int attempt = 0; !g_display && attempt < 50; ++attempt) {
    g_display = XOpenDisplay(nullptr);
    if (!g_display) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return g_display;
}

// What a "device context" is on X11: the window and the visual chosen for it.
struct x11_dc {
  Window window = 0;
  XVisualInfo visual{};
  bool format_set = false;
};
std::list<x11_dc> g_dcs;

x11_dc* as_dc(void* dc) {
  for (x11_dc& d : g_dcs)
    if (&d == dc) return &d;
  return nullptr;
}

Window as_window(void* window) { return static_cast<Window>(reinterpret_cast<std::uintptr_t>(window)); }

// X errors go to a handler that ends the process by default. Calls on a
// window the host may already have destroyed run inside this trap instead.
int g_x_error = 0;
int record_x_error(Display*, XErrorEvent* e) {
  g_x_error = e->error_code;
  return 0;
}

struct x_error_trap {
  XErrorHandler previous;
  x_error_trap() : previous(XSetErrorHandler(record_x_error)) { g_x_error = 0; }
  ~x_error_trap() { XSetErrorHandler(previous); }
  bool failed(Display* d) {
    XSync(d, False);
    return g_x_error != 0;
  }
};

bool window_attributes(Display* d, Window w, XWindowAttributes& attrs) {
  if (!d || !w) return false;
  x_error_trap trap;
  Status ok = XGetWindowAttributes(d, w, &attrs);
  return !trap.failed(d) && ok != 0;
}

bool glx_extension(Display* d, const char* name) {
  const char* list = glXQueryExtensionsString(d, DefaultScreen(d));
  if (!list) return false;
  std::size_t n = std::strlen(name);
  for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name))
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}

}  // namespace

bool gl_libraries_load() { return true; }  // libGL and libGLU are linked
void gl_libraries_release() {}

void* gl_window_dc(void* window) {
  Display* d = display();
  XWindowAttributes attrs;
  if (!window_attributes(d, as_window(window), attrs)) return nullptr;
  g_dcs.push_back(x11_dc{as_window(window), {}, false});
  return &g_dcs.back();
}

bool gl_release_dc(void*, void* dc) {
  for (auto it = g_dcs.begin(); it != g_dcs.end(); ++it)
    if (&*it == dc) {
      g_dcs.erase(it);
      return true;
    }
  return false;
}

int gl_choose_pixel_format(void* dc, const pixel_format_request&) {
  x11_dc* x = as_dc(dc);
  Display* d = display();
  XWindowAttributes attrs;
  if (!x || !window_attributes(d, x->window, attrs)) return 0;
  XVisualInfo tmpl{};
  tmpl.visualid = XVisualIDFromVisual(attrs.visual);
  int n = 0;
  XVisualInfo* vi = XGetVisualInfo(d, VisualIDMask, &tmpl, &n);
  if (!vi) return 0;
  int use_gl = 0, rgba = 0, doubled = 0;
  bool fits = glXGetConfig(d, vi, GLX_USE_GL, &use_gl) == 0 && use_gl &&
              glXGetConfig(d, vi, GLX_RGBA, &rgba) == 0 && rgba &&
              glXGetConfig(d, vi, GLX_DOUBLEBUFFER, &doubled) == 0 && doubled;
  int id = static_cast<int>(vi->visualid);
  XFree(vi);
  return fits ? id : 0;
}

bool gl_set_pixel_format(void* dc, int format, const pixel_format_request&) {
  x11_dc* x = as_dc(dc);
  Display* d = display();
  XWindowAttributes attrs;
  if (!x || format <= 0 || !window_attributes(d, x->window, attrs)) return false;
  // The window's visual was fixed when the host created it.
  if (XVisualIDFromVisual(attrs.visual) != static_cast<VisualID>(format)) return false;
  XVisualInfo tmpl{};
  tmpl.visualid = static_cast<VisualID>(format);
  int n = 0;
  XVisualInfo* vi = XGetVisualInfo(d, VisualIDMask, &tmpl, &n);
  if (!vi) return false;
  x->visual = *vi;
  x->format_set = true;
  XFree(vi);
  return true;
}

void* gl_create_context(void* dc) {
  x11_dc* x = as_dc(dc);
  Display* d = display();
  if (!x || !x->format_set) return nullptr;
  x_error_trap trap;
  GLXContext ctx = glXCreateContext(d, &x->visual, nullptr, True);
  if (trap.failed(d) && ctx) {
    glXDestroyContext(d, ctx);
    ctx = nullptr;
  }
  return ctx;
}

bool gl_make_current(void* dc, void* context) {
  Display* d = display();
  if (!d) return false;
  x_error_trap trap;
  Bool ok;
  if (!context) {
    ok = glXMakeCurrent(d, None, nullptr);
  } else {
    x11_dc* x = as_dc(dc);
    if (!x) return false;
    ok = glXMakeCurrent(d, x->window, static_cast<GLXContext>(context));
  }
  return !trap.failed(d) && ok;
}

bool gl_delete_context(void* context) {
  Display* d = display();
  if (!d || !context) return false;
  x_error_trap trap;
  glXDestroyContext(d, static_cast<GLXContext>(context));
  return !trap.failed(d);
}

bool gl_swap_buffers(void* dc) {
  x11_dc* x = as_dc(dc);
  if (!x) return false;
  glXSwapBuffers(display(), x->window);
  // The picture travels on the library's own connection; once the server has
  // it, anyone reading the window (the host's screenshots) sees this frame.
  XSync(display(), False);
  return true;
}

void* gl_proc_address(const char* name) {
  return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

const char* gl_swap_interval_name() { return "glXSwapIntervalEXT"; }

bool gl_swap_interval(void* proc, void* dc, int interval) {
  x11_dc* x = as_dc(dc);
  Display* d = display();
  // The stub GLX hands out for an unsupported name must not be called.
  if (!proc || !x || !glx_extension(d, "GLX_EXT_swap_control")) return false;
  x_error_trap trap;
  reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(proc)(d, x->window, interval);
  return !trap.failed(d);
}

bool window_client_size(void* window, int& width, int& height) {
  XWindowAttributes attrs;
  if (!window_attributes(display(), as_window(window), attrs)) return false;
  width = attrs.width;
  height = attrs.height;
  return true;
}

void window_set_title(void* window, const std::string& title) {
  Display* d = display();
  if (!d || !window) return;
  x_error_trap trap;
  XStoreName(d, as_window(window), title.c_str());
  trap.failed(d);
}

void window_place_topmost(void* window, int width, int height) {
  Display* d = display();
  if (!d || !window || width <= 0 || height <= 0) return;
  x_error_trap trap;
  Window w = as_window(window);
  XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
  XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&above), 1);
  XClearArea(d, w, 0, 0, 0, 0, True);
  trap.failed(d);
}

bool window_start_timer(void*, unsigned, unsigned) { return true; }

bool window_destroy(void* window) {
  Display* d = display();
  if (!d || !window) return false;
  x_error_trap trap;
  XDestroyWindow(d, as_window(window));
  return !trap.failed(d);
}

bool window_class_unregister(const std::string&) { return true; }

bool display_mode_set(int width, int height, std::uint32_t) {
  Display* d = display();
  if (!d) return false;
  int screen = DefaultScreen(d);
  return DisplayWidth(d, screen) == width && DisplayHeight(d, screen) == height;
}

void display_mode_restore() {}
void cursor_show() {}

}  // namespace nevo::platform
