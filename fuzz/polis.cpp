// Fuzzes the terrain function language: any text is compiled and, when it
// compiles, run twice (variables carry over) at a point on a planet.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/failure.h"
#include "terrain/noise.h"
#include "terrain/polis.h"

namespace {

void quiet(int, const std::string&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nevo;
  static const bool ready = [] {
    set_polis_fail_handler(&quiet);
    init_global_noise();
    return true;
  }();
  (void)ready;
  // Fresh tables for every input, so that a crash reproduces from its input alone.
  polis_unload();
  init_polis();
  register_terrain_builtins();

  const std::string source(reinterpret_cast<const char*>(data), size);
  static noirec planet;
  noise_reset(planet, static_cast<std::int32_t>(size * 2654435761u));
  const vec3 points[] = {{1234.5, -876.25, 6371000}, {0, 0, 0}, {-3e9, 1e-300, 7}};
  try {
    const std::vector<codtyp> code = CompileFn(source);
    const vec3& p = points[size % 3];
    EvalFn(global_noise, p, code);
    EvalFn(planet, p, code);
  } catch (const failure&) {
  }
  return 0;
}
