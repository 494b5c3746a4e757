// The quadtree's queues and its changes: the three bucketed priority queues,
// the priority of a block, split and unite requests, the main queue that
// carries them out step by step, and the set-up and destruction of a
// planet's tree. Tree changes take the planet lock while the worker runs.
#pragma once

#include "terrain/dynplntbase.h"

namespace nevo {

// round(x * 4000), ties to even, within 0..3999 (NaN gives 0).
int bucket_of(double x);

// Queues a block (queue q_split, q_unite or q_tex) into a bucket, moving its
// node when it has one; with only_if_queued a block that has no node there is
// left out. The queue's top follows.
void En_Q(roampl& pl, int queue, blocktyp* b, bool only_if_queued, int bucket);
// Takes the block's node out of a queue (nothing when it has none).
void Del_Q(roampl& pl, int queue, blocktyp* b);
// The block at the top of a queue, or null.
blocktyp* queue_top(const roampl& pl, int queue);

// Split, unite and texture buckets of a finished block from the worker's
// focus point; re-buckets it in the queues it is in.
void ClPri(roampl& pl, blocktyp* b);

// Requests a split: six main-queue entries (four children, link, show).
// False when nothing was queued (the block had children meanwhile, or the
// main queue had no room: the block then stays in the split queue).
bool RmSplit(roampl& pl, blocktyp* b);
// Requests a unite (nested unites of children with children first). True
// when a unite was queued; a block without children goes to the split queue.
// With no room in the main queue nothing is queued and the block stays in
// the unite queue.
bool RmUnite(roampl& pl, blocktyp* b);
// Main-queue entries a unite of the block needs.
int unite_entries(const blocktyp* b);
// Room left in the main queue.
int maq_room(const roampl& pl);
// Carries out the next main-queue entry.
void rmdomaq(roampl& pl);

// Sets up a planet's tree: default procedures, folders, empty queues, the
// planet texture, tile tree and global heightmap, then (unless keep_blocks)
// the six roots.
void RmPlInit(roampl& pl, bool keep_blocks);
// Destroys a planet's tree and configuration; detaches the worker first when
// it refines this planet. Runs on the render thread (GL textures are deleted).
void ClrPls(roampl& pl);

}  // namespace nevo
