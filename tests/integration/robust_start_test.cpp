// What a user's machine may throw at the library before the first frame: a
// folder where the settings file belongs, a settings file nobody may read, a
// failed GL start-up. None of them may take the host process down.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>

#include "host_runner.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

class RobustStart : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
};

const char* const unreadable_line =
    ":[INIT      ]:Settings file NEVOClient.cfg cannot be read (a folder, or no access); the built-in defaults stay\r\n";

}  // namespace

TEST_P(RobustStart, AFolderNamedLikeTheSettingsFileLeavesTheDefaults) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("robust");
  fs::create_directories(dir / "root/NEVOClient.cfg");
  host_run r = run_host(build, dir, default_scenario(), "--frames 2 --size 320x240");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  // Read at load (before initint: the early log) and again at start-up (nevo.log).
  EXPECT_EQ(occurrences(read_file(r.root + "/thelog.log"), unreadable_line), 1) << read_file(r.root + "/thelog.log");
  const std::string log = read_file(r.root + "/nevo.log");
  EXPECT_EQ(occurrences(log, unreadable_line), 1) << log;
  const std::string report = read_file(r.out + "/report.json");
  EXPECT_NE(report.find("\"log_errors\": 0"), std::string::npos) << report;
  EXPECT_NE(report.find("{\"frame\": 2, "), std::string::npos) << report;
}

// The client module may call on after nevo_initgl failed: every entry point
// that needs GL does nothing, frames return 0 primitives, nothing crashes.
TEST_P(RobustStart, AfterAFailedStartUpTheFramesDoNothing) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("robust");
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n");
  host_run r = run_host(build, dir, default_scenario(), "--frames 25 --size 320x240", "NEVO_INJECT_FAULT=nevo_initgl");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const std::string log = read_file(r.root + "/nevo.log");
  EXPECT_EQ(occurrences(log, "]:Error: "), 1) << log;
  EXPECT_EQ(occurrences(log, ":[NEVOINIT  ]:Error: (nevo_initgl) injected fault (hc=42)\r\n"), 1) << log;
  const std::string report = read_file(r.out + "/report.json");
  EXPECT_EQ(occurrences(report, "\"primitives\": 0,"), 25) << report;
  EXPECT_NE(report.find("\"log_errors\": 1"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(r.out + "/crash_scenario.scn"));
}

// Errors that go on after a failed start-up still end in the fatal path,
// which saves the session through the simulator without any GL.
TEST_P(RobustStart, AfterAFailedStartUpTheFatalPathStillSavesTheSession) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("robust");
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n");
  host_run r = run_host(build, dir, default_scenario(), "--frames 25 --size 320x240",
                        "NEVO_INJECT_FAULT=nevo_initgl,nevo_out2D");
  EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
  const std::string log = read_file(r.root + "/nevo.log");
  EXPECT_EQ(occurrences(log, "(nevo_out2D) injected fault (hc=42)"), 20) << log;
  const std::string saved = read_file(r.out + "/crash_scenario.scn");
  EXPECT_NE(saved.find("Game state, as intercepted during NEVO crash."), std::string::npos) << saved;
}

INSTANTIATE_TEST_SUITE_P(Builds, RobustStart, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });

// A settings file that exists but may not be read. Root reads everything, so
// there the host runs as nobody (no window: the file is read at load).
TEST(RobustStartNative, AnUnreadableSettingsFileLeavesTheDefaults) {
  host_build build = find_host_build("native");
  temp_dir dir("robust");
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n");
  fs::permissions(dir / "root/NEVOClient.cfg", fs::perms::none);
  std::string as_user;
  if (geteuid() == 0) {
    if (run("command -v setpriv").exit_code != 0) GTEST_SKIP() << "running as root without setpriv to drop it";
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    fs::permissions(dir.path, fs::perms::all);
  }
  write_file(dir / "scenario.cfg", default_scenario());
  fs::create_directories(dir / "out");
  for (const char* d : {"root", "out"}) fs::permissions(dir / d, fs::perms::all);
  run_result r = run("cd " + shell_quote(dir.path) + " && " + as_user + shell_quote(build.host) +
                     " scenario.cfg --root root --out out --no-window");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string early = read_file(dir / "root/thelog.log");
  EXPECT_EQ(occurrences(early, unreadable_line), 1) << early;
  // Check_for_NG stayed on: the file was not read.
  EXPECT_NE(r.err.find("Hi, it's NEVOClient."), std::string::npos) << r.err;
}
