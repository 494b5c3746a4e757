// Planet texture sets in whole runs of nevo-host, natively and as the 32-bit
// DLL under Wine: the demo planets the build makes from real maps and our
// own generators, and the simulator's own planet files, loaded as the camera
// comes close and released as it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host_runner.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// A log line as the library writes it, from the tag on.
std::string line(const std::string& tag, const std::string& text) {
  std::string t = tag;
  // Pads the tag with spaces to ten characters, so PLNT gives ":[PLNT      ]:"; a longer tag would
  // be cut to ten. With the line ending added as well, a match has to run right to the end of the
  // log line.
  t.resize(10, ' ');
  return ":[" + t + "]:" + text + "\r\n";
}

// The parameter names the build to run. The lookup is repeated for each test, as gtest makes a new
// fixture object every time.
class Planets : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
};

TEST_P(Planets, DefaultScenarioLoadsEveryPlanetSet) {
  NEVO_REQUIRE_BUILD(build);
  const fs::path made = fs::path(NEVO_BINARY_DIR) / "demo-root" / "Textures";
  const char* files[] = {"Earth.tex", "Earth_cloud.tex", "Earth_lmask.tex", "Earth_lmask.bin",
                         "Moon.tex",  "Kronos.tex",      "Kronos_ring.tex"};
  // A missing texture fails the test here instead of skipping it, because these files are products
  // of the build itself.
  for (const char* f : files) ASSERT_TRUE(fs::exists(made / f)) << "the build makes " << (made / f) << " (demo-planets)";
  temp_dir dir("planets");
  fs::create_directories(dir / "root/Textures");
  for (const char* f : files) fs::copy_file(made / f, fs::path(dir / "root/Textures") / f);
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n");

  host_run r = run_host(build, dir, default_scenario(), "--frames 2 --size 800x600");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const std::string log = read_file(r.root + "/nevo.log");
  // Earth_lmask.bin is copied with the rest but has no log line checked here. The ring is looked
  // for separately because it logs under the tag PLNTR.
  for (const char* set : {"Earth.tex", "Earth_cloud.tex", "Earth_lmask.tex", "Moon.tex", "Kronos.tex"})
    EXPECT_NE(log.find(line("PLNT", std::string("Loading Textures/") + set + " OK")), std::string::npos) << set << "\n"
                                                                                                         << log;
  EXPECT_NE(log.find(line("PLNTR", "Loading Textures/Kronos_ring.tex OK")), std::string::npos) << log;
  // No set may be dropped within these two frames, so the word must not occur anywhere in the log.
  EXPECT_EQ(log.find("Released"), std::string::npos) << log;
  EXPECT_NE(read_file(r.out + "/report.json").find("\"log_errors\": 0"), std::string::npos) << log;
}

TEST_P(Planets, SimulatorPlanetFilesLoadAndAreReleasedAsTheCameraLeaves) {
  NEVO_REQUIRE_BUILD(build);
  const fs::path data = fs::path(NEVO_TESTDATA_DIR) / "orbiter" / "planets";
  // Neptune.tex stands for the whole folder: if only one of the others were absent, copy_file
  // would throw and the test would fail, not skip.
  if (!fs::exists(data / "Neptune.tex")) GTEST_SKIP() << "the shared test data is not there: " << data;
  temp_dir dir("planets-real");
  fs::create_directories(dir / "root/Textures");
  for (const char* f : {"Neptune.tex", "Hyperion.tex", "Saturn_ring.tex"})
    fs::copy_file(data / f, fs::path(dir / "root/Textures") / f);
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n");

  const std::string scenario = read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/planets-real.cfg");
  host_run r = run_host(build, dir, scenario, "--frames 20 --shots 1,20 --size 800x600");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const std::string log = read_file(r.root + "/nevo.log");
  for (const char* name : {"Neptune", "Hyperion"}) {
    const std::size_t loaded = log.find(line("PLNT", std::string("Loading Textures/") + name + ".tex OK"));
    // The space after .tex is part of the match, since line() puts the line ending straight after
    // it.
    const std::size_t released = log.find(line("PLNT", std::string("Released ") + name + ".tex "));
    ASSERT_NE(loaded, std::string::npos) << name << "\n" << log;
    // Must come before the order check: npos is the largest size_t, so a release that was never
    // logged would pass as later than the load.
    ASSERT_NE(released, std::string::npos) << name << "\n" << log;
    // Both are offsets of first occurrences in one log, so the smaller was written earlier.
    EXPECT_LT(loaded, released) << name;
  }
  EXPECT_NE(log.find(line("PLNTR", "Loading Textures/Saturn_ring.tex OK")), std::string::npos) << log;
  EXPECT_NE(read_file(r.out + "/report.json").find("\"log_errors\": 0"), std::string::npos) << log;
  // Only the presence of the two pictures is checked, not what they show.
  for (const char* shot : {"/frame-0001.png", "/frame-0020.png"}) EXPECT_TRUE(fs::exists(r.out + shot)) << shot;
}

// The build name becomes the suffix of the test name, as in
// Builds/Planets.DefaultScenarioLoadsEveryPlanetSet/wine, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Builds, Planets, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });

}  // namespace
