// Writes the spaceplane's hull texture (128 x 128, 32-bit BMP): light grey
// panels with darker seams, a blue band that runs round the fuselage ahead of
// the wings and an orange square marking. No texel is pure black, which the
// image loader would key out.
#include <cstdio>
#include <cstdint>
#include <vector>

#include "assets/bmp.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: spaceplane-texture OUT.bmp\n");
    return 2;
  }
  constexpr int n = 128;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * n + x) * 4];
      // Rows top to bottom are texture v 0 to 1: v runs from the tail to the nose.
      std::uint8_t r = 205, g = 205, b = 212;
      if (x % 16 == 0 || y % 16 == 0) r = 150, g = 150, b = 162;
      const double v = (y + 0.5) / n;
      if (v > 0.55 && v < 0.62) r = 40, g = 80, b = 200;
      if (x >= 40 && x < 56 && y >= 24 && y < 40) r = 240, g = 140, b = 30;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  if (!nevo::bmp_write(argv[1], px, n, n, true, false)) {
    std::fprintf(stderr, "spaceplane-texture: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
