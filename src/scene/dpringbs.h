// The ring particle field of a ringed planet: a quadtree over the ring
// annulus in polar coordinates whose every block holds 500 random particles.
// Blocks near the camera split into four, far ones merge back, and the number
// of particles shown is steered towards a target, within two time budgets per
// update. The field lives in the ring frame of its planet: origin at the
// planet centre, y along the ring normal, the ring in the x-z plane, metres.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "base/maths.h"

namespace nevo {

constexpr int ring_buckets = 4000;

}  // namespace nevo

namespace nevo {

constexpr int ring_block_particles = 500;

struct ring_block;
using ring_list = std::list<ring_block*>;

// A block's place in a bucket queue: its bucket (-1: not queued) and node.
struct queue_entry {
  std::int32_t bucket = -1;
  ring_list::iterator node;
};

// Blocks by priority, one list per bucket; `top` is the highest non-empty
// bucket of a split queue or the lowest of a merge queue, -1 when empty.
struct ring_queue {
  std::array<ring_list, ring_buckets> buckets;
  std::int32_t top = -1;
  bool top_is_highest = true;
};

// One quadtree node.
struct ring_block {
  std::uint8_t valid = 1;
  vec3 centre;  // y = 0
  std::array<std::unique_ptr<ring_block>, 4> children;
  ring_block* parent = nullptr;
  double radial_size = 0;   // width / 2^(level - 1)
  double angle = 0;         // radians: (r cos a, y, r sin a)
  double angular_size = 0;  // (pi / 2) / 2^(level - 1)
  double radius = 0;        // |centre|
  double level = 1;
  double size = 0;          // width / 2^(level - 1) x 1.414
  std::int32_t split_prio = 0, merge_prio = 0;
  // Entries in the two bucket queues and the two lists.
  queue_entry split_entry, merge_entry;
  bool in_drawn = false, in_all = false;
  ring_list::iterator drawn_node, all_node;
  std::vector<vec3f> points;         // ring frame
  std::vector<vec4f> point_colours;  // 0 ... 1
  bool leaf() const { return !children[0]; }
};

// One field per ringed planet.
struct dpring {
  std::uint8_t ready = 0;
  double inner = 0, outer = 0, mid = 0, width = 0;
  double thickness = 1000;
  std::int32_t block_count = 0;     // blocks alive besides the roots
  std::int32_t particle_total = 0;  // 500 x block_count
  std::int32_t max_level = 20;      // blocks this deep split no further on their own
  std::int32_t shown = 0;           // particles of the drawn blocks
  std::int32_t target = 100000;
  ring_queue split{{}, -1, true}, merge{{}, -1, false};
  std::array<std::unique_ptr<ring_block>, 4> roots;
  vec3 cam, cam_prio;
  ring_list drawn;  // the leaves, whose particles are drawn
  ring_list all;    // every block
  bool cursor_set = false;  // where the next priority pass resumes in `all`
  ring_list::iterator prio_cursor;
  std::vector<vec4f> colours;  // ring colour profile, inner edge first
};

// The head block of a queue's top bucket (the best split, the worst merge), or null.
ring_block* top_block(const ring_queue& q);

// Radii and defaults, with a 256-entry default colour table (i/255, 1 - i/255, 0, 1).
void ring_field_init(dpring& f, double outer, double inner);
// The four root blocks, all drawn and waiting to split.
void ring_field_build(dpring& f);
// One update around f.cam: a priority pass that resumes where the last one
// stopped, then splits and merges towards the target; each part within its
// budget (microseconds, 0: 1000). Returns the number of splits and merges made.
int ring_field_update(dpring& f, long long priority_budget_us, long long split_budget_us);

// The colour of a particle at radius r: entry 6 + round((n - 6) (r - inner) /
// width) of the profile, limited to its last entry; red without a profile.
vec4f ring_particle_colour(const dpring& f, double r);
// The bucket of a block at squared distance d2 from the camera: round(log2(size)
// / log2(d2) x 4000), limited to 0 ... 3999.
std::int32_t ring_priority(double size, double d2);

// Split and merge of one block (the update's steps, open for tests).
void ring_split(dpring& f, ring_block* b);
void ring_merge(dpring& f, ring_block* b);

}  // namespace nevo
