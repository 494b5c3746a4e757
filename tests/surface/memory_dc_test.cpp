// The memory device context of our own (the Linux side of the emulated GDI):
// what a client's drawing leaves in the bitmap, following GDI's rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi.h"

using namespace nevo::platform;

namespace {

constexpr int W = 24, H = 20;

// A device context with a 24 by 20 bitmap selected into it, grey all over, so that whatever a test
// draws stands out.
struct canvas {
  gdi_dc dc = gdi_create_dc(nullptr);
  gdi_object bitmap = nullptr;
  gdi_bitmap_info info;
  canvas() {
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(W) * H * 4, 0x80);
    bitmap = gdi_create_bitmap(W, H, grey.data());
    gdi_select(dc, bitmap);
    info.width = W;
    // A negative height asks for rows from the top down, so index y * W + x is the pixel at (x,
    // y).
    info.height = -H;
  }
  ~canvas() {
    // The context goes first, because GDI does not delete a bitmap that is still selected into
    // one.
    gdi_delete_dc(dc);
    gdi_delete_object(bitmap);
  }
  // The bitmap's pixels as 0x00RRGGBB (its fourth byte dropped).
  std::vector<std::uint32_t> pixels() const {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(W) * H * 4);
    EXPECT_EQ(gdi_get_bits(dc, bitmap, H, b.data(), info), H);
    std::vector<std::uint32_t> p;
    // Each pixel is stored blue, green, red, so the bytes 00 00 FF become 0xFF0000.
    for (std::size_t i = 0; i < b.size(); i += 4) p.push_back(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16));
    return p;
  }
};

constexpr std::uint32_t grey = 0x808080;

// Which pixels differ from the grey the canvas starts with, as a picture of '.' and '#'.
std::string marks(const std::vector<std::uint32_t>& p, std::uint32_t colour) {
  std::string s;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      std::uint32_t v = p[static_cast<std::size_t>(y) * W + x];
      // A third colour shows as '?', which no expected picture contains, so a wrong or blended
      // colour fails the comparison.
      s += v == grey ? '.' : v == colour ? '#' : '?';
    }
    s += '\n';
  }
  return s;
}

std::string rows(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\n";
  return s;
}

}  // namespace

TEST(MemoryDc, LinesExcludeTheirEndPoint) {
  canvas c;
  // Pen colours have red in the low byte while pixels() has it in the high one, so this pen is
  // looked for as 0xFF0000.
  gdi_object pen = gdi_create_pen(1, 0x0000FF);  // red: 0x00BBGGRR
  gdi_select(c.dc, pen);
  gdi_move_to(c.dc, 1, 1);
  gdi_line_to(c.dc, 5, 1);
  // The pen moved to (5, 1) although the first line left that pixel out; this line draws it along
  // with (5, 2) and (5, 3).
  gdi_line_to(c.dc, 5, 4);
  gdi_move_to(c.dc, 8, 0);
  gdi_line_to(c.dc, 11, 3);
  // Each line starts at the pen position and stops short of its end point.
  std::string want = rows({"........#...............", ".#####...#..............", ".....#....#.............",
                           ".....#..................", "........................"});
  EXPECT_EQ(marks(c.pixels(), 0xFF0000).substr(0, want.size()), want);
  // The pen is replaced in the context before it is deleted, since a selected object must not be
  // deleted.
  gdi_select(c.dc, gdi_stock_object(gdi_stock::black_pen));
  gdi_delete_object(pen);
}

TEST(MemoryDc, FarAwayLinesAreCutToTheBitmap) {
  canvas c;
  gdi_object pen = gdi_create_pen(1, 0x0000FF);
  gdi_select(c.dc, pen);
  // Each coordinate fits in 32 bits, but the length of 4,000,000,000 does not, so the clipping has
  // to work with wider numbers.
  gdi_move_to(c.dc, -2000000000, 5);
  gdi_line_to(c.dc, 2000000000, 5);
  gdi_move_to(c.dc, 3, -1500000000);
  gdi_line_to(c.dc, 3, 1500000000);
  auto p = c.pixels();
  for (int x = 0; x < W; ++x) EXPECT_EQ(p[5 * W + x], 0xFF0000u) << x;
  for (int y = 0; y < H; ++y) EXPECT_EQ(p[static_cast<std::size_t>(y) * W + 3], 0xFF0000u) << y;
  // A neighbour of both lines stays grey: cutting them neither shifts nor thickens them.
  EXPECT_EQ(p[6 * W + 4], grey);
  gdi_select(c.dc, gdi_stock_object(gdi_stock::black_pen));
  gdi_delete_object(pen);
}

TEST(MemoryDc, RectanglesOutlineFillAndNullPen) {
  canvas c;
  // Outline and fill share one colour, so the picture shows the extent of each shape and not where
  // its border ends.
  gdi_object pen = gdi_create_pen(1, 0x00FF00), brush = gdi_create_brush(0x00FF00);
  gdi_select(c.dc, pen);
  gdi_select(c.dc, brush);
  gdi_rectangle(c.dc, 1, 1, 5, 4);          // 4 x 3, right and bottom excluded
  gdi_select(c.dc, gdi_stock_object(gdi_stock::null_pen));
  gdi_rectangle(c.dc, 8, 1, 12, 4);         // no outline: one pixel smaller
  gdi_fill_rect(c.dc, 14, 1, 16, 3, brush); // brush given, pen and selection untouched
  gdi_select(c.dc, gdi_stock_object(gdi_stock::null_brush));
  gdi_rectangle(c.dc, 18, 1, 20, 3);        // null pen and brush: nothing
  std::string want = rows({"........................", ".####...###...##........", ".####...###...##........",
                           ".####...................", "........................"});
  EXPECT_EQ(marks(c.pixels(), 0x00FF00).substr(0, want.size()), want);
  // The null pen and null brush are selected by now, which leaves these two free to delete.
  gdi_delete_object(pen);
  gdi_delete_object(brush);
}

TEST(MemoryDc, TextInTheTextColourOverATransparentOrOpaqueBackground) {
  canvas c;
  // Blue and green are the two high bytes here, so the ink reads back as 0x00FFFF.
  gdi_set_text_colour(c.dc, 0xFFFF00);  // cyan
  gdi_set_bk_transparent(c.dc, true);
  gdi_text_out(c.dc, 2, 2, "A");
  auto p = c.pixels();
  int ink = 0, other = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      std::uint32_t v = p[static_cast<std::size_t>(y) * W + x];
      if (v == 0x00FFFF) {
        ++ink;
        // The glyph must stay within a cell 8 wide and 16 high whose top left corner is the given
        // point.
        EXPECT_TRUE(x >= 2 && x < 10 && y >= 2 && y < 18) << x << "," << y;
      } else if (v != grey) {
        ++other;
      }
    }
  EXPECT_GT(ink, 10);
  // No pixel between ink and grey: the text is drawn without smoothed edges.
  EXPECT_EQ(other, 0);
  gdi_set_bk_transparent(c.dc, false);  // opaque: the cell is filled with the white background
  gdi_text_out(c.dc, 12, 2, "A");
  p = c.pixels();
  // The cell's top left corner is outside the letter's strokes, so it shows the background.
  EXPECT_EQ(p[2 * W + 12], 0xFFFFFFu);
}

TEST(MemoryDc, BitsInBothRowOrders) {
  canvas c;
  std::vector<std::uint8_t> in(static_cast<std::size_t>(W) * H * 4);
  // The pattern makes the first and last rows differ (they start with 0 and 224), so a flipped
  // copy cannot pass for a straight one.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(gdi_set_bits(c.dc, c.bitmap, H, in.data(), c.info), H);
  std::vector<std::uint8_t> out(in.size());
  EXPECT_EQ(gdi_get_bits(c.dc, c.bitmap, H, out.data(), c.info), H);
  // The whole buffer is compared, so the fourth byte of each pixel has to survive the round trip
  // as well.
  EXPECT_EQ(out, in);
  gdi_bitmap_info bottom_up = c.info;
  // A positive height asks for the same bitmap with its bottom row first.
  bottom_up.height = H;
  EXPECT_EQ(gdi_get_bits(c.dc, c.bitmap, H, out.data(), bottom_up), H);
  const std::size_t row = W * 4;
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + row, in.end() - row)) << "first row out is the last row in";
  gdi_bitmap_info wrong = c.info;
  wrong.width = W + 1;
  EXPECT_EQ(gdi_get_bits(c.dc, c.bitmap, H, out.data(), wrong), 0) << "a layout that does not fit copies nothing";
}
