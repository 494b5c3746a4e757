// Terrain function language against the same height formula written in C++
// over the same noise functions, and the raw noise3 rate. The engine on the
// demo Moon: a cold start to full detail (tree settled at the level limit
// under the focus, every block texture done) with the worker thread, and how
// long a render thread that takes the planet lock every 16 ms waits for it
// while the worker refines under a moving focus.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/log.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplntblock.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"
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

// ---- the engine on the demo Moon ----

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
constexpr double deg = 3.14159265358979323846 / 180;

// A folder with the demo terrain files (from the sources), entered for the run.
struct demo_folder {
  fs::path old = fs::current_path();
  fs::path dir = fs::temp_directory_path() / ("nevo-bench-terrain-" + std::to_string(std::random_device()()));
  demo_folder() {
    const fs::path src = fs::path(NEVO_SOURCE_DIR) / "tools/host/demo/terrain";
    fs::create_directories(dir / "Config/terrain");
    fs::create_directories(dir / "Config/Moon/Base");
    fs::copy_file(src / "gravik.cfg", dir / "gravik.cfg");
    for (const char* f : {"Moon.cfg", "Moon.crater"}) fs::copy_file(src / f, dir / "Config/terrain" / f);
    for (const auto& e : fs::directory_iterator(src / "Moon/Base"))
      fs::copy_file(e.path(), dir / "Config/Moon/Base" / e.path().filename());
    fs::current_path(dir);
    log_file_name.clear();
  }
  ~demo_folder() {
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The focus `alt` metres above the ground at a latitude and longitude (degrees).
vec3 focus_above(roampl& pl, double lat, double lon, double alt) {
  vec3 pos;
  const double h = DefGetH(pl, sph2cart(lon * deg, lat * deg, pl.radius), pos);
  return vscale(vnorm(pos), pl.radius + h + alt);
}

// Cold start: the engine and the planet set up, then the worker refines with
// the focus 2 m above Tranquility Base until it finds nothing more to do.
void BM_demo_moon_cold_start_to_full_detail(benchmark::State& state) {
  demo_folder folder;
  double blocks = 0, triangles = 0, level = 0, steps = 0;
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    StartTerrain();
    auto pl = std::make_unique<roampl>();
    LdPlCfg(*pl, "Moon", 1737400);
    LdSurfList(*pl);
    {
      plock hold;
      pl->focus = focus_above(*pl, 0.67, 23.47, 2);
    }
    const std::uint64_t s0 = worker_steps();
    AttachWorker(*pl);
    while (worker_idle_steps() < 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
    state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - t0).count());
    DetachWorker();
    steps = static_cast<double>(worker_steps() - s0);
    blocks = pl->blockcount;
    triangles = pl->tricount;
    level = 0;
    double best = 1e300;
    for (const lnodetyp* n = pl->drawlist; n; n = n->next)
      if (vdist(n->block->csphere, pl->focus) < best) {
        best = vdist(n->block->csphere, pl->focus);
        level = n->block->level;
      }
    ClrPls(*pl);
    StopTerrain(false);
  }
  state.counters["blocks"] = blocks;
  state.counters["triangles"] = triangles;
  state.counters["level_under_focus"] = level;
  state.counters["worker_steps"] = steps;
}
BENCHMARK(BM_demo_moon_cold_start_to_full_detail)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The render thread's wait for the planet lock, every 16 ms, holding it for
// a drawing's worth of reading the draw list, while the worker refines the
// demo Moon from a cold start under a focus that flies low over the surface.
void BM_render_lock_wait(benchmark::State& state) {
  demo_folder folder;
  std::vector<double> waits;
  for (auto _ : state) {
    StartTerrain();
    auto pl = std::make_unique<roampl>();
    LdPlCfg(*pl, "Moon", 1737400);
    LdSurfList(*pl);
    AttachWorker(*pl);
    const auto t0 = clock_type::now();
    const double seconds = static_cast<double>(state.range(0));
    for (int frame = 0; std::chrono::duration<double>(clock_type::now() - t0).count() < seconds; ++frame) {
      const auto frame_start = clock_type::now();
      // 3 km per frame eastwards, 200 m up: the tree keeps changing under it.
      const vec3 focus = focus_above(*pl, 0.67, 23.47 + frame * 0.1, 200);
      const auto asked = clock_type::now();
      {
        plock hold;
        waits.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - asked).count());
        pl->focus = focus;
        double sum = 0;
        for (const lnodetyp* n = pl->drawlist; n; n = n->next)
          for (const blkvert& v : n->block->drawn) sum += v.x + v.y + v.z;
        benchmark::DoNotOptimize(sum);
      }
      std::this_thread::sleep_until(frame_start + std::chrono::milliseconds(16));
    }
    ClrPls(*pl);
    StopTerrain(false);
  }
  std::sort(waits.begin(), waits.end());
  auto pct = [&](double p) { return waits.empty() ? 0 : waits[static_cast<std::size_t>(p * (waits.size() - 1))]; };
  state.counters["frames"] = static_cast<double>(waits.size());
  state.counters["wait_p50_us"] = pct(0.5);
  state.counters["wait_p99_us"] = pct(0.99);
  state.counters["wait_max_us"] = waits.empty() ? 0 : waits.back();
}
BENCHMARK(BM_render_lock_wait)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
