/*
 * Opens one window with one GL context on first demand, detects the driver's capabilities and
 * hands that same context, or the reason there is none, to later callers. The readers flip GL's
 * bottom-up rows, so that pixel, window_pixels and blob_around share coordinates counted from the
 * top-left corner. The folder and box helpers change process-wide state, the working folder and
 * the captured standard error, and put it back when they are destroyed.
 */
#include "gl_fixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <random>

#include "gl/opengl1x.h"
#include "host_window.h"

namespace gltest {

namespace {

// The outcome of the single attempt. Once g_tried is set, a failure is not tried again: later
// calls repeat g_reason.
bool g_tried = false;
bool g_ok = false;
std::string g_reason;

}  // namespace

bool shared_context(std::string& reason) {
  if (!g_tried) {
    g_tried = true;
    // Nobody watches a test: a box the library raises (a failed pixel format,
    // say) must not wait for a click. Its line goes to standard error.
    host::boxes_unattended();
    if (!host::display_available()) {
      g_reason = "no display (run under xvfb-run)";
    } else if (void* w = host::window_create(win_w, win_h, "test_gl", g_reason)) {
      nevo::glwin_main = nevo::glwin{};
      nevo::glwin_main.window = w;
      nevo::glwin_main.width = win_w;
      nevo::glwin_main.height = win_h;
      nevo::glwin_main.colour_bits = 32;
      // Capabilities are asked of a live driver, so detection has to follow a successful
      // glwin_open.
      if (nevo::glwin_open(nevo::glwin_main)) {
        nevo::detect_glcaps();
        g_ok = true;
      } else {
        g_reason = "glwin_open failed on the test window";
      }
    }
  }
  reason = g_reason;
  // Done on each successful call, so a test that left its own context current does not affect the
  // next one.
  if (g_ok) restore_shared_context();
  return g_ok;
}

void restore_shared_context() {
  nevo::platform::gl_make_current(nevo::glwin_main.dc, nevo::glwin_main.rc);
}

// The old working folder is read in the initialiser, before the body moves away from it. The
// random number keeps runs with the same tag apart.
work_folder::work_folder(const std::string& tag) : saved(std::filesystem::current_path()) {
  path = std::filesystem::temp_directory_path() / ("nevo-" + tag + "-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(path);
  std::filesystem::current_path(path);
}

work_folder::~work_folder() {
  std::error_code ec;
  // Leaves the folder before deleting it, since Windows refuses to remove a working folder. The
  // error_code overloads keep a file system failure from throwing out of the destructor.
  std::filesystem::current_path(saved, ec);
  std::filesystem::remove_all(path, ec);
}

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  // A bare file name has no parent path, so there is no folder to create.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::ostream& operator<<(std::ostream& os, const rgba& c) {
  // Without int() the stream would print the bytes as characters.
  return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

rgba pixel(int x, int y) {
  rgba c;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL counts rows from the bottom: y = 0 reads row 479, y = 479 reads row 0.
  glReadPixels(x, win_h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &c);
  return c;
}

std::vector<rgba> window_pixels() {
  std::vector<rgba> bottom_up(static_cast<std::size_t>(win_w) * win_h);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, win_w, win_h, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  std::vector<rgba> out(bottom_up.size());
  for (int y = 0; y < win_h; ++y)
    for (int x = 0; x < win_w; ++x)
      out[static_cast<std::size_t>(y) * win_w + x] = bottom_up[static_cast<std::size_t>(win_h - 1 - y) * win_w + x];
  return out;
}

blob blob_around(const std::vector<rgba>& px, int cx, int cy, int reach, const std::function<bool(const rgba&)>& picked) {
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int y = std::max(0, cy - reach); y <= std::min(win_h - 1, cy + reach); ++y)
    for (int x = std::max(0, cx - reach); x <= std::min(win_w - 1, cx + reach); ++x)
      if (picked(px[static_cast<std::size_t>(y) * win_w + x])) {
        n += 1, sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
      }
  // One pixel has no axes, so for a count of 0 or 1 the centre and elongation stay 0.
  if (n < 2) return {static_cast<int>(n)};
  const double mx = sx / n, my = sy / n;
  const double vx = sxx / n - mx * mx, vy = syy / n - my * my, cxy = sxy / n - mx * my;
  // mid + half and mid - half are the eigenvalues of the covariance matrix, the variances along
  // the long and short axes. With vx = 4, vy = 1 and cxy = 0 they are 4 and 1, an elongation of 2.
  // The floor of 1e-9 avoids a division by zero when the pixels lie on one line.
  const double mid = (vx + vy) / 2, half = std::sqrt((vx - vy) * (vx - vy) / 4 + cxy * cxy);
  return {static_cast<int>(n), mx, my, std::sqrt((mid + half) / std::max(mid - half, 1e-9))};
}

void clear_2d(float r, float g, float b) {
  glDisable(GL_BLEND);
  glClearColor(r, g, b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  nevo::set_ortho2d(nevo::glwin_main);
}

GLenum gl_error() {
  GLenum first = glGetError();
  // GL may hold several error flags, so they are read until none is left; the first one is
  // returned.
  while (glGetError() != GL_NO_ERROR) {
  }
  return first;
}

::testing::AssertionResult promised_state() {
  // Starts at -1 so that a query that writes nothing is not taken for texture 0.
  GLint tex = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
  if (tex != 0) return ::testing::AssertionFailure() << "texture " << tex << " left bound";
  if (!glIsEnabled(GL_LIGHTING)) return ::testing::AssertionFailure() << "lighting left off";
  if (!glIsEnabled(GL_DEPTH_TEST)) return ::testing::AssertionFailure() << "depth test left off";
  return ::testing::AssertionSuccess();
}

box_capture::box_capture() {
  ::testing::internal::CaptureStderr();
  host::box_closer_start();
}

box_capture::~box_capture() {
  // GoogleTest allows one capture of standard error at a time, so one that no test has read must
  // still be ended here.
  if (!taken) texts();
}

// Ends the capture as well as reading it, so call it at most once per object.
std::string box_capture::texts() {
  taken = true;
  std::string s = ::testing::internal::GetCapturedStderr();
  host::box_closer_stop();
  for (const std::string& t : host::box_texts_take()) s += t + "\n";
  return s;
}

}  // namespace gltest
