// nevo-host loads the library natively and as the 32-bit DLL under Wine: the
// log, the failure guard, the error budget and the fatal path in a real process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <vector>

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

TEST_P(HostRun, HelpExitsZeroAndUnknownOptionsTwoWithTheUsage) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("host");
  host_run r = run_host(build, dir, default_scenario(), "--help");
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_NE(r.result.out.find("usage: nevo-host SCENARIO"), std::string::npos) << r.result.out;
  r = run_host(build, dir, default_scenario(), "--no-window --frobnicate");
  EXPECT_EQ(r.result.exit_code, 2);
  // A Windows program's text output ends its lines with CR LF.
  std::string err = r.result.err;
  std::erase(err, '\r');
  EXPECT_NE(err.find("nevo-host: unknown option '--frobnicate'\nusage: nevo-host SCENARIO"), std::string::npos)
      << err;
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

// The numbers after each occurrence of "key": in text.
std::vector<double> numbers_of(const std::string& text, const std::string& key) {
  std::vector<double> out;
  const std::regex re("\"" + key + "\": (-?[0-9.]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

TEST_P(HostRun, TheReportTimesEachFrameFromPresentToPresent) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("host");
  host_run r = run_host(build, dir, default_scenario(), "--frames 5 --size 160x120 --profile");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const std::string report = read_file(r.out + "/report.json");
  const std::size_t summary_at = report.find("\"summary\": ");
  ASSERT_NE(summary_at, std::string::npos) << report;
  const std::string frames = report.substr(0, summary_at), summary = report.substr(summary_at);

  const std::vector<double> frame_ms = numbers_of(frames, "frame_ms"), cpu_ms = numbers_of(frames, "cpu_ms"),
                            render_ms = numbers_of(frames, "render_ms");
  ASSERT_EQ(frame_ms.size(), 5u) << report;
  ASSERT_EQ(cpu_ms.size(), 5u) << report;
  ASSERT_EQ(render_ms.size(), 5u) << report;
  for (std::size_t i = 0; i < 5; ++i) {
    // Submitting the frame is a part of it; the process worked during it.
    EXPECT_GE(frame_ms[i] + 0.001, render_ms[i]) << i;
    EXPECT_GT(cpu_ms[i], 0) << i;
  }
  // The summary: frames per second over the frames' time, the median and 95th percentile.
  EXPECT_EQ(numbers_of(summary, "frames"), std::vector<double>{5}) << summary;
  double total = 0;
  for (double f : frame_ms) total += f;
  ASSERT_EQ(numbers_of(summary, "fps").size(), 1u) << summary;
  // Each frame time is written to a microsecond, so allow that rounding in the sum.
  const double fps = 5000 / total, fps_rounding = fps * 5 * 0.0005 / total + 0.001;
  EXPECT_NEAR(numbers_of(summary, "fps")[0], fps, fps_rounding) << summary;
  std::vector<double> sorted = frame_ms;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(numbers_of(summary, "median").size(), 3u) << summary;  // frame_ms, cpu_ms, render_ms
  EXPECT_NEAR(numbers_of(summary, "median")[0], sorted[2], 0.0015);
  EXPECT_NEAR(numbers_of(summary, "p95")[0], sorted[3] + 0.8 * (sorted[4] - sorted[3]), 0.0015);
  // The library's share of the CPU comes from a sampling profile the Windows build does not have.
  const std::vector<double> share = numbers_of(summary, "library_cpu_share");
  if (build.wine) {
    EXPECT_TRUE(share.empty()) << summary;
  } else {
    ASSERT_EQ(share.size(), 1u) << summary;
    EXPECT_GE(share[0], 0);
    EXPECT_LE(share[0], 1);
    EXPECT_GT(numbers_of(frames, "cpu_samples").size(), 0u) << frames;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, HostRun, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
