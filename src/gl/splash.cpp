/*
 * Draws the loading screens in window pixels: a full splash with picture, title and three progress
 * bars, and a smaller message panel. make_splash_texture must run first, as it fills the
 * splash_tex that render_splash draws. Both screens set their state with begin_2d, draw back to
 * front and end in finish_and_present, so each call shows one complete frame.
 */
#include "gl/splash.h"

#include <vector>

#include "assets/grph.h"
#include "assets/png.h"
#include "base/failure.h"
#include "core/log.h"
#include "gl/dogl.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "platform/gl_context.h"

namespace nevo {

// At 1, render_loaddlg draws the whole splash instead of its small panel.
int loading_flag = 0;
std::uint32_t splash_tex = 0;

namespace {

// The splash picture: a 1024 x 1024 RGB PNG whose upper three quarters show.
const std::uint8_t splash_png[] = {
#include "gl/splash_png.inc"
};

const rgba32 white = 0xFFFFFFFFu;

rgba32 colour(int r, int g, int b, int a) { return rgba_pack(r, g, b, a); }

void finish_and_present() {
  glBindTexture(GL_TEXTURE_2D, 0);
  glFlush();
  glwin_present(glwin_main);
}

}  // namespace

void begin_2d() {
  // Unbinds any shader program so that the fixed-function pipeline draws what follows.
  if (gl20_sup && glp.glUseProgram) glp.glUseProgram(0);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_LIGHTING);
  // With no depth test, later shapes cover earlier ones, so call order decides what ends up on
  // top.
  glDisable(GL_DEPTH_TEST);
  set_ortho2d(glwin_main);
}

void centred_line(std::string_view utf8, rgba32 c, double y, double x) {
  draw_centred_text(cp1251_from_utf8(utf8), c, 0, y, x, 1);
}

void make_splash_texture() {
  int w = 0, h = 0;
  std::vector<std::uint8_t> pixels = png_decode(splash_png, false, true, 0, w, h);
  // Thrown before any upload, and not caught here, so the caller has to handle it.
  if (pixels.empty()) raise_failure("splash picture unreadable", 0);
  gl_tex_rgba(splash_tex, w, h, false, false, true, false, pixels.data());
}

void render_splash(const std::string& message, double bar1, double bar2, double bar3) {
  const double W = glwin_main.width, H = glwin_main.height;
  try {
    glClear(GL_COLOR_BUFFER_BIT);
    begin_2d();
    // v runs from 0 to 0.75, which stretches the top 768 of the picture's 1024 rows over the whole
    // window.
    draw_tex_subquad(splash_tex, false, white, 0.75, 1, 0, 0, H, W, 0, 0);

    const rgba32 grey = colour(200, 200, 200, 255);
    // The box starts 3 pixels above the window and ends 3 beyond its right side (W - 197 + 200),
    // so only its left and bottom edges show.
    draw_round_box(4, colour(0, 0, 0, 64), grey, 40, 200, -3, W - 197);
    centred_line("Orbiter 2010", grey, 3, W - 100);
    centred_line("OpenGL client 100608", grey, 20, W - 100);

    const rgba32 green_edge = colour(64, 128, 64, 255);
    draw_round_box(4, colour(0, 0, 0, 64), green_edge, 85, 400, H - 80, W / 2 - 200);
    const struct {
      double fraction, y;
      rgba32 fill;
    } bars[] = {{bar1, H - 60, colour(64, 0, 0, 64)}, {bar2, H - 40, colour(0, 64, 0, 64)},
                {bar3, H - 20, colour(0, 0, 64, 64)}};
    // A full bar is 398 wide inside the 400-wide frame, one pixel in from each side; a fraction of
    // 0.5 gives 199. Zero is skipped so that no empty box outline appears.
    for (const auto& b : bars)
      if (b.fraction != 0) draw_round_box(4, b.fill, green_edge, 20, b.fraction * 398, b.y, W / 2 - 199);

    centred_line("Загрузка, понятное дело | Loading, please wait", colour(128, 200, 64, 255), H - 75, W / 2);
    centred_line(message, colour(64, 200, 128, 255), H - 38, W / 2);
  } catch (const failure&) {
    // The failure is logged and goes no further, so whatever was drawn before it is still
    // presented below.
    log_error("Graph", "Error in render_splash (str=" + message + ")");
  }
  finish_and_present();
}

void render_loaddlg(const std::string& message) {
  if (loading_flag == 1) {
    render_splash(message, 0, 0, 0);
    return;
  }
  const double W = glwin_main.width, H = glwin_main.height;
  try {
    // Nothing is cleared here, so the panel is drawn over what the colour buffer already holds.
    begin_2d();
    draw_round_box(4, colour(0, 0, 0, 64), colour(64, 128, 64, 255), 45, 400, H - 40, W / 2 - 200);
    centred_line("Грузим | Loading additional data", colour(128, 200, 64, 255), H - 35, W / 2);
    centred_line(message, colour(64, 200, 128, 255), H - 18, W / 2);
  } catch (const failure&) {
    log_error("Graph", "Error in render_loaddlg (str=" + message + ")");
  }
  finish_and_present();
}

}  // namespace nevo
