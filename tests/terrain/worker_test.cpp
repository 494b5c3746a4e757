// The worker step and block textures: what one step runs, unites before
// splits at the budget, the texture pool and its reference counts, rows
// computed a few at a time, the upload image; the worker thread's hand-over
// of a planet; and the demo Moon refined to full detail under a focus.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine_fixture.h"
#include "terrain/dynplntblock.h"

using namespace nevo;
using terraintest::drain;

namespace {

class Worker : public terraintest::Engine {};

std::vector<int> queued_kinds(const roampl& pl) {
  std::vector<int> k;
  for (int i = 0; i < pl.maq_count; ++i) k.push_back(pl.maq[static_cast<std::size_t>((pl.maq_read + i) % maq_size)].kind);
  return k;
}

void split_now(roampl& pl, blocktyp* b) {
  ASSERT_TRUE(RmSplit(pl, b));
  drain(pl);
}

}  // namespace

TEST_F(Worker, AStepWithMainQueueEntriesRunsOnlyThose) {
  auto pl = planet("Test", 10000, "", 17);
  blocktyp* root = pl->roots[0];
  ASSERT_TRUE(RmSplit(*pl, root));
  ASSERT_EQ(root->sbucket, 3600);
  pl->focus = vec3{1e7, 0, 0};  // priorities would now drop every split
  RmTessel(*pl);
  EXPECT_EQ(pl->maq_count, 0) << "six short entries fit the main-queue budget";
  EXPECT_EQ(pl->roots[1]->sbucket, 3600) << "no priority pass";
  for (const blocktyp* c : root->child) {
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->owntex->nextrow, 0) << "no texture rows";
    EXPECT_FALSE(c->owntex->complete);
  }
  // The next step (queue empty) runs priorities and textures, and asks for no split.
  RmTessel(*pl);
  EXPECT_EQ(pl->roots[1]->sbucket, 0);
  EXPECT_EQ(pl->maq_count, 0);
  EXPECT_GT(root->child[0]->owntex->nextrow + root->child[1]->owntex->nextrow, 0);
}

TEST_F(Worker, AtTheTriangleBudgetUnitesComeBeforeSplits) {
  auto pl = planet("Test", 10000);
  // Face 0 refined to level 5 under a first focus; the level-4 parent waits
  // in the unite queue.
  blocktyp* b = pl->roots[0];
  for (int l = 1; l <= 4; ++l) {
    split_now(*pl, b);
    b = b->child[0];
  }
  ASSERT_NE(b->parent->qnode[q_unite], nullptr);
  // The focus moves to face 1: its root wants a split, face 0's parents a unite.
  pl->focus = vec3{0, -10050, 0};
  pl->maxpolycount = pl->tricount;
  RmTessel(*pl);
  const std::vector<int> kinds = queued_kinds(*pl);
  ASSERT_FALSE(kinds.empty());
  for (int k : kinds) EXPECT_EQ(k, maq_unite);
  // Below the budget again, the split comes.
  drain(*pl);
  RmTessel(*pl);
  const std::vector<int> next = queued_kinds(*pl);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next.front(), maq_create);
}

TEST_F(Worker, RootTexturesAreCompleteAtOnce) {
  auto pl = planet("Test", 10000, "", 17);
  for (const blocktyp* r : pl->roots) {
    const btextyp* t = r->owntex;
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->complete);
    EXPECT_EQ(t->nextrow, 17);
    EXPECT_EQ(r->usedtex, t);
    EXPECT_EQ(t->refs, 1);
    EXPECT_EQ(t->level, 1);
    EXPECT_EQ(r->qnode[q_tex], nullptr);
    EXPECT_FALSE(t->glcreated) << "the worker runs: the render thread uploads";
    EXPECT_EQ(t->texels.size(), 17u * 17u);
  }
  EXPECT_EQ(queue_top(*pl, q_tex), nullptr);
}

TEST_F(Worker, ChildrenBorrowTheirParentsTextureUntilTheirOwnIsDone) {
  auto pl = planet("Test", 10000, "1 1 1 4 3000 perlin 500 *", 9);
  pl->microtexture = 1;
  blocktyp* root = pl->roots[2];
  split_now(*pl, root);
  btextyp* pt = root->owntex;
  EXPECT_EQ(pt->refs, 5);
  blocktyp* c = root->child[0];  // quadrant 0: the +v, +u quarter
  EXPECT_EQ(c->usedtex, pt);
  EXPECT_FLOAT_EQ(c->verts[0].u, 0.5f);
  EXPECT_FLOAT_EQ(c->verts[0].v, 0.0f);
  EXPECT_FLOAT_EQ(c->verts[80].u, 1.0f);
  EXPECT_FLOAT_EQ(c->verts[80].v, 0.5f);
  EXPECT_FLOAT_EQ(root->child[2]->verts[80].v, 1.0f);

  // One row per call once the main timer shows more than the main-queue budget.
  pl->main_t = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int calls = 0;
  while (!BlkTexGen(*pl, c, false)) ++calls;
  EXPECT_EQ(calls, 8);
  btextyp* own = c->owntex;
  EXPECT_TRUE(own->complete);
  EXPECT_EQ(c->usedtex, own);
  EXPECT_EQ(own->refs, 1);
  EXPECT_EQ(pt->refs, 4);
  EXPECT_FLOAT_EQ(c->verts[80].u, 1.0f);
  EXPECT_FLOAT_EQ(c->verts[80].v, 1.0f);
  // Even texels are the parent's (quadrant 0: columns from N div 2, rows from 0).
  for (int r = 0; r < 9; r += 2)
    for (int i = 0; i < 9; i += 2) ASSERT_EQ(own->texels[r * 9 + i], pt->texels[(r / 2) * 9 + i / 2 + 4]);
  // The others come from the colour function at the texel's point.
  const vec3 p = vadd(vadd(c->corner, vscale(c->tcolstep, 3)), vscale(vcross(face_axis(2), c->u), 0));
  const vec3 q = vsub(p, vscale(c->u, 5 * c->t));
  EXPECT_EQ(own->texels[5 * 9 + 3], defgetc(*pl, vscale(vnorm(q), 10000), 2, c->detail));

  // Freeing the children frees their textures' pool slots; the next block takes one again.
  ASSERT_TRUE(RmUnite(*pl, root));
  drain(*pl);
  EXPECT_EQ(pt->refs, 1);
  EXPECT_FALSE(own->inuse);
  const std::size_t pool = pl->texpool.size();
  split_now(*pl, root);
  EXPECT_EQ(pl->texpool.size(), pool);
  EXPECT_TRUE(own->inuse);
}

TEST_F(Worker, TexturePoolGrowsToTwiceAndOne) {
  auto pl = planet("Test", 10000);
  EXPECT_EQ(pl->texpool.size(), 7u) << "1, 3, 7 slots for six roots";
  split_now(*pl, pl->roots[0]);
  split_now(*pl, pl->roots[1]);
  EXPECT_EQ(pl->texpool.size(), 15u);
}

TEST_F(Worker, EarthTexturesCarryNoDetailTexture) {
  for (const char* name : {"Earth", "EARTH", "earth", "Moon", "Earth2"}) {
    auto pl = planet(name, 10000);
    const bool earth = std::string(name).size() == 5 && (name[0] | 0x20) == 'e';
    for (const blocktyp* r : pl->roots)
      if (earth)
        EXPECT_EQ(r->owntex->detail, -1) << name;
      else
        EXPECT_GE(r->owntex->detail, 0) << name;
  }
}

TEST_F(Worker, UploadImageLeavesOutTheMiddleRowAndTheLastColumn) {
  const int n = 65;
  btextyp t;
  t.texels.resize(n * n);
  for (int r = 0; r < n; ++r)
    for (int i = 0; i < n; ++i) t.texels[static_cast<std::size_t>(r * n + i)] = static_cast<std::uint32_t>(r << 8 | i);
  const std::vector<std::uint8_t> img = htex_image(t, n);
  ASSERT_EQ(img.size(), 64u * 64u * 4u);
  auto at = [&](int row, int col) { return std::array<int, 2>{img[(row * 64 + col) * 4 + 1], img[(row * 64 + col) * 4]}; };
  EXPECT_EQ(at(0, 0), (std::array<int, 2>{0, 0}));
  EXPECT_EQ(at(31, 63), (std::array<int, 2>{31, 63}));
  EXPECT_EQ(at(32, 0), (std::array<int, 2>{33, 0})) << "texel row 32 is not part of it";
  EXPECT_EQ(at(63, 5), (std::array<int, 2>{64, 5}));
  for (std::size_t k = 0; k < img.size(); k += 4) {
    ASSERT_NE(img[k + 1], 32);
    ASSERT_NE(img[k], 64);
  }
}

// ---- the worker thread ----

namespace {

std::atomic<int> colour_calls{0};
std::atomic<bool> saw_freed{false};
std::atomic<bool> colour_throws{false};

std::uint32_t slow_colour(roampl& pl, const vec3& p, int level, double detail) {
  colour_calls.fetch_add(1);
  if (colour_throws) throw std::runtime_error("colour failed");
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (!pl.allocated) saw_freed = true;
  return defgetc(pl, p, level, detail);
}

bool wait_for(const std::function<bool()>& cond, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class WorkerThread : public terraintest::Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    StartTerrain();
    ocfg.texres = 9;
  }
  void TearDown() override {
    StopTerrain(false);
    EXPECT_FALSE(terrain_started());
    Engine::TearDown();
  }
};

}  // namespace

TEST_F(WorkerThread, DestroyingTheWorkersPlanetWaitsForItsAcknowledgement) {
  ASSERT_TRUE(worker_runs());
  auto pl = std::make_unique<roampl>();
  LdPlCfg(*pl, "Test", 10000);
  pl->getcolour = &slow_colour;
  LdSurfList(*pl);
  saw_freed = false;
  AttachWorker(*pl);
  {
    plock hold;
    pl->focus = vec3{0, 10010, 0};
  }
  const int start = colour_calls;
  ASSERT_TRUE(wait_for([&] { return colour_calls > start + 20; })) << "the worker computes textures";
  ClrPls(*pl);
  EXPECT_EQ(current_planet(), nullptr);
  EXPECT_FALSE(pl->allocated);
  const int after = colour_calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(colour_calls, after) << "nothing of the planet is touched once it is destroyed";
  EXPECT_FALSE(saw_freed);

  // The same when the record itself goes away while the worker refines it.
  auto other = std::make_unique<roampl>();
  LdPlCfg(*other, "Test", 10000);
  other->getcolour = &slow_colour;
  LdSurfList(*other);
  AttachWorker(*other);
  const int again = colour_calls;
  ASSERT_TRUE(wait_for([&] { return colour_calls > again + 20; }));
  other.reset();
  EXPECT_EQ(current_planet(), nullptr);
  const int gone = colour_calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(colour_calls, gone);
  EXPECT_FALSE(saw_freed);
}

TEST_F(WorkerThread, AFaultEndsTheWorkerWithoutHangingItsUsers) {
  auto pl = std::make_unique<roampl>();
  LdPlCfg(*pl, "Test", 10000);
  LdSurfList(*pl);
  pl->getcolour = &slow_colour;
  colour_throws = true;
  AttachWorker(*pl);
  ASSERT_TRUE(wait_for([] { return !worker_runs(); })) << "the thread ends after its fault";
  colour_throws = false;
  ASSERT_EQ(terraintest::faults().size(), 1u);
  EXPECT_NE(terraintest::faults()[0].find("RmTessel: Undefined tesselation error"), std::string::npos);
  terraintest::faults().clear();
  EXPECT_NE(log().find("[MainCall  ]:Error: Undefined error, thr-1"), std::string::npos) << log();
  ClrPls(*pl);  // returns: no worker to wait for
  EXPECT_EQ(current_planet(), nullptr);
}

// ---- the demo Moon ----

TEST_F(Worker, DemoMoonReachesFullDetailUnderTheFocus) {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(NEVO_SOURCE_DIR) / "tools/host/demo/terrain";
  fs::create_directories(dir / "Config/terrain");
  fs::create_directories(dir / "Config/Moon/Base");
  fs::copy_file(src / "gravik.cfg", dir / "gravik.cfg");
  for (const char* f : {"Moon.cfg", "Moon.crater"}) fs::copy_file(src / f, fs::path(dir / "Config/terrain") / f);
  for (const auto& e : fs::directory_iterator(src / "Moon/Base"))
    fs::copy_file(e.path(), fs::path(dir / "Config/Moon/Base") / e.path().filename());
  LdGlobCfg();
  auto pl = std::make_unique<roampl>();
  LdPlCfg(*pl, "Moon", 1737400);
  ASSERT_EQ(pl->bases.size(), 4u);
  ASSERT_EQ(pl->flats.size(), 1u);
  ocfg.texres = 9;  // small textures: the tree is what counts here
  LdSurfList(*pl);
  ASSERT_EQ(pl->levlimit, 15);

  // 2 m above the base.
  const double deg = 3.14159265358979323846 / 180;
  const vec3 ground = sph2cart(23.47 * deg, 0.67 * deg, pl->radius);
  vec3 surface;
  const double h = DefGetH(*pl, ground, surface);
  EXPECT_NEAR(h, -0.8, 1e-9) << "the base stands on the flat";
  pl->focus = vscale(vnorm(ground), pl->radius + h + 2);
  const int steps = terraintest::converge(*pl);
  EXPECT_LT(steps, 5000);
  EXPECT_LE(pl->tricount, pl->maxpolycount);
  // The drawn block under the focus is at the level limit; every texture is done.
  const blocktyp* under = nullptr;
  double best = 1e300;
  for (const lnodetyp* n = pl->drawlist; n; n = n->next) {
    const double d = vdist(n->block->csphere, pl->focus);
    if (d < best) {
      best = d;
      under = n->block;
    }
    EXPECT_TRUE(n->block->usedtex == n->block->owntex && n->block->owntex->complete);
  }
  ASSERT_NE(under, nullptr);
  EXPECT_EQ(under->level, 15);
  EXPECT_TRUE(pl->ready);
  std::printf("demo Moon: %d steps, %d blocks, %d triangles\n", steps, pl->blockcount, pl->tricount);
}
