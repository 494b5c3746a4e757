// The CPU side of the shadows and of the ring particle field:
//  - group connectivity of the largest group among the real meshes, through
//    the edge map and by comparing every pair of triangles (the ratio is printed);
//  - rebuilding that group's silhouette volume for a new sun direction;
//  - one frame's ring field update (both budgets 1 ms) with the camera moving
//    along the ring inside it at 333 m per frame, once the field has filled.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "assets/grph.h"
#include "render/shadows.h"
#include "scene/dpringbs.h"

namespace {

namespace fs = std::filesystem;
using namespace nevo;

struct largest_group {
  std::string name;
  typmshgrp group;
};

// The real mesh group with the most triangles.
const largest_group& largest() {
  static const largest_group g = [] {
    largest_group best;
    const fs::path dir = fs::path(NEVO_TESTDATA_DIR) / "orbiter" / "meshes";
    if (!fs::is_directory(dir)) return best;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".msh") continue;
      typmsh m;
      if (!rdmsh(m, e.path().string(), "")) continue;
      for (std::size_t k = 0; k < m.grps.size(); ++k)
        if (m.grps[k].idx.size() > best.group.idx.size()) {
          best.group = m.grps[k];
          best.name = e.path().filename().string() + " group " + std::to_string(k);
        }
    }
    return best;
  }();
  return g;
}

void BM_connect_edge_map(benchmark::State& state) {
  const largest_group& l = largest();
  if (l.group.idx.empty()) return state.SkipWithError("no real meshes");
  for (auto _ : state) {
    typmshgrp g = l.group;
    connect_group(g);
    benchmark::DoNotOptimize(g.neighbours.data());
  }
  state.SetLabel(l.name + ", " + std::to_string(l.group.idx.size() / 3) + " triangles");
}

void BM_connect_pairwise(benchmark::State& state) {
  const largest_group& l = largest();
  if (l.group.idx.empty()) return state.SkipWithError("no real meshes");
  for (auto _ : state) {
    typmshgrp g = l.group;
    connect_group_pairwise(g);
    benchmark::DoNotOptimize(g.neighbours.data());
  }
  state.SetLabel(l.name);
}

void BM_volume_rebuild(benchmark::State& state) {
  typmshgrp g = largest().group;
  if (g.idx.empty()) return state.SkipWithError("no real meshes");
  connect_group(g);
  double a = 0;
  for (auto _ : state) {
    a += 0.01;
    build_group_volume(g, vec3{1.5e11 * std::cos(a), 3e10, 1.5e11 * std::sin(a)});
    benchmark::DoNotOptimize(g.edges.data());
  }
  state.counters["quads"] = g.edge_count / 6.0;
}

void BM_ring_update_per_frame(benchmark::State& state) {
  dpring f;
  ring_field_init(f, 2.329 * 58232000, 1.236 * 58232000);
  const double r = 1.8 * 58232000;
  f.cam = {r, 200, 0};
  ring_field_build(f);
  // Frames until the field is filled and settled around the start.
  for (int i = 0; i < 300; ++i) ring_field_update(f, 0, 0);
  double along = 0;
  long long worst = 0;
  for (auto _ : state) {
    along += 333;
    f.cam = {r * std::cos(along / r), 200, r * std::sin(along / r)};
    const auto t0 = std::chrono::steady_clock::now();
    ring_field_update(f, 0, 0);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    worst = std::max<long long>(worst, us);
  }
  state.counters["worst_us"] = static_cast<double>(worst);
  state.counters["shown"] = f.shown;
  state.counters["blocks"] = f.block_count;
}

BENCHMARK(BM_connect_edge_map)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_connect_pairwise)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_volume_rebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ring_update_per_frame)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The two connectivity timings side by side.
  const largest_group& l = largest();
  if (!l.group.idx.empty()) {
    const auto time = [&](auto connect) {
      typmshgrp g = l.group;
      const auto t0 = std::chrono::steady_clock::now();
      connect(g);
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    const double fast = time(connect_group), slow = time(connect_group_pairwise);
    std::printf("connectivity of %s (%zu triangles): edge map %.2f ms, pairwise %.0f ms, ratio %.0f\n",
                l.name.c_str(), l.group.idx.size() / 3, fast * 1e3, slow * 1e3, slow / fast);
  }
  benchmark::Shutdown();
  return 0;
}
