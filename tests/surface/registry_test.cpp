// The surface table without a GL context: slots, growth, reuse, lookups, the
// texture folders and shared loads. Records here never reach a texture load.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/log.h"
#include "core/nevodata.h"
#include "gl/opengl1x.h"
#include "support.h"
#include "surface/glras_surface.h"

using namespace nevo;
using namespace testsupport;

namespace {

// The log path, texture root, error count and table are process-wide, so each test gets its own
// folder and an empty table, and TearDown puts them back. Expected slot numbers can therefore
// count from 0.
struct registry : ::testing::Test {
  temp_dir dir{"surface"};
  std::string saved_log;
  int saved_errors = 0;
  // Owns the test's records. The table is handed raw pointers, and unique_ptr keeps those
  // addresses fixed while this vector grows.
  std::vector<std::unique_ptr<srfrec>> records;

  void SetUp() override {
    saved_log = log_file_name;
    saved_errors = error_count;
    log_file_name = dir / "nevo.log";
    tex_root = dir / "Textures";
    tx_clear();
  }
  void TearDown() override {
    log_file_name = saved_log;
    error_count = saved_errors;
    tex_root = "Textures";
    // Runs before the fixture's members are destroyed, so the table is emptied while the records
    // still exist.
    tx_clear();
  }
  std::string log() const { return read_file(dir / "nevo.log"); }

  // A registered record that already has everything (no file, no texture to make).
  srfrec* ready(const std::string& name = "") {
    records.push_back(std::make_unique<srfrec>());
    srfrec* r = records.back().get();
    // txadd refuses a record with another magic, and the last srf_reltex sets it to 0.
    r->magic = srf_magic;
    r->in_use = 1;
    r->gltex = 0;
    r->name = name;
    return r;
  }
};

}  // namespace

TEST_F(registry, CapacityGrowsTwicePlusOne) {
  // A full table of n slots grows to 2n + 1: 0, 1, 3, 7, 15. So the 2nd, 4th and 8th records
  // trigger growth and those between them fill empty slots.
  const int expected[] = {1, 3, 3, 7, 7, 7, 7, 15, 15};
  for (int n = 1; n <= 9; ++n) {
    EXPECT_EQ(txadd(ready()), n - 1);
    EXPECT_EQ(tx_capacity(), expected[n - 1]) << n << " records";
  }
  EXPECT_EQ(tx_slot(9), nullptr) << "new slots are empty";
}

TEST_F(registry, ReleasedSlotsAreReusedAndOldHandlesSeeTheNewRecord) {
  srfrec* a = ready();
  srfrec* b = ready();
  std::int32_t cell_a = txadd(a), cell_b = txadd(b);
  ASSERT_EQ(tx_capacity(), 3);  // slots a, b, empty
  // Stands for a second user of b, so the first release only lowers the count and the second one
  // frees the slot.
  ++b->refs;
  EXPECT_TRUE(srf_reltex(&cell_b));
  EXPECT_EQ(txget(&cell_b), b) << "one reference is left";
  EXPECT_TRUE(srf_reltex(&cell_b));
  // Still readable after the release, because the fixture and not the table owns the memory.
  EXPECT_EQ(b->magic, 0u);
  EXPECT_EQ(txget(&cell_b), nullptr);
  EXPECT_FALSE(srf_reltex(&cell_b));

  // The released record's slot comes before the empty one.
  srfrec* c = ready();
  EXPECT_EQ(txadd(c), cell_b);
  // A handle is just a slot index. cell_b still holds 1, so it now reaches c.
  EXPECT_EQ(txget(&cell_b), c);
  EXPECT_EQ(txadd(ready()), 2);
  EXPECT_EQ(txget(&cell_a), a);
}

TEST_F(registry, HandlesOutsideTheTableFindNothingQuietly) {
  txadd(ready());
  txadd(ready());
  srfrec* off = ready();
  off->in_use = 0;
  std::int32_t off_cell = txadd(off);
  // Two records already grew the table to 3, so the first three indexes are -1, 3 and 103: below
  // the table, just past its end and far past it.
  for (std::int32_t index : {-1, tx_capacity(), tx_capacity() + 100, off_cell}) {
    EXPECT_EQ(txget(&index), nullptr) << index;
    EXPECT_FALSE(srf_reltex(&index)) << index;
  }
  EXPECT_EQ(txget(nullptr), nullptr);
  EXPECT_EQ(log(), "");
}

TEST_F(registry, BrokenRecordsAreRefusedWithALogLine) {
  srfrec* bad = ready();
  bad->magic = 0x12345678;
  EXPECT_EQ(txadd(bad), -1);
  // The refusal comes before any growth, so the table stays at 0 slots.
  EXPECT_EQ(tx_capacity(), 0);
  EXPECT_NE(log().find(":[NEVCTEX   ]:Error: Error in txadd\r\n"), std::string::npos) << log();
}

TEST_F(registry, FindIsExactAndSkipsReleasedRecords) {
  txadd(ready("Panel.dds"));
  txadd(ready("panel.dds"));
  srfrec* gone = ready("mfd.dds");
  txadd(gone);
  // Clears only the flag: the record keeps its slot and name, and the lookup has to skip it.
  gone->in_use = 0;
  EXPECT_EQ(txfind("panel.dds"), 1);
  EXPECT_EQ(txfind("Panel.dds"), 0);
  EXPECT_EQ(txfind("mfd.dds"), -1);
  EXPECT_EQ(txfind(""), -1);
}

TEST_F(registry, TexturePathsFromBothFolders) {
  write_file(dir / "Textures/Panel/Mfd.dds", "1");
  write_file(dir / "Textures/lower.dds", "2");
  write_file(dir / "Textures2/only2.dds", "3");
  write_file(dir / "Textures/both.dds", "4");
  write_file(dir / "Textures2/both.dds", "5");
  // Each file holds a different digit, so the contents tell which file was picked. Case and slash
  // direction don't matter, Textures wins over Textures2 for both.dds, and a folder name such as
  // Panel finds nothing.
  const struct {
    const char* name;
    const char* file;  // its contents, "" when nothing is found
  } cases[] = {
      {"Panel/Mfd.dds", "1"}, {"Panel\\Mfd.dds", "1"}, {"PANEL\\MFD.DDS", "1"}, {"LOWER.dds", "2"},
      {"only2.dds", "3"},     {"both.dds", "4"},       {"missing.dds", ""},     {"Panel", ""},
  };
  for (const auto& c : cases) {
    const std::string path = txpath(c.name);
    EXPECT_EQ(path.empty() ? "" : read_file(path), c.file) << c.name << " -> " << path;
  }
}

TEST_F(registry, LoadsShareOnlyWhenAskedAndNeedAFile) {
  write_file(dir / "Textures/Hull.dds", "not read before first use");
  EXPECT_EQ(srf_loadtex("Nothing.dds", 0x8), nullptr);
  EXPECT_EQ(tx_capacity(), 0) << "nothing registered for a missing file";

  // Each load returns its own cell, but both cells hold the same slot index, hence different
  // pointers with equal values.
  srf_handle a = srf_loadtex("Hull.dds", 0x8), b = srf_loadtex("Hull.dds", 0x8);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(*a, *b);
  srfrec* r = tx_slot(*a);
  EXPECT_EQ(r->refs, 2);
  EXPECT_EQ(r->name, "Hull.dds");
  EXPECT_TRUE(r->shareable);
  // Loading only registers the record. The file is left for first use, which is why plain text can
  // stand in for a texture and no GL is needed.
  EXPECT_TRUE(r->load_pending);
  EXPECT_EQ(r->gltex, -1);

  // A record loaded without the share bit is never handed out again.
  write_file(dir / "Textures/Own.dds", "x");
  srf_handle c = srf_loadtex("Own.dds", 0), d = srf_loadtex("Own.dds", 0x8);
  ASSERT_TRUE(c && d);
  EXPECT_NE(*c, *d);
  EXPECT_EQ(tx_slot(*c)->refs, 1);
  // Whether a load shares is the first record's choice.
  srf_handle e = srf_loadtex("Hull.dds", 0);
  EXPECT_EQ(*e, *a);
  EXPECT_EQ(r->refs, 3);
}

TEST_F(registry, CompressionFollowsFlagSettingAndDriver) {
  write_file(dir / "Textures/Hull.dds", "x");
  const bool saved_sup = gl12_sup;
  const struct {
    // Only the first row has all three conditions met; each later row breaks one of them: flag 0x2
    // set, setting off, driver support off.
    std::int32_t flags;
    bool setting, multitexture, compress;
  } cases[] = {{0, true, true, true}, {0x2, true, true, false}, {0, false, true, false}, {0, true, false, false}};
  for (const auto& c : cases) {
    scene.compress_tex = c.setting;
    gl12_sup = c.multitexture;
    // No row sets the share bit 0x8, so each load makes a new record and decides compression
    // afresh.
    srf_handle h = srf_loadtex("Hull.dds", c.flags);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(tx_slot(*h)->compress != 0, c.compress) << c.flags << c.setting << c.multitexture;
  }
  gl12_sup = saved_sup;
  scene.compress_tex = 1;
}

TEST_F(registry, ScreenIsRegisteredOnceWithTheWindowSize) {
  const int first = txscreen(800, 600);
  // The second call finds the same slot again but takes over the new size, as the 1024 x 768 below
  // shows.
  EXPECT_EQ(txscreen(1024, 768), first);
  std::int32_t w = 0, h = 0;
  // A null handle means the screen here, whereas txget finds nothing for null.
  EXPECT_TRUE(srf_gsrfsiz(nullptr, &w, &h));
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  EXPECT_EQ(tx_slot(first), &screen_surface());
  EXPECT_EQ(screen_surface().gltex, 0);
  ASSERT_NE(screen_surface().sketch, nullptr);
}
