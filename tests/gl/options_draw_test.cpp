// The options overlay as drawn: the feature box with every row and its state,
// the invitation to open it, the second camera's inset and the warnings of
// the first seconds, read back from the window (640 x 480).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "host/nevcbase.h"
#include "host/nevcvar.h"
#include "host/options_overlay.h"
#include "overlay_layout.h"
#include "scene/nevoutil.h"
#include "text_check.h"

using namespace gltest;
using testsupport::rgb;
using testsupport::shows_text;

namespace {

constexpr int W = win_w, H = win_h;
const rgb text_grey{200, 200, 200};

long long fake_us = 0;
long long fake_elapsed(int) { return fake_us; }

// A fill of alpha a/255 over a colour, as the blend gives it.
int over(int below, int fill, int a) { return static_cast<int>(std::lround(below * (255 - a) / 255.0 + fill * a / 255.0)); }

struct overlay_pictures : ::testing::Test {
  nevo::options_overlay saved_overlay = nevo::overlay;
  bool saved_vboav = nevo::vboav, saved_usevbo = nevo::usevbo, saved_fbo = nevo::gl_fbo_sup;
  bool saved_gvsync = nevo::gvsync, saved_aux = nevo::aux_info, saved_gdi = nevo::gdi_emulation;
  int saved_side = nevo::camera2_side;
  int saved_inset_x = nevo::camera2_inset_x, saved_inset_y = nevo::camera2_inset_y;
  std::uint32_t saved_camera2_tex = nevo::camera2_tex;
  nevo::nevoscene scn;
  std::vector<rgba> px;

  void SetUp() override {
    GL_TEST_CONTEXT();
    // Crisp lines, whatever an earlier test left: the outlines are checked to the pixel.
    glDisable(GL_LINE_SMOOTH);
    scn.width = W;
    scn.height = H;
    // Past the warnings' time unless a test says otherwise.
    nevo::overlay.timer = -1;
    nevo::overlay.elapsed_us = &fake_elapsed;
    fake_us = nevo::overlay_warning_us;
    nevo::aux_info = true;
    nevo::vboav = nevo::usevbo = nevo::gl_fbo_sup = true;
    nevo::camera2_inset_x = 10;
    nevo::camera2_inset_y = H - 275;
  }
  void TearDown() override {
    if (nevo::overlay.timer > 0) nevo::timer_free(nevo::overlay.timer);
    nevo::overlay = saved_overlay;
    nevo::vboav = saved_vboav;
    nevo::usevbo = saved_usevbo;
    nevo::gl_fbo_sup = saved_fbo;
    nevo::gvsync = saved_gvsync;
    nevo::aux_info = saved_aux;
    nevo::gdi_emulation = saved_gdi;
    nevo::camera2_side = saved_side;
    nevo::camera2_inset_x = saved_inset_x;
    nevo::camera2_inset_y = saved_inset_y;
    if (nevo::camera2_tex != saved_camera2_tex) nevo::gl_tex_delete(nevo::camera2_tex);
    nevo::camera2_tex = saved_camera2_tex;
    glDisable(GL_BLEND);
  }
  // Clears to a colour, draws the overlay (with blending on, when asked) and
  // reads the window back.
  bool blend = false;
  void draw(rgb background) {
    clear_2d(background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f);
    if (blend) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    nevo::draw_options(scn);
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(promised_state());
    px = window_pixels();
  }
  rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= W || y >= H) return {-100, -100, -100};
    const rgba& c = px[static_cast<std::size_t>(y) * W + x];
    return {c.r, c.g, c.b};
  }
  ::testing::AssertionResult text(const std::string& t, int x, int y, rgb fg, rgb bg) const {
    return shows_text([this](int px_, int py_) { return at(px_, py_); }, t, x, y, fg, bg);
  }
  // Pixels in a rectangle that differ from the background.
  int marks(int x0, int y0, int x1, int y1, rgb bg) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        rgb c = at(x, y);
        if (std::abs(c[0] - bg[0]) > 3 || std::abs(c[1] - bg[1]) > 3 || std::abs(c[2] - bg[2]) > 3) ++n;
      }
    return n;
  }
};

}  // namespace

TEST_F(overlay_pictures, OpenOverlayShowsEveryRowWithItsState) {
  scn.menu_open = 1;
  scn.multilight = 1;
  nevo::usevbo = false;
  scn.draw_sky = 1;
  scn.adv_atmosphere = 1;
  scn.shadows_on = 1;
  scn.shadows_mode = 3;
  scn.raytraced_atm = 1;
  nevo::gvsync = true;
  scn.stereo = 1;
  scn.wireframe = 1;
  nevo::camera2_side = 1;
  const rgb bg{60, 90, 120};
  const rgb box{over(60, 0, 128), over(90, 0, 128), over(120, 0, 128)};
  draw(bg);

  // The box at (W - 210, T), 200 x 420, T = H/2 - 200: grey outline, half-dark inside.
  const int T = H / 2 - 200;
  EXPECT_EQ(at(W - 210, H / 2), text_grey) << "left edge";
  EXPECT_EQ(at(W - 211, H / 2), bg);
  EXPECT_EQ(at(W - 110, T), text_grey) << "top edge";
  EXPECT_EQ(at(W - 110, T + 420), text_grey) << "bottom edge";
  EXPECT_EQ(at(W - 110, T + 421), bg);

  const std::array<std::string, 15> states = {"Off", "On ", "Off", "On ", "Off", "On ", "Medium", "Off",
                                               "On ", "On ", "Off", "On ", "Off", "On ", "Off"};
  for (const auto& t : testsupport::open_overlay_texts(W, H, states, "On ", "L"))
    EXPECT_TRUE(text(t.text, t.x, t.y, text_grey, box));
  // The shadows state is fitted to the right edge: "Medium" at W - (8 x 6 + 12).
  EXPECT_TRUE(text("Medium", W - 60, T + 150, text_grey, box));
  // Open, there is no invitation to open it, and outside the box nothing at all.
  EXPECT_EQ(marks(0, 0, W - 212, H, bg), 0);
}

TEST_F(overlay_pictures, ShadowStatesAndTheOtherSide) {
  scn.menu_open = 1;
  nevo::camera2_side = 0;
  const rgb box{0, 0, 0};
  struct shadows {
    int on, mode;
    const char* state;
  };
  for (const shadows& s : {shadows{1, 0, "Off"}, {1, 1, "VLow"}, {1, 2, "Low"}, {1, 4, "High"}, {1, 5, "Mapped"},
                           {1, 7, "ERR"}, {0, 4, "Off"}}) {
    scn.shadows_on = static_cast<std::uint8_t>(s.on);
    scn.shadows_mode = s.mode;
    draw({0, 0, 0});
    const int len = static_cast<int>(std::string(s.state).size());
    EXPECT_TRUE(text(s.state, W - (8 * len + 12), H / 2 - 50, text_grey, box)) << s.on << " " << s.mode;
  }
  EXPECT_TRUE(text("R ", W - 35, H / 2 + 190, text_grey, box));
  // The switches of a fresh scene: the second camera off, the sky on.
  EXPECT_TRUE(text("Off", W - 35, H / 2 - 170, text_grey, box));
  EXPECT_TRUE(text("On ", W - 35, H / 2 - 110, text_grey, box)) << "draw sky";
}

TEST_F(overlay_pictures, ClosedOverlayInvitesWithF7WhileAuxInfoIsOn) {
  const rgb bg{0, 0, 0};
  draw(bg);
  EXPECT_TRUE(text("F7 for options", W - 110 - 56, H / 2 - 190, text_grey, bg));
  EXPECT_EQ(marks(0, 0, W, H, bg), marks(W - 166, H / 2 - 190, W - 52, H / 2 - 172, bg)) << "nothing else";

  nevo::aux_info = false;
  draw(bg);
  EXPECT_EQ(marks(0, 0, W, H, bg), 0);
}

TEST_F(overlay_pictures, InsetShowsTheSecondCameraUprightInAGreenFrame) {
  scn.camera2 = 1;
  scn.camera2_size = 256;
  // What a copy from the window holds: its first row is the picture's bottom.
  // Bottom half red, top half blue; in its alpha, what the frame's blending
  // left in a window that has an alpha channel.
  std::vector<std::uint8_t> copy(256 * 256 * 4);
  for (int r = 0; r < 256; ++r)
    for (int c = 0; c < 256; ++c) {
      std::uint8_t* p = &copy[static_cast<std::size_t>(r * 256 + c) * 4];
      p[0] = r < 128 ? 255 : 0;
      p[2] = r < 128 ? 0 : 255;
      p[3] = static_cast<std::uint8_t>(c % 2 ? 90 : 255);
    }
  std::uint32_t tex = 0;
  ASSERT_TRUE(nevo::gl_tex_rgba(tex, 256, 256, false, false, false, false, copy.data()));
  nevo::camera2_tex = tex;
  const rgb bg{40, 40, 40};
  // The 2D pass of a frame draws with the usual blending on.
  blend = true;
  draw(bg);

  const int x = 10, y = H - 275;
  EXPECT_EQ(at(x + 132, y), (rgb{0, 255, 0})) << "top of the frame";
  EXPECT_EQ(at(x, y + 132), (rgb{0, 255, 0})) << "left of the frame";
  EXPECT_EQ(at(x + 264, y + 132), (rgb{0, 255, 0})) << "right of the frame";
  EXPECT_EQ(at(x + 132, y + 264), (rgb{0, 255, 0})) << "bottom of the frame";
  EXPECT_EQ(at(x - 1, y + 132), bg);
  EXPECT_EQ(at(x + 2, y + 132), (rgb{0, 0, 0})) << "black between frame and picture";
  EXPECT_EQ(at(x + 132, y + 2), (rgb{0, 0, 0}));
  // The picture fills (x + 4, y + 4) .. + 256, its top half blue, opaque
  // whatever the copied alpha.
  for (int px_ : {x + 5, x + 6, x + 133, x + 258}) {
    EXPECT_EQ(at(px_, y + 5), (rgb{0, 0, 255})) << px_;
    EXPECT_EQ(at(px_, y + 130), (rgb{0, 0, 255})) << px_;
    EXPECT_EQ(at(px_, y + 136), (rgb{255, 0, 0})) << px_;
    EXPECT_EQ(at(px_, y + 258), (rgb{255, 0, 0})) << px_;
  }
  GLboolean still_blending = GL_FALSE;
  glGetBooleanv(GL_BLEND, &still_blending);
  EXPECT_TRUE(still_blending) << "blending is left as it was";
  EXPECT_TRUE(text("Camera view (F7-1 toggle):", x + 128 - 104, y - 20, {255, 0, 0}, bg));

  // Without Aux_Info the inset stays but its caption goes.
  nevo::aux_info = false;
  draw(bg);
  EXPECT_EQ(at(x + 5, y + 5), (rgb{0, 0, 255}));
  EXPECT_EQ(marks(0, 0, W, y - 1, bg), 0);

  // Switched off, no inset.
  scn.camera2 = 0;
  draw(bg);
  EXPECT_EQ(marks(0, 0, W, H, bg), 0);
}

TEST_F(overlay_pictures, WarningsShowOnlyDuringTheFirstFiveSeconds) {
  const rgb bg{0, 0, 0};
  const std::string no_vbo = "VBO not available. Running unaccelerated.";
  const std::string vbo_off = "VBO off. Running unaccelerated. (F7-3 toggle)";
  const std::string no_gdi = "GDI emulation impossible. Legacy MFDs & panels will not work.";
  auto centred_x = [](const std::string& t) { return W / 2 - static_cast<int>(t.size()) * 4; };

  // Without Aux_Info the overlay timer does not start, and nothing warns.
  nevo::aux_info = false;
  nevo::vboav = nevo::usevbo = nevo::gl_fbo_sup = false;
  nevo::gdi_emulation = true;
  fake_us = 0;
  draw(bg);
  EXPECT_EQ(nevo::overlay.timer, -1);
  EXPECT_EQ(marks(0, 0, W, H, bg), 0);

  // The first drawing with Aux_Info takes a timer slot and starts it: on the
  // real clock the warnings show right away.
  nevo::aux_info = true;
  nevo::overlay.elapsed_us = saved_overlay.elapsed_us;
  draw(bg);
  const int slot = nevo::overlay.timer;
  EXPECT_GT(slot, 0);
  EXPECT_TRUE(text(no_vbo, centred_x(no_vbo), 70, text_grey, bg));
  EXPECT_TRUE(text(no_gdi, centred_x(no_gdi), 90, text_grey, bg));
  draw(bg);
  EXPECT_EQ(nevo::overlay.timer, slot) << "allocated once";

  // The same timer read through a clock the test sets.
  nevo::overlay.elapsed_us = &fake_elapsed;
  fake_us = nevo::overlay_warning_us - 1;
  nevo::vboav = true;
  draw(bg);
  EXPECT_TRUE(text(vbo_off, centred_x(vbo_off), 70, text_grey, bg));
  EXPECT_TRUE(text(no_gdi, centred_x(no_gdi), 90, text_grey, bg));

  // GDI emulation off, or FBOs there, or VBOs on: no such warning.
  nevo::gdi_emulation = false;
  nevo::usevbo = true;
  draw(bg);
  EXPECT_EQ(marks(0, 68, W, 110, bg), 0);
  nevo::gdi_emulation = true;
  nevo::gl_fbo_sup = true;
  draw(bg);
  EXPECT_EQ(marks(0, 68, W, 110, bg), 0);

  // Five seconds after the start both are gone for good.
  nevo::gl_fbo_sup = false;
  nevo::vboav = false;
  fake_us = nevo::overlay_warning_us;
  draw(bg);
  EXPECT_EQ(marks(0, 68, W, 110, bg), 0);
  EXPECT_TRUE(text("F7 for options", W - 166, H / 2 - 190, text_grey, bg)) << "the rest stays";
}
