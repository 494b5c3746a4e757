#include "base/tim.h"

#include <atomic>
#include <chrono>
#include <cmath>

#include "platform/platform.h"

namespace nevo {

namespace {

using clock = std::chrono::steady_clock;

struct timer_slot {
  std::atomic<bool> in_use{false};
  std::atomic<clock::rep> start{0};
};

struct timer_pool {
  timer_slot slots[timer_slots];
  timer_pool() {
    slots[0].in_use = true;
    slots[0].start = clock::now().time_since_epoch().count();
  }
};

// Constant-initialised members plus a constructor that only stores: ready
// before any other module's static initialisers can ask for a slot.
timer_pool& pool() {
  static timer_pool p;
  return p;
}

// Take slot 0 at load even when nobody asks for a timer before the first frame.
[[maybe_unused]] const bool slot0_started = (pool(), true);

bool valid(int slot) { return slot >= 0 && slot < timer_slots; }

}  // namespace

int timer_alloc() {
  auto& p = pool();
  for (int i = timer_slots - 1; i >= 1; i--) {
    bool expected = false;
    if (p.slots[i].in_use.compare_exchange_strong(expected, true)) return i;
  }
  return 0;
}

void timer_free(int slot) {
  if (slot >= 1 && slot < timer_slots) pool().slots[slot].in_use = false;
}

void timer_start(int slot) {
  auto& p = pool();
  if (!valid(slot) || !p.slots[slot].in_use)
    platform::message_box("TIM!", "Programmer error", platform::box_style::info);
  if (valid(slot)) p.slots[slot].start = clock::now().time_since_epoch().count();
}

long long timer_us(int slot) {
  if (!valid(slot)) return 0;
  auto now = clock::now().time_since_epoch().count();
  clock::duration elapsed(now - pool().slots[slot].start.load());
  auto us = std::chrono::duration_cast<std::chrono::duration<double, std::micro>>(elapsed).count();
  return std::llround(us);
}

}  // namespace nevo
