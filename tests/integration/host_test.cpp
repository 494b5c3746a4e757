// nevo-host loads the library natively and as the 32-bit DLL under Wine: the
// log, the failure guard, the error budget and the fatal path in a real process.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "host_runner.h"

using namespace testsupport;

namespace {

class HostRun : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
};

// The message boxes a run showed: recorded by the host under Wine, written
// to standard error by the library on X11.
std::string boxes_of(const host_build& b, const host_run& r) {
  return b.wine ? read_file(r.out + "/message-boxes.txt") : r.result.err;
}

}  // namespace

TEST_P(HostRun, LoadsTheLibraryAndWritesTheLog) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("host");
  host_run r = run_host(build, dir, default_scenario(), "--no-window");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;

  std::string log = read_file(r.root + "/nevo.log");
  std::regex start(R"(\d[^\r\n]*-\d[^\r\n]*:\[START     \]:-{55}\r\n)");
  std::regex init(R"(\d[^\r\n]*-\d[^\r\n]*:\[INIT      \]:NEVO v100608 \(GLGR\)\r\n)");
  EXPECT_TRUE(std::regex_search(log, start)) << log;
  EXPECT_TRUE(std::regex_search(log, init)) << log;

  std::string report = read_file(r.out + "/report.json");
  EXPECT_NE(report.find("\"interface_ok\": true"), std::string::npos) << report;
  EXPECT_NE(report.find("\"log_errors\": 0"), std::string::npos) << report;
  // The host is no orbiter_ng.exe, so the library says so once at load.
  EXPECT_EQ(occurrences(boxes_of(build, r), "Hi, it's NEVOClient."), 1) << boxes_of(build, r);
}

TEST_P(HostRun, ExecutableCheckCanBeSwitchedOff) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("host");
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n");
  host_run r = run_host(build, dir, default_scenario(), "--no-window");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_EQ(occurrences(boxes_of(build, r), "Hi, it's NEVOClient."), 0);
}

TEST_P(HostRun, LinesBeforeInitintGoToThelog) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("host");
  host_run r = run_host(build, dir, default_scenario(), "--no-window", "NEVO_INJECT_FAULT=library_load");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  std::string early = read_file(r.root + "/thelog.log");
  EXPECT_NE(early.find(":[NEVOINIT  ]:Error: (library_load) injected fault (hc=42)\r\n"), std::string::npos) << early;
  std::string log = read_file(r.root + "/nevo.log");
  EXPECT_EQ(log.find("library_load"), std::string::npos) << log;
  EXPECT_NE(log.find("NEVO v100608 (GLGR)"), std::string::npos) << log;
}

TEST_P(HostRun, TwentyErrorsOnlyLog) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("host");
  host_run r = run_host(build, dir, default_scenario(), "--no-window --keydown 65:20", "NEVO_INJECT_FAULT=nevo_keydown");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  std::string log = read_file(r.root + "/nevo.log");
  EXPECT_EQ(occurrences(log, ":[OGLINP    ]:Error: (nevo_keydown) injected fault (hc=42)\r\n"), 20) << log;
  EXPECT_NE(read_file(r.out + "/report.json").find("\"log_errors\": 20"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(r.out + "/crash_scenario.scn"));
}

TEST_P(HostRun, TheTwentyFirstErrorEndsTheProcessAndSavesTheCrashScenario) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("host");
  host_run r = run_host(build, dir, default_scenario(), "--no-window --keydown 65:25", "NEVO_INJECT_FAULT=nevo_keydown");
  EXPECT_EQ(r.result.exit_code, 1) << r.result.err;

  // The 21st call never returned: the four after it were not made.
  std::string log = read_file(r.root + "/nevo.log");
  EXPECT_EQ(occurrences(log, "(nevo_keydown) injected fault (hc=42)"), 21) << log;
  EXPECT_FALSE(std::filesystem::exists(r.out + "/report.json"));

  std::string boxes = boxes_of(build, r);
  EXPECT_NE(boxes.find("NEVO: Error|Ошибка"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Critical error in NEVO.dll, terminating. See nevo.log for details for developer."),
            std::string::npos)
      << boxes;
  EXPECT_NE(boxes.find("Error|Ошибка: \"Last Error|Последняя ошибка: OGLINP: Error: (nevo_keydown) "
                       "injected fault (hc=42)\""),
            std::string::npos)
      << boxes;

  std::string saved = read_file(r.out + "/crash_scenario.scn");
  EXPECT_NE(saved.find("Game state, as intercepted during NEVO crash."), std::string::npos) << saved;
}

INSTANTIATE_TEST_SUITE_P(Builds, HostRun, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
