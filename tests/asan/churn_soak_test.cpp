// A short soak of the churn scenario with nevo-host and the library built
// with ASan and UBSan: vessels arrive and leave every few frames for long
// enough that departed vessels' mesh sets are released, a GDI display is
// drawn every frame, and at exit LeakSanitizer finds nothing of ours (the X
// and GL stack's own allocations are suppressed by naming those libraries).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support.h"

using namespace testsupport;
namespace fs = std::filesystem;

TEST(ChurnSoak, VesselsComeAndGoWithoutLeaksOrErrors) {
  const std::string host = std::string(NEVO_BINARY_DIR) + "/bin/nevo-host";
  const std::string data = std::string(NEVO_TESTDATA_DIR) + "/orbiter";
  ASSERT_TRUE(fs::exists(host)) << host;
  if (!fs::exists(data + "/meshes/ShuttlePB.msh")) GTEST_SKIP() << "the shared test data is not there: " << data;

  temp_dir dir("churn-soak");
  fs::create_directories(dir / "root/Meshes");
  fs::create_directories(dir / "root/Textures");
  fs::copy_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/meshes/spaceplane.msh", dir / "root/Meshes/spaceplane.msh");
  fs::copy_file(data + "/meshes/ShuttlePB.msh", dir / "root/Meshes/ShuttlePB.msh");
  for (const char* t : {"ShuttlePB.dds", "ShuttlePBwing.dds"})
    fs::copy_file(data + "/textures/" + t, dir / ("root/Textures/" + std::string(t)));
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n");
  write_file(dir / "root/Star.bin", "");

  // 700 frames: more departed vessels than the idle limit, and the oldest
  // past the frame bound. The host runs on a display of its own.
  const std::string supp = std::string(NEVO_SOURCE_DIR) + "/tests/asan/lsan_x_gl.supp";
  const run_result r = run("cd " + shell_quote(dir.path) +
                               " && ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 LSAN_OPTIONS=suppressions=" +
                               shell_quote(supp) +
                               ":print_suppressions=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
                               " xvfb-run -a -s '-screen 0 640x480x24' " +
                               shell_quote(host) + " " +
                               shell_quote(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/churn.cfg") +
                               " --root root --out out --frames 700 --size 256x192",
                           900);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* bad : {"LeakSanitizer", "AddressSanitizer", "runtime error"})
    EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;
  const std::string report = read_file(dir / "out/report.json");
  EXPECT_NE(report.find("{\"frame\": 700, "), std::string::npos) << report;
  EXPECT_NE(report.find("\"log_errors\": 0,"), std::string::npos) << report << read_file(dir / "root/nevo.log");
  EXPECT_NE(report.find("\"gl_errors\": 0,"), std::string::npos) << report;
}
