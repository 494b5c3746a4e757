// The star catalogue: a Star.bin image turned into the star block. Whatever
// the bytes, the block holds at most max_stars points on the sphere of
// radius 10, with brightness inside [b_min, 1], and the counts add up.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "render/nevosky.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The simulator's usual parameters; the last byte picks the mapping.
  const nevo::star_params params{-1, 6.5, 0.1, size > 0 && (data[size - 1] & 1)};
  nevo::star_catalogue_check check;
  const auto block = nevo::make_star_block(params, {data, size}, check);
  if (check.records != size / 12 || check.trailing != size % 12 || check.no_star > check.records) __builtin_trap();
  const auto n = static_cast<std::size_t>(block->count);
  if (n > static_cast<std::size_t>(nevo::max_stars) || n > check.records - check.no_star) __builtin_trap();
  if (block->positions.size() != n || block->colours.size() != n || block->indices.size() != n) __builtin_trap();
  for (std::size_t i = 0; i < n; ++i) {
    const nevo::vec3f p = block->positions[i];
    const double r = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
    if (!(std::fabs(r - 10) < 1e-3)) __builtin_trap();
    const float b = block->colours[i].x;
    if (!(b >= 0.1f - 1e-6f && b <= 1.0f) || block->indices[i] != i) __builtin_trap();
  }
  return 0;
}
