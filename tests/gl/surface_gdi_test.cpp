// Device contexts of surfaces: the bitmap starts as the texture, GDI drawing
// comes back into the texture on release (opaque from then on), and every
// new device context reads the texture again. Real GDI in the Windows build,
// the library's own memory device context on Linux.
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "surface/glras_gdi.h"
#include "surface_fixture.h"

using namespace surftest;
using namespace nevo;
using gltest::rgba;
namespace gdi = nevo::platform;

namespace {

constexpr int W = 32, H = 16;

std::vector<rgba> pattern() {
  std::vector<rgba> px;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Alpha 0 on the left half: the release must make it opaque.
      px.push_back(rgba{static_cast<std::uint8_t>(8 * x), static_cast<std::uint8_t>(16 * y), 40,
                        static_cast<std::uint8_t>(x < W / 2 ? 0 : 255)});
    }
  return px;
}

// The bitmap of a device context as R, G, B (its fourth byte is GDI's).
std::vector<rgba> bitmap_of(const gdi_rec& g) {
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(W) * H * 4);
  EXPECT_EQ(gdi::gdi_get_bits(g.dc, g.bitmap, H, bgra.data(), g.info), H);
  std::vector<rgba> px;
  for (std::size_t i = 0; i < bgra.size(); i += 4) px.push_back(rgba{bgra[i + 2], bgra[i + 1], bgra[i], 0});
  return px;
}

}  // namespace

TEST_F(surfaces, GdiRoundTripThroughTheTexture) {
  auto getsdc = slot<fn_getsdc>(slot_getsdc);
  auto relsdc = slot<fn_relsdc>(slot_relsdc);
  srf_handle s = make_surface(W, H);
  srfrec& r = *txget(s);
  const auto tex = static_cast<std::uint32_t>(r.gltex);
  set_texels(r, pattern());

  void* dc = getsdc(s);
  ASSERT_NE(dc, nullptr);
  ASSERT_NE(r.gdi, nullptr);
  EXPECT_EQ(r.gdi->dc, dc);
  const std::vector<rgba> want = pattern();
  std::vector<rgba> bmp = bitmap_of(*r.gdi);
  for (std::size_t i = 0; i < bmp.size(); ++i)
    ASSERT_EQ(bmp[i], (rgba{want[i].r, want[i].g, want[i].b, 0})) << "texel " << i;

  // A red line on row 3 from x 2 up to (not including) 20, with a pen of the client's.
  gdi::gdi_object pen = gdi::gdi_create_pen(1, 0x0000FFu);
  gdi::gdi_object old = gdi::gdi_select(dc, pen);
  gdi::gdi_move_to(dc, 2, 3);
  gdi::gdi_line_to(dc, 20, 3);
  // Shapes without a pen or brush of the client's draw nothing.
  gdi::gdi_select(dc, old);
  gdi::gdi_rectangle(dc, 4, 8, 12, 14);
  relsdc(s, dc);
  gdi::gdi_delete_object(pen);

  std::vector<rgba> px = texels(tex);
  ASSERT_EQ(px.size(), static_cast<std::size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const rgba& w = want[static_cast<std::size_t>(y) * W + x];
      const rgba expected = (y == 3 && x >= 2 && x < 20) ? rgba{255, 0, 0, 255} : rgba{w.r, w.g, w.b, 255};
      ASSERT_EQ(px[static_cast<std::size_t>(y) * W + x], expected) << x << ", " << y;
    }

  // Drawing on the texture in between is what the next device context starts from.
  const rgba green{0, 255, 0, 255};
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 5, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &green);
  glBindTexture(GL_TEXTURE_2D, 0);
  gdi_rec* first = r.gdi;
  EXPECT_EQ(getsdc(s), dc);
  EXPECT_EQ(r.gdi, first) << "the record is made once";
  bmp = bitmap_of(*r.gdi);
  EXPECT_EQ(bmp[10 * W + 5], (rgba{0, 255, 0, 0}));
  EXPECT_EQ(bmp[3 * W + 2], (rgba{255, 0, 0, 0}));
  relsdc(s, dc);
  EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(surfaces, GdiFillsRectanglesAndTextReachTheTexture) {
  auto getsdc = slot<fn_getsdc>(slot_getsdc);
  srf_handle s = make_surface(64, 32);
  srfrec& r = *txget(s);
  set_texels(r, std::vector<rgba>(64 * 32, rgba{0, 0, 0, 255}));
  void* dc = getsdc(s);
  ASSERT_NE(dc, nullptr);
  gdi::gdi_object brush = gdi::gdi_create_brush(0x00FF00u);
  gdi::gdi_object pen = gdi::gdi_create_pen(1, 0xFFFFFFu);
  gdi::gdi_fill_rect(dc, 40, 2, 50, 6, brush);
  gdi::gdi_object old_pen = gdi::gdi_select(dc, pen);
  gdi::gdi_object old_brush = gdi::gdi_select(dc, brush);
  gdi::gdi_rectangle(dc, 40, 10, 60, 20);
  gdi::gdi_set_text_colour(dc, 0x00FFFFu);
  gdi::gdi_text_out(dc, 2, 2, "HI");
  gdi::gdi_select(dc, old_pen);
  gdi::gdi_select(dc, old_brush);
  slot<fn_relsdc>(slot_relsdc)(s, dc);
  gdi::gdi_delete_object(pen);
  gdi::gdi_delete_object(brush);

  auto px = texels(static_cast<std::uint32_t>(r.gltex));
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * 64 + x]; };
  const rgba green{0, 255, 0, 255}, white{255, 255, 255, 255}, black{0, 0, 0, 255};
  EXPECT_EQ(at(40, 2), green);
  EXPECT_EQ(at(49, 5), green);
  EXPECT_EQ(at(50, 5), black);
  EXPECT_EQ(at(40, 10), white);   // outline
  EXPECT_EQ(at(59, 19), white);
  EXPECT_EQ(at(60, 19), black);
  EXPECT_EQ(at(50, 15), green);   // inside
  int yellow = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 36; ++x) yellow += at(x, y) == (rgba{255, 255, 0, 255});
  EXPECT_GT(yellow, 10) << "the text's strokes";
  EXPECT_LT(yellow, 36 * 30 / 2) << "a transparent background";
}
