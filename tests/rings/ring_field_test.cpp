// The ring particle field without a GL context: its defaults, the roots and
// their particles, splitting towards the target within the budget, the depth
// limit, colours across the ring, the queues' tops, merging back as the
// camera leaves, and a converged field that an update leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "scene/dpringbs.h"

using namespace nevo;

namespace {

// Saturn's rings, metres.
constexpr double inner_r = 74.5e6, outer_r = 140.2e6;
// A huge budget: the update runs until its own conditions stop it.
constexpr long long unbounded = 2'000'000;

struct field_fixture : ::testing::Test {
  dpring f;
  void SetUp() override {
    ring_field_init(f, outer_r, inner_r);
    // The camera in the ring plane on the +x side, inside the ring.
    f.cam = {100e6, 0, 0};
    ring_field_build(f);
  }
  // Every block reachable from the roots.
  std::vector<const ring_block*> blocks() const {
    std::vector<const ring_block*> out, stack;
    for (const auto& r : f.roots) stack.push_back(r.get());
    while (!stack.empty()) {
      const ring_block* b = stack.back();
      stack.pop_back();
      out.push_back(b);
      if (!b->leaf())
        for (const auto& c : b->children) stack.push_back(c.get());
    }
    return out;
  }
  // The lists, queues and counters agree with the tree.
  void expect_consistent() const {
    const auto all = blocks();
    std::size_t leaves = 0;
    for (const ring_block* b : all) leaves += b->leaf();
    EXPECT_EQ(f.all.size(), all.size());
    EXPECT_EQ(f.drawn.size(), leaves);
    EXPECT_EQ(f.shown, static_cast<std::int32_t>(500 * leaves));
    EXPECT_EQ(f.block_count, static_cast<std::int32_t>(all.size() - 4));
    EXPECT_EQ(f.particle_total, 500 * f.block_count);
    for (const ring_block* b : f.drawn) EXPECT_TRUE(b->leaf());
    // The tops are the highest non-empty split bucket and the lowest non-empty merge bucket.
    int hi = -1, lo = -1;
    for (int i = 0; i < ring_buckets; ++i) {
      if (!f.split.buckets[static_cast<std::size_t>(i)].empty()) hi = i;
      if (lo < 0 && !f.merge.buckets[static_cast<std::size_t>(i)].empty()) lo = i;
    }
    EXPECT_EQ(f.split.top, hi);
    EXPECT_EQ(f.merge.top, lo);
  }
};

}  // namespace

TEST(RingField, InitialisationDefaults) {
  dpring f;
  ring_field_init(f, 2000, 1000);
  EXPECT_EQ(f.ready, 1);
  EXPECT_EQ(f.mid, 1500);
  EXPECT_EQ(f.width, 1000);
  EXPECT_EQ(f.thickness, 1000);
  EXPECT_EQ(f.max_level, 20);
  EXPECT_EQ(f.target, 100000);
  ASSERT_EQ(f.colours.size(), 256u);
  EXPECT_FLOAT_EQ(f.colours[0].x, 0);
  EXPECT_FLOAT_EQ(f.colours[0].y, 1);
  EXPECT_FLOAT_EQ(f.colours[255].x, 1);
  EXPECT_FLOAT_EQ(f.colours[255].y, 0);
  EXPECT_FLOAT_EQ(f.colours[51].x, 0.2f);
  EXPECT_FLOAT_EQ(f.colours[51].w, 1);
}

TEST_F(field_fixture, BuildMakesFourDrawnRootsOverTheAnnulus) {
  EXPECT_EQ(f.shown, 2000);
  EXPECT_EQ(f.block_count, 0);
  EXPECT_EQ(f.particle_total, 0);
  EXPECT_EQ(f.drawn.size(), 4u);
  const double pi = std::numbers::pi;
  const double angles[4] = {0, pi / 2, pi, 3 * pi / 2};
  for (int k = 0; k < 4; ++k) {
    const ring_block& r = *f.roots[static_cast<std::size_t>(k)];
    EXPECT_NEAR(r.angle, angles[k], 1e-12);
    EXPECT_NEAR(r.radius, f.mid, 1e-3);
    EXPECT_EQ(r.level, 1);
    EXPECT_EQ(r.radial_size, f.width);
    EXPECT_NEAR(r.angular_size, pi / 2, 1e-15);
    EXPECT_GE(r.split_entry.bucket, 0);
    EXPECT_EQ(r.split_entry.bucket, r.split_prio);
    ASSERT_EQ(r.points.size(), 500u);
    // Every particle within its quadrant of the annulus and the ring's thickness.
    for (const vec3f& p : r.points) {
      const double rad = std::hypot(p.x, p.z);
      EXPECT_GE(rad, inner_r * (1 - 1e-6));
      EXPECT_LE(rad, outer_r * (1 + 1e-6));
      EXPECT_LE(std::fabs(p.y), 500.0f);
      double a = std::atan2(p.z, p.x);
      if (a < angles[k] - pi) a += 2 * pi;
      EXPECT_LE(std::fabs(a - angles[k]), pi / 4 + 1e-6);
    }
  }
  // The root nearest the camera (+x) has the best split priority.
  EXPECT_EQ(top_block(f.split), f.roots[0].get());
  expect_consistent();
}

TEST_F(field_fixture, FirstUpdateSplitsTowardsTheTarget) {
  ring_field_update(f, unbounded, unbounded);
  // Each split shows 4 x 500 particles for the 500 of its block.
  EXPECT_GE(f.shown, 100000);
  EXPECT_LT(f.shown, 100000 + 1500);
  EXPECT_EQ((f.shown - 2000) % 1500, 0);
  EXPECT_EQ(f.block_count, 4 * (f.shown - 2000) / 1500);
  expect_consistent();
}

TEST_F(field_fixture, TheSplitBudgetStopsTheUpdate) {
  // One split (2000 particles made) takes far longer than a microsecond.
  ring_field_update(f, unbounded, 1);
  EXPECT_LE(f.shown, 2000 + 1500);
  expect_consistent();
}

TEST_F(field_fixture, NearTheCameraTheBlocksAreSmallest) {
  ring_field_update(f, unbounded, unbounded);
  for (int i = 0; i < 5; ++i) ring_field_update(f, unbounded, unbounded);
  double near_level = 0, far_level = 100;
  for (const ring_block* b : f.drawn) {
    const double d = vdist(b->centre, f.cam);
    if (d < 5e6) near_level = std::max(near_level, b->level);
    if (d > 100e6) far_level = std::min(far_level, b->level);
  }
  EXPECT_GT(near_level, far_level + 3);
  expect_consistent();
}

TEST_F(field_fixture, DeepestBlocksSplitOnceMoreButTheirChildrenWaitForNothing) {
  ring_block* b = f.roots[0].get();
  while (b->level < 20) {
    ring_split(f, b);
    b = b->children[0].get();
  }
  EXPECT_EQ(b->level, 20);
  EXPECT_GE(b->split_entry.bucket, 0);  // its level-19 parent queued it
  ring_split(f, b);
  ASSERT_FALSE(b->leaf());
  for (const auto& c : b->children) {
    EXPECT_EQ(c->level, 21);
    EXPECT_EQ(c->split_entry.bucket, -1);
    EXPECT_TRUE(c->in_drawn);
  }
  EXPECT_EQ(b->split_entry.bucket, -1);
  EXPECT_GE(b->merge_entry.bucket, 0);
  expect_consistent();
}

TEST_F(field_fixture, ParticleColoursFollowTheRadius) {
  f.colours.assign(20, vec4f{});
  for (int i = 0; i < 20; ++i) f.colours[static_cast<std::size_t>(i)] = {i / 19.0f, 0, 0, 1};
  // Entry 6 at the inner edge, the last entry at and beyond the outer edge.
  EXPECT_FLOAT_EQ(ring_particle_colour(f, inner_r).x, 6 / 19.0f);
  EXPECT_FLOAT_EQ(ring_particle_colour(f, outer_r).x, 1);
  EXPECT_FLOAT_EQ(ring_particle_colour(f, f.mid).x, 13 / 19.0f);
  // The outermost particle of an outermost block takes the last entry.
  ring_split(f, f.roots[0].get());
  const ring_block& outer_child = *f.roots[0]->children[0];
  double far = 0;
  vec4f colour{};
  for (std::size_t i = 0; i < outer_child.points.size(); ++i) {
    const double r = std::hypot(outer_child.points[i].x, outer_child.points[i].z);
    if (r > far) far = r, colour = outer_child.point_colours[i];
  }
  EXPECT_GT(far, outer_r - 0.01 * f.width);
  EXPECT_FLOAT_EQ(colour.x, ring_particle_colour(f, far).x);
  f.colours.clear();
  const vec4f red = ring_particle_colour(f, f.mid);
  EXPECT_EQ(red.x, 1);
  EXPECT_EQ(red.y, 0);
}

TEST_F(field_fixture, MovingTheCameraCoarsensWhereItWas) {
  for (int i = 0; i < 3; ++i) ring_field_update(f, unbounded, unbounded);
  const std::int32_t busy = f.block_count;
  ASSERT_GT(busy, 100);
  // Far out of the ring plane every block is far: the field keeps its count
  // of shown particles but coarsens where the camera was.
  f.cam = {-100e6, 0, 0};
  for (int i = 0; i < 20; ++i) ring_field_update(f, unbounded, unbounded);
  double level_at_old = 0;
  for (const ring_block* b : f.drawn)
    if (vdist(b->centre, vec3{100e6, 0, 0}) < 5e6) level_at_old = std::max(level_at_old, b->level);
  EXPECT_LT(level_at_old, 8);
  EXPECT_GE(f.shown, 100000);
  EXPECT_LT(f.shown, 100000 + 1500);
  expect_consistent();
}

TEST_F(field_fixture, AConvergedFieldOnlyRefreshesPriorities) {
  // Children are queued at priority 0 until the next priority pass finds
  // them: updates go on until one of them splits and merges nothing.
  int changes = 1;
  for (int i = 0; i < 50 && changes > 0; ++i) changes = ring_field_update(f, unbounded, unbounded);
  ASSERT_EQ(changes, 0);
  ASSERT_GE(f.shown, f.target);
  ASSERT_LE(f.split.top < 0 ? 2147483647 : f.split.top, f.merge.top < 0 ? 0 : f.merge.top);
  std::set<const ring_block*> before(f.drawn.begin(), f.drawn.end());
  const std::int32_t count = f.block_count;
  // A priority knocked down in its queue comes back; nothing splits or merges.
  ring_block* b = f.merge.top < 0 ? nullptr : top_block(f.merge);
  ASSERT_NE(b, nullptr);
  const std::int32_t right = b->merge_prio;
  b->merge_prio = b->split_prio = 0;
  EXPECT_EQ(ring_field_update(f, unbounded, unbounded), 0);
  EXPECT_EQ(b->merge_prio, right);
  EXPECT_EQ(b->merge_entry.bucket, right);
  EXPECT_EQ(f.block_count, count);
  EXPECT_EQ(std::set<const ring_block*>(f.drawn.begin(), f.drawn.end()), before);
  expect_consistent();
}

TEST(RingField, PriorityFromSizeAndDistance) {
  EXPECT_EQ(ring_priority(1024, 1024.0 * 1024), 2000);  // log2 10 / log2 20
  EXPECT_EQ(ring_priority(1e9, 1), 3999);               // no distance: limited
  EXPECT_EQ(ring_priority(2, 0.5), 0);                  // closer than a metre
  EXPECT_EQ(ring_priority(0, 0), 0);
}
