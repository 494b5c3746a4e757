// The scene stream's costs: building a periodic and a full snapshot for 10,
// 100 and 1 000 vessels (read from a simulated host through the simulator
// table, as the server does), and how long the render thread waits per frame
// for the server's threads beyond its own 15 ms window, with viewers
// subscribed (and one asking for meshes all the time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../tests/net/stream_client.h"
#include "../tests/net/stream_world.h"
#include "net/netscene.h"
#include "net/nevcnet.h"

namespace {

void snapshot_cost(benchmark::State& state, bool full) {
  const int vessels = static_cast<int>(state.range(0));
  stream_world::setup(vessels);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto payload = nevo::snapshot(full);
    bytes = payload.size();
    benchmark::DoNotOptimize(payload.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  // Objects read per snapshot: the vessels, the star, two planets, the camera.
  state.SetItemsProcessed(state.iterations() * (vessels + 4));
}

void BM_SnapshotPeriodic(benchmark::State& state) { snapshot_cost(state, false); }
void BM_SnapshotFull(benchmark::State& state) { snapshot_cost(state, true); }
BENCHMARK(BM_SnapshotPeriodic)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotFull)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Frames of the render thread with the server running: release the scene,
// sleep 15 ms, take it again; the wait beyond the sleep is the server's cost.
void BM_RenderStall(benchmark::State& state) {
  const int vessels = static_cast<int>(state.range(0));
  const int viewers = static_cast<int>(state.range(1));
  const bool mesh_hungry = state.range(2) != 0;
  stream_world::setup(vessels);
  nevo::stream_settings settings;
  settings.address = "127.0.0.1";
  settings.port = stream_test::free_port();
  settings.max_clients = 16;
  nevo::net_start(settings);

  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::vector<std::thread> clients;
  for (int k = 0; k < viewers + (mesh_hungry ? 1 : 0); ++k)
    clients.emplace_back([&, hungry = k == viewers] {
      stream_test::client c;
      if (!c.connect(settings.port, 30000) || c.handshake().size() != 5) return;
      c.send(stream_test::request(hungry ? 'm' : 'v', 5));
      ++ready;
      auto asked = std::chrono::steady_clock::now();
      while (!stop && !c.closed) {
        c.pump(50);
        c.in.clear();
        if (hungry && std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(500)) {
          c.send(stream_test::request('m', 5));
          asked = std::chrono::steady_clock::now();
        }
      }
    });

  // The render thread: this one. The viewers connect (one a second) while frames run.
  nevo::mutex_wait(nevo::render_mutex);
  auto frame = [&] {
    nevo::cam_capture();
    nevo::mutex_release(nevo::render_mutex);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    const auto t0 = std::chrono::steady_clock::now();
    nevo::mutex_wait(nevo::render_mutex);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  };
  while (ready < viewers + (mesh_hungry ? 1 : 0)) frame();
  std::vector<double> stalls;
  for (auto _ : state) stalls.push_back(frame());
  nevo::mutex_release(nevo::render_mutex);

  nevo::net_stop();
  stop = true;
  for (auto& t : clients) t.join();
  std::sort(stalls.begin(), stalls.end());
  double sum = 0;
  for (double s : stalls) sum += s;
  state.counters["stall_mean_us"] = sum / static_cast<double>(stalls.size());
  state.counters["stall_p99_us"] = stalls[stalls.size() * 99 / 100];
  state.counters["stall_max_us"] = stalls.back();
}
// (vessels, subscribed viewers, one viewer asking for meshes without pause)
BENCHMARK(BM_RenderStall)
    ->Args({100, 0, 0})
    ->Args({100, 1, 0})
    ->Args({1000, 1, 0})
    ->Args({1000, 8, 0})
    ->Args({1000, 7, 1})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
