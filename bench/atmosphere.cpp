// The atmosphere table generator at full size (the tables the renderer
// reads, four scattering orders) on two threads, and the single-scattering
// pass alone. Run by hand: one iteration takes most of a minute.
#include <benchmark/benchmark.h>

#include "atmosphere_tables.h"

namespace {

void BM_FullTablesTwoThreads(benchmark::State& state) {
  atmo::generator_params p;
  p.threads = 2;
  for (auto _ : state) {
    atmo::tables t = atmo::build(p);
    benchmark::DoNotOptimize(t.inscatter.data());
  }
}
BENCHMARK(BM_FullTablesTwoThreads)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_SingleScatteringTwoThreads(benchmark::State& state) {
  atmo::generator_params p;
  p.threads = 2;
  p.orders = 1;
  for (auto _ : state) {
    atmo::tables t = atmo::build(p);
    benchmark::DoNotOptimize(t.inscatter.data());
  }
}
BENCHMARK(BM_SingleScatteringTwoThreads)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
