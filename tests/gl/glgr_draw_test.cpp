// The 2D primitives and the font, checked on the pixels they leave in the
// window (set_ortho2d coordinates: one unit per pixel from the top left).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "gl/dogl.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"

using namespace gltest;

namespace {

constexpr nevo::rgba32 red = 0xFF0000FFu, green = 0xFF00FF00u, blue = 0xFFFF0000u, white = 0xFFFFFFFFu;
const rgba background{0, 0, 0, 255};
const rgba red_px{255, 0, 0, 255}, green_px{0, 255, 0, 255}, blue_px{0, 0, 255, 255};

class Draw2d : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_TEST_CONTEXT();
    clear_2d();
  }
  void TearDown() override {
    glDisable(GL_BLEND);
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  }
};

void blend_on() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Pixels of the window that are not background, as "x,y" strings of one colour.
std::vector<std::pair<int, int>> lit_pixels(const std::vector<rgba>& px) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < win_h; ++y)
    for (int x = 0; x < win_w; ++x)
      if (!(px[static_cast<std::size_t>(y) * win_w + x] == background)) out.push_back({x, y});
  return out;
}

// Whether the window shows exactly the glyph bitmaps of `text` (white on black)
// with their top-left at (x0 + dx, y0 + dy) for one offset in {0, 1} x {0, 1}:
// glyph quads start on pixel centres, where texel edges fall, and a driver may
// take either neighbour.
::testing::AssertionResult shows_glyphs(const std::string& text, int x0, int y0, int scale) {
  auto px = window_pixels();
  for (int dy = 0; dy <= 1; ++dy)
    for (int dx = 0; dx <= 1; ++dx) {
      bool match = true;
      for (int y = 0; y < win_h && match; ++y)
        for (int x = 0; x < win_w && match; ++x) {
          int gx = x - x0 - dx, gy = y - y0 - dy;
          bool want = false;
          if (gx >= 0 && gy >= 0 && gy < 16 * scale && gx < static_cast<int>(text.size()) * 8 * scale) {
            auto rows = nevo::glyph_rows(static_cast<std::uint8_t>(text[static_cast<std::size_t>(gx / (8 * scale))]));
            want = rows[static_cast<std::size_t>(gy / scale)] & (0x80 >> ((gx / scale) % 8));
          }
          const rgba& c = px[static_cast<std::size_t>(y) * win_w + x];
          match = want ? (c.r > 250 && c.g > 250 && c.b > 250) : c == background;
        }
      if (match) return ::testing::AssertionSuccess();
    }
  return ::testing::AssertionFailure() << "the window does not show '" << text << "' at " << x0 << ", " << y0;
}

}  // namespace

TEST_F(Draw2d, FrameRectCoversExactlyItsSizeWithOutlineAndFill) {
  nevo::draw_frame_rect(red, green, 10, 20, 5, 7);
  EXPECT_TRUE(promised_state());
  auto px = window_pixels();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      rgba want = background;
      bool inside = x >= 7 && x <= 26 && y >= 5 && y <= 14;
      bool edge = x == 7 || x == 26 || y == 5 || y == 14;
      if (inside) want = edge ? green_px : red_px;
      ASSERT_EQ(px[static_cast<std::size_t>(y) * win_w + x], want) << "at " << x << ", " << y;
    }
  // The smallest that is reduced: 2 x 2 pixels of outline.
  clear_2d();
  nevo::draw_frame_rect(red, green, 2, 2, 40, 60);
  auto lit = lit_pixels(window_pixels());
  EXPECT_EQ(lit, (std::vector<std::pair<int, int>>{{60, 40}, {61, 40}, {60, 41}, {61, 41}}));
}

TEST_F(Draw2d, RoundBoxCutsItsCornersAndFillsOnlyWhenTheCornerIsSmall) {
  nevo::draw_round_box(4, blue, green, 40, 200, 20, 50);
  EXPECT_TRUE(promised_state());
  EXPECT_EQ(pixel(50, 20), background) << "corner cut";
  EXPECT_EQ(pixel(51, 21), background);
  EXPECT_EQ(pixel(250, 60), background);
  // Width and height lose 0.1: the far edges run at 249.9 and 59.9.
  EXPECT_EQ(pixel(60, 20), green_px) << "top edge";
  EXPECT_EQ(pixel(60, 60), green_px) << "bottom edge";
  EXPECT_EQ(pixel(50, 40), green_px) << "left edge";
  EXPECT_EQ(pixel(250, 40), green_px) << "right edge";
  EXPECT_EQ(pixel(249, 40), blue_px);
  EXPECT_EQ(pixel(60, 59), blue_px);
  EXPECT_EQ(pixel(52, 22), green_px) << "cut of the corner";
  EXPECT_EQ(pixel(150, 40), blue_px) << "fill";
  EXPECT_EQ(pixel(55, 24), blue_px);
  EXPECT_EQ(pixel(49, 40), background);
  EXPECT_EQ(pixel(251, 40), background);
  EXPECT_EQ(pixel(150, 19), background);
  EXPECT_EQ(pixel(150, 61), background);

  // The fill is blended like any other colour: the splash's dark glass.
  clear_2d(1, 1, 1);
  blend_on();
  nevo::draw_round_box(4, 0x40000000u, green, 40, 200, 20, 50);
  rgba glass = pixel(150, 40);
  EXPECT_NEAR(glass.r, 191, 1);
  EXPECT_EQ(glass.r, glass.b);

  clear_2d();
  nevo::draw_round_box(20, blue, green, 40, 200, 20, 50);  // corner = height / 2
  EXPECT_EQ(pixel(150, 40), background) << "no fill";
  EXPECT_EQ(pixel(150, 20), green_px) << "outline still drawn";
}

TEST_F(Draw2d, LinesAndPixelsTakeTheirOwnArgumentOrder) {
  nevo::draw_line(10, 20, 100, red, 20);  // (x1, y1, x2, colour, y2)
  nevo::draw_line(30, 40, 30, green, 90);
  EXPECT_TRUE(promised_state());
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(pixel(10, 20), red_px);
  EXPECT_EQ(pixel(60, 20), red_px);
  EXPECT_EQ(pixel(60, 21), background);
  EXPECT_EQ(pixel(60, 19), background);
  EXPECT_EQ(pixel(101, 20), background);
  EXPECT_EQ(pixel(30, 40), green_px);
  EXPECT_EQ(pixel(30, 70), green_px);
  EXPECT_EQ(pixel(31, 70), background);
  EXPECT_EQ(pixel(30, 91), background);

  // A pixel is one pixel even with smoothing and a large point size left on.
  clear_2d();
  glEnable(GL_POINT_SMOOTH);
  glPointSize(9);
  nevo::draw_pixel(100, 100, blue);
  auto lit = lit_pixels(window_pixels());
  ASSERT_EQ(lit.size(), 1u);
  EXPECT_EQ(pixel(100, 100), blue_px);
}

TEST_F(Draw2d, TexturedQuadsMapTheTextureTopDownOrFlipped) {
  // 2 x 2: top row red, green; bottom row blue, white (rows top to bottom).
  const std::uint8_t img[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  std::uint32_t t = 0;
  ASSERT_TRUE(nevo::gl_tex_rgba(t, 2, 2, false, false, false, false, img));

  nevo::draw_tex_quad(t, false, white, 100, 100, 50, 50);
  EXPECT_TRUE(promised_state());
  EXPECT_EQ(pixel(70, 70), red_px);
  EXPECT_EQ(pixel(130, 70), green_px);
  EXPECT_EQ(pixel(70, 130), blue_px);
  EXPECT_EQ(pixel(130, 130), (rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(45, 70), background);

  nevo::draw_tex_quad(t, true, white, 100, 100, 50, 250);
  EXPECT_EQ(pixel(270, 70), blue_px);
  EXPECT_EQ(pixel(330, 130), green_px);

  // The colour modulates the texture.
  nevo::draw_tex_quad(t, false, 0xFF808080u, 100, 100, 200, 50);
  rgba dim = pixel(70, 220);
  EXPECT_NEAR(dim.r, 128, 1);
  EXPECT_EQ(dim.g, 0);

  // Sub-rectangles: u from u_start to u_extent, v from v_start to v_extent.
  nevo::draw_tex_subquad(t, false, white, 0.5, 1.0, 0.0, 0.5, 60, 60, 200, 300);  // top-right texel only
  EXPECT_EQ(pixel(310, 210), green_px);
  EXPECT_EQ(pixel(350, 250), green_px);
  nevo::draw_tex_subquad(t, false, white, 1.0, 0.5, 0.5, 0.0, 60, 60, 200, 400);  // bottom-left only
  EXPECT_EQ(pixel(410, 210), blue_px);
  EXPECT_EQ(pixel(450, 250), blue_px);
  nevo::draw_tex_subquad(t, true, white, 1.0, 1.0, 0.0, 0.0, 60, 60, 300, 400);    // flipped whole texture
  EXPECT_EQ(pixel(410, 310), blue_px);
  EXPECT_EQ(pixel(450, 350), green_px);
  nevo::gl_tex_delete(t);
}

TEST_F(Draw2d, EveryPrimitiveCountsOnceAndTextNotAtAll) {
  nevo::prim_count = 0;
  nevo::draw_frame_rect(red, green, 5, 5, 0, 0);
  nevo::draw_round_box(1, red, green, 5, 5, 0, 0);
  nevo::draw_line(0, 0, 5, red, 5);
  nevo::draw_pixel(1, 1, red);
  nevo::draw_ellipse(red, 0, 0, 10, 10);
  nevo::draw_tex_quad(0, false, red, 5, 5, 0, 0);
  nevo::draw_tex_subquad(0, false, red, 1, 1, 0, 0, 5, 5, 0, 0);
  EXPECT_EQ(nevo::prim_count, 7);
  nevo::draw_text("abc", red, 0, 0, 0, 1);
  nevo::draw_centred_text("abc", red, 0, 0, 50, 1);
  EXPECT_EQ(nevo::prim_count, 7);
}

namespace {

// Line segments an ellipse sends down the pipeline, caught in feedback mode.
struct segment {
  double x1, y1, x2, y2;
};
std::vector<segment> ellipse_segments(double x1, double y1, double x2, double y2, double view) {
  // A view of +-view units around the window's centre, so that nothing is clipped.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  if (view > 0) {
    glLoadIdentity();
    glOrtho(-view, view, view, -view, 1, -1);
  }
  glMatrixMode(GL_MODELVIEW);
  std::vector<GLfloat> buf(200000);
  glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_2D, buf.data());
  glRenderMode(GL_FEEDBACK);
  nevo::draw_ellipse(0xFFFFFFFFu, x1, y1, x2, y2);
  GLint n = glRenderMode(GL_RENDER);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  std::vector<segment> out;
  for (GLint i = 0; i < n;) {
    auto token = static_cast<GLint>(buf[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) << token;
    if (token != GL_LINE_TOKEN && token != GL_LINE_RESET_TOKEN) break;
    // Window coordinates, y up: back to the top-left pixel frame.
    const GLfloat* v = &buf[static_cast<std::size_t>(i) + 1];
    out.push_back({v[0] - 0.5, win_h - 0.5 - v[1], v[2] - 0.5, win_h - 0.5 - v[3]});
    i += 5;
  }
  return out;
}

}  // namespace

TEST_F(Draw2d, EllipsePointCountFollowsItsRule) {
  EXPECT_EQ(nevo::ellipse_points(100, 40), 16);
  struct {
    double x1, y1, x2, y2;
    int n;
    double view;
  } cases[] = {
      {120, 100, 320, 180, 16, 0},      // radii 100 and 40
      {320, 180, 120, 100, 16, 0},      // the same box given the other way round
      {300, 200, 308, 204, 6, 0},       // radii 4 and 2: round(0.4) + 5 = 5, odd, so 6
      {310, 40, 316, 440, 26, 0},       // radius 200 in y: 20 + 5 = 25, so 26
      {-10000, -10000, 10000, 10000, 1006, 20000},  // radius 10000: points straight from cos and sin
  };
  for (const auto& c : cases) {
    auto segs = ellipse_segments(c.x1, c.y1, c.x2, c.y2, c.view);
    // n points per quarter: n - 1 segments in each, and the two joins near the y axis.
    EXPECT_EQ(segs.size(), static_cast<std::size_t>(4 * c.n - 2)) << "n = " << c.n;
    const double cx = (c.x1 + c.x2) / 2, cy = (c.y1 + c.y2) / 2;
    const double rx = std::fabs(c.x2 - c.x1) / 2, ry = std::fabs(c.y2 - c.y1) / 2;
    if (c.view > 0) continue;  // not in window pixels
    double max_dx = 0, max_dy = 0;
    for (const auto& s : segs)
      for (auto [x, y] : {std::pair{s.x1, s.y1}, std::pair{s.x2, s.y2}}) {
        double e = std::hypot((x - cx) / rx, (y - cy) / ry);
        EXPECT_NEAR(e, 1.0, 1e-3) << "a point off the ellipse: " << x << ", " << y;
        max_dx = std::max(max_dx, std::fabs(x - cx));
        max_dy = std::max(max_dy, std::fabs(y - cy));
      }
    EXPECT_NEAR(max_dx, rx, 1e-3) << "reaches the x axis";
    EXPECT_NEAR(max_dy, ry * std::sin((c.n - 1) * (std::numbers::pi / 2 + 1e-5 * std::numbers::pi / 180) / c.n), 1e-3)
        << "last point one step short of the y axis";
  }
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));

  // What a person sees: the outline, with the inside left alone.
  nevo::draw_ellipse(red, 120, 100, 320, 180);
  EXPECT_TRUE(promised_state());
  EXPECT_EQ(pixel(220, 140), background);
  EXPECT_EQ(pixel(320, 140), red_px);
  EXPECT_EQ(pixel(120, 140), red_px);
  EXPECT_EQ(pixel(220, 100), red_px);
  EXPECT_EQ(pixel(220, 180), red_px);
  EXPECT_EQ(pixel(322, 140), background);
}

TEST_F(Draw2d, EllipseWithoutFiniteSizeDrawsNothing) {
  nevo::prim_count = 0;
  nevo::draw_ellipse(red, 0, 0, INFINITY, 10);
  nevo::draw_ellipse(red, NAN, 0, 10, 10);
  EXPECT_TRUE(lit_pixels(window_pixels()).empty());
  EXPECT_EQ(nevo::prim_count, 0);
}

TEST_F(Draw2d, FontGlyphTexturesHoldTheGlyphBitmaps) {
  const nevo::glfont& f = nevo::glfonts[0];
  EXPECT_EQ(f.glyph_width, 8);
  EXPECT_EQ(f.glyph_height, 16);
  EXPECT_EQ(f.scale, 2.0);
  for (int code : {0, int('A'), int('g'), 0xC6, 0xFF}) {
    auto c = static_cast<std::size_t>(code);
    EXPECT_EQ(f.advance[c], 8.0f);
    EXPECT_EQ(f.left[c], 0.0f);
    EXPECT_EQ(f.right[c], 1.0f);
    ASSERT_TRUE(glIsTexture(f.tex[c]));
    std::uint8_t texels[8 * 16 * 4];
    glBindTexture(GL_TEXTURE_2D, f.tex[c]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    GLint min = 0, wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(min, GL_NEAREST);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    auto rows = nevo::glyph_rows(static_cast<std::uint8_t>(code));
    for (int r = 0; r < 16; ++r)
      for (int x = 0; x < 8; ++x) {
        std::uint8_t want = (rows[static_cast<std::size_t>(r)] & (0x80 >> x)) ? 255 : 0;
        for (int k = 0; k < 4; ++k) ASSERT_EQ(texels[(r * 8 + x) * 4 + k], want) << "code " << code;
      }
  }
  std::set<std::uint32_t> names(f.tex.begin(), f.tex.end());
  EXPECT_EQ(names.size(), 256u);
}

TEST_F(Draw2d, TextShowsItsGlyphsAtTheirPlaceAndScale) {
  blend_on();
  GLdouble before[16], after[16];
  glTranslated(3, 4, 0);
  glGetDoublev(GL_MODELVIEW_MATRIX, before);
  glLoadIdentity();
  nevo::draw_text("Hi!", white, 0, 100, 50, 1);
  glGetDoublev(GL_MODELVIEW_MATRIX, after);
  EXPECT_TRUE(promised_state());
  EXPECT_TRUE(shows_glyphs("Hi!", 50, 100, 1));

  clear_2d();
  blend_on();
  nevo::draw_text("Qg", white, 0, 200, 300, 2);
  EXPECT_TRUE(shows_glyphs("Qg", 300, 200, 2));

  // Windows-1251 bytes: the Cyrillic letters of the upper half.
  clear_2d();
  blend_on();
  std::string ru = nevo::cp1251_from_utf8("Жук");
  nevo::draw_text(ru, white, 0, 40, 40, 1);
  EXPECT_TRUE(shows_glyphs(ru, 40, 40, 1));
  EXPECT_FALSE(shows_glyphs("Xyk", 40, 40, 1));

  // An unknown font draws nothing.
  clear_2d();
  nevo::draw_text("Hi", white, 1, 10, 10, 1);
  EXPECT_TRUE(lit_pixels(window_pixels()).empty());
}

TEST_F(Draw2d, TextTakesItsColour) {
  blend_on();
  nevo::draw_text("M", 0xFF3080C0u, 0, 10, 10, 4);
  bool seen = false;
  for (const rgba& c : window_pixels())
    if (!(c == background)) {
      EXPECT_NEAR(c.r, 0xC0, 1);
      EXPECT_NEAR(c.g, 0x80, 1);
      EXPECT_NEAR(c.b, 0x30, 1);
      seen = true;
    }
  EXPECT_TRUE(seen);
}

TEST_F(Draw2d, CentredTextIsTheSameTextStartingHalfItsWidthEarlier) {
  blend_on();
  nevo::draw_text("Orbiter 2010", white, 0, 3, 320 - 12 * 8 / 2.0, 1);
  auto left_aligned = window_pixels();
  clear_2d();
  blend_on();
  nevo::draw_centred_text("Orbiter 2010", white, 0, 3, 320, 1);
  EXPECT_TRUE(promised_state());
  EXPECT_EQ(window_pixels(), left_aligned);
  EXPECT_TRUE(shows_glyphs("Orbiter 2010", 272, 3, 1));

  // The width counts the scale.
  clear_2d();
  blend_on();
  nevo::draw_text("ab", white, 0, 50, 100 - 2 * 8 * 3 / 2.0, 3);
  left_aligned = window_pixels();
  clear_2d();
  blend_on();
  nevo::draw_centred_text("ab", white, 0, 50, 100, 3);
  EXPECT_EQ(window_pixels(), left_aligned);

  clear_2d();
  nevo::draw_centred_text("", white, 0, 50, 100, 1);
  EXPECT_TRUE(lit_pixels(window_pixels()).empty());
  EXPECT_TRUE(promised_state());
}

TEST(Cp1251, FromUtf8) {
  EXPECT_EQ(nevo::cp1251_from_utf8("Loading, please wait"), "Loading, please wait");
  EXPECT_EQ(nevo::cp1251_from_utf8("Загрузка"), "\xC7\xE0\xE3\xF0\xF3\xE7\xEA\xE0");
  EXPECT_EQ(nevo::cp1251_from_utf8("ЁёЎў№€"), "\xA8\xB8\xA1\xA2\xB9\x88");
  EXPECT_EQ(nevo::cp1251_from_utf8("a日b"), "a?b");
  EXPECT_EQ(nevo::cp1251_from_utf8("a\xFF" "b\xD0"), "a?b?");
}
