// The GL window: binding to the host's window, the context and its initial
// state, the 2D and 3D projection set-ups, presenting, vertical sync and
// screenshots. Everything runs on the host's render thread, which owns the context.
#pragma once

#include <cstdint>
#include <string>

namespace nevo {

// The renderer's window record. The window is the host's; the library never creates one.
struct glwin {
  void* window = nullptr;        // host window (HWND, or the X11 Window id)
  void* dc = nullptr;            // device context, from glwin_open
  void* rc = nullptr;            // rendering context, from glwin_setup_context
  std::uint8_t fullscreen = 0;   // requested; cleared when the mode switch fails
  std::int32_t width = 0;        // drawable size in pixels
  std::int32_t height = 0;
  std::uint32_t colour_bits = 0; // start-up sets 32
};

// The one window record of the library (start-up fills it).
extern glwin glwin_main;

// Prepares the window, gets its device context and sets up the context; on
// success starts the window timers 1 (1000 ms) and 2 (1 ms). Failures show an
// "Error" box, undo what was done and return false.
bool glwin_open(glwin& w);

// Pixel format, rendering context (made current) and initial GL state.
bool glwin_setup_context(void* dc, int width, int height, void*& rc, std::uint32_t colour_bits);

// Undoes glwin_open step by step, each failing step with its own "Error" box.
void glwin_close(glwin& w);

// glFlush, then swap buffers.
void glwin_present(const glwin& w);

// One unit per pixel, origin at the top-left pixel centre, y downwards.
void set_ortho2d(const glwin& w);

// Perspective projection (vertical field of view in degrees) over the whole window.
void set_perspective(const glwin& w, double fovy, double znear, double zfar);

// Swap interval 1 (on) or 0 (off) when the driver offers the control; else nothing.
// Uses the device context of glwin_main.
void set_vsync(bool on);

// Writes the window as "screenshot-<time stamp>.bmp" (32 bits) into the current
// folder and returns the file name; a file error raises nevo::failure.
std::string take_screenshot(const glwin& w);

}  // namespace nevo
