// Tile-flag files of night-light sets, in both forms, for every level limit.
#include <cstdint>
#include <vector>

#include "scene/planetres.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int cfg1 = size > 0 ? data[size - 1] % 16 - 2 : 14;
  int last = 0;
  const std::vector<nevo::tile_flags> t = nevo::parse_flag_file({data, size}, cfg1, last);
  if (!t.empty() && t.size() != static_cast<std::size_t>(nevo::level_cum(cfg1))) __builtin_trap();
  if (last < 0 || last > 8) __builtin_trap();
  return 0;
}
