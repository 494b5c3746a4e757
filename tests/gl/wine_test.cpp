// The same GL tests, built for Windows, run under Wine on the Windows build's
// own library objects: the WGL path, the Win32 window and real message boxes.
// The program runs in shards (GoogleTest's own sharding), each well inside the
// two minutes that every Windows run has.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "host_window.h"

namespace fs = std::filesystem;

namespace {

constexpr int shards = 4;
constexpr int shard_limit_s = 100;

// The last line of the output that names a test being started or finished.
std::string last_test_line(const std::string& out) {
  std::string last;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("[ RUN      ]", 0) == 0 || line.rfind("[       OK ]", 0) == 0 || line.rfind("[  FAILED  ]", 0) == 0)
      last = line;
  return last;
}

class WindowsBuild : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(WindowsBuild, GlTestsPassUnderWine) {
  const std::string dir = NEVO_WIN32_BUILD_DIR;
  if (dir.empty()) GTEST_SKIP() << "no Windows build folder given (NEVO_WIN32_BUILD_DIR)";
  if (const char* reason = std::getenv("NEVO_WINE_UNAVAILABLE")) GTEST_SKIP() << reason;
  const fs::path exe = fs::path(dir) / "bin" / "test_gl.exe";
  if (!fs::exists(exe)) GTEST_SKIP() << exe.string() << " is not built (Windows tree with NEVO_TESTS=ON)";
  if (!host::display_available()) GTEST_SKIP() << "no display (run under xvfb-run)";

  const int shard = GetParam();
  const fs::path log = fs::temp_directory_path() / ("nevo-wine-test-gl-" + std::to_string(std::random_device{}()));
  // timeout signals the whole process group, Wine's processes included.
  const std::string cmd = "GTEST_TOTAL_SHARDS=" + std::to_string(shards) + " GTEST_SHARD_INDEX=" +
                          std::to_string(shard) + " NEVO_UNATTENDED=1 timeout -k 5 " + std::to_string(shard_limit_s) +
                          " " + std::string(NEVO_SOURCE_DIR) + "/scripts/wine-run '" + exe.string() + "' > '" +
                          log.string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(log);
  std::stringstream out;
  out << in.rdbuf();
  in.close();
  fs::remove(log);
  if (rc == 124 || rc == 137)
    FAIL() << "test_gl.exe (shard " << shard << " of " << shards << ") did not finish in " << shard_limit_s
           << " s; the last test line: \"" << last_test_line(out.str()) << "\"\n"
           << out.str();
  EXPECT_EQ(rc, 0) << out.str();
  EXPECT_NE(out.str().find("[  PASSED  ]"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("[  FAILED  ]"), std::string::npos) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Shards, WindowsBuild, ::testing::Range(0, shards));
