// The terrain inside a frame loop: the landing on the demo Moon as the
// landing scenario flies it (100 km above Tranquility Base down to 2 m over
// 300 frames, then 300 frames at the pad), each frame drawn with DrawPl in
// a real GL context while the worker thread refines. Reported: frames per
// second of the descent (the terrain's drawing alone, llvmpipe under Xvfb),
// the render thread's wait for the planet lock (median and p99 over all
// frames), the time from arriving at the pad until the worker has nothing
// left to do, and the resident size at the pad, 150 and 300 frames later.
// Needs a display (run under xvfb-run) and the demo root's terrain files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/log.h"
#include "gl/dogl.h"
#include "gl/opengl1x.h"
#include "bench_window.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplntdraw.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplntutil.h"

namespace fs = std::filesystem;
using namespace nevo;

namespace {

constexpr int W = 640, H = 480;
constexpr double deg = 3.14159265358979323846 / 180;
using clock_type = std::chrono::steady_clock;

bool context() { return benchgl::context(W, H, "bench_terrain_frames"); }

double resident_mb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096.0 / (1024 * 1024);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

// The view of the landing scenario: west along the ground, 8 degrees down,
// in GL's frame (the simulator's left-handed one scaled by (1, 1, -1)).
void landing_view(const vec3& up, const vec3& east) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double n = 1, t = std::tan(20 * deg), r = t * W / H;
  glFrustum(-r * n, r * n, -t * n, t * n, n, 2e6);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const vec3 f = vnorm(vadd(vscale(east, -std::cos(8 * deg)), vscale(up, -std::sin(8 * deg))));
  const vec3 u = vnorm(vadd(vscale(up, std::cos(8 * deg)), vscale(east, -std::sin(8 * deg))));
  const vec3 x = vcross(u, f);
  // Rows: camera right, up and backward: the simulator's left-handed camera
  // frame, then GL's view along -z (the renderer's (1, 1, -1) scale).
  const GLdouble m[16] = {x.x, u.x, -f.x, 0, x.y, u.y, -f.y, 0, x.z, u.z, -f.z, 0, 0, 0, 0, 1};
  glLoadMatrixd(m);
}

void BM_landing_frames(benchmark::State& state) {
  if (!context()) return state.SkipWithError("no GL context (run under xvfb-run)");
  const fs::path root = fs::path(NEVO_BINARY_DIR) / "demo-root";
  std::error_code ec;
  const fs::path old = fs::current_path();
  fs::current_path(root, ec);
  if (ec || !fs::exists(root / "Config/terrain/Moon.cfg")) return state.SkipWithError("the demo root was not built");
  log_file_name.clear();
  InitTerrain("textures\\");
  const double R = 1737400;
  const vec3 up = sph2cart(23.47 * deg, 0.67 * deg, 1);
  const vec3 east = vnorm(vec3{-std::sin(23.47 * deg), 0, std::cos(23.47 * deg)});
  const vec3 pad = vadd(vscale(up, R - 0.8), vscale(east, 30));
  double fps = 0, wait50 = 0, wait99 = 0, to_full = 0, rss_pad = 0, rss_150 = 0, rss_300 = 0, tris = 0;
  for (auto _ : state) {
    auto pl = std::make_unique<roampl>();
    LdPlCfg(*pl, "Moon", R);
    LdSurfList(*pl);
    std::vector<double> waits;
    double descent_s = 0;
    clock_type::time_point arrived{};
    bool full = false;
    for (int frame = 1; frame <= 600; ++frame) {
      const double a = std::min(1.0, (frame - 1) / 300.0);
      const vec3 cam = vadd(pad, vscale(up, 2 + (100000 - 2) * (1 - a)));
      const auto t0 = clock_type::now();
      glViewport(0, 0, W, H);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      landing_view(up, east);
      glEnable(GL_DEPTH_TEST);
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CW);
      drawpl_args args;
      args.cam = cam;
      args.frame = vscale(cam, 1 / R);
      DrawPl(pl.get(), args);
      glFinish();
      waits.push_back(static_cast<double>(tdstats.lock_wait_us));
      if (frame <= 300) descent_s += std::chrono::duration<double>(clock_type::now() - t0).count();
      if (frame == 301) {
        arrived = clock_type::now();
        rss_pad = resident_mb();
      }
      // Full detail: the worker has found nothing to do for 50 steps in a row.
      if (frame > 300 && !full && worker_idle_steps() >= 50) {
        full = true;
        to_full = std::chrono::duration<double>(clock_type::now() - arrived).count();
      }
      if (frame == 450) rss_150 = resident_mb();
      if (frame == 600) rss_300 = resident_mb();
    }
    // Still refining after 300 frames at the pad: wait for it, drawing on.
    while (!full) {
      drawpl_args args;
      args.cam = vadd(pad, vscale(up, 2));
      args.frame = vscale(args.cam, 1 / R);
      DrawPl(pl.get(), args);
      glFinish();
      if (worker_idle_steps() >= 50) {
        full = true;
        to_full = std::chrono::duration<double>(clock_type::now() - arrived).count();
      }
    }
    fps = 300 / descent_s;
    wait50 = percentile(waits, 0.5);
    wait99 = percentile(waits, 0.99);
    tris = pl->tricount;
    DetachWorker();
    htex_release_all(*pl);
  }
  state.counters["descent_fps"] = fps;
  state.counters["lock_wait_p50_us"] = wait50;
  state.counters["lock_wait_p99_us"] = wait99;
  state.counters["pad_to_full_detail_s"] = to_full;
  state.counters["triangles_at_pad"] = tris;
  state.counters["rss_at_pad_mb"] = rss_pad;
  state.counters["rss_pad_plus_150_mb"] = rss_150;
  state.counters["rss_pad_plus_300_mb"] = rss_300;
  StopTerrain(false);
  fs::current_path(old, ec);
}
BENCHMARK(BM_landing_frames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
