// A planet texture set handed out: a tile-flag file and a texture file (a
// sequence of DDS images) turned into the set's level and the image of every
// tile, then the tiles of the levels up to it built. Input: byte 0 the level
// limit and the kind (night lights or not), byte 1 the requested level, bytes
// 2-3 the flag file's length L (little-endian), then L bytes of flag file,
// then the texture file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "assets/dds.h"
#include "assets/procgenlib.h"
#include "scene/planetres.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const bool templates = (nevo::build_sphere_templates(), true);
  (void)templates;
  const int cfg1 = data[0] % 16 - 2;
  const bool lights = data[0] & 0x80;
  const int requested = data[1] % 9;
  const std::size_t flag_len = std::min<std::size_t>(data[2] | data[3] << 8, size - 4);
  const std::span<const std::uint8_t> flag_file(data + 4, flag_len), tex_file(data + 4 + flag_len, size - 4 - flag_len);

  // As the set's loader does: a flag file with a fault is not used.
  std::vector<nevo::tile_flags> flags;
  int last = 0;
  nevo::flag_file_check check;
  if (lights && flag_len > 0) {
    flags = nevo::parse_flag_file(flag_file, cfg1, last, &check);
    if (!check.fault.empty()) flags.clear();
    else if (flags.size() != static_cast<std::size_t>(nevo::level_cum(std::clamp(cfg1, 0, 8)))) __builtin_trap();
  }
  // Blocks kept as they are (the GPU takes them), as the planet loader reads.
  const nevo::dds_sequence seq = nevo::dds_read_sequence(tex_file, true);
  const int images = static_cast<int>(seq.images.size());
  if (seq.holds < seq.images.size() || (seq.damaged && seq.fault.empty())) __builtin_trap();
  const nevo::set_plan plan = nevo::plan_set(images, !seq.damaged, lights, flags, last, cfg1, requested);

  if (plan.level < 0 || plan.level > nevo::planet_levels) __builtin_trap();
  std::vector<bool> used(static_cast<std::size_t>(images), false);
  for (std::size_t t = 0; t < plan.tile_image.size(); ++t) {
    const std::int32_t k = plan.tile_image[t];
    if (k < -1 || k >= images) __builtin_trap();
    if (k < 0) continue;
    if (used[static_cast<std::size_t>(k)]) __builtin_trap();
    used[static_cast<std::size_t>(k)] = true;
    if (lights && !flags.empty() && !nevo::tile_lit(flags[t][1])) __builtin_trap();
  }
  if (!(lights && !flags.empty())) {
    if (plan.tile_image.size() != static_cast<std::size_t>(images)) __builtin_trap();
    // A damaged file's level is one its images complete.
    if (seq.damaged && nevo::level_cum(plan.level) > images) __builtin_trap();
  }

  // The tiles of the levels up to the plan's, each with its image or none.
  nevo::opmeshrec set;
  for (std::int32_t k : plan.tile_image) set.tex.push_back(k < 0 ? -1 : k + 1);
  nevo::build_level_tiles(set, plan.level);
  for (int l = 1; l <= nevo::planet_levels; ++l) {
    const nevo::level_slot& slot = set.levels[static_cast<std::size_t>(l - 1)];
    if ((l <= plan.level) != (slot.built != 0)) __builtin_trap();
    if (!slot.built) continue;
    if (slot.count != nevo::level_tiles(l) || slot.tiles.size() != static_cast<std::size_t>(slot.count)) __builtin_trap();
    for (const nevo::planet_tile& t : slot.tiles) {
      if (!t.grp) __builtin_trap();
      const auto i = static_cast<std::size_t>(t.flag_index);
      if (t.tex != (i < set.tex.size() ? set.tex[i] : -1)) __builtin_trap();
    }
  }
  return 0;
}
