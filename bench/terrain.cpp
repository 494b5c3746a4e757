// Terrain function language against the same height formula written in C++
// over the same noise functions, and the raw noise3 rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "terrain/noise.h"
#include "terrain/polis.h"

using namespace nevo;

namespace {

// Three octave sums with their own scales, shaped by a Lagrange curve through
// (0, 0), (0.5, 800), (1, 3000), (0.25, 100).
const char* const height_program =
    "100 0.25 3000 1 800 0.5 0 0 "
    "1 1 1 8 400000 perlin "
    "1 2 1 6 50000 perlin 0.5 * + "
    "2 1 1 4 5000 perlin 0.1 * + "
    "9 curv";

double height_native(noirec& rec, const vec3& p) {
  const double x = noise_sum(rec, p, 8, vec3{1, 1, 1}, 400000) + noise_sum(rec, p, 6, vec3{1, 2, 1}, 50000) * 0.5 +
                   noise_sum(rec, p, 4, vec3{1, 1, 2}, 5000) * 0.1;
  const double xs[4] = {0, 0.5, 1, 0.25}, ys[4] = {0, 800, 3000, 100};
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    double term = ys[i];
    for (int j = 0; j < 4; ++j)
      if (j != i) term *= (x - xs[j]) / (xs[i] - xs[j]);
    sum += term;
  }
  return sum;
}

// Surface points of an Earth-sized sphere, spread over a region a few hundred km wide.
std::vector<vec3> surface_points() {
  std::vector<vec3> pts;
  const double R = 6371000;
  for (int i = 0; i < 4096; ++i) {
    const double lat = 0.4 + 0.05 * std::sin(i * 0.37), lon = 1.1 + 0.05 * std::cos(i * 0.53);
    pts.push_back(vec3{R * std::cos(lat) * std::cos(lon), R * std::sin(lat), R * std::cos(lat) * std::sin(lon)});
  }
  return pts;
}

void setup() {
  init_polis();
  init_global_noise();
  register_terrain_builtins();
}

void BM_height_program(benchmark::State& state) {
  setup();
  const std::vector<codtyp> code = CompileFn(height_program);
  const std::vector<vec3> pts = surface_points();
  // Same function both ways, or the comparison means nothing.
  for (int i = 0; i < 16; ++i)
    if (std::fabs(EvalFn(global_noise, pts[i], code) - height_native(global_noise, pts[i])) > 1e-6) {
      state.SkipWithError("the program and the native formula disagree");
      return;
    }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EvalFn(global_noise, pts[i], code));
    i = (i + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_height_program);

void BM_height_native(benchmark::State& state) {
  setup();
  const std::vector<vec3> pts = surface_points();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(height_native(global_noise, pts[i]));
    i = (i + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_height_native);

void BM_noise3(benchmark::State& state) {
  setup();
  float x = 0.1f, y = 0.2f, z = 0.3f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(noise3(global_noise, x, y, z));
    x += 0.731f;
    y += 0.377f;
    z += 0.113f;
    if (x > 4000) x -= 4000;
    if (y > 4000) y -= 4000;
    if (z > 4000) z -= 4000;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_noise3);

// A one-constant program takes the shortcut past the machine.
void BM_constant_program(benchmark::State& state) {
  setup();
  const std::vector<codtyp> code = CompileFn("1");
  const vec3 p{1, 2, 3};
  for (auto _ : state) benchmark::DoNotOptimize(EvalFn(global_noise, p, code));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_constant_program);

}  // namespace

BENCHMARK_MAIN();
