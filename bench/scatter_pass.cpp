// The cost of the Earth's scattering pass on the GL driver at hand (llvmpipe
// on the build machines): one full-screen pass at 1280 x 800 with the demo
// root's tables, against a plain clear of the same window. Needs a display
// (xvfb-run) and the tables the build makes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "gl/dogl.h"
#include "gl/opengl1x.h"
#include "bench_window.h"
#include "shaders/raleygpu.h"

namespace fs = std::filesystem;
using namespace nevo;

namespace {

constexpr int W = 1280, H = 800;

// One window and context for every benchmark of the program; false when there is none.
bool context() { return benchgl::context(W, H, "bench_scatter_pass"); }

// The library opens files relative to the simulator's working folder (a
// leading slash is dropped), so the benchmark works in the demo root, where
// the program's build log goes as in a real run.
bool tables() {
  if (!scatter.attempted) {
    std::error_code ec;
    fs::current_path(fs::path(NEVO_BINARY_DIR) / "demo-root", ec);
    if (ec) return false;
    load_scatter_tables("Textures/transmittance.bin", "Textures/irradiance.bin", "Textures/inscatter.bin");
  }
  return scatter.program.program != 0;
}

void BM_ClearOnly(benchmark::State& state) {
  if (!context()) return state.SkipWithError("no GL context (run under xvfb-run)");
  glViewport(0, 0, W, H);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
  }
}
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The camera 430 km over the Earth looking at the horizon, the Sun ahead:
// every pixel runs the whole inscatter path (sky and ground).
void BM_ScatterPass(benchmark::State& state) {
  if (!context()) return state.SkipWithError("no GL context (run under xvfb-run)");
  if (!tables()) return state.SkipWithError("no scattering tables in the demo root");
  nevoscene scn;
  scn.width = W;
  scn.height = H;
  scn.cam.rot = m3_ident();
  const double R = 6371000;
  glViewport(0, 0, W, H);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_raytraced_haze(scn, vec3{0, R + 430000, -2000000}, vec3{0, -2e10, -1.5e11}, R, haze_frame{80, 1000, 1e8, 0});
    glFinish();
  }
}
BENCHMARK(BM_ScatterPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
