/*
 * Tests two separate things: a pool of numbered microsecond timers, and the lookup of graphics
 * card properties in sysfs-style files. The pool is shared by the whole process, so the timer
 * tests give their slots back, and the first one needs all hundred free when it begins. The lookup
 * tests fill a directory tree of their own and pass its paths to the queries, which keeps the
 * machine's real card out of the results.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "base/tim.h"
#include "platform/x11/video_controller.h"

using namespace nevo;
namespace fs = std::filesystem;

TEST(Tim, PoolOfHundred) {
  // A slot handed out twice would leave the set with fewer than 100 entries, so its size together
  // with the range checks shows that 1 to 100 each came up once.
  std::set<int> got;
  for (int i = 0; i < 100; i++) {
    int s = timer_alloc();
    ASSERT_GE(s, 1);
    ASSERT_LE(s, 100);
    got.insert(s);
  }
  EXPECT_EQ(got.size(), 100u);
  EXPECT_EQ(*got.begin(), 1);  // slot 0 is never handed out
  // With the pool empty the answer is 0, which callers have to tell apart from a slot of their
  // own.
  EXPECT_EQ(timer_alloc(), 0);
  timer_free(37);
  EXPECT_EQ(timer_alloc(), 37);
  timer_free(0);  // slot 0 stays taken
  EXPECT_EQ(timer_alloc(), 0);
  // Slot 37 was taken again above, so all hundred are in use here and each is freed once.
  for (int s : got) timer_free(s);
  EXPECT_EQ(timer_alloc(), 100);  // highest free first
  timer_free(100);
}

TEST(Tim, Measures) {
  int s = timer_alloc();
  ASSERT_NE(s, 0);
  timer_start(s);
  long long t0 = timer_us(s);
  EXPECT_GE(t0, 0);
  EXPECT_LT(t0, 1000000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // sleep_for waits at least the time asked, so 20 ms is a firm lower bound of 20000 us. There is
  // no upper bound because a busy machine may wake the thread late.
  EXPECT_GE(timer_us(s), 20000);
  timer_start(s);  // restart
  EXPECT_LT(timer_us(s), 20000);
  timer_free(s);
  EXPECT_GT(timer_us(0), 0);  // slot 0 runs since load
}

TEST(Tim, StartOfFreeSlotComplainsAndStarts) {
  int s = timer_alloc();
  timer_free(s);
  ::testing::internal::CaptureStderr();
  timer_start(s);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("TIM!"), std::string::npos) << err;
  EXPECT_NE(err.find("Programmer error"), std::string::npos) << err;
  EXPECT_LT(timer_us(s), 1000000);  // started all the same

  ::testing::internal::CaptureStderr();
  // 101 and -1 lie just outside the slots 0 to 100: starting them must be reported, and reading
  // 101 gives 0.
  timer_start(101);
  timer_start(-1);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("TIM!"), std::string::npos);
  EXPECT_EQ(timer_us(101), 0);
}

namespace {

// Gives each test a tree named after it, so tests do not meet in one directory. SetUp also clears
// what an aborted run may have left there.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("nevo_sysfs_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    src.sysfs = (root / "sys").string();
    src.proc = (root / "proc").string();
    // The first path does not exist, so the lookup has to go on to the second.
    src.pci_ids = {(root / "missing.ids").string(), (root / "pci.ids").string()};
    write("proc/sys/kernel/osrelease", "6.1.0-test\n");
    // Vendors start at the margin, devices after one tab and subsystems after two. The nested line
    // mentions 1c82 before the real device entry does, and the "C 03" class line must not pass for
    // a vendor.
    write("pci.ids",
          "# comment\n"
          "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
          "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
          "10de  NVIDIA Corporation\n"
          "\t1c81  GP107 [GeForce GTX 1050]\n"
          "\t\t10de 1c82  nested subsystem line\n"
          "\t1c82  GP107 [GeForce GTX 1050 Ti]\n"
          "C 03  Display controller\n");
    fs::create_directories(root / "sys/bus/pci/drivers/nouveau");
    fs::create_directories(root / "sys/bus/pci/drivers/amdgpu");
  }
  void TearDown() override { fs::remove_all(root); }
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  }
  // The two writes come first because they create the device directory in which the driver link is
  // then placed.
  void card(int n, const std::string& vendor, const std::string& device, const std::string& driver) {
    std::string c = "sys/class/drm/card" + std::to_string(n);
    write(c + "/device/vendor", vendor + "\n");
    write(c + "/device/device", device + "\n");
    fs::create_directory_symlink(root / "sys/bus/pci/drivers" / driver, root / c / "device/driver");
  }
  fs::path root;
  platform::video_sources src;
};

}  // namespace

TEST_F(FakeSysfs, NothingThereAnswersEmpty) {
  EXPECT_EQ(platform::video_controller_string_from(src, "Name"), "");
  EXPECT_EQ(platform::video_controller_int_from(src, "AdapterRAM"), 0u);
}

TEST_F(FakeSysfs, ControllersAndLastWins) {
  card(0, "0x10de", "0x1c82", "nouveau");
  write("sys/class/drm/card0-HDMI-A-1/status", "disconnected\n");
  write("sys/class/drm/card0-HDMI-A-1/modes", "640x480\n");
  write("sys/class/drm/card0-DP-1/status", "connected\n");
  // The first mode of the connected output is the expected one; 640x480 belongs to a disconnected
  // output and must be passed over.
  write("sys/class/drm/card0-DP-1/modes", "1920x1080\n1280x720\n");
  write("sys/class/drm/renderD128/dev", "226:128\n");  // not a card
  card(1, "0x1002", "0x73bf", "amdgpu");
  write("sys/class/drm/card1/device/mem_info_vram_total", "17163091968\n");
  write("sys/module/amdgpu/version", "5.18.13\n");

  using platform::video_controller_int_from;
  using platform::video_controller_string_from;
  // Card 1 comes last and has these.
  EXPECT_EQ(video_controller_string_from(src, "Name"), "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  EXPECT_EQ(video_controller_string_from(src, "description"), "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  EXPECT_EQ(video_controller_string_from(src, "AdapterCompatibility"), "Advanced Micro Devices, Inc. [AMD/ATI]");
  EXPECT_EQ(video_controller_string_from(src, "DriverVersion"), "5.18.13");
  // 17163091968 does not fit in 32 bits. Cutting off the high bits would give 4278190080, so the
  // largest value shows that the result is clamped.
  EXPECT_EQ(video_controller_int_from(src, "AdapterRAM"), 0xFFFFFFFFu);  // 16 GiB saturates
  // Only card 0 has a connected output, so its mode stands.
  EXPECT_EQ(video_controller_string_from(src, "VideoModeDescription"), "1920 x 1080");
  EXPECT_EQ(video_controller_int_from(src, "CurrentHorizontalResolution"), 1920u);
  EXPECT_EQ(video_controller_int_from(src, "CurrentVerticalResolution"), 1080u);
  EXPECT_EQ(video_controller_string_from(src, "NoSuchProperty"), "");
  // A property that holds text gives 0 when asked for as a number.
  EXPECT_EQ(video_controller_int_from(src, "Name"), 0u);
}

TEST_F(FakeSysfs, WithoutNameDatabase) {
  // With no readable database the names are built from the ids, without their 0x prefix.
  src.pci_ids = {(root / "missing.ids").string()};
  card(0, "0x10de", "0x1c82", "nouveau");
  EXPECT_EQ(platform::video_controller_string_from(src, "Name"), "PCI device 10de:1c82");
  EXPECT_EQ(platform::video_controller_string_from(src, "AdapterCompatibility"), "PCI vendor 10de");
  // In-tree driver without a version of its own: the kernel's.
  EXPECT_EQ(platform::video_controller_string_from(src, "DriverVersion"), "6.1.0-test");
  EXPECT_EQ(platform::video_controller_int_from(src, "AdapterRAM"), 0u);
}
