// A fixed pool of stopwatch slots on the monotonic clock, in microseconds.
// Slot 0 is taken and started when the library loads and is never handed out.
// Each slot belongs to one user; only the allocation itself is thread-safe.
#pragma once

namespace nevo {

// Slots 0 .. timer_slots - 1.
constexpr int timer_slots = 101;

// The highest-numbered free slot (100 downwards), now in use; 0 when none is free.
int timer_alloc();
// Hand a slot back; slot 0 and numbers outside the pool are ignored.
void timer_free(int slot);
// Start (restart) the slot. A slot not in use shows the "TIM!" box first and
// is started all the same; a number outside the pool only shows the box.
void timer_start(int slot);
// Whole microseconds since the slot's last start, rounded to nearest; 0 for a
// number outside the pool.
long long timer_us(int slot);

}  // namespace nevo
