// The surface tile index reader, and the tile lookup walking whatever index
// it accepted (record numbers, children and cycles come from the input). The
// tiles count as tried and unreadable, so the walk is what runs.
#include <cstdint>
#include <cstring>
#include <vector>

#include "terrain/dynplntfiles.h"
#include "terrain/dynplntutil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nevo;
  roampl pl;
  if (!read_tile_index({data, size}, pl.tileidx).ok) return 0;
  pl.tilecache = std::vector<tilextyp>(pl.tileidx.size());
  for (tilextyp& t : pl.tilecache) t.loaded = 1;
  pl.tilelevel = 9;
  set_worker_runs(false);
  constexpr double pi = 3.14159265358979323846;
  std::uint32_t colour = 0;
  for (int i = 0; i <= 8; ++i)
    for (int j = 0; j <= 16; ++j) intertilex(pl, -pi / 2 + pi * i / 8, 2 * pi * j / 16, colour);
  // Points taken from the input's last bytes as well.
  if (size >= 16) {
    double a = 0, b = 0;
    std::memcpy(&a, data + size - 16, 8);
    std::memcpy(&b, data + size - 8, 8);
    intertilex(pl, a, b, colour);
  }
  return 0;
}
