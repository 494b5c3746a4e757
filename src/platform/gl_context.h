// The door to OpenGL: the GL and GLU headers as the library uses them, and the
// binding of a GL context to the window that the host owns. WGL on Windows;
// GLX on X11, where the "window handle" is the X11 Window id the host created
// and the library talks to the server through a display connection of its own.
//
// Handles are opaque: a window handle is an HWND or a Window id, a device
// context an HDC or the library's own binding record for that window, a
// rendering context an HGLRC or a GLXContext.
#pragma once

// GL's headers on Windows only need these three macros from <windows.h>;
// defining them here keeps the rest of the OS out of every file that draws.
#if defined(_WIN32) && !defined(APIENTRY)
#define APIENTRY __stdcall
#endif
#if defined(_WIN32) && !defined(WINGDIAPI)
#define WINGDIAPI __declspec(dllimport)
#endif
#if defined(_WIN32) && !defined(CALLBACK)
#define CALLBACK __stdcall
#endif

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>

namespace nevo::platform {

// The pixel format asked of the window.
struct pixel_format_request {
  std::uint32_t colour_bits = 32;
  std::uint8_t depth_bits = 32;
  std::uint8_t stencil_bits = 16;
};

// Loads the system GL and GLU libraries once; both or neither stay loaded.
bool gl_libraries_load();
// Releases what gl_libraries_load kept (library unload).
void gl_libraries_release();

// The device context of a window; null when the window has none (or is no window).
void* gl_window_dc(void* window);
// Gives a device context back; false when the system refuses.
bool gl_release_dc(void* window, void* dc);
// The pixel format closest to the request; 0 when there is none. On X11 the
// window's own visual is the only candidate and must be an RGBA double-buffered GL visual.
int gl_choose_pixel_format(void* dc, const pixel_format_request& request);
// Sets the chosen format on the window; false on failure.
bool gl_set_pixel_format(void* dc, int format, const pixel_format_request& request);
// Creates a rendering context for the device context; null on failure.
void* gl_create_context(void* dc);
// Makes the context current on the device context; a null context deactivates.
bool gl_make_current(void* dc, void* context);
// Deletes a rendering context; false on failure.
bool gl_delete_context(void* context);
// Presents the back buffer.
bool gl_swap_buffers(void* dc);
// Address of a GL or window-system entry point of the current context; null when absent.
// NOTE: GLX hands out dispatch stubs for unknown gl* names, so on X11 a non-null
// address does not prove the driver implements the function.
void* gl_proc_address(const char* name);
// Name of the swap-interval entry point of this window system.
const char* gl_swap_interval_name();
// Calls the swap-interval entry point found under gl_swap_interval_name.
bool gl_swap_interval(void* proc, void* dc, int interval);

// Size of the window's client area; false when the window is unknown.
bool window_client_size(void* window, int& width, int& height);
// Window caption.
void window_set_title(void* window, const std::string& title);
// Moves the window to (0, 0) with the given size, repaints it and keeps it above others.
void window_place_topmost(void* window, int width, int height);
// Starts a periodic window timer (no-op on X11, which has none).
bool window_start_timer(void* window, unsigned id, unsigned period_ms);
// Destroys the window; false on failure.
bool window_destroy(void* window);
// Unregisters a window class of the process (nothing to do on X11).
bool window_class_unregister(const std::string& name);

// Fullscreen display mode of the given size and depth; false when refused.
// X11 changes no modes: it succeeds only when the screen already has that size.
bool display_mode_set(int width, int height, std::uint32_t bits);
// Back to the default display mode.
void display_mode_restore();
// Shows the mouse cursor (undoes a hidden cursor of fullscreen mode).
void cursor_show();

}  // namespace nevo::platform
