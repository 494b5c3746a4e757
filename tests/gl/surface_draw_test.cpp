// Fills, blits, colour keys and the drawing-pad commands, checked on the
// texels of the surfaces they draw into (and the window for the screen).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "surface_fixture.h"

using namespace surftest;
using namespace nevo;
using gltest::rgba;

namespace {

const rgba paper{1, 2, 3, 4};

std::vector<rgba> filled(const srfrec& s, rgba c) {
  return std::vector<rgba>(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height), c);
}

rgba at(const std::vector<rgba>& px, int w, int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }

// Texels inside [x0, x1) x [y0, y1) must be `in`, all others `out`.
::testing::AssertionResult only_box(const std::vector<rgba>& px, int w, int h, int x0, int y0, int x1, int y1, rgba in,
                                    rgba out) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
      if (at(px, w, x, y) != (inside ? in : out))
        return ::testing::AssertionFailure() << "texel (" << x << ", " << y << ") is " << at(px, w, x, y);
    }
  return ::testing::AssertionSuccess();
}

std::int32_t sketch(std::int32_t code, srf_handle s, int a = 0, int b = 0, int c = 0, int d = 0,
                    const char* text = nullptr, std::intptr_t e = 0) {
  return nevo_sketch(code, s, a, b, c, d, text, e);
}

}  // namespace

TEST_F(surfaces, FillColourAndAlpha) {
  const struct {
    std::uint32_t colour;
    bool keep_alpha;
    rgba expected;
  } cases[] = {
      {0x00000000u, false, {0, 0, 0, 255}},     // host colours carry alpha 0: opaque
      {0x00000000u, true, {0, 0, 0, 0}},        // kept: transparent black
      {0xFF0000FFu, false, {255, 0, 0, 254}},   // alpha 255 becomes 254
      {0x8033CC66u, true, {0x66, 0xCC, 0x33, 0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour);
    srf_handle s = make_surface(6, 4);
    srfrec& r = *txget(s);
    r.keep_alpha = c.keep_alpha;
    set_texels(r, filled(r, paper));
    EXPECT_EQ(slot<fn_fillsr>(slot_fillsr)(s, 0, 0, 0, 0, c.colour), 1);
    EXPECT_TRUE(only_box(texels(static_cast<std::uint32_t>(r.gltex)), 6, 4, 0, 0, 5, 3, c.expected, paper));
  }
}

TEST_F(surfaces, FillRectanglesStopOneShort) {
  auto fillsr = slot<fn_fillsr>(slot_fillsr);
  srf_handle s = make_surface(16, 8);
  srfrec& r = *txget(s);
  // The whole surface but its last column and row; then x 2..5, rows 1..3.
  const struct {
    int x, y, w, h;
    int x1, y1;
  } cases[] = {{0, 0, 0, 0, 15, 7}, {2, 1, 5, 4, 6, 4}, {3, 3, 1, 5, 3, 3}};
  for (const auto& c : cases) {
    set_texels(r, filled(r, paper));
    fillsr(s, c.x, c.y, c.w, c.h, 0xFF0000FFu);
    EXPECT_TRUE(only_box(texels(static_cast<std::uint32_t>(r.gltex)), 16, 8, c.x, c.y, c.x1, c.y1,
                         rgba{255, 0, 0, 254}, paper))
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

TEST_F(surfaces, ScreenFillsCountRowsFromTheTop) {
  gltest::clear_2d(0, 0, 1);
  EXPECT_EQ(slot<fn_fillsr>(slot_fillsr)(nullptr, 10, 20, 30, 40, 0x0000FF00u), 1);
  const rgba green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  EXPECT_EQ(gltest::pixel(10, 20), green);
  EXPECT_EQ(gltest::pixel(38, 58), green);
  EXPECT_EQ(gltest::pixel(39, 58), blue);
  EXPECT_EQ(gltest::pixel(38, 59), blue);
  EXPECT_EQ(gltest::pixel(10, 19), blue);
  EXPECT_EQ(gltest::pixel(9, 20), blue);
}

TEST_F(surfaces, SurfacesTooSmallToDrawOnGetNoDrawingState) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 6}, {6, 1}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    srf_handle s = make_surface(w, h);
    gltest::clear_2d(0, 0, 1);
    EXPECT_EQ(sketch(99, s), 0);
    EXPECT_EQ(sketch(3, s, 0, 0, 5, 5), 0);
    EXPECT_EQ(slot<fn_fillsr>(slot_fillsr)(s, 0, 0, 0, 0, 0xFFFFFFFFu), 0);
    EXPECT_EQ(txget(s)->sketch, nullptr);
    EXPECT_EQ(gltest::pixel(0, 0), (rgba{0, 0, 255, 255})) << "nothing was cleared elsewhere";
  }
  srf_handle two = make_surface(2, 2);
  sketch(99, two);
  EXPECT_NE(txget(two)->sketch, nullptr);
}

// A 256 x 128 source whose texel (x, y) holds red 2x, green 2y, filtered
// linearly: sampled at texel coordinate t (texel k spans k .. k + 1) it reads 2t - 1.
TEST_F(surfaces, BlitModesSampleTheSourceRectangle) {
  srf_handle src = make_surface(256, 128);
  srfrec& sr = *txget(src);
  std::vector<rgba> ramp;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 256; ++x)
      ramp.push_back(rgba{static_cast<std::uint8_t>(2 * x), static_cast<std::uint8_t>(2 * y), 77, 255});
  set_texels(sr, ramp);
  // Loaded textures filter linearly; created ones do not. The source plays a loaded one.
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(sr.gltex));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);

  const struct {
    int mode, tx, ty, tw, th, sx, sy, sw, sh;
    int u0, v0, step;  // target pixel (i, j) samples texel coordinates u0 + step (i + 1/2), v0 + step (j + 1/2)
  } cases[] = {
      {0, -64, -32, 0, 0, 0, 0, 0, 0, 64, 32, 1},
      {1, 0, 0, 0, 0, 64, 32, 64, 32, 64, 32, 1},  // texture coordinates 0.25, 0.25 to 0.5, 0.5
      {2, 0, 0, 32, 16, 64, 32, 64, 32, 64, 32, 2},
  };
  auto blit = slot<fn_blit>(slot_blit);
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    srf_handle dst = make_surface(64, 32);
    srfrec& dr = *txget(dst);
    set_texels(dr, filled(dr, paper));
    EXPECT_EQ(blit(c.mode, dst, c.tx, c.ty, c.tw, c.th, src, c.sx, c.sy, c.sw, c.sh, 0), 1);
    auto px = texels(static_cast<std::uint32_t>(dr.gltex));
    const int w = c.mode == 2 ? c.tw : 64, h = c.mode == 2 ? c.th : 32;
    int wrong = 0;
    for (int j = 0; j < 32; ++j)
      for (int i = 0; i < 64; ++i) {
        const rgba got = at(px, 64, i, j);
        if (i >= w || j >= h) {
          wrong += got != paper;
          continue;
        }
        const int r = 2 * c.u0 + c.step * (2 * i + 1) - 1, g = 2 * c.v0 + c.step * (2 * j + 1) - 1;
        if (std::abs(got.r - r) > 1 || std::abs(got.g - g) > 1 || got.b != 77 || got.a != 255) {
          if (++wrong < 4) ADD_FAILURE() << "pixel (" << i << ", " << j << ") " << got << " wants " << r << ", " << g;
        }
      }
    EXPECT_EQ(wrong, 0);
  }
  srf_handle dst = make_surface(8, 8);
  set_texels(*txget(dst), filled(*txget(dst), paper));
  EXPECT_EQ(blit(5, dst, 0, 0, 8, 8, src, 0, 0, 8, 8, 0), 1) << "other modes count as done";
  EXPECT_TRUE(only_box(texels(static_cast<std::uint32_t>(txget(dst)->gltex)), 8, 8, 0, 0, 0, 0, paper, paper));
  std::int32_t nothing = 999;
  EXPECT_EQ(blit(0, &nothing, 0, 0, 8, 8, src, 0, 0, 8, 8, 0), 0) << "an unknown target is not the screen";
  EXPECT_EQ(blit(0, dst, 0, 0, 8, 8, &nothing, 0, 0, 8, 8, 0), 0);
}

// A display blitted 1:1 is its exact copy, one texel per pixel, no row or
// column lost or doubled (created surfaces filter to the nearest texel).
TEST_F(surfaces, BlitsCopyTexelForTexelOntoTheScreen) {
  srf_handle s = make_surface(160, 120);
  std::vector<rgba> px;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) px.push_back(rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 255});
  set_texels(*txget(s), px);
  gltest::clear_2d(0, 0, 1);
  EXPECT_EQ(slot<fn_blit>(slot_blit)(0, nullptr, 24, 30, 0, 0, s, 0, 0, 0, 0, 0), 1);
  auto shot = gltest::window_pixels();
  int wrong = 0;
  for (int y = 28; y < 152; ++y)
    for (int x = 22; x < 186; ++x) {
      const bool inside = x >= 24 && x < 184 && y >= 30 && y < 150;
      const rgba want = inside ? rgba{static_cast<std::uint8_t>(x - 24), static_cast<std::uint8_t>(y - 30), 9, 255}
                               : rgba{0, 0, 255, 255};
      const rgba got = shot[static_cast<std::size_t>(y) * gltest::win_w + x];
      if (got != want && ++wrong < 4) ADD_FAILURE() << "(" << x << ", " << y << ") " << got << " wants " << want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(surfaces, ColourKeyMakesKeyTexelsTransparentAndBlendsBlits) {
  srf_handle s = make_surface(4, 2);
  srfrec& r = *txget(s);
  const rgba magenta{255, 0, 255, 255}, grey{90, 90, 90, 255};
  set_texels(r, {magenta, grey, magenta, grey, grey, grey, magenta, grey});
  const std::uint32_t key = 0xFF00FFu;
  sketch(13, s, 0, 0, 0, 0, nullptr, key);
  EXPECT_EQ(r.colour_key, key);
  auto px = texels(static_cast<std::uint32_t>(r.gltex));
  EXPECT_EQ(px[0], (rgba{255, 0, 255, 0}));
  EXPECT_EQ(px[1], grey);
  EXPECT_EQ(px[6], (rgba{255, 0, 255, 0}));

  // The same key again does not read the texture back: new key-coloured texels stay opaque.
  set_texels(r, {magenta, grey, grey, grey, grey, grey, grey, grey});
  sketch(13, s, 0, 0, 0, 0, nullptr, key);
  EXPECT_EQ(texels(static_cast<std::uint32_t>(r.gltex))[0], magenta);

  // A new key gives the old key's texels their opacity back.
  sketch(13, s, 0, 0, 0, 0, nullptr, 0x5A5A5Au);
  px = texels(static_cast<std::uint32_t>(r.gltex));
  EXPECT_EQ(px[0], magenta);
  EXPECT_EQ(px[1], (rgba{90, 90, 90, 0}));

  // Keyed sources are blended over the target.
  srf_handle dst = make_surface(4, 2);
  set_texels(*txget(dst), filled(*txget(dst), rgba{0, 0, 200, 255}));
  slot<fn_blit>(slot_blit)(0, dst, 0, 0, 0, 0, s, 0, 0, 0, 0, 0);
  px = texels(static_cast<std::uint32_t>(txget(dst)->gltex));
  EXPECT_EQ(px[0], magenta);
  EXPECT_EQ(px[1].b, 200);
  EXPECT_EQ(px[1].r, 0);
}

TEST_F(surfaces, PenBrushAndShapes) {
  srf_handle s = make_surface(32, 24);
  srfrec& r = *txget(s);
  set_texels(r, filled(r, paper));
  ASSERT_EQ(sketch(99, s), 0);
  sketch(11, s, 0, 0, 0, 0, nullptr, 0x0000FF);  // pen red
  sketch(12, s, 0, 0, 0, 0, nullptr, 0xFF0000);  // brush blue
  sketch(14, s, 1, 0);                           // origin
  sketch(3, s, 1, 2, 11, 2);                     // line: row 3, x 2..11
  sketch(1, s, 1, 20);
  sketch(2, s, 1, 22);                           // line to: column 2, rows 21..22
  sketch(4, s, 15, 4, 25, 12);                   // rectangle
  sketch(11, s, 0, 0, 0, 0, nullptr, 0x00FF00);
  sketch(8, s, 28, 20);                          // pixel: red whatever the pen
  sketch(98, s);
  const rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  auto px = texels(static_cast<std::uint32_t>(r.gltex));
  for (int x = 2; x <= 11; ++x) EXPECT_EQ(at(px, 32, x, 3), red) << x;
  EXPECT_EQ(at(px, 32, 12, 3), paper);
  EXPECT_EQ(at(px, 32, 2, 21), red);
  EXPECT_EQ(at(px, 32, 29, 20), red);
  EXPECT_EQ(at(px, 32, 28, 20), paper);
  // Rectangle (16, 5) with its size 10 x 8 shortened twice to 8 x 6: outline in the pen, fill in the brush.
  EXPECT_EQ(at(px, 32, 16, 8), red);
  EXPECT_EQ(at(px, 32, 20, 5), red);
  EXPECT_EQ(at(px, 32, 20, 8), blue);
  EXPECT_EQ(at(px, 32, 26, 8), paper);
  EXPECT_FALSE(r.sketch->drawing);
}

TEST_F(surfaces, PolygonsAndEllipses) {
  srf_handle s = make_surface(40, 40);
  srfrec& r = *txget(s);
  set_texels(r, filled(r, paper));
  sketch(99, s);
  sketch(11, s, 0, 0, 0, 0, nullptr, 0x0000FF);
  sketch(12, s, 0, 0, 0, 0, nullptr, 0x00FF00);
  const std::int32_t tri[] = {2, 2, 18, 2, 2, 18};
  sketch(6, s, 3, 0, 0, 0, nullptr, reinterpret_cast<std::intptr_t>(tri));
  const std::int32_t zig[] = {22, 2, 38, 2};
  sketch(7, s, 2, 0, 0, 0, nullptr, reinterpret_cast<std::intptr_t>(zig));
  sketch(5, s, 20, 20, 38, 38);
  sketch(98, s);
  const rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
  auto px = texels(static_cast<std::uint32_t>(r.gltex));
  EXPECT_EQ(at(px, 40, 6, 6), green);   // inside the triangle
  EXPECT_EQ(at(px, 40, 16, 16), paper); // beyond its long side
  EXPECT_EQ(at(px, 40, 10, 2), red);    // its first edge in the pen
  EXPECT_EQ(at(px, 40, 30, 2), red);    // the polyline
  EXPECT_EQ(at(px, 40, 30, 4), paper);
  EXPECT_EQ(at(px, 40, 29, 29), paper); // the ellipse is an outline
  int outline = 0;
  for (int x = 20; x <= 38; ++x) outline += at(px, 40, x, 29) == red;
  EXPECT_GE(outline, 2);
}

namespace {

struct text_call {
  std::intptr_t font = 0;
  std::string text;
  int target = -1;
  GLfloat raster[4] = {};
};
text_call last_text;

void record_text(void* font, const char* text, std::int32_t target) {
  last_text.font = reinterpret_cast<std::intptr_t>(font);
  last_text.text = text;
  last_text.target = target;
  glGetFloatv(GL_CURRENT_RASTER_POSITION, last_text.raster);
}

std::int32_t seven_per_char(void*, const char* text) { return 7 * static_cast<std::int32_t>(std::strlen(text)); }

}  // namespace

TEST_F(surfaces, TextGoesThroughTheHostAtItsAlignedPosition) {
  host.textout = &record_text;
  host.textwidth = &seven_per_char;
  srf_handle s = make_surface(200, 100);
  sketch(99, s);
  EXPECT_EQ(sketch(19, s), 0) << "no font yet";
  EXPECT_EQ(sketch(18, s, 3, 0, 0, 0, "abcdef"), 0);
  sketch(17, s, 5, 0, 0, 0, nullptr, -14);
  EXPECT_EQ(sketch(19, s), 7 * 65536 + 14);
  EXPECT_EQ(sketch(18, s, 3, 0, 0, 0, "abcdef"), 21);
  sketch(14, s, 4, 6);
  // Text at (40, 20) plus the origin; "abcd" is 28 wide, the height -14.
  const struct {
    int h, v;
    int x, y;
  } cases[] = {{0, 0, 44, 20 + 6 + 14}, {1, 0, 44 - 14, 20 + 6 + 14}, {2, 2, 44 - 28, 20 + 6 + 0},
               {0, 1, 44, 20 + 6 + 7}};
  for (const auto& c : cases) {
    sketch(20, s, c.h, c.v);
    last_text = {};
    sketch(0, s, 40, 20, 0, 0, "abcdefgh", 4);
    EXPECT_EQ(last_text.text, "abcd");
    EXPECT_EQ(last_text.font, 5);
    EXPECT_EQ(last_text.target, 0);
    // The surface's projection puts coordinate c at window c + 0.5.
    EXPECT_FLOAT_EQ(last_text.raster[0], c.x + 0.5f) << c.h << "," << c.v;
    EXPECT_FLOAT_EQ(last_text.raster[1], c.y + 0.5f) << c.h << "," << c.v;
  }
  sketch(98, s);
  // On the screen the flag says so.
  sketch(0, nullptr, 10, 20, 0, 0, "xy", 2);
  EXPECT_EQ(last_text.target, 99);
}
