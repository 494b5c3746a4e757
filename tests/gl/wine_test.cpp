// The same GL tests, built for Windows, run under Wine on the Windows build's
// own library objects: the WGL path, the Win32 window and real message boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "host_window.h"

namespace fs = std::filesystem;

TEST(WindowsBuild, GlTestsPassUnderWine) {
  // Empty in the Windows build itself, which must not start itself again.
  const std::string dir = NEVO_WIN32_BUILD_DIR;
  if (dir.empty()) GTEST_SKIP() << "no Windows build folder given (NEVO_WIN32_BUILD_DIR)";
  if (const char* reason = std::getenv("NEVO_WINE_UNAVAILABLE")) GTEST_SKIP() << reason;
  const fs::path exe = fs::path(dir) / "bin" / "test_gl.exe";
  if (!fs::exists(exe)) GTEST_SKIP() << exe.string() << " is not built (Windows tree with NEVO_TESTS=ON)";
  if (!host::display_available()) GTEST_SKIP() << "no display (run under xvfb-run)";

  const fs::path log = fs::temp_directory_path() / ("nevo-wine-test-gl-" + std::to_string(std::random_device{}()));
  const std::string cmd = std::string(NEVO_SOURCE_DIR) + "/scripts/wine-run '" + exe.string() + "' > '" +
                          log.string() + "' 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream in(log);
  std::stringstream out;
  out << in.rdbuf();
  in.close();
  fs::remove(log);
  EXPECT_EQ(rc, 0) << out.str();
  EXPECT_NE(out.str().find("[  PASSED  ]"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("[  FAILED  ]"), std::string::npos) << out.str();
}
