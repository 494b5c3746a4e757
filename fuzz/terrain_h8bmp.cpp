// The 8-bit BMP heightmap reader, and the height interpolator over whatever
// it accepted.
#include <cstdint>
#include <vector>

#include "terrain/dynplntfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nevo;
  hmaptyp m;
  if (!read_h8bmp({data, size}, m.w, m.h, m.samples).ok) return 0;
  m.active = 1;
  m.lat1 = m.lon1 = 1;
  m.dlon = 1.0 / (m.w - 1);
  m.dlat = 1.0 / (m.h - 1);
  for (int i = -1; i <= 7; ++i)
    for (int j = -1; j <= 7; ++j) InterHmap(m, i / 6.0, j / 6.0);
  return 0;
}
