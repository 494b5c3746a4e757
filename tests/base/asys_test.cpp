#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "base/asys.h"
#include "base/failure.h"

using namespace nevo;
namespace fs = std::filesystem;

namespace {

// Runs each test inside a fresh folder: names with a leading '/' are relative
// to the working folder.
class AsysFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd = fs::current_path();
    dir = fs::temp_directory_path() / ("nevo_asys_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "Textures");
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }
  static void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path old_cwd, dir;
};

}  // namespace

TEST_F(AsysFiles, LeadingSlashAndMissingFile) {
  file_handle f;
  EXPECT_EQ(file_open(f, "/Textures/x.dds", 1), file_missing);
  EXPECT_FALSE(f.is_open);
  EXPECT_FALSE(file_exists("/Textures/x.dds"));

  put("Textures/x.dds", "DDS data");
  EXPECT_TRUE(file_exists("/Textures/x.dds"));
  EXPECT_TRUE(file_exists("Textures/x.dds"));
  EXPECT_FALSE(file_exists("/Textures"));  // a folder is not a file
  ASSERT_EQ(file_open(f, "/Textures/x.dds", 1), 0);
  char buf[3];
  file_read(f, buf, 3);
  EXPECT_EQ(std::string(buf, 3), "DDS");
  file_close(f);
}

TEST_F(AsysFiles, WindowsStyleNames) {
  put("Textures/Earth.tex", "abc");
  file_handle f;
  ASSERT_EQ(file_open(f, "textures\\EARTH.TEX", 1), 0);
  EXPECT_EQ(file_size(f), 3);
  file_close(f);
  EXPECT_TRUE(file_exists("TEXTURES/earth.tex"));
}

TEST_F(AsysFiles, WriteReadSeekRoundTrip) {
  put("out.bin", "old content that is longer");
  file_handle f;
  ASSERT_EQ(file_open(f, "out.bin", 2), 0);  // truncates
  EXPECT_EQ(file_size(f), 0);
  EXPECT_TRUE(file_eof(f));
  const std::uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  file_write(f, data, sizeof data);
  EXPECT_EQ(file_pos(f), 10);
  EXPECT_EQ(file_size(f), 10);
  EXPECT_EQ(file_pos(f), 10);  // size does not move the position
  file_seek(f, 4);
  std::uint8_t got[3] = {};
  file_read(f, got, 3);  // a created file can be read back
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(got[2], 7);
  file_close(f);

  ASSERT_EQ(file_open(f, "out.bin", 1), 0);
  EXPECT_EQ(file_size(f), 10);
  file_seek(f, 8);
  EXPECT_FALSE(file_eof(f));
  file_read(f, got, 2);
  EXPECT_EQ(got[1], 10);
  EXPECT_TRUE(file_eof(f));
  file_close(f);
}

TEST_F(AsysFiles, ErrorsRaise) {
  put("short.bin", "abcd");
  file_handle f;
  ASSERT_EQ(file_open(f, "short.bin", 1), 0);
  char buf[8];
  EXPECT_THROW(file_read(f, buf, 8), failure);  // short read
  EXPECT_THROW(file_write(f, buf, 1), failure);  // opened for reading only
  EXPECT_THROW(file_seek(f, -1), failure);
  EXPECT_THROW(file_open(f, "short.bin", 1), failure);  // already open
  file_close(f);
  EXPECT_THROW(file_read(f, buf, 1), failure);  // closed
  EXPECT_THROW(file_close(f), failure);
  EXPECT_THROW(file_pos(f), failure);

  EXPECT_THROW(file_open(f, "no_such_dir/x.bin", 2), failure);
  EXPECT_THROW(file_open(f, "short.bin", 3), failure);
  try {
    file_open(f, "/Textures", 2);  // a folder cannot be created over
    FAIL() << "no failure";
  } catch (const failure& e) {
    EXPECT_NE(e.message.find("Textures"), std::string::npos);
  }
  EXPECT_FALSE(f.is_open);
}

// Only regular files are opened: a folder would fail (or raise) on the first
// read, a FIFO would block the opener until someone writes, a device may
// never end. Each is refused with its reason, and nothing blocks.
TEST_F(AsysFiles, OnlyRegularFilesAreOpened) {
  put("plain.cfg", "Terrain = 1\n");
  fs::create_directories("folder.tex");
  fs::create_symlink("loop.bin", "loop.bin");
  const bool fifo = ::system("mkfifo pipe.cfg") == 0;
  struct row {
    const char* path;
    std::string why;  // a regular expression
  };
  std::vector<row> rows = {{"plain.cfg", ""},
                           {"missing.cfg", "is missing"},
                           {"folder.tex", "is a folder"},
                           {"loop.bin", R"(cannot be examined \(.+\))"},
                           {"/dev/zero", "is a device"}};
  if (fifo) rows.push_back({"pipe.cfg", "is a FIFO"});
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_TRUE(std::regex_match(file_problem(r.path), std::regex(r.why))) << file_problem(r.path);
    std::string text, why;
    std::vector<std::uint8_t> bytes;
    std::ifstream in;
    const bool plain = r.why.empty();
    EXPECT_EQ(read_whole_file(r.path, text, &why), plain);
    EXPECT_EQ(text, plain ? "Terrain = 1\n" : "");
    EXPECT_TRUE(std::regex_match(why, std::regex(r.why))) << why;
    EXPECT_EQ(read_whole_file(r.path, bytes), plain);
    EXPECT_EQ(bytes.size(), plain ? 12u : 0u);
    EXPECT_EQ(open_regular_file(in, r.path), plain);
    EXPECT_EQ(file_exists(r.path), plain);
  }
  // The binary file reader raises for a file that is there but no regular file.
  file_handle f;
  EXPECT_THROW(file_open(f, "folder.tex", 1), failure);
  EXPECT_EQ(file_open(f, "missing.cfg", 1), file_missing);
}

TEST(Asys, TimeStamp) {
  EXPECT_EQ(time_stamp(platform::local_time{2011, 2, 3, 4, 5, 6, 789}), "110203_04-05-06-789");
  EXPECT_EQ(time_stamp(platform::local_time{2000, 12, 31, 23, 59, 0, 7}), "001231_23-59-00-007");
  EXPECT_TRUE(std::regex_match(time_stamp(), std::regex(R"(\d{6}_\d\d-\d\d-\d\d-\d{3})"))) << time_stamp();
}

TEST(Asys, SortByKey) {
  char a = 'a', b = 'b', c = 'c';
  std::vector<void*> items{&a, &b, &c};
  std::vector<double> keys{3, 1, 2};
  sort_by_key(items, keys, 0, 2);
  EXPECT_EQ(keys, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(items, (std::vector<void*>{&b, &c, &a}));

  // Many keys with repeats: sorted, and every item still beside its own key.
  std::mt19937 gen(7);
  std::vector<double> values(2000);
  for (auto& v : values) v = double(gen() % 50);
  std::vector<void*> its;
  for (auto& v : values) its.push_back(&v);
  std::vector<double> ks = values;
  sort_by_key(its, ks, 0, int(ks.size()) - 1);
  EXPECT_TRUE(std::is_sorted(ks.begin(), ks.end()));
  for (std::size_t i = 0; i < ks.size(); i++) ASSERT_EQ(*static_cast<double*>(its[i]), ks[i]) << i;

  // Only lo..hi moves.
  std::vector<double> part{9, 5, 4, 3, 0};
  std::vector<void*> pit(5, nullptr);
  sort_by_key(pit, part, 1, 3);
  EXPECT_EQ(part, (std::vector<double>{9, 3, 4, 5, 0}));

  // Already sorted and reversed runs keep a shallow stack.
  std::vector<double> big(200000);
  for (std::size_t i = 0; i < big.size(); i++) big[i] = double(big.size() - i);
  std::vector<void*> bit(big.size(), nullptr);
  sort_by_key(bit, big, 0, int(big.size()) - 1);
  EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));

  EXPECT_THROW(sort_by_key(pit, part, 0, 5), failure);
  EXPECT_THROW(sort_by_key(pit, part, -1, 2), failure);
  std::vector<void*> shorter(2, nullptr);
  EXPECT_THROW(sort_by_key(shorter, part, 0, 3), failure);
  sort_by_key(pit, part, 3, 3);  // one entry and empty ranges are fine
  sort_by_key(pit, part, 4, 2);
}

TEST(Asys, MutexOwnedByCreator) {
  os_mutex* m = mutex_create();
  ASSERT_NE(m, nullptr);
  auto other_can_take = [m] {
    bool took = false;
    std::thread t([&] {
      took = m->lock.try_lock();
      if (took) m->lock.unlock();
    });
    t.join();
    return took;
  };
  EXPECT_FALSE(other_can_take());

  mutex_wait(m);  // re-entrant: owned twice now
  EXPECT_TRUE(mutex_release(m));
  EXPECT_FALSE(other_can_take());

  // A thread that does not own it cannot release it.
  bool released = true;
  std::thread([&] { released = mutex_release(m); }).join();
  EXPECT_FALSE(released);
  EXPECT_FALSE(other_can_take());

  EXPECT_TRUE(mutex_release(m));
  EXPECT_TRUE(other_can_take());
  EXPECT_FALSE(mutex_release(m));  // not owned any more

  // Another thread waits until it owns it, and then it is that thread's.
  std::atomic<bool> got{false};
  mutex_wait(m);
  std::thread waiter([&] {
    mutex_wait(m);
    got = true;
    mutex_release(m);
  });
  EXPECT_FALSE(got.load());
  mutex_release(m);
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_NE(mutex_create(), m);
}
