/*
 * Keeps a ring's quadtree of particle blocks at the wanted size by splitting near blocks and
 * merging far ones. ring_field_init sets the dimensions and colours that ring_field_build needs to
 * make the four roots, and both come before ring_field_update. An update first rescores queued
 * blocks against the camera, then works from two bucket queues: the highest split while too few
 * particles are shown, the lowest merge otherwise. Blocks are owned through roots and children,
 * while queues and lists hold raw pointers, so a block must leave them before it is freed.
 */
#include "scene/dpringbs.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <numbers>

namespace nevo {

namespace {

constexpr double pi = std::numbers::pi;

// Microseconds since a start, on the monotonic clock.
struct stopwatch {
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  void restart() { t0 = std::chrono::steady_clock::now(); }
  long long us() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  }
};

// The top follows every insertion and removal: an insertion can only move
// it towards the new bucket, a removal can only empty the top's bucket.
void refresh_top(ring_queue& q, std::int32_t from) {
  // Nothing lies beyond the old top, so the search walks inwards: down for a split queue, up for a
  // merge queue. Running off the end means the queue is empty.
  const std::int32_t step = q.top_is_highest ? -1 : 1;
  std::int32_t b = from;
  while (b >= 0 && b < ring_buckets && q.buckets[static_cast<std::size_t>(b)].empty()) b += step;
  q.top = b >= 0 && b < ring_buckets ? b : -1;
}

void queue_remove(ring_queue& q, queue_entry& e) {
  if (e.bucket < 0) return;
  const std::int32_t old = e.bucket;
  q.buckets[static_cast<std::size_t>(old)].erase(e.node);
  e.bucket = -1;
  if (old == q.top) refresh_top(q, old);
}

// At the head of its bucket; a block already in that bucket stays where it is.
void queue_insert(ring_queue& q, queue_entry& e, ring_block* b, std::int32_t bucket) {
  if (e.bucket == bucket) return;
  // A block has one node per queue, so the old one goes first; otherwise e.node would be
  // overwritten and the block left in two buckets.
  queue_remove(q, e);
  // The bucket is not range-checked here; ring_priority keeps it within 0 ... 3999.
  ring_list& l = q.buckets[static_cast<std::size_t>(bucket)];
  l.push_front(b);
  e.node = l.begin();
  e.bucket = bucket;
  if (q.top < 0 || (q.top_is_highest ? bucket > q.top : bucket < q.top)) q.top = bucket;
}

void split_insert(dpring& f, ring_block* b, std::int32_t bucket) { queue_insert(f.split, b->split_entry, b, bucket); }
void merge_insert(dpring& f, ring_block* b, std::int32_t bucket) { queue_insert(f.merge, b->merge_entry, b, bucket); }
void split_remove(dpring& f, ring_block* b) { queue_remove(f.split, b->split_entry); }
void merge_remove(dpring& f, ring_block* b) { queue_remove(f.merge, b->merge_entry); }

void drawn_add(dpring& f, ring_block* b) {
  // The flag makes a repeated add harmless, so shown counts a drawn block's 500 particles once.
  if (b->in_drawn) return;
  f.drawn.push_front(b);
  b->drawn_node = f.drawn.begin();
  b->in_drawn = true;
  f.shown += ring_block_particles;
}

void drawn_remove(dpring& f, ring_block* b) {
  if (!b->in_drawn) return;
  f.drawn.erase(b->drawn_node);
  b->in_drawn = false;
  f.shown -= ring_block_particles;
}

void all_add(dpring& f, ring_block* b) {
  // New blocks go in front of a saved cursor, so a resumed priority pass does not meet them; the
  // next pass from the start does.
  f.all.push_front(b);
  b->all_node = f.all.begin();
  b->in_all = true;
}

void all_remove(dpring& f, ring_block* b) {
  if (!b->in_all) return;
  const bool at_cursor = f.cursor_set && f.prio_cursor == b->all_node;
  const ring_list::iterator next = f.all.erase(b->all_node);
  // The erased node's iterator is dead, so a cursor that pointed at it moves on to the following
  // block.
  if (at_cursor) f.prio_cursor = next;
  b->in_all = false;
}

// Recomputes a block's priority and moves it in the queues it is in.
void set_priority(dpring& f, ring_block* b) {
  const std::int32_t p = ring_priority(b->size, vdist2(f.cam_prio, b->centre));
  // Both priorities get the same value; the queues differ in which end they serve.
  b->split_prio = b->merge_prio = p;
  if (b->merge_entry.bucket >= 0) merge_insert(f, b, p);
  if (b->split_entry.bucket >= 0) split_insert(f, b, p);
}

// A new block of the given level at centre (angle, radius), with its particles.
std::unique_ptr<ring_block> make_block(dpring& f, ring_block* parent, double level, double angle, double radius) {
  auto b = std::make_unique<ring_block>();
  b->parent = parent;
  b->level = level;
  b->centre = {radius * std::cos(angle), 0, radius * std::sin(angle)};
  // Each level halves both extents: level 1 spans the full width and a quarter turn, level 3 a
  // quarter of the width and pi/8.
  const double scale = std::exp2(-(level - 1));
  b->radial_size = f.width * scale;
  b->angular_size = pi / 2 * scale;
  b->size = f.width * scale * 1.414;
  b->radius = vlen(b->centre);
  b->angle = angle;
  b->points.resize(ring_block_particles);
  b->point_colours.resize(ring_block_particles);
  for (int i = 0; i < ring_block_particles; ++i) {
    // Positions are drawn in polar form and then converted, so particles stay inside the block's
    // curved outline and r can pick the colour directly.
    const double u1 = rnd(), u2 = rnd(), u3 = rnd();
    const double r = u1 * b->radial_size - b->radial_size / 2 + b->radius;
    const double a = u2 * b->angular_size - b->angular_size / 2 + b->angle;
    const double y = u3 * f.thickness - f.thickness / 2;
    b->points[static_cast<std::size_t>(i)] = {static_cast<float>(r * std::cos(a)), static_cast<float>(y),
                                              static_cast<float>(r * std::sin(a))};
    b->point_colours[static_cast<std::size_t>(i)] = ring_particle_colour(f, r);
  }
  f.block_count += 1;
  f.particle_total += ring_block_particles;
  return b;
}

// Takes a block out of every queue and list before it goes.
void forget_block(dpring& f, ring_block* b) {
  split_remove(f, b);
  merge_remove(f, b);
  drawn_remove(f, b);
  all_remove(f, b);
  f.block_count -= 1;
  f.particle_total -= ring_block_particles;
}

}  // namespace

ring_block* top_block(const ring_queue& q) {
  return q.top < 0 ? nullptr : q.buckets[static_cast<std::size_t>(q.top)].front();
}

vec4f ring_particle_colour(const dpring& f, double r) {
  const auto n = static_cast<long long>(f.colours.size());
  if (n == 0) return {1, 0, 0, 1};
  const double frac = f.width != 0 ? (r - f.inner) / f.width : 0;
  // With 256 entries the inner edge takes entry 6 and the middle 6 + 125 = 131; the outer edge
  // gives 256, which the clamp brings back to 255.
  long long i = 6 + std::llround(static_cast<double>(n - 6) * frac);
  i = std::clamp(i, 0LL, n - 1);
  return f.colours[static_cast<std::size_t>(i)];
}

std::int32_t ring_priority(double size, double d2) {
  // Size 1024 at 1024 m gives 10 / 20 x 4000 = 2000; at 256 m it gives 10 / 16 x 4000 = 2500, so
  // the nearer block ranks higher.
  const double p = std::round(std::log2(size) / std::log2(d2) * ring_buckets);
  // Size 1 at squared distance 1 gives 0 / 0. The clamp would let NaN through, and casting it to
  // an integer is undefined.
  if (std::isnan(p)) return 0;
  return static_cast<std::int32_t>(std::clamp(p, 0.0, static_cast<double>(ring_buckets - 1)));
}

void ring_field_init(dpring& f, double outer, double inner) {
  f.ready = 1;
  f.thickness = 1000;
  f.inner = inner;
  f.outer = outer;
  f.mid = inner + (outer - inner) / 2;
  f.width = outer - inner;
  f.max_level = 20;
  f.target = 100000;
  f.colours.resize(256);
  for (int i = 0; i < 256; ++i)
    f.colours[static_cast<std::size_t>(i)] = {i / 255.0f, 1 - i / 255.0f, 0, 1};
}

void ring_field_build(dpring& f) {
  // The lists are emptied before the assignments below free any earlier tree, so none keeps a
  // pointer into it.
  for (ring_queue* q : {&f.split, &f.merge}) {
    for (auto& l : q->buckets) l.clear();
    q->top = -1;
  }
  f.drawn.clear();
  f.all.clear();
  f.cursor_set = false;
  f.shown = 0;
  const double angles[4] = {0, pi / 2, pi, 3 * pi / 2};
  for (int k = 0; k < 4; ++k) {
    f.roots[static_cast<std::size_t>(k)] = make_block(f, nullptr, 1, angles[k], f.mid);
    ring_block* b = f.roots[static_cast<std::size_t>(k)].get();
    drawn_add(f, b);
    all_add(f, b);
  }
  f.shown = 2000;
  // make_block counted the roots, but these totals leave them out, so they restart at zero.
  f.block_count = 0;
  f.particle_total = 0;
  f.cam_prio = f.cam;
  for (auto& r : f.roots) {
    set_priority(f, r.get());
    split_insert(f, r.get(), r->split_prio);
  }
}

void ring_split(dpring& f, ring_block* b) {
  if (!b || !b->valid) return;
  split_remove(f, b);
  merge_insert(f, b, b->merge_prio);
  // A block that already has children just changes queue.
  if (!b->leaf()) return;
  // Quarter offsets make the children tile the parent: width 8 around radius 100 gives width 4
  // around 98 and 102.
  const double da = b->angular_size / 4, dr = b->radial_size / 4;
  const double child_angle[4] = {b->angle + da, b->angle + da, b->angle - da, b->angle - da};
  const double child_radius[4] = {b->radius + dr, b->radius - dr, b->radius - dr, b->radius + dr};
  for (std::size_t t = 0; t < 4; ++t) {
    b->children[t] = make_block(f, b, b->level + 1, child_angle[t], child_radius[t]);
    drawn_add(f, b->children[t].get());
    all_add(f, b->children[t].get());
  }
  drawn_remove(f, b);
  // Fresh children still have priority 0, so they wait in the lowest bucket until a priority pass
  // scores them.
  if (b->level < f.max_level)
    for (auto& c : b->children) split_insert(f, c.get(), c->split_prio);
}

void ring_merge(dpring& f, ring_block* b) {
  if (!b || !b->valid) return;
  merge_remove(f, b);
  split_insert(f, b, b->split_prio);
  if (b->leaf()) return;
  // Deeper levels collapse first, so each child is a leaf with no descendants left in the lists
  // when it is freed.
  for (auto& c : b->children)
    if (!c->leaf()) ring_merge(f, c.get());
  drawn_add(f, b);
  for (auto& c : b->children) {
    forget_block(f, c.get());
    c.reset();
  }
}

int ring_field_update(dpring& f, long long priority_budget_us, long long split_budget_us) {
  const long long bp = priority_budget_us == 0 ? 1000 : priority_budget_us;
  const long long bs = split_budget_us == 0 ? 1000 : split_budget_us;
  stopwatch clock;
  f.cam_prio = f.cam;

  ring_list::iterator it = f.cursor_set ? f.prio_cursor : f.all.begin();
  // Cleared here so that a pass reaching the end starts from the front next time.
  f.cursor_set = false;
  while (it != f.all.end()) {
    ring_block* b = *it;
    ++it;
    if (b->split_entry.bucket < 0 && b->merge_entry.bucket < 0) continue;
    set_priority(f, b);
    // The time is checked after the work, so even a tiny budget scores one queued block per update
    // and the pass keeps advancing.
    if (clock.us() >= bp) {
      f.cursor_set = it != f.all.end();
      f.prio_cursor = it;
      break;
    }
  }

  clock.restart();
  const auto bucket_f = [&] { return f.split.top < 0 ? INT_MAX : f.split.top; };
  const auto bucket_g = [&] { return f.merge.top < 0 ? 0 : f.merge.top; };
  int changes = 0;
  // At or above the target, merging goes on while the best split outranks the worst merge. With
  // 101000 shown, merging four leaves gives 99500, below a target of 100000, so the next step
  // splits and detail moves towards the camera.
  while (f.shown < f.target || bucket_f() > bucket_g()) {
    if (clock.us() >= bs) break;
    if (f.shown < f.target) {
      ring_block* b = top_block(f.split);
      if (!b) break;
      ring_split(f, b);
    } else {
      ring_block* b = top_block(f.merge);
      if (!b) break;
      ring_merge(f, b);
    }
    ++changes;
  }
  return changes;
}

}  // namespace nevo
