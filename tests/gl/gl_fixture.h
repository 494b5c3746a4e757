// One real window and GL context for the whole test program, opened through
// the library's own glwin_open on a window that the host helper creates, as
// the start-up path does. Tests read the back buffer before anything is
// presented, so what they see is exactly what they drew.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gl/dogl.h"
#include "platform/gl_context.h"

namespace gltest {

constexpr int win_w = 640;
constexpr int win_h = 480;

// Opens the shared context on first use; false (with a reason) when there is
// no display or no context could be made.
bool shared_context(std::string& reason);

// Makes the shared context current again (after a test that made its own).
void restore_shared_context();

// Skips the test when no GL context is available.
#define GL_TEST_CONTEXT()                                  \
  do {                                                     \
    std::string reason_;                                   \
    if (!gltest::shared_context(reason_)) GTEST_SKIP() << reason_; \
  } while (0)

struct rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const rgba&) const = default;
};
std::ostream& operator<<(std::ostream& os, const rgba& c);

// The pixel at window position (x, y), counted from the top-left corner.
rgba pixel(int x, int y);
// Every pixel of the window, rows from the top.
std::vector<rgba> window_pixels();
// The pixels a test picks within `reach` of window pixel (cx, cy): how many,
// their centre, and their elongation, the ratio of their longest to their
// shortest axis from the second moments (1 for a disc, whichever way an
// ellipse is turned).
struct blob {
  int count = 0;
  double x = 0, y = 0;
  double elongation = 0;
};
blob blob_around(const std::vector<rgba>& px, int cx, int cy, int reach, const std::function<bool(const rgba&)>& picked);
// Clears colour and depth to the given colour and sets up 2D drawing over the window.
void clear_2d(float r = 0, float g = 0, float b = 0);
// The GL error flag, read and cleared.
GLenum gl_error();

// The state every drawing routine promises to leave: texture 0 bound,
// lighting and depth test on.
::testing::AssertionResult promised_state();

// A fresh folder under the temporary folder, the working folder while alive
// (the library writes its shader log and dumps there), removed afterwards.
struct work_folder {
  std::filesystem::path path, saved;
  explicit work_folder(const std::string& tag);
  ~work_folder();
};
// A whole file as bytes ("" when missing), and a file made of bytes (its folder created).
std::string file_text(const std::filesystem::path& p);
void write_bytes(const std::filesystem::path& p, const std::string& bytes);

// Collects the library's "Error" boxes while alive: their lines on standard
// error (the tests run unattended, so no box is shown), and on Windows the
// texts of any box that appeared anyway, which the helper closes.
struct box_capture {
  box_capture();
  ~box_capture();
  std::string texts();
  bool taken = false;
};

}  // namespace gltest
