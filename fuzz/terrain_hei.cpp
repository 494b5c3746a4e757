// The .hei heightmap reader, and the height interpolator over whatever it
// accepted (maps shorter than their header says included).
#include <cstdint>
#include <vector>

#include "terrain/dynplntfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nevo;
  hmaptyp m;
  if (!read_hei({data, size}, m.w, m.h, m.samples).ok) return 0;
  m.active = 1;
  m.lat0 = -0.2;
  m.lat1 = 0.5;
  m.lon0 = 1.7;
  m.lon1 = 3.3;
  m.dlon = (m.lon1 - m.lon0) / (m.w - 1);
  m.dlat = (m.lat1 - m.lat0) / (m.h - 1);
  for (int i = -1; i <= 9; ++i)
    for (int j = -1; j <= 9; ++j) InterHmap(m, m.lat0 + (m.lat1 - m.lat0) * i / 8, m.lon0 + (m.lon1 - m.lon0) * j / 8);
  return 0;
}
