// Settings text applied to a scene: whatever the text, every numeric setting
// ends inside its range (for the texture limit and window the input picks),
// every switch is 0 or 1 and every mode inside its table.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/log.h"
#include "gl/opengl1x.h"
#include "host/nevcvar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The clamp lines go nowhere: the log would only grow.
  nevo::log_file_name = "/dev/null";
  static const std::int32_t limits[4] = {0, 1024, 4096, 16384};
  const std::int32_t limit = size > 0 ? limits[data[0] % 4] : 0;
  nevo::gl_max_tex_size = limit;
  nevo::nevoscene scn;
  scn.width = size > 1 ? 256 + data[1] * 7 : 800;
  scn.height = size > 2 ? 256 + data[2] * 5 : 600;
  const std::string text(reinterpret_cast<const char*>(data), size);
  nevo::apply_settings(scn, text);

  if (scn.projection < 0 || scn.projection > 4) __builtin_trap();
  if (scn.shadowmap_size < 1 || (limit && scn.shadowmap_size > limit)) __builtin_trap();
  // Whatever the driver takes, one shadow map stays within the texture budget.
  if (4.0 * scn.shadowmap_size * scn.shadowmap_size > nevo::texture_budget_bytes) __builtin_trap();
  const int window = std::min(scn.width, scn.height);
  if (scn.camera2_size < 1 || scn.camera2_size > window || (limit && scn.camera2_size > limit)) __builtin_trap();
  if (!std::isfinite(scn.stereo_dist) || std::fabs(scn.stereo_dist) > 10000) __builtin_trap();
  if (scn.shadows_mode < 0 || scn.shadows_mode > 5 || nevo::camera2_side < 0 || nevo::camera2_side > 1) __builtin_trap();
  for (std::uint8_t flag : {scn.smooth_tex, scn.compress_tex, scn.mipmaps, scn.shadows_on, scn.auto_res,
                            scn.multilight_terrain, scn.terrain, scn.adv_atmosphere, scn.raytraced_atm, scn.camera2,
                            scn.multilight, scn.adv_graphics, scn.wireframe, scn.stereo, scn.planet_light,
                            scn.real_rings})
    if (flag > 1) __builtin_trap();
  return 0;
}
