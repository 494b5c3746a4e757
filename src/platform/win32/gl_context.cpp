// GL context on the Win32 window that the host created (WGL).
// <windows.h> comes first so that GL's headers take its macros.
#include <windows.h>

#include "platform/gl_context.h"

#include <cstdint>
#include <string>

namespace nevo::platform {

namespace {

// After gl_libraries_load returns, these two are either both set or both null.
HMODULE g_opengl32 = nullptr;
HMODULE g_glu32 = nullptr;

HWND as_hwnd(void* window) { return static_cast<HWND>(window); }
HDC as_hdc(void* dc) { return static_cast<HDC>(dc); }

// Choosing and setting the pixel format both build their descriptor here, so the same request
// yields the same description in both calls.
PIXELFORMATDESCRIPTOR descriptor(const pixel_format_request& request) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = static_cast<BYTE>(request.colour_bits);
  pfd.cDepthBits = request.depth_bits;
  pfd.cStencilBits = request.stencil_bits;
  pfd.iLayerType = PFD_MAIN_PLANE;
  return pfd;
}
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
static_assert(sizeof(DEVMODEA) == 156);

}  // namespace

bool gl_libraries_load() {
  // A repeated call loads nothing, so the modules' reference counts do not grow and one
  // gl_libraries_release balances any number of successful loads.
  if (g_opengl32 && g_glu32) return true;
  g_opengl32 = LoadLibraryA("OpenGL32.dll");
  g_glu32 = LoadLibraryA("GLU32.dll");
  if (g_opengl32 && g_glu32) return true;
  // Lets go of the one library that did load, if any, and clears both handles, so a later call
  // starts afresh.
  gl_libraries_release();
  return false;
}

void gl_libraries_release() {
  // GLU goes first because it is built on OpenGL. The null checks also cover a half-finished load
  // and a second release.
  if (g_glu32) FreeLibrary(g_glu32);
  if (g_opengl32) FreeLibrary(g_opengl32);
  g_glu32 = nullptr;
  g_opengl32 = nullptr;
}

void* gl_window_dc(void* window) {
  // GetDC(nullptr) would return the device context of the whole screen, so a null window is
  // answered here.
  if (!window) return nullptr;
  return GetDC(as_hwnd(window));
}

bool gl_release_dc(void* window, void* dc) { return ReleaseDC(as_hwnd(window), as_hdc(dc)) == 1; }

int gl_choose_pixel_format(void* dc, const pixel_format_request& request) {
  PIXELFORMATDESCRIPTOR pfd = descriptor(request);
  return ChoosePixelFormat(as_hdc(dc), &pfd);
}

bool gl_set_pixel_format(void* dc, int format, const pixel_format_request& request) {
  PIXELFORMATDESCRIPTOR pfd = descriptor(request);
  return SetPixelFormat(as_hdc(dc), format, &pfd) != FALSE;
}

void* gl_create_context(void* dc) { return wglCreateContext(as_hdc(dc)); }

bool gl_make_current(void* dc, void* context) {
  // Without a context, dc is ignored and whatever context is current on the calling thread is
  // released.
  if (!context) return wglMakeCurrent(nullptr, nullptr) != FALSE;
  return wglMakeCurrent(as_hdc(dc), static_cast<HGLRC>(context)) != FALSE;
}

bool gl_delete_context(void* context) { return wglDeleteContext(static_cast<HGLRC>(context)) != FALSE; }

bool gl_swap_buffers(void* dc) { return SwapBuffers(as_hdc(dc)) != FALSE; }

// Needs a current context on the calling thread. OpenGL 1.1 functions also come back null, because
// opengl32.dll exports those directly.
void* gl_proc_address(const char* name) {
  PROC p = wglGetProcAddress(name);
  // Some drivers answer a missing name with a small number instead of null.
  auto v = reinterpret_cast<std::intptr_t>(p);
  if (v == 0 || v == 1 || v == 2 || v == 3 || v == -1) return nullptr;
  return reinterpret_cast<void*>(p);
}

const char* gl_swap_interval_name() { return "wglSwapIntervalEXT"; }

bool gl_swap_interval(void* proc, void*, int interval) {
  if (!proc) return false;
  using swap_interval_fn = BOOL(WINAPI*)(int);
  // The extension takes only the interval and applies it to the current context, so dc goes
  // unused. The WINAPI convention in the cast must match the driver's function, or a 32-bit call
  // would corrupt the stack.
  return reinterpret_cast<swap_interval_fn>(proc)(interval) != FALSE;
}

bool window_client_size(void* window, int& width, int& height) {
  RECT r;
  // On failure width and height keep the caller's values.
  if (!window || !GetClientRect(as_hwnd(window), &r)) return false;
  width = r.right - r.left;
  height = r.bottom - r.top;
  return true;
}

void window_set_title(void* window, const std::string& title) {
  if (window) SetWindowTextA(as_hwnd(window), title.c_str());
}

void window_place_topmost(void* window, int width, int height) {
  HWND hwnd = as_hwnd(window);
  MoveWindow(hwnd, 0, 0, width, height, TRUE);
  SetWindowLongA(hwnd, GWL_EXSTYLE, GetWindowLongA(hwnd, GWL_EXSTYLE) | WS_EX_TOPMOST);
}

bool window_start_timer(void* window, unsigned id, unsigned period_ms) {
  // With no callback given, the timer arrives as WM_TIMER messages carrying this id in the
  // window's own message loop.
  return SetTimer(as_hwnd(window), id, period_ms, nullptr) != 0;
}

bool window_destroy(void* window) { return DestroyWindow(as_hwnd(window)) != FALSE; }

bool window_class_unregister(const std::string& name) {
  // The class is looked up under the running executable's module, not the library's. Windows
  // refuses while a window of the class still exists, so window_destroy has to come first.
  return UnregisterClassA(name.c_str(), GetModuleHandleA(nullptr)) != FALSE;
}

bool display_mode_set(int width, int height, std::uint32_t bits) {
  DEVMODEA mode{};
  mode.dmSize = sizeof(DEVMODEA);
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  mode.dmBitsPerPel = bits;
  // Only the fields flagged here are taken from mode; the refresh rate is left to the system.
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  // CDS_FULLSCREEN makes the change temporary: it is not stored in the registry, which is why
  // display_mode_restore can return to the stored mode by passing null.
  return ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

void display_mode_restore() { ChangeDisplaySettingsA(nullptr, 0); }

// ShowCursor raises a counter by one and the cursor shows from 0 upwards, so one call undoes one
// hide: -1 becomes 0, but -2 only -1.
void cursor_show() { ShowCursor(TRUE); }

}  // namespace nevo::platform
