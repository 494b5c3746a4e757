// The GL window layer in a real window: context and initial state, the
// failure paths of glwin_open, presenting, the two projections, vsync and the
// screenshot file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

#include "gl/dogl.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "host_window.h"

namespace fs = std::filesystem;
using namespace gltest;

namespace {

// gluPerspective's matrix, column-major, as GL keeps it.
void perspective_matrix(double fovy_deg, double aspect, double zn, double zf, double out[16]) {
  // Dividing by 360 halves the angle and turns it into radians in one step: 45 degrees becomes
  // 22.5, whose tangent is about 0.414, so f is about 2.414.
  double f = 1.0 / std::tan(fovy_deg * std::numbers::pi / 360.0);
  std::fill(out, out + 16, 0.0);
  out[0] = f / aspect;
  out[5] = f;
  out[10] = (zf + zn) / (zn - zf);
  // In column-major order this is the bottom row of the third column. It makes clip-space w equal
  // to -z, so the later division shrinks what is far away.
  out[11] = -1;
  out[14] = 2 * zf * zn / (zn - zf);
}

// The tolerance is relative for elements larger than 1 and absolute for smaller ones. A tolerance
// of 0 demands an exact match, as used for the identity.
void expect_matrix(GLenum which, const double want[16], double tol) {
  GLdouble m[16];
  glGetDoublev(which, m);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], want[i], tol * std::max(1.0, std::fabs(want[i]))) << "element " << i;
}

const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A window of its own with a context of its own; the shared one is current again afterwards.
struct own_window {
  void* handle = nullptr;
  nevo::glwin w;
  // Only creates the window and fills in w; the test calls glwin_open itself. The reason for a
  // failure is not kept, so tests check handle first.
  own_window(int width, int height, bool popup = false) {
    std::string reason;
    handle = host::window_create(width, height, "test_gl own", reason, popup);
    w.window = handle;
    w.width = width;
    w.height = height;
    w.colour_bits = 32;
  }
  // The order matters: the context is no longer current when it is deleted, the device context is
  // released while its window still exists, and the shared context returns last for the next test.
  // The two conditions cover an open that failed or was never reached.
  ~own_window() {
    nevo::platform::gl_make_current(nullptr, nullptr);
    if (w.rc) nevo::platform::gl_delete_context(w.rc);
    if (w.dc) nevo::platform::gl_release_dc(w.window, w.dc);
    host::window_destroy(handle);
    restore_shared_context();
  }
};

}  // namespace

TEST(GlWindow, OpenGivesTheContextAndItsInitialState) {
  // A fresh context, so that the state is the one glwin_open left.
  GL_TEST_CONTEXT();
  own_window own(320, 200);
  ASSERT_TRUE(own.handle);
  ASSERT_TRUE(nevo::glwin_open(own.w));
  EXPECT_TRUE(own.w.dc);
  EXPECT_TRUE(own.w.rc);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], 320);
  EXPECT_EQ(viewport[3], 200);
  double proj[16];
  // The decimals in 320.0 / 200.0 matter: integer division would give 1 instead of 1.6.
  perspective_matrix(45, 320.0 / 200.0, 0.1, 10000000.0, proj);
  expect_matrix(GL_PROJECTION_MATRIX, proj, 1e-6);
  expect_matrix(GL_MODELVIEW_MATRIX, identity, 0);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);

  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  GLint v = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &v);
  EXPECT_EQ(v, GL_LEQUAL);
  glGetIntegerv(GL_SHADE_MODEL, &v);
  EXPECT_EQ(v, GL_SMOOTH);
  glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &v);
  EXPECT_EQ(v, GL_NICEST);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_FLOAT_EQ(clear[0], 0);
  EXPECT_FLOAT_EQ(clear[1], 0);
  EXPECT_FLOAT_EQ(clear[2], 0.5f);
  EXPECT_FLOAT_EQ(clear[3], 1);
  GLfloat depth = 0;
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
  EXPECT_FLOAT_EQ(depth, 1);

  // The context really draws into the host's window: the initial clear colour
  // lands in the back buffer, with the depth and stencil buffers the window offers.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  rgba c;
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &c);
  EXPECT_EQ(c.r, 0);
  EXPECT_EQ(c.g, 0);
  // Half of 255 is 127.5, which may be stored as 127 or 128, hence the tolerance of 1.
  EXPECT_NEAR(c.b, 128, 1);
  GLint depth_bits = 0, stencil_bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
  glGetIntegerv(GL_STENCIL_BITS, &stencil_bits);
  EXPECT_GE(depth_bits, 24);
  EXPECT_GE(stencil_bits, 8);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

TEST(GlWindow, NullWindowFailsWithItsMessageAndNoContext) {
  GL_TEST_CONTEXT();
  nevo::glwin w;
  w.width = 100;
  w.height = 100;
  w.colour_bits = 32;
  box_capture boxes;
  EXPECT_FALSE(nevo::glwin_open(w));
  std::string text = boxes.texts();
  EXPECT_NE(text.find("[Error] Unable to create window!"), std::string::npos) << text;
  // No context was ever made here, so the clean-up must not complain about releasing one.
  EXPECT_EQ(text.find("Release of rendering context failed!"), std::string::npos) << text;
  EXPECT_EQ(w.dc, nullptr);
  EXPECT_EQ(w.rc, nullptr);
  // Later tests draw through the shared context, so it is made current again whatever the failed
  // open left behind.
  restore_shared_context();
}

TEST(GlWindow, WindowThatIsGoneHasNoDeviceContext) {
  GL_TEST_CONTEXT();
  std::string reason;
  void* gone = host::window_create(64, 64, "test_gl gone", reason);
  ASSERT_TRUE(gone) << reason;
  // The handle stays non-null after its window is destroyed, so the open gets past the null case
  // of the previous test and fails one step later, at the device context.
  host::window_destroy(gone);
  nevo::glwin w;
  w.window = gone;
  w.width = 64;
  w.height = 64;
  w.colour_bits = 32;
  box_capture boxes;
  EXPECT_FALSE(nevo::glwin_open(w));
  std::string text = boxes.texts();
  EXPECT_NE(text.find("[Error] Unable to get a device context!"), std::string::npos) << text;
  EXPECT_EQ(w.dc, nullptr);
  EXPECT_EQ(w.rc, nullptr);
  EXPECT_EQ(w.window, nullptr) << "glwin_close let go of the window";
  restore_shared_context();
}

TEST(GlWindow, RefusedFullscreenStillGivesAWindowedContextAtTheRequestedSize) {
  GL_TEST_CONTEXT();
  // The test screen is larger than this, so the mode change is refused. A
  // fullscreen host window has no frame.
  own_window own(200, 150, true);
  ASSERT_TRUE(own.handle);
  own.w.fullscreen = 1;
  // The size asked for differs from the 200 x 150 the window was created with, so the size check
  // below shows that it was really resized.
  own.w.width = 300;
  own.w.height = 220;
  box_capture boxes;
  bool opened = nevo::glwin_open(own.w);
  std::string text = boxes.texts();
  ASSERT_TRUE(opened) << text;
  EXPECT_EQ(own.w.fullscreen, 0);
  std::size_t first = text.find("Unable to switch to fullscreen!");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("Unable to switch to fullscreen!", first + 1), std::string::npos) << "one box only";

  // Pending window events are handled first, so that the resize has arrived before the size is
  // read.
  host::window_pump(own.handle);
  int cw = 0, ch = 0;
  ASSERT_TRUE(nevo::platform::window_client_size(own.handle, cw, ch));
  EXPECT_EQ(cw, 300);
  EXPECT_EQ(ch, 220);
  // Drawing reaches the far corner of the resized window.
  glViewport(0, 0, 300, 220);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  rgba c;
  // Pixels count from 0, so this is the last one of 300 x 220 and lies outside the old 200 x 150
  // area.
  glReadPixels(299, 219, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &c);
  // Putting c.a into the wanted value takes alpha out of the comparison.
  EXPECT_EQ(c, (rgba{0, 255, 0, c.a}));
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

TEST(GlWindow, PresentShowsTheBackBuffer) {
  GL_TEST_CONTEXT();
  clear_2d(1, 0, 0);
  nevo::glwin_present(nevo::glwin_main);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  // What the window shows now.
  auto shown = host::window_capture(nevo::glwin_main.window, win_w, win_h);
  // Stops the test on an empty or short capture, which the indexing below would otherwise read
  // past.
  ASSERT_EQ(shown.size(), std::size_t(win_w) * win_h * 4);
  EXPECT_EQ(shown[0], 255);
  EXPECT_EQ(shown[1], 0);
  EXPECT_EQ(shown[2], 0);
  std::size_t last = shown.size() - 4;
  EXPECT_EQ(shown[last], 255);
  EXPECT_EQ(shown[last + 1], 0);
}

TEST(GlWindow, Ortho2dPutsAPixelAtItsWindowPixelFromTheTopLeft) {
  GL_TEST_CONTEXT();
  // The corners catch a projection that is off by one or by half a pixel, which a point in the
  // middle could hide.
  const int spots[][2] = {{0, 0}, {1, 0}, {0, 1}, {17, 3}, {win_w - 1, 0}, {0, win_h - 1}, {win_w - 1, win_h - 1},
                          {320, 240}};
  for (auto& s : spots) {
    clear_2d();
    // The lowest byte is red and the highest alpha, so 0xFF00FFFF reads back as 255, 255, 0, 255.
    nevo::draw_pixel(s[0], s[1], 0xFF00FFFFu);  // yellow
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(promised_state());
    auto px = window_pixels();
    // The whole window is searched, so a smeared or doubled point fails as well as a misplaced
    // one. Testing red is enough because yellow contains it and the background has none.
    int lit = 0;
    for (int y = 0; y < win_h; ++y)
      for (int x = 0; x < win_w; ++x)
        if (px[static_cast<std::size_t>(y) * win_w + x].r) {
          ++lit;
          EXPECT_EQ(x, s[0]);
          EXPECT_EQ(y, s[1]);
        }
    EXPECT_EQ(lit, 1) << "at " << s[0] << ", " << s[1];
    EXPECT_EQ(px[static_cast<std::size_t>(s[1]) * win_w + s[0]], (rgba{255, 255, 0, 255}));
  }
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], win_w);
  EXPECT_EQ(vp[3], win_h);
  expect_matrix(GL_MODELVIEW_MATRIX, identity, 0);
}

TEST(GlWindow, PerspectiveSetsTheProjectionOverTheWindow) {
  GL_TEST_CONTEXT();
  // The modelview matrix and the viewport are spoiled on purpose, so the checks show that
  // set_perspective resets both itself.
  glMatrixMode(GL_MODELVIEW);
  glTranslated(1, 2, 3);
  glViewport(0, 0, 10, 10);
  nevo::set_perspective(nevo::glwin_main, 60, 0.5, 5000);
  double proj[16];
  perspective_matrix(60, double(win_w) / win_h, 0.5, 5000, proj);
  expect_matrix(GL_PROJECTION_MATRIX, proj, 1e-6);
  expect_matrix(GL_MODELVIEW_MATRIX, identity, 0);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], win_w);
  EXPECT_EQ(vp[3], win_h);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

namespace {
int g_swap_asks = 0;
// Takes the place of the driver lookup: it counts requests for the swap control and answers null,
// and passes other names on to the platform so they still resolve.
void* resolver_without_swap_control(const char* name) {
  if (std::strcmp(name, nevo::platform::gl_swap_interval_name()) == 0) {
    ++g_swap_asks;
    return nullptr;
  }
  return nevo::platform::gl_proc_address(name);
}
}  // namespace

TEST(GlWindow, VsyncAsksForTheSwapControlEachTimeAndIsQuietWithoutIt) {
  GL_TEST_CONTEXT();
  nevo::set_vsync(true);
  nevo::set_vsync(false);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));

  g_swap_asks = 0;
  nevo::gl_use_driver(resolver_without_swap_control, nullptr);
  // Without the swap control gvsync must keep its value, so it is noted here and compared
  // afterwards. Two calls must also make two requests, which shows that a missing function is
  // asked for again.
  bool before = nevo::gvsync;
  nevo::set_vsync(true);
  nevo::set_vsync(true);
  // The normal lookup is put back before the checks, so a failure here does not leave later tests
  // with the replacement.
  nevo::gl_use_driver(nullptr, nullptr);
  EXPECT_EQ(g_swap_asks, 2);
  EXPECT_EQ(nevo::gvsync, before);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

TEST(GlWindow, ScreenshotOf1280x1024IsA32BitBmpEqualToTheReadPixels) {
  GL_TEST_CONTEXT();
  own_window own(1280, 1024);
  ASSERT_TRUE(own.handle);
  ASSERT_TRUE(nevo::glwin_open(own.w));
  // A picture with an orientation: a gradient plus marks near two corners.
  nevo::set_ortho2d(own.w);
  glClearColor(0.2f, 0.4f, 0.6f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // glwin_open leaves texturing and depth testing on. With both off, the quad shows its corner
  // colours alone.
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glBegin(GL_QUADS);
  glColor4f(1, 0, 0, 1);
  glVertex2d(0, 0);
  glColor4f(0, 1, 0, 1);
  glVertex2d(1280, 0);
  glColor4f(0, 0, 1, 1);
  glVertex2d(1280, 1024);
  glColor4f(1, 1, 1, 1);
  glVertex2d(0, 1024);
  glEnd();
  nevo::draw_frame_rect(0xFF000000u, 0xFFFFFFFFu, 10, 20, 5, 7);

  std::vector<std::uint8_t> want(1280u * 1024u * 4u);
  // Removes row padding, so the read fills exactly 1280 * 1024 * 4 = 5242880 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 1280, 1024, GL_BGRA, GL_UNSIGNED_BYTE, want.data());

  fs::path dir = fs::temp_directory_path() / ("nevo-shot-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  fs::path old = fs::current_path();
  // The screenshot goes to the current directory and only its bare name is returned, so the test
  // enters its own folder for the call and leaves straight afterwards.
  fs::current_path(dir);
  std::string name = nevo::take_screenshot(own.w);
  fs::current_path(old);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));

  EXPECT_EQ(name.rfind("screenshot-", 0), 0u) << name;
  // "screenshot-" + yymmdd_hh-nn-ss-zzz + ".bmp"
  ASSERT_EQ(name.size(), std::string("screenshot-").size() + 19 + 4) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".bmp");
  // The prefix fills positions 0 to 10 and yymmdd 11 to 16, which puts the underscore at 17; after
  // two digits for the hour the first dash is at 20.
  EXPECT_EQ(name[17], '_');
  EXPECT_EQ(name[20], '-');

  std::ifstream f(dir / name, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Closed before the folder is removed, because Windows does not delete a file that is still
  // open.
  f.close();
  fs::remove_all(dir);
  // The 54 bytes are the 14-byte file header plus the 40-byte info header; the pixels follow
  // without padding, since a row of 5120 bytes is already a multiple of four.
  ASSERT_EQ(file.size(), 54u + 5242880u);
  // BMP numbers are little-endian. Joining them byte by byte works whatever the host's byte order
  // or the alignment: 54, 0, 0, 0 gives 54.
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(file[at]) | std::uint32_t(file[at + 1]) << 8 | std::uint32_t(file[at + 2]) << 16 |
           std::uint32_t(file[at + 3]) << 24;
  };
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(u32(2), 54u + 5242880u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(18), 1280u);
  // A positive height means that the rows are stored from the bottom up, as glReadPixels delivers
  // them.
  EXPECT_EQ(u32(22), 1024u);
  EXPECT_EQ(file[28], 32);
  // Compression 0 stands for plain, uncompressed pixels.
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), 5242880u);
  // Rows bottom first, bytes B, G, R, A: exactly what glReadPixels gives.
  EXPECT_TRUE(std::equal(want.begin(), want.end(), file.begin() + 54));
  // And that is the picture: near the top-left of the window (the red corner)
  // is near the start of the last row.
  std::size_t top_left = 54 + 1020u * 1280u * 4u + 3u * 4u;
  EXPECT_GT(file[top_left + 2], 200);  // red
  EXPECT_LT(file[top_left + 0], 30);   // blue
}
