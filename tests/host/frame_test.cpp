// The frame cycle without drawing: the camera taken from the simulator, the
// projections' field of view, the view loop and the render mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "core/simtable.h"
#include "gl/glgr.h"
#include "host/nevcbase.h"
#include "host/nevcvar.h"
#include "net/nevcnet.h"

using namespace nevo;

namespace {

// A simulator whose camera at (1, 2, 3) looks along +z turned 0.3 rad about y.
extern "C" {
double fake_aperture() { return 0.4; }
void fake_cam_pos(double* v) { v[0] = 1, v[1] = 2, v[2] = 3; }
// The view direction is the rotation's third column, as the simulator gives it
// (the per-frame values derive it from the rotation again).
void fake_cam_dir(double* v) { v[0] = std::sin(0.3), v[1] = 0, v[2] = std::cos(0.3); }
void fake_cam_rot(double* m) {
  double c = std::cos(0.3), s = std::sin(0.3);
  double r[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
  for (int i = 0; i < 9; ++i) m[i] = r[i];
}
void* fake_cam_target() { return reinterpret_cast<void*>(1); }
void fake_obj_pos(void*, double* v) { v[0] = 10, v[1] = 20, v[2] = 30; }
std::int32_t fake_cockpit_mode() { return 3; }
// No objects and no reference planet: the object synchronisation has nothing to do.
std::int32_t fake_obj_count() { return 0; }
void* fake_ref_body() { return nullptr; }
}

struct view_seen {
  int index;
  camview cam;
};
std::vector<view_seen> views;
void record_view(nevoscene& scn) { views.push_back({scn.view_index, scn.cam}); }

struct frame_cycle : ::testing::Test {
  view_renderer saved = renderscn;
  nevoscene scn;
  void SetUp() override {
    sim_table = {};
    sim_table[sim_cam_aperture_i] = reinterpret_cast<cell_t>(&fake_aperture);
    sim_table[sim_cam_pos_i] = reinterpret_cast<cell_t>(&fake_cam_pos);
    sim_table[sim_cam_dir_i] = reinterpret_cast<cell_t>(&fake_cam_dir);
    sim_table[sim_cam_rot_i] = reinterpret_cast<cell_t>(&fake_cam_rot);
    sim_table[sim_cam_target_i] = reinterpret_cast<cell_t>(&fake_cam_target);
    sim_table[sim_obj_pos_i] = reinterpret_cast<cell_t>(&fake_obj_pos);
    sim_table[sim_cockpit_mode_i] = reinterpret_cast<cell_t>(&fake_cockpit_mode);
    sim_table[sim_obj_count_i] = reinterpret_cast<cell_t>(&fake_obj_count);
    sim_table[sim_ref_body_i] = reinterpret_cast<cell_t>(&fake_ref_body);
    renderscn = &record_view;
    views.clear();
    scn.width = 1600;
    scn.height = 900;
  }
  void TearDown() override {
    renderscn = saved;
    sim_table = {};
    server_mode = false;
  }
};

bool same_cam(const camview& a, const camview& b) {
  auto eq = [](const vec3& p, const vec3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
  for (int i = 0; i < 9; ++i)
    if (a.rot.m[i] != b.rot.m[i]) return false;
  return eq(a.pos, b.pos) && eq(a.dir, b.dir) && eq(a.angles, b.angles) && eq(a.target_pos, b.target_pos);
}

}  // namespace

TEST_F(frame_cycle, CameraComesFromTheSimulator) {
  prepare_frame(scn);
  EXPECT_EQ(scn.cam.pos.z, 3);
  EXPECT_EQ(scn.cam.target_pos.y, 20);
  EXPECT_EQ(scn.cam.rot_ref, &scn.cam.rot);
  EXPECT_NEAR(scn.cam.angles.y, -std::asin(std::sin(0.3)), 1e-12);  // m3_euler: -asin(m2)
  EXPECT_DOUBLE_EQ(scn.fov, 0.4);
  EXPECT_EQ(scn.vc_mode, 1);
  // The second camera looks back (Retro): its direction is turned half round.
  EXPECT_NEAR(scn.cam_saved[1].dir.z, -std::cos(0.3), 1e-12);
}

TEST_F(frame_cycle, ProjectionsFixTheFieldOfView) {
  struct row {
    int projection;
    double expected;
  } rows[] = {
      {0, 0.4},
      {1, 0.4},
      // 1600 x 900: 45 degrees across half of each 800-pixel view, 30 and
      // 60 degrees across half of each 533-pixel view.
      {2, std::atan(450.0 / 400.0)},
      {3, std::atan(450.0 / (1600.0 / 6 / std::tan(std::numbers::pi / 6)))},
      {4, std::atan(450.0 / (1600.0 / 6 / std::tan(std::numbers::pi / 3)))},
  };
  for (const row& r : rows) {
    scn.projection = r.projection;
    prepare_frame(scn);
    EXPECT_NEAR(scn.fov, r.expected, 1e-12) << "projection " << r.projection;
  }
  EXPECT_NEAR(std::atan(450.0 / 400.0), 0.8442, 1e-4);
}

TEST_F(frame_cycle, ProjectionFourDrawsThreeTurnedViewsAndRestoresTheCamera) {
  scn.projection = 4;
  prepare_frame(scn);
  const camview main_cam = scn.cam;
  draw_views(scn);
  ASSERT_EQ(views.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(views[static_cast<size_t>(i)].index, i);
  EXPECT_TRUE(same_cam(views[0].cam, main_cam));
  // Each later view is turned by a further third of a circle about the up axis.
  vec3 d = main_cam.dir;
  vroty(d, 2 * std::numbers::pi / 3);
  EXPECT_NEAR(views[1].cam.dir.x, d.x, 1e-12);
  EXPECT_NEAR(views[1].cam.dir.z, d.z, 1e-12);
  EXPECT_TRUE(same_cam(scn.cam, main_cam));
  EXPECT_EQ(scn.cam.rot_ref, &scn.cam.rot);
}

TEST_F(frame_cycle, SingleViewLayoutsDrawOnce) {
  for (int p : {0, 1}) {
    views.clear();
    scn.projection = p;
    prepare_frame(scn);
    draw_views(scn);
    EXPECT_EQ(views.size(), 1u) << p;
  }
  views.clear();
  scn.projection = 2;
  prepare_frame(scn);
  draw_views(scn);
  EXPECT_EQ(views.size(), 2u);
}

TEST_F(frame_cycle, RenderReturnsThePrimitiveCounterOfItsViews) {
  renderscn = [](nevoscene&) { prim_count += 7; };
  prim_count = 100;  // left from an earlier frame
  EXPECT_EQ(render_work(5), 7);
}

TEST_F(frame_cycle, RenderMutexIsReleasedOnlyInServerMode) {
  net_init();
  mutex_wait(render_mutex);  // start-up takes it and keeps it
  std::atomic<bool> stop{false};
  std::atomic<int> acquired{0};
  std::thread server([&] {
    while (!stop) {
      if (render_mutex->lock.try_lock()) {
        ++acquired;
        render_mutex->lock.unlock();
      }
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 5; ++i) render_work(i);
  int while_off = acquired.load();
  server_mode = true;
  for (int i = 0; i < 5; ++i) render_work(i);
  stop = true;
  server.join();
  EXPECT_EQ(while_off, 0);
  EXPECT_GT(acquired.load(), 0);
}
