// The host window on X11: its own display connection and a GLX visual.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <GL/glx.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "host_window.h"

namespace host {

namespace {

// The connection is opened on first use and kept for later calls, so the windows made here share
// one event queue.
Display* g_display = nullptr;
Atom g_delete_window = 0;

// A busy X server refuses connections for a moment when many clients connect
// at once (parallel test processes); retry briefly.
Display* display() {
  // At most 50 tries with 20 ms after each failure, so an unreachable server costs about a second
  // before null comes back. A later call tries again, since g_display is still null.
  for (int attempt = 0; !g_display && attempt < 50; ++attempt) {
    g_display = XOpenDisplay(nullptr);
    if (g_display)
      g_delete_window = XInternAtom(g_display, "WM_DELETE_WINDOW", False);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return g_display;
}

// A Window is an integer id, not an address; this undoes the cast at the end of window_create.
Window as_window(void* w) { return static_cast<Window>(reinterpret_cast<std::uintptr_t>(w)); }

int g_x_error = 0;
// Xlib's default handler ends the process on a protocol error. This one only notes the code, so a
// failed request can be survived.
int record_x_error(Display*, XErrorEvent* e) {
  g_x_error = e->error_code;
  return 0;
}

}  // namespace

// Looks only at the environment and opens no connection, so window_create can still fail after a
// true result.
bool display_available() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

void* window_create(int width, int height, const std::string& title, std::string& reason, bool popup) {
  Display* d = display();
  if (!d) {
    reason = "cannot open the X display";
    return nullptr;
  }
  // GLX_RGBA and GLX_DOUBLEBUFFER are bare flags, the others are name and value pairs, and None
  // ends the list.
  int attrs[] = {GLX_RGBA,        GLX_DOUBLEBUFFER, GLX_RED_SIZE,   8, GLX_GREEN_SIZE,     8,
                 GLX_BLUE_SIZE,   8,                GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8,
                 None};
  int screen = DefaultScreen(d);
  XVisualInfo* vi = glXChooseVisual(d, screen, attrs);
  if (!vi) {
    reason = "no GLX visual with RGBA, double buffer, depth 24 and stencil 8";
    return nullptr;
  }
  Window root = RootWindow(d, screen);
  XSetWindowAttributes swa{};
  // The chosen visual may differ from the root window's, and then an inherited colormap would make
  // XCreateWindow fail with BadMatch. The explicit border pixel avoids the same error when the
  // depths differ.
  swa.colormap = XCreateColormap(d, root, vi->visual, AllocNone);
  swa.border_pixel = 0;
  swa.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask;
  swa.override_redirect = popup ? True : False;  // no window-manager frame
  // Keep the whole picture even where other windows cover it, so that what
  // the window shows can be read back.
  swa.backing_store = Always;
  Window w = XCreateWindow(d, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                           vi->depth, InputOutput, vi->visual,
                           CWColormap | CWBorderPixel | CWEventMask | CWOverrideRedirect | CWBackingStore, &swa);
  XFree(vi);
  if (!w) {
    reason = "XCreateWindow failed";
    return nullptr;
  }
  XStoreName(d, w, title.c_str());
  // With this protocol set, the window manager's close button sends a ClientMessage, which
  // window_pump looks for, instead of cutting the connection.
  XSetWMProtocols(d, w, &g_delete_window, 1);
  XMapWindow(d, w);
  // Drawing into a window that is not yet mapped is lost.
  XEvent ev;
  // Takes only this window's structure events off the queue, so its Expose and key events stay for
  // window_pump.
  do XWindowEvent(d, w, StructureNotifyMask, &ev);
  while (ev.type != MapNotify);
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w));
}

bool window_pump(void* window) {
  Display* d = display();
  if (!d) return false;
  bool open = true;
  // XPending does not block, so the loop ends once the queue is empty. A close request is read
  // once and not remembered: later calls return true again, so the caller must act on the first
  // false.
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == ClientMessage && ev.xclient.window == as_window(window) &&
        static_cast<Atom>(ev.xclient.data.l[0]) == g_delete_window)
      open = false;
    if (ev.type == DestroyNotify && ev.xdestroywindow.window == as_window(window)) open = false;
  }
  return open;
}

std::vector<unsigned char> window_capture(void* window, int width, int height) {
  Display* d = display();
  std::vector<unsigned char> out;
  if (!d || !window || width <= 0 || height <= 0) return out;
  // Errors of earlier requests arrive here, under the previous handler, and are not blamed on the
  // capture.
  XSync(d, False);
  XErrorHandler previous = XSetErrorHandler(record_x_error);
  g_x_error = 0;
  XImage* img = XGetImage(d, as_window(window), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          AllPlanes, ZPixmap);
  XSync(d, False);
  XSetErrorHandler(previous);
  if (!img) return out;
  if (g_x_error == 0) {
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Moves the mask down to bit 0 and scales the value to 0..255. With mask 0xF800 the shift is
    // 11 and the mask becomes 31, so a field of 16 gives 16 * 255 / 31 = 131 and 31 gives 255. A
    // zero mask must return early, or the loop would never end.
    auto channel = [](unsigned long pixel, unsigned long mask) -> unsigned char {
      if (!mask) return 0;
      int shift = 0;
      while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
      }
      return static_cast<unsigned char>(((pixel >> shift) & mask) * 255 / mask);
    };
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        unsigned char* o = &out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
        o[0] = channel(p, img->red_mask);
        o[1] = channel(p, img->green_mask);
        o[2] = channel(p, img->blue_mask);
        o[3] = 255;
      }
  }
  // Also reached after an X error, when the result stays empty.
  XDestroyImage(img);
  return out;
}

void window_destroy(void* window) {
  Display* d = display();
  if (!d || !window) return;
  // The window may already be gone, which raises BadWindow. The XSync makes that error arrive
  // while the recording handler is still in place.
  XErrorHandler previous = XSetErrorHandler(record_x_error);
  XDestroyWindow(d, as_window(window));
  XSync(d, False);
  XSetErrorHandler(previous);
}

void box_closer_start(const std::string&) {}
void box_closer_stop() {}
std::vector<std::string> box_texts_take() { return {}; }

void boxes_unattended(const std::string& record_file) {
  setenv("NEVO_UNATTENDED", "1", 1);
  // An empty name removes the variable, so a file named by an earlier call does not linger.
  if (record_file.empty())
    unsetenv("NEVO_BOX_RECORD");
  else
    setenv("NEVO_BOX_RECORD", record_file.c_str(), 1);
}

}  // namespace host
