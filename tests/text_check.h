// Reading text of the built-in 8 x 16 font back from a picture: every pixel of
// the text's glyph cells must be the text colour where the glyph has a bit and
// the background where it has none.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/font8x16.h"

namespace testsupport {

using rgb = std::array<int, 3>;

// px(x, y) gives the colour of a picture pixel (top-left origin). Glyph quads
// start on pixel centres, so every pixel samples exactly on a texel edge and a
// rasteriser may take the texel on either side (the column before a glyph's
// first one is the previous glyph's last), and may leave the text's first
// column and row uncovered: the pixel at (c, r) of the text shows texel column
// c or c - 1 and row r or r - 1, so it must have the text colour where one of
// those bits is set and the background where one is clear.
template <class Pixel>
::testing::AssertionResult shows_text(Pixel px, std::string_view text, int x0, int y0, rgb fg, rgb bg, int tol = 3) {
  auto near = [tol](const rgb& a, const rgb& b) {
    return std::abs(a[0] - b[0]) <= tol && std::abs(a[1] - b[1]) <= tol && std::abs(a[2] - b[2]) <= tol;
  };
  auto bit = [&](int c, int r) {
    auto rows = nevo::platform::glyph_rows(static_cast<std::uint8_t>(text[static_cast<std::size_t>(c / 8)]));
    return (rows[static_cast<std::size_t>(r)] & (0x80 >> (c % 8))) != 0;
  };
  int misses = 0, first_x = 0, first_y = 0;
  const int w = static_cast<int>(text.size()) * 8;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < w; ++c) {
      const int c1 = c ? c - 1 : c, r1 = r ? r - 1 : r;
      const bool any = bit(c, r) || bit(c1, r) || bit(c, r1) || bit(c1, r1);
      const bool all = bit(c, r) && bit(c1, r) && bit(c, r1) && bit(c1, r1);
      const rgb got = px(x0 + c, y0 + r);
      const bool edge = c == 0 || r == 0;
      const bool ok = (any && near(got, fg)) || ((!all || edge) && near(got, bg));
      if (!ok && misses++ == 0) {
        first_x = x0 + c;
        first_y = y0 + r;
      }
    }
  if (misses == 0) return ::testing::AssertionSuccess();
  const rgb got = px(first_x, first_y);
  return ::testing::AssertionFailure() << "'" << text << "' is not at (" << x0 << ", " << y0 << "): " << misses
                                       << " pixels differ, the first at (" << first_x << ", " << first_y << ") is ("
                                       << got[0] << ", " << got[1] << ", " << got[2] << ")";
}

}  // namespace testsupport
