// The stream's schedule on an injected clock: snapshots every 100 ms while
// subscribed, without drift when a cycle runs late, the full one a minute,
// keep-alives every 2 s whether subscribed or not.
#include <gtest/gtest.h>

#include <vector>

#include "net/netsess.h"

using namespace nevo;

namespace {

// Steps the schedule every `step` µs from 0 to `end` and returns when snapshots,
// full snapshots and keep-alives fired.
struct fired {
  std::vector<long long> snapshots, fulls, keepalives;
};

fired run(long long step, long long end, bool subscribed, long long jitter_every = 0, long long jitter = 0) {
  stream_schedule t;
  schedule_restart(t, 0);
  fired f;
  long long now = 0;
  for (int i = 1; now < end; ++i) {
    now = static_cast<long long>(i) * step + (jitter_every && i % jitter_every == 0 ? jitter : 0);
    stream_due d = schedule_step(t, now, subscribed);
    if (d.snapshot) f.snapshots.push_back(now);
    if (d.full) f.fulls.push_back(now);
    if (d.keepalive) f.keepalives.push_back(now);
  }
  return f;
}

TEST(StreamSchedule, SnapshotsEvery100msWhileSubscribed) {
  fired f = run(1000, 1000000, true);
  ASSERT_EQ(f.snapshots.size(), 10u);
  for (std::size_t i = 0; i < f.snapshots.size(); ++i) EXPECT_EQ(f.snapshots[i], 100000LL * static_cast<long long>(i + 1));
  EXPECT_TRUE(run(1000, 1000000, false).snapshots.empty());
}

TEST(StreamSchedule, ALateCycleDoesNotShiftTheOnesAfterIt) {
  // Every 7th step comes 40 ms late (a frame held the scene): that cycle is
  // late, the next ones are on their 100 ms grid again.
  fired f = run(50000, 2000000, true, 7, 40000);
  ASSERT_GE(f.snapshots.size(), 19u);
  for (long long t : f.snapshots) {
    const long long off = t % 100000;
    EXPECT_TRUE(off == 0 || off == 40000 || off == 90000) << t;
  }
  // The mean interval stays 100 ms.
  const double mean = double(f.snapshots.back() - f.snapshots.front()) / double(f.snapshots.size() - 1);
  EXPECT_NEAR(mean, 100000, 3000);
}

TEST(StreamSchedule, AStallDoesNotBringABurst) {
  stream_schedule t;
  schedule_restart(t, 0);
  EXPECT_TRUE(schedule_step(t, 1000000, true).snapshot);  // 900 ms late
  EXPECT_FALSE(schedule_step(t, 1000001, true).snapshot);
  EXPECT_FALSE(schedule_step(t, 1099999, true).snapshot);
  EXPECT_TRUE(schedule_step(t, 1100000, true).snapshot);
}

TEST(StreamSchedule, KeepAlivesEvery2sWithOrWithoutSubscription) {
  for (bool subscribed : {false, true}) {
    fired f = run(10000, 10000000, subscribed);
    ASSERT_EQ(f.keepalives.size(), 5u) << subscribed;
    for (std::size_t i = 0; i < f.keepalives.size(); ++i)
      EXPECT_EQ(f.keepalives[i], 2000000LL * static_cast<long long>(i + 1));
  }
}

TEST(StreamSchedule, FullSnapshotOnceAMinute) {
  fired f = run(100000, 130000000, true);
  ASSERT_EQ(f.fulls.size(), 2u);
  EXPECT_EQ(f.fulls[0], 60000000);
  EXPECT_EQ(f.fulls[1], 120000000);
  EXPECT_EQ(f.snapshots.size(), 1300u);  // the full one takes the place of a periodic one
}

TEST(StreamSchedule, WaitsUntilTheNextCycleAtMost50ms) {
  stream_schedule t;
  schedule_restart(t, 0);
  EXPECT_EQ(schedule_wait_ms(t, 0), 50);
  EXPECT_EQ(schedule_wait_ms(t, 80000), 20);
  EXPECT_EQ(schedule_wait_ms(t, 99500), 1);
  EXPECT_EQ(schedule_wait_ms(t, 100000), 0);
  EXPECT_EQ(schedule_wait_ms(t, 250000), 0);
}

}  // namespace
