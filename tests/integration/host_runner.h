// Runs nevo-host the way a user would: natively, or the Windows build under
// Wine, in a fresh folder with its own root and output folders.
#pragma once

#include <cstdlib>
#include <string>

#include "support.h"

namespace testsupport {

struct host_build {
  std::string name;  // "native" or "wine"
  std::string host;  // path of the host program
  bool wine = false;
};

// The build of that name; an empty host path when it was not built.
host_build find_host_build(const std::string& name);

// Skips when the build cannot run on this machine: a Windows build where
// 32-bit programs cannot execute (NEVO_WINE_UNAVAILABLE holds the reason, set
// by the test command's probe). Otherwise skips (or, with NEVO_REQUIRE_WINE
// set, fails) when the build is missing.
#define NEVO_REQUIRE_BUILD(b)                                                                   \
  do {                                                                                          \
    if ((b).wine && std::getenv("NEVO_WINE_UNAVAILABLE"))                                       \
      GTEST_SKIP() << std::getenv("NEVO_WINE_UNAVAILABLE");                                     \
    if ((b).host.empty()) {                                                                     \
      if (std::getenv("NEVO_REQUIRE_WINE")) FAIL() << "the " << (b).name << " build is missing"; \
      GTEST_SKIP() << "the " << (b).name << " build is not there";                             \
    }                                                                                           \
  } while (0)

// How long one run of a Windows program may take under Wine before it is
// stopped (ctest gives each such test two minutes in all). A stopped run's
// error text ends with the last line of its log and of its output.
extern int wine_run_limit_s;

struct host_run {
  run_result result;
  std::string root, out;  // the folders the run used
};

// Runs the host on a scenario (written into the run folder) with extra
// arguments and environment assignments ("NAME=value ...").
host_run run_host(const host_build& b, const temp_dir& dir, const std::string& scenario_text,
                  const std::string& args = "", const std::string& env = "");

// The default scenario's text.
std::string default_scenario();

}  // namespace testsupport
