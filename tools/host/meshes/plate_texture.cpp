// Writes the radiator panel's normal and specular map (128 x 128, 32-bit
// BMP): eight vertical fins across u, each rising over its first half and
// falling over its second (tangent-space normals leaning to -u, then +u),
// polished (alpha 200) except for a dull 8-texel frame (alpha 30).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "assets/bmp.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plate-texture OUT.bmp\n");
    return 2;
  }
  constexpr int n = 128, fins = 8, fin = n / fins;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * n + x) * 4];
      // A fin's cross-section: a ridge whose slopes lean 25 degrees.
      const double lean = (x % fin) < fin / 2 ? -0.423 : 0.423;
      const double nz = std::sqrt(1 - lean * lean);
      p[0] = static_cast<std::uint8_t>(std::lround((lean * 0.5 + 0.5) * 255));
      p[1] = 128;
      p[2] = static_cast<std::uint8_t>(std::lround((nz * 0.5 + 0.5) * 255));
      const bool frame = x < 8 || y < 8 || x >= n - 8 || y >= n - 8;
      p[3] = frame ? 30 : 200;
    }
  if (!nevo::bmp_write(argv[1], px, n, n, true, false)) {
    std::fprintf(stderr, "plate-texture: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
