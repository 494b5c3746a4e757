// A real window for programs that play the host: nevo-host and the GL tests.
// On X11 the window has a GLX-capable visual (RGBA, double buffer, depth 24,
// stencil 8) and its handle is the Window id; on Windows it is an HWND of the
// class "OpenGL" with its own device context, and the library sets its pixel
// format. The handle goes to the library as the host's window.
#pragma once

#include <string>
#include <vector>

namespace host {

// Whether windows can be opened at all (X11 needs a display).
bool display_available();

// Opens and shows a window whose client area is width x height; null with a
// reason on failure. A popup window has no frame (what a fullscreen host
// gives), so its window and client sizes are the same.
void* window_create(int width, int height, const std::string& title, std::string& reason, bool popup = false);

// Handles the window's pending events; false once the user asked to close it.
bool window_pump(void* window);

// What the window shows now: width x height RGBA pixels of its client area,
// rows from the top (alpha 255). Empty when the window cannot be read.
std::vector<unsigned char> window_capture(void* window, int width, int height);

// Destroys the window (quietly, if the library destroyed it already).
void window_destroy(void* window);

// Message boxes of this process are closed as soon as they appear and their
// texts kept as "[caption] text" (Windows; on X11 the library's boxes are
// lines on standard error and nothing waits). With a record file each text is
// also appended to it at once. box_texts_take returns and clears what was
// collected.
void box_closer_start(const std::string& record_file = "");
void box_closer_stop();
std::vector<std::string> box_texts_take();

// For runs that nobody watches: the library shows no message box at all but
// answers it at once, its text going to standard error as one line (and,
// with a record file, appended to it). Sets the process environment the
// library reads (NEVO_UNATTENDED, NEVO_BOX_RECORD).
void boxes_unattended(const std::string& record_file = "");

}  // namespace host
