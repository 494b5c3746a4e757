/*
 * Keeps a planet's block tree refined: blocks wait in bucketed priority queues, requests to split
 * or unite them go into a ring of small jobs, and the ring is worked off one entry at a time.
 * ClPri turns distance into buckets, En_Q files the block, RmSplit and RmUnite take it out and
 * push entries, and rmdomaq makes, links, shows or removes blocks and queues the results again.
 * RmPlInit has to run first, as it sizes the ring and makes the roots; ClrPls takes the tree down.
 */
#include "terrain/dynplnttools.h"

#include <bit>
#include <cmath>
#include <string>

#include "base/failure.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplntblock.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplntutil.h"

namespace nevo {

namespace {

constexpr const char* here = "src/terrain/dynplnttools.cpp";

// Root neighbours on sides 1..4 by face.
const int root_neighbours[6][4] = {{2, 5, 3, 4}, {2, 4, 3, 5}, {4, 1, 5, 0}, {5, 1, 4, 0}, {3, 1, 2, 0}, {2, 1, 3, 0}};

// Only forgets the nodes. They live inside the blocks, whose qnode pointers are not cleared here,
// so no living block may still count as queued.
void q_reset(prioq& q) {
  q.head.assign(q_buckets, nullptr);
  q.tail.assign(q_buckets, nullptr);
  q.used = {};
  q.top = nullptr;
  q.count = 0;
}

// Leaves count and top alone: Del_Q and En_Q bring those up to date afterwards.
void q_unlink(prioq& q, qnodetyp* n) {
  const int b = n->bucket;
  if (n->prev)
    n->prev->next = n->next;
  else
    q.head[b] = n->next;
  if (n->next)
    n->next->prev = n->prev;
  else
    q.tail[b] = n->prev;
  // One bit per bucket tells whether its list has nodes; bucket 130 is bit 2 of word 2.
  if (!q.head[b]) q.used[b / 64] &= ~(std::uint64_t{1} << (b % 64));
  n->prev = n->next = nullptr;
}

void q_link_head(prioq& q, qnodetyp* n, int b) {
  n->bucket = b;
  n->prev = nullptr;
  n->next = q.head[b];
  if (n->next)
    n->next->prev = n;
  else
    q.tail[b] = n;
  q.head[b] = n;
  q.used[b / 64] |= std::uint64_t{1} << (b % 64);
}

int lowest_bucket(const prioq& q) {
  for (std::size_t w = 0; w < q.used.size(); ++w)
    if (q.used[w]) return static_cast<int>(w * 64) + std::countr_zero(q.used[w]);
  return -1;
}

// The bit scan mirrors lowest_bucket: with bit 2 the highest set in word 2, countl_zero is 61 and
// 128 + 63 - 61 = 130.
int highest_bucket(const prioq& q) {
  for (std::size_t w = q.used.size(); w-- > 0;)
    if (q.used[w]) return static_cast<int>(w * 64) + 63 - std::countl_zero(q.used[w]);
  return -1;
}

// The top after an insertion: the split queue's head of its highest bucket,
// the unite queue's last node of its lowest bucket, the texture queue's head
// of its lowest bucket. After a removal the unite queue takes the head too.
void q_retop(prioq& q, int queue, bool removal) {
  if (queue == q_split) {
    const int b = highest_bucket(q);
    q.top = b < 0 ? nullptr : q.head[b];
  } else {
    const int b = lowest_bucket(q);
    // Nodes are linked in at the head, so the tail is the one that has been in its bucket longest.
    q.top = b < 0 ? nullptr : (queue == q_unite && !removal ? q.tail[b] : q.head[b]);
  }
}

// Does not look for room: RmSplit and RmUnite compare maq_room with what they need before they
// push.
void maq_push(roampl& pl, const maqtyp& e) {
  pl.maq[static_cast<std::size_t>(pl.maq_write)] = e;
  pl.maq_write = pl.maq_write + 1 >= maq_size ? 0 : pl.maq_write + 1;
  ++pl.maq_count;
}

void reset_queues(roampl& pl) {
  for (prioq& q : pl.queues) q_reset(q);
  pl.maq.assign(maq_size, maqtyp{});
  pl.maq_read = pl.maq_write = pl.maq_count = 0;
}

// Frees every block and block texture of the planet (GL textures included).
void drop_tree(roampl& pl) {
  htex_release_all(pl);
  pl.texpool.clear();
  for (auto& b : pl.blockpool) b->magic = 0;
  pl.blockpool.clear();
  pl.blockfree.clear();
  // Roots, lists, queues and ring entries hold plain pointers to the pooled blocks, so they are
  // cleared together with the pool.
  for (blocktyp*& r : pl.roots) r = nullptr;
  pl.drawlist = pl.blocklist = pl.pricursor = nullptr;
  pl.blockcount = 0;
  pl.tricount = 0;
  reset_queues(pl);
}

// Runs one step of the set-up and reports a standard exception with that step's own message code.
// A terrain_abort passes through, since its fault has been reported already.
template <class F>
void init_stage(const char* what, int code, F&& work) {
  try {
    work();
  } catch (const terrain_abort&) {
    throw;
  } catch (const std::exception& e) {
    terrain_fatal("RmPlInit", std::string(what) + " (" + e.what() + ")", code);
  }
}

}  // namespace

int bucket_of(double x) {
  const double v = round_even(x * q_buckets);
  // Written as a negation so that NaN lands in bucket 0 too. Both limits are applied before the
  // cast: 0.9 gives 3600, while 1.0 gives 4000 and is cut to 3999.
  if (!(v > 0)) return 0;
  return v > q_buckets - 1 ? q_buckets - 1 : static_cast<int>(v);
}

void En_Q(roampl& pl, int queue, blocktyp* b, bool only_if_queued, int bucket) {
  fault_guard("En_Q",
              [&](const std::string&) { return "Error in texture queue handling, c=" + std::to_string(b ? b->id : 0); },
              [&] {
                check_block(b, here, __LINE__);
                if (!b->valid) return;
                // A non-null qnode is the sign that the block is queued. The node itself is
                // storage within the block, so queueing allocates nothing and a block has at most
                // one place in a queue.
                qnodetyp*& node = b->qnode[queue];
                if (only_if_queued && !node) return;
                prioq& q = pl.queues[queue];
                if (q.head.empty()) q_reset(q);
                if (bucket < 0) bucket = 0;
                if (bucket > q_buckets - 1) bucket = q_buckets - 1;
                if (!node) {
                  node = &b->qstore[queue];
                  node->block = b;
                  ++q.count;
                  q_link_head(q, node, bucket);
                } else if (node->bucket != bucket) {
                  q_unlink(q, node);
                  q_link_head(q, node, bucket);
                }
                q_retop(q, queue, false);
              });
}

void Del_Q(roampl& pl, int queue, blocktyp* b) {
  try {
    // A reference, so that setting it to null below clears the block's own slot and a later En_Q
    // takes the block as new.
    qnodetyp*& node = b->qnode[queue];
    if (!node) return;
    prioq& q = pl.queues[queue];
    q_unlink(q, node);
    --q.count;
    node->block = nullptr;
    node = nullptr;
    q_retop(q, queue, true);
  } catch (const terrain_abort&) {
    throw;
  } catch (const std::exception&) {
    terrain_fatal("Del_Q", "Undefined error", 0);
  }
}

blocktyp* queue_top(const roampl& pl, int queue) {
  const qnodetyp* t = pl.queues[queue].top;
  return t ? t->block : nullptr;
}

void ClPri(roampl& pl, blocktyp* b) {
  int side = 0;
  fault_guard("ClPri",
              [&](const std::string&) {
                return "Error in priority computation, i=" + std::to_string(side) +
                       "t.fin=" + std::to_string(b ? b->finished : 0);
              },
              [&] {
                check_block(b, here, __LINE__);
                if (!b->finished) return;
                const double R = pl.radius;
                const double d2 = vdist2(pl.wfocus, b->csphere);
                double split = 0, unite = 1;
                // Doubles, so that L / M keeps its fraction.
                const double L = b->level, M = pl.levlimit;
                const double f = pl.texgen == 1 ? 1 - L / M : L / M;
                // The distance is on a logarithmic scale where d = R gives 1. With d = R, level 3
                // of 12 and texgen other than 1 the result is 0.25, bucket 1000.
                const double tex = std::log2(d2) / std::log2(R * R) * f;
                const double range = pl.rangefactor * b->size;
                // Compares squares to spare the root: the block wants to split when the focus is
                // nearer than rangefactor times its size.
                if (range * range > d2) split = 0.9;
                for (side = 0; side < 4; ++side) {
                  blocktyp*& n = b->neighbour[side];
                  // n refers to the block's own slot, so a neighbour without the living mark is
                  // unlinked here, not just skipped.
                  if (n && n->magic != magic_terrain_block) n = nullptr;
                  // A neighbour with grandchildren is two levels finer, so this block goes ahead
                  // of those that are merely in range (bucket 3999 against 3600).
                  if (n && n->child[0] && n->child[0]->child[0]) split = 1.0;
                }
                // The unite queue serves its lowest bucket first, so a block with children that
                // has no reason to split goes to bucket 0. The order matters: the level limit
                // below clears split without making the block a candidate for uniting.
                if (split == 0) unite = 0;
                if (!b->child[0]) unite = 1.0;
                if (L >= M) split = 0;
                b->sbucket = bucket_of(split);
                b->ubucket = bucket_of(unite);
                b->tbucket = bucket_of(tex);
                En_Q(pl, q_unite, b, true, b->ubucket);
                En_Q(pl, q_split, b, true, b->sbucket);
                En_Q(pl, q_tex, b, true, b->tbucket);
              });
}

// Uses the count because the read and write positions are equal both when the ring is empty and
// when it is full.
int maq_room(const roampl& pl) { return maq_size - pl.maq_count; }

// Counts the blocks with children in this subtree, one entry for each. A block with four childless
// children needs 1; if two of those have children of their own, it needs 3.
int unite_entries(const blocktyp* b) {
  if (!b || !b->child[0]) return 0;
  int n = 1;
  for (const blocktyp* c : b->child) n += unite_entries(c);
  return n;
}

bool RmSplit(roampl& pl, blocktyp* b) {
  return fault_guard("RmSplit", [](const std::string&) { return std::string("Undefined Split error"); }, [&] {
    plock hold;
    check_block(b, here, __LINE__);
    if (!b->valid) return false;
    // Out of the queue while the request is in the ring, so the same block is not picked from
    // there a second time.
    Del_Q(pl, q_split, b);
    if (b->child[0]) {
      if (b->level > 3) En_Q(pl, q_unite, b, false, b->ubucket);
      return false;
    }
    // Never let the ring's writer overtake its reader: the request waits in
    // the split queue until there is room for all six entries.
    if (maq_room(pl) < 6) {
      En_Q(pl, q_split, b, false, b->sbucket);
      return false;
    }
    // Half the half-width of the block. With radius 1000 a root (level 1) has its centre 1000 out
    // and its children's centres 500 to either side along both face axes; at level 2 the step is
    // 250.
    const double s = pl.radius / std::ldexp(1.0, b->level);
    const vec3 v = vscale(vcross(face_axis(b->face), b->u), s), w = vscale(b->u, s);
    const vec3 centres[4] = {vadd(vadd(b->centre, v), w), vsub(vadd(b->centre, v), w),
                             vsub(vsub(b->centre, v), w), vadd(vsub(b->centre, v), w)};
    // The ring is first in, first out, so the four children exist before they are linked, and are
    // linked before they are shown.
    for (int k = 0; k < 4; ++k)
      maq_push(pl, maqtyp{maq_create, b, k + 1, centres[k], b->u, b->face, b->level + 1, k});
    maq_push(pl, maqtyp{maq_link, b, 0, {}, {}, 0, 0, 0});
    maq_push(pl, maqtyp{maq_show, b, 0, {}, {}, 0, 0, 0});
    if (b->level > 2) pl.ready = 1;
    return true;
  });
}

bool RmUnite(roampl& pl, blocktyp* b) {
  return fault_guard("RmUnite", [](const std::string&) { return std::string("Undefined Unite error"); }, [&] {
    plock hold;
    check_block(b, here, __LINE__);
    if (!b->valid) return false;
    Del_Q(pl, q_unite, b);
    if (!b->child[0]) {
      En_Q(pl, q_split, b, false, b->sbucket);
      return false;
    }
    // Room is checked for the whole subtree up front, so the nested calls below find theirs and no
    // half of a unite is queued.
    if (maq_room(pl) < unite_entries(b)) {
      En_Q(pl, q_unite, b, false, b->ubucket);
      return false;
    }
    // Nested unites go into the ring first, so the deepest children are gone before their parents
    // are removed. Each nested call takes the planet lock again, which its holder may do.
    for (blocktyp* c : b->child)
      if (c && c->child[0]) RmUnite(pl, c);
    maq_push(pl, maqtyp{maq_unite, b, 0, {}, {}, 0, 0, 0});
    return true;
  });
}

void rmdomaq(roampl& pl) {
  plock hold;
  if (pl.maq_count <= 0) return;
  const maqtyp e = pl.maq[static_cast<std::size_t>(pl.maq_read)];
  fault_guard("rmdomaq",
              [&](const std::string&) { return "Undefined error, k.rt=" + std::to_string(pl.maq_read); },
              [&] {
                blocktyp* p = e.block;
                check_block(p, here, __LINE__);
                switch (e.kind) {
                  case maq_create:
                    MkBlk(pl, p, e.child - 1, e.quadrant, e.level, e.face, e.u, e.centre);
                    break;
                  case maq_link: {
                    BlkSetN(pl, p);
                    for (blocktyp* n : p->neighbour) {
                      if (!n) continue;
                      check_block(n, here, __LINE__);
                      for (blocktyp* c : n->child)
                        if (c) check_block(c, here, __LINE__);
                      for (blocktyp* nn : n->neighbour)
                        if (nn) check_block(nn, here, __LINE__);
                    }
                    for (blocktyp* c : p->child) BlkCEdges(pl, c);
                    for (int s = 1; s <= 4; ++s) {
                      blocktyp* n = p->neighbour[s - 1];
                      if (!n || !n->child[0]) continue;
                      // Zero means that no side of the neighbour faces this block, and there are
                      // no edges to redo. The table's child numbers start at 1.
                      const int back = facing_side(p, s, n);
                      if (!back) continue;
                      for (int ck : side_children[back]) BlkCEdges(pl, n->child[ck - 1]);
                    }
                    // Set only once the edges are done, as ClPri passes over unfinished blocks.
                    for (blocktyp* c : p->child) c->finished = 1;
                    break;
                  }
                  case maq_show:
                    // The change from parent to children happens within one entry under the planet
                    // lock, so the two are not swapped halfway when another thread gets the lock.
                    for (blocktyp* c : p->child) {
                      AddDr(pl, c);
                      AddTr(pl, c);
                    }
                    RemDr(pl, p);
                    if (p->level < pl.levlimit)
                      for (blocktyp* c : p->child) En_Q(pl, q_split, c, false, c->sbucket);
                    p->finished = 1;
                    if (p->level > 3) En_Q(pl, q_unite, p, false, p->ubucket);
                    for (blocktyp* c : p->child) BlkTrn(pl, c, true);
                    break;
                  case maq_unite: {
                    // The parent is back in the draw list before its children go.
                    if (!p->drnode) AddDr(pl, p);
                    blocktyp* children[4] = {p->child[0], p->child[1], p->child[2], p->child[3]};
                    for (blocktyp* c : children)
                      if (c) DumpBlock(pl, c);
                    // The neighbours' children bordered on blocks that are now gone, so their
                    // edges are worked out again.
                    for (blocktyp* n : p->neighbour)
                      if (n && n->child[0])
                        for (blocktyp* c : n->child)
                          if (c) BlkCEdges(pl, c);
                    En_Q(pl, q_split, p, false, p->sbucket);
                    p->finished = 1;
                    break;
                  }
                  default:
                    break;
                }
              });
  // Moves on only after the work has succeeded: a fault leaves by exception and the entry stays at
  // the read position.
  pl.maq_read = pl.maq_read + 1 >= maq_size ? 0 : pl.maq_read + 1;
  --pl.maq_count;
}

void RmPlInit(roampl& pl, bool keep_blocks) {
  init_stage("Undefined initialization error", 0, [&] {
    if (!pl.getheight) pl.getheight = &DefGetH;
    if (!pl.getcolour) pl.getcolour = &defgetc;
    if (!pl.getcloud) pl.getcloud = &defgetcloud;
    // Built now, on the thread that sets the planet up: building draws from
    // the shared random generator, which the worker must not touch.
    noise_reset(pl.noise, pl.seed);
    noise_build(pl.noise);
    if (pl.texfolder.empty()) pl.texfolder = "textures";
    if (pl.hmapfolder.empty()) pl.hmapfolder = "heightmaps";
    pl.allocated = 1;
    pl.ready = 0;
    pl.texres = ocfg.texres;
    if (!keep_blocks) {
      // Setting a planet up again replaces its tree; the worker lets go first.
      detach_if_current(pl);
      drop_tree(pl);
    } else if (!pl.blocklist) {
      reset_queues(pl);
    }
  });
  // The maps come before the roots, so that the roots (whose vertices and
  // texels every descendant inherits in part) are made from them too.
  init_stage("Error loading global texture", 2, [&] {
    LdTileTree(pl);
    LdPlTex(pl);
  });
  init_stage("Error loading global heightmap", 3, [&] { LdGlobalHmap(pl); });
  // With keep_blocks the sources are loaded anew but the existing tree stays as it is.
  if (keep_blocks) return;
  init_stage("Undefined initialization error", 0, [&] {
    if (pl.reflection < 0) pl.reflection = 0;
    if (pl.reflection > 3) pl.reflection = 3;
    for (int k = 0; k < 6; ++k) MkBlk(pl, nullptr, k, 0, 1, k, face_u(k), vscale(face_axis(k), pl.radius));
    for (blocktyp* r : pl.roots) {
      AddDr(pl, r);
      AddTr(pl, r);
      // Must come before ClPri, which ignores unfinished blocks; En_Q then needs the bucket ClPri
      // worked out.
      r->finished = 1;
      ClPri(pl, r);
      En_Q(pl, q_split, r, false, r->sbucket);
    }
    pl.tricount = 6 * blk_tris;
    // Links need all six roots, and the edges below need the links. Root 0, for example, gets root
    // 2 on its first side.
    for (int k = 0; k < 6; ++k)
      for (int s = 0; s < 4; ++s) pl.roots[k]->neighbour[s] = pl.roots[root_neighbours[k][s]];
    for (blocktyp* r : pl.roots) BlkCEdges(pl, r);
  });
}

void ClrPls(roampl& pl) {
  try {
    if (!pl.allocated) return;
    detach_if_current(pl);
    pl.allocated = pl.active = pl.ready = 0;
    pl.getheight = &DefGetH;
    pl.getcolour = &defgetc;
    pl.getcloud = &defgetcloud;
    pl.hmaps.clear();
    pl.ghmap = hmaptyp{};
    pl.cmaps.clear();
    pl.flats.clear();
    pl.hcolours.clear();
    pl.bands.clear();
    pl.texrows = pl.teximages = 0;
    pl.bases.clear();
    if (pl.blocklist) {
      // The tree goes before the assignment, which would otherwise discard the pools without the
      // GL textures being released. Without blocks, the fields not cleared above keep their
      // values.
      drop_tree(pl);
      pl = roampl{};
    }
  } catch (const terrain_abort&) {
    throw;
  } catch (const std::exception&) {
    terrain_notice_error("ClrPls", "Undefined planet destruction error");
  }
}

}  // namespace nevo
