// The block quadtree: set-up, priorities, split and unite requests carried
// out through the main queue, vertices inherited from the parent, water, the
// main queue's capacity, and edges that meet across levels and cube faces.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "base/failure.h"
#include "engine_fixture.h"
#include "terrain/dynplntblock.h"

using namespace nevo;
using terraintest::drain;

namespace {

class Tree : public terraintest::Engine {};

vec3 pos(const blkvert& v) { return vec3{v.x, v.y, v.z}; }

std::vector<blocktyp*> draw_list(const roampl& pl) {
  std::vector<blocktyp*> out;
  for (const lnodetyp* n = pl.drawlist; n; n = n->next) out.push_back(n->block);
  return out;
}

// A split carried out: the request and its six main-queue steps.
void split_now(roampl& pl, blocktyp* b) {
  ASSERT_TRUE(RmSplit(pl, b));
  drain(pl);
}

double fixed_height = 0;
double fixed_h(roampl& pl, const vec3& p, vec3& out) {
  out = vscale(vnorm(p), pl.radius + fixed_height);
  return fixed_height;
}

// Water only at the centre of face 2 (its root's vertex 40).
double one_wet_h(roampl& pl, const vec3& p, vec3& out) {
  const double h = vnorm(p).x > 0.999999 ? -0.9 : 10;
  out = vscale(vnorm(p), pl.radius + h);
  return h;
}

int count_tris(const std::uint16_t* list) {
  int n = 0;
  for (int t = 0; t < blk_tris; ++t)
    if (list[3 * t] || list[3 * t + 1] || list[3 * t + 2]) ++n;
  return n;
}

}  // namespace

TEST_F(Tree, SetUpMakesSixLinkedRoots) {
  auto pl = planet("Test", 10000);
  EXPECT_EQ(pl->active, 1);
  EXPECT_EQ(pl->tricount, 768);
  EXPECT_EQ(draw_list(*pl).size(), 6u);
  EXPECT_EQ(pl->blockcount, 6);
  const int table[6][4] = {{2, 5, 3, 4}, {2, 4, 3, 5}, {4, 1, 5, 0}, {5, 1, 4, 0}, {3, 1, 2, 0}, {2, 1, 3, 0}};
  for (int f = 0; f < 6; ++f) {
    const blocktyp* r = pl->roots[f];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->magic, magic_terrain_block);
    EXPECT_EQ(r->level, 1);
    EXPECT_EQ(r->face, f);
    EXPECT_TRUE(r->finished);
    EXPECT_NE(r->qnode[q_split], nullptr) << "every root waits in the split queue";
    for (int s = 0; s < 4; ++s) EXPECT_EQ(r->neighbour[s], pl->roots[table[f][s]]) << "face " << f << " side " << s + 1;
    // The grid: vertex (r, j) = corner + j h v - r h u, pushed to the sphere.
    const vec3 v = vcross(face_axis(f), face_u(f));
    const vec3 p = vadd(r->corner, vsub(vscale(v, 3 * r->h), vscale(r->u, 5 * r->h)));
    EXPECT_NEAR(vlen(vsub(vnorm(pos(r->initial[9 * 5 + 3])), vnorm(p))), 0, 1e-6);
  }
}

TEST_F(Tree, PriorityBuckets) {
  auto pl = planet("Test", 10000);
  blocktyp* root = pl->roots[2];
  struct row {
    const char* what;
    std::function<void(roampl&)> setup;
    int split, unite;
  } rows[] = {
      {"within range factor x size of the focus", [](roampl& p) { p.wfocus = vec3{10100, 0, 0}; }, 3600, 3999},
      {"out of range", [](roampl& p) { p.wfocus = vec3{1e6, 0, 0}; }, 0, 3999},
      {"at the level limit", [](roampl& p) {
         p.wfocus = vec3{10100, 0, 0};
         p.levlimit = 1;
       }, 0, 3999},
  };
  for (const row& r : rows) {
    pl->levlimit = 8;
    r.setup(*pl);
    ClPri(*pl, root);
    EXPECT_EQ(root->sbucket, r.split) << r.what;
    EXPECT_EQ(root->ubucket, r.unite) << r.what << ": a leaf's unite bucket is always 3999";
    EXPECT_EQ(pl->queues[q_split].top->bucket, r.split == 0 ? pl->queues[q_split].top->bucket : r.split);
  }

  // A neighbour two levels finer forces the split, even out of range.
  pl->levlimit = 8;
  blocktyp* n = root->neighbour[0];
  split_now(*pl, n);
  split_now(*pl, n->child[0]);
  pl->wfocus = vec3{1e6, 0, 0};
  ClPri(*pl, root);
  EXPECT_EQ(root->sbucket, 3999);
  // A parent that does not want to split is the first to unite.
  ClPri(*pl, n);
  EXPECT_EQ(n->sbucket, 0);
  EXPECT_EQ(n->ubucket, 0);
  ClPri(*pl, n->child[0]);
  EXPECT_EQ(n->child[0]->sbucket, 0);
  EXPECT_EQ(n->child[0]->ubucket, 0);
}

TEST_F(Tree, SplitAndUniteThroughTheMainQueue) {
  auto pl = planet("Test", 10000, "1 1 1 5 3000 perlin 300 *");
  blocktyp* root = pl->roots[4];
  ASSERT_TRUE(RmSplit(*pl, root));
  EXPECT_EQ(pl->maq_count, 6);
  std::vector<int> kinds;
  for (int i = 0; i < 6; ++i) kinds.push_back(pl->maq[static_cast<std::size_t>(i)].kind);
  EXPECT_EQ(kinds, (std::vector<int>{maq_create, maq_create, maq_create, maq_create, maq_link, maq_show}));
  EXPECT_EQ(root->qnode[q_split], nullptr);
  drain(*pl);
  EXPECT_EQ(pl->tricount, 768 - 128 + 4 * 128);
  EXPECT_EQ(root->drnode, nullptr) << "a block with children is not drawn";
  for (int k = 0; k < 4; ++k) {
    const blocktyp* c = root->child[k];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->quadrant, k);
    EXPECT_EQ(c->level, 2);
    EXPECT_TRUE(c->finished);
    EXPECT_NE(c->drnode, nullptr);
    // Even/even vertices are the parent's at the quadrant's offsets.
    const int rows[4] = {0, 4, 4, 0}, cols[4] = {4, 4, 0, 0};
    for (int r = 0; r < 9; r += 2)
      for (int j = 0; j < 9; j += 2) {
        const blkvert& a = c->initial[9 * r + j];
        const blkvert& b = root->verts[9 * (r / 2 + rows[k]) + j / 2 + cols[k]];
        ASSERT_EQ(a.x, b.x);
        ASSERT_EQ(a.y, b.y);
        ASSERT_EQ(a.z, b.z);
      }
  }
  // Quadrant 1: the child's vertex (0, 0) is the parent's vertex (4, 4).
  EXPECT_EQ(vdist(pos(root->child[1]->initial[0]), pos(root->verts[40])), 0);
  // Siblings know each other.
  EXPECT_EQ(root->child[0]->neighbour[1], root->child[1]);
  EXPECT_EQ(root->child[0]->neighbour[2], root->child[3]);
  EXPECT_EQ(root->child[2]->neighbour[0], root->child[1]);

  // Unite of a block whose children are leaves: one entry, then four blocks fewer.
  const int before = pl->blockcount;
  ASSERT_TRUE(RmUnite(*pl, root));
  EXPECT_EQ(pl->maq_count, 1);
  drain(*pl);
  EXPECT_EQ(pl->blockcount, before - 4);
  EXPECT_EQ(pl->tricount, 768);
  EXPECT_EQ(root->child[0], nullptr);
  EXPECT_NE(root->drnode, nullptr);
  EXPECT_NE(root->qnode[q_split], nullptr) << "a leaf again, waiting in the split queue";
  for (blocktyp* r : pl->roots) EXPECT_EQ(r->neighbour[0] == nullptr, false);
  // A leaf asked to unite goes back to the split queue instead.
  EXPECT_FALSE(RmUnite(*pl, root));
  EXPECT_EQ(pl->maq_count, 0);
}

TEST_F(Tree, NestedUniteQueuesTheChildrenFirst) {
  auto pl = planet("Test", 10000);
  blocktyp* root = pl->roots[0];
  split_now(*pl, root);
  split_now(*pl, root->child[2]);
  EXPECT_EQ(unite_entries(root), 2);
  ASSERT_TRUE(RmUnite(*pl, root));
  ASSERT_EQ(pl->maq_count, 2);
  const auto at = [&](int k) { return pl->maq[static_cast<std::size_t>((pl->maq_read + k) % maq_size)]; };
  EXPECT_EQ(at(0).block, root->child[2]);
  EXPECT_EQ(at(0).kind, maq_unite);
  EXPECT_EQ(at(1).block, root);
  drain(*pl);
  EXPECT_EQ(pl->blockcount, 6);
  EXPECT_EQ(pl->tricount, 768);
}

TEST_F(Tree, TheMainQueueRingIsNeverOverrun) {
  auto pl = planet("Test", 10000);
  // Five entries of room: a split needs six, so it waits in the split queue.
  pl->maq_count = maq_size - 5;
  pl->maq_read = 3;
  pl->maq_write = (3 + pl->maq_count) % maq_size;
  blocktyp* root = pl->roots[3];
  EXPECT_FALSE(RmSplit(*pl, root));
  EXPECT_EQ(pl->maq_count, maq_size - 5);
  EXPECT_NE(root->qnode[q_split], nullptr);
  // A worker step at that point runs the queue and asks for nothing more.
  pl->maq_count = 0;
  pl->maq_read = pl->maq_write = 0;
  split_now(*pl, root);
  pl->maq_count = maq_size;
  EXPECT_FALSE(RmUnite(*pl, root));
  EXPECT_EQ(pl->maq_count, maq_size);
  EXPECT_NE(root->qnode[q_unite], nullptr) << "the unite waits in its queue";
  pl->maq_count = 0;
  pl->maq_read = pl->maq_write = 0;
}

TEST_F(Tree, WaterVertices) {
  struct row {
    double h;
    bool water;
  } rows[] = {{-0.9, true}, {-0.89998, true}, {-0.90004, true}, {-0.8999, false}, {-0.90007, false}, {0, false}};
  for (const row& r : rows) {
    fixed_height = r.h;
    auto pl = std::make_unique<roampl>();
    LdPlCfg(*pl, "Test", 10000);
    pl->getheight = &fixed_h;
    LdSurfList(*pl);
    const blocktyp* b = pl->roots[1];
    EXPECT_EQ(b->water[17] != 0, r.water) << r.h;
    EXPECT_EQ(b->allwater != 0, r.water) << r.h;
    EXPECT_EQ(b->haswater != 0, r.water) << r.h;
    // The children inherit the water of the vertices they copy.
    split_now(*pl, pl->roots[1]);
    EXPECT_EQ(pl->roots[1]->child[0]->water[0] != 0, r.water) << r.h;
    EXPECT_EQ(pl->roots[1]->child[0]->allwater != 0, r.water) << r.h;
  }
}

TEST_F(Tree, WaterRulesSortTheTriangles) {
  // Vertex 40 of face 2's root is the one water vertex; six triangles touch it.
  struct row {
    int rule, water_tris;
  } rows[] = {{0, 6}, {1, 0}, {2, 0}, {3, 0}};
  for (const row& r : rows) {
    auto pl = std::make_unique<roampl>();
    LdPlCfg(*pl, "Test", 10000);
    pl->getheight = &one_wet_h;
    pl->reflection = r.rule;
    LdSurfList(*pl);
    const blocktyp* b = pl->roots[2];
    ASSERT_TRUE(b->water[40]);
    ASSERT_TRUE(b->haswater && !b->allwater);
    EXPECT_EQ(count_tris(b->wateridx), r.water_tris) << "rule " << r.rule;
    EXPECT_EQ(count_tris(b->landidx), 128 - r.water_tris) << "rule " << r.rule;
  }
}

TEST_F(Tree, AMismatchedMagicIsAnAssertionFailure) {
  auto pl = planet("Test", 10000);
  blocktyp fake;
  EXPECT_THROW(ClPri(*pl, &fake), terrain_abort);
  ASSERT_EQ(terraintest::faults().size(), 1u);
  EXPECT_NE(terraintest::faults()[0].find("ClPri: Error in priority computation, i=0t.fin=0"), std::string::npos)
      << terraintest::faults()[0];
  terraintest::faults().clear();
  try {
    check_block(&fake, "src/terrain/dynplntblock.cpp", 7);
    ADD_FAILURE();
  } catch (const failure& f) {
    EXPECT_EQ(f.message, "Assertion failure (src/terrain/dynplntblock.cpp, line 7)");
  }
}

// ---- edges meet ----

namespace {

// The vertices of side s (1..4) of a block, in grid order.
std::vector<vec3> side_vertices(const blocktyp* b, int s) {
  std::vector<vec3> out;
  for (int t = 0; t < 9; ++t) {
    const int k = s == 1 ? 9 * t + 8 : s == 2 ? 72 + t : s == 3 ? 9 * t : t;
    out.push_back(pos(b->verts[k]));
  }
  return out;
}

double nearest(const std::vector<vec3>& set, const vec3& p) {
  double d = 1e300;
  for (const vec3& q : set) d = std::min(d, vdist(p, q));
  return d;
}

struct edge_report {
  int same = 0, coarser = 0;
  std::vector<std::string> faults;
};

// Walks every side of every drawn block and checks that it meets what lies
// beyond: a drawn block of its own level vertex for vertex, or a drawn block
// one level coarser whose vertices it shares, its other vertices on the
// coarse block's straight edge (halfway between the two coarse vertices).
edge_report walk_edges(const roampl& pl, double tol) {
  edge_report rep;
  for (const blocktyp* b : draw_list(pl))
    for (int s = 1; s <= 4; ++s) {
      const std::vector<vec3> mine = side_vertices(b, s);
      const blocktyp* n = b->neighbour[s - 1];
      if (n) {
        if (n->child[0]) continue;  // finer beyond: its children check themselves
        const int back = facing_side(b, s, n);
        const std::vector<vec3> theirs = side_vertices(n, back);
        ++rep.same;
        for (const vec3& v : mine)
          if (nearest(theirs, v) > tol)
            rep.faults.push_back("level " + std::to_string(b->level) + " face " + std::to_string(b->face) +
                                 " side " + std::to_string(s) + ": gap " + std::to_string(nearest(theirs, v)));
        continue;
      }
      const blocktyp* c = b->parent ? b->parent->neighbour[s - 1] : nullptr;
      if (!c || !c->drnode) {
        rep.faults.push_back("level " + std::to_string(b->level) + " side " + std::to_string(s) +
                             ": no drawn block one level coarser beyond");
        continue;
      }
      ++rep.coarser;
      const std::vector<vec3> theirs = side_vertices(c, facing_side(b->parent, s, c));
      for (int t = 0; t < 9; t += 2)
        if (nearest(theirs, mine[static_cast<std::size_t>(t)]) > tol)
          rep.faults.push_back("level " + std::to_string(b->level) + ": shared vertex off by " +
                               std::to_string(nearest(theirs, mine[static_cast<std::size_t>(t)])));
      for (int t = 1; t < 9; t += 2) {
        const vec3 a = mine[static_cast<std::size_t>(t - 1)], z = mine[static_cast<std::size_t>(t + 1)];
        const vec3 v = mine[static_cast<std::size_t>(t)];
        const double off = vdist(v, vscale(vadd(a, z), 0.5));
        if (off > tol)
          rep.faults.push_back("level " + std::to_string(b->level) + ": middle vertex off the coarse edge by " +
                               std::to_string(off));
      }
    }
  return rep;
}

}  // namespace

TEST_F(Tree, EdgesMeetAcrossLevelsAndFaces) {
  // A rough small planet refined around a cube corner, where three faces meet.
  auto pl = planet("Test", 10000, "1 1 1 6 2500 perlin 400 * 1 1 1 3 300 ridge 40 * +");
  ASSERT_EQ(pl->levlimit, 8);
  pl->focus = vscale(vnorm(vec3{1, 1, 1}), 10050);
  terraintest::converge(*pl);
  std::set<int> levels, faces;
  for (const blocktyp* b : draw_list(*pl)) {
    levels.insert(b->level);
    faces.insert(b->face);
  }
  EXPECT_EQ(*levels.rbegin(), 8) << "refined to the level limit under the focus";
  EXPECT_GE(levels.size(), 6u);
  EXPECT_EQ(faces.size(), 6u);
  // Single-precision positions at 10 km: a few millimetres of rounding.
  const edge_report rep = walk_edges(*pl, 0.01);
  EXPECT_GT(rep.same, 100);
  EXPECT_GT(rep.coarser, 20);
  EXPECT_TRUE(rep.faults.empty()) << rep.faults.size() << " faults, first: " << rep.faults.front();

  // Moving the focus away unites back down: the edges still meet.
  pl->focus = vscale(vnorm(vec3{-1, 0.2, 0.3}), 10050);
  pl->maxpolycount = pl->tricount;  // at the budget: unites come before splits
  terraintest::converge(*pl, 400);
  const edge_report again = walk_edges(*pl, 0.01);
  EXPECT_TRUE(again.faults.empty()) << again.faults.size() << " faults, first: " << again.faults.front();
}
