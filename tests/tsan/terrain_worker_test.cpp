// The terrain worker under ThreadSanitizer: one planet refined by the worker
// while a render thread draws it the way the drawing calls do (under the
// planet lock: the focus, the drawing frame, the draw list, finished
// textures), then the render thread moves to a second planet and destroys
// both, the second while the worker refines it; all the while a third
// thread takes the planet lock every millisecond.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "support.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplntblock.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"

using namespace nevo;

namespace {

std::unique_ptr<roampl> make_planet(const char* name) {
  auto pl = std::make_unique<roampl>();
  LdPlCfg(*pl, name, 20000);
  LdSurfList(*pl);
  return pl;
}

struct frame_stats {
  int frames = 0, uploads = 0, max_triangles = 0, max_level = 0;
};

// One frame of drawing, as the drawing calls touch the planet.
void draw_frame(roampl& pl, double angle, frame_stats& st) {
  AttachWorker(pl);
  plock hold;
  pl.focus = sph2cart(angle, 0.3, pl.radius + 30);
  pl.ref_colat = 1.2 + 0.05 * std::sin(angle);
  pl.ref_lon = angle;
  for (lnodetyp* n = pl.blocklist; n; n = n->next) BlkTrn(pl, n->block, false);
  double sum = 0;
  for (lnodetyp* n = pl.drawlist; n; n = n->next) {
    blocktyp* b = n->block;
    sum += b->drawn[40].y + b->drawn[0].u;
    st.max_level = std::max(st.max_level, b->level);
    btextyp* t = b->usedtex;
    if (t && t->complete && !t->glcreated) {
      // What the upload reads; no GL here.
      const std::vector<std::uint8_t> img = htex_image(*t, pl.texres);
      sum += img.empty() ? 0 : img[img.size() / 2];
      t->glcreated = 1;
      ++st.uploads;
    }
  }
  FlushHTex(pl);
  st.max_triangles = std::max(st.max_triangles, pl.tricount);
  ++st.frames;
  if (std::isnan(sum)) ADD_FAILURE();
}

}  // namespace

TEST(TerrainWorkerThreads, RefineDetachAndDestroyWhileTheLockIsTaken) {
  testsupport::temp_dir dir("tsan-terrain");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  testsupport::write_file(dir / "gravik.cfg", "texture_resolution = 4\n");
  testsupport::write_file(dir / "config/terrain/First.cfg",
                          "function = 1 1 1 5 4000 perlin 600 * -0.9 sealevel\n");
  testsupport::write_file(dir / "config/terrain/Second.cfg", "function = 1 1 1 4 3000 ridge 200 *\n");

  StartTerrain();
  ASSERT_TRUE(worker_runs());
  const std::uint64_t steps0 = worker_steps();

  std::atomic<bool> done{false};
  std::atomic<int> lock_takes{0};
  std::thread locker([&] {
    while (!done) {
      {
        plock hold;
        if (current_planet()) lock_takes.fetch_add(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  frame_stats first, second;
  std::thread render([&] {
    auto a = make_planet("First");
    auto b = make_planet("Second");
    const auto t0 = std::chrono::steady_clock::now();
    for (double angle = 0; std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(1500); angle += 0.002) {
      draw_frame(*a, angle, first);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The worker moves to the second planet; then both are destroyed, the
    // second while the worker refines it.
    const auto t1 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t1 < std::chrono::milliseconds(500)) {
      draw_frame(*b, 1.0, second);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ClrPls(*a);
    ClrPls(*b);
    EXPECT_EQ(current_planet(), nullptr);
    EXPECT_FALSE(a->allocated);
    EXPECT_FALSE(b->allocated);
  });
  render.join();
  done = true;
  locker.join();
  StopTerrain(false);
  std::filesystem::current_path(old);

  EXPECT_GT(worker_steps(), steps0 + 50);
  EXPECT_GT(first.frames, 30);
  EXPECT_GT(first.max_triangles, 768);
  EXPECT_GE(first.max_level, 4);
  EXPECT_GT(first.uploads, 6);
  EXPECT_GT(second.max_triangles, 768);
  EXPECT_GT(lock_takes, 100);
}
