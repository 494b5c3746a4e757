// The landing under ThreadSanitizer, through the real entry points: nevo-host
// and the library of this tree fly the landing scenario with the terrain on,
// so the frame draws the Moon (its terrain and the levels painted for it)
// while the terrain worker refines the tree and the painting thread makes
// the Moon's texture levels. Every race report about our code fails the
// test; the GL driver's own threads are not ours to judge.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The reports of a ThreadSanitizer run, each from its WARNING line to its SUMMARY line.
std::vector<std::string> race_reports(const std::string& err) {
  std::vector<std::string> out;
  for (std::size_t at = err.find("WARNING: ThreadSanitizer"); at != std::string::npos;
       at = err.find("WARNING: ThreadSanitizer", at + 1)) {
    const std::size_t end = err.find("SUMMARY: ThreadSanitizer", at);
    out.push_back(err.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return out;
}

// Whether a report is about our code: the first frame of an access (or, for
// a report of another kind, its first frame) that is not the sanitizer's own
// lies in the library or the host. The GL driver's threads race among
// themselves under calls that our code made; those reports name our frames
// only further down.
bool names_our_code(const std::string& report) {
  std::istringstream in(report);
  std::string line;
  const bool race = report.find(" of size ") != std::string::npos;
  bool counting = !race, decided = false;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {  // a block's heading
      if (race) counting = line.find(" of size ") != std::string::npos;
      decided = false;
      continue;
    }
    if (!counting || decided || line.find("    #") != 0) continue;
    if (line.find("libtsan") != std::string::npos || line.find("libsanitizer") != std::string::npos) continue;
    decided = true;
    if (line.find("(libnevo.so+") != std::string::npos || line.find("(nevo-host+") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(LandingTsan, FramesWorkerAndPaintingWithoutRaces) {
  const std::string host = std::string(NEVO_BINARY_DIR) + "/bin/nevo-host";
  ASSERT_TRUE(fs::exists(host)) << host;
  const fs::path demo = fs::path(NEVO_SOURCE_DIR) / "tools/host/demo/terrain";

  // The demo root's terrain files, the spaceplane, the terrain switched on.
  temp_dir dir("tsan-landing");
  const fs::path root = fs::path(dir.path) / "root";
  for (const char* f : {"Meshes", "Textures", "Config/terrain", "Config/Moon/Base"}) fs::create_directories(root / f);
  fs::copy_file(demo / "gravik.cfg", root / "gravik.cfg");
  fs::copy_file(demo / "Moon.cfg", root / "Config/terrain/Moon.cfg");
  fs::copy_file(demo / "Moon.crater", root / "Config/terrain/Moon.crater");
  for (const auto& e : fs::directory_iterator(demo / "Moon/Base"))
    fs::copy_file(e.path(), root / "Config/Moon/Base" / e.path().filename());
  fs::copy_file(fs::path(NEVO_SOURCE_DIR) / "tools/host/meshes/spaceplane.msh", root / "Meshes/spaceplane.msh");
  write_file((root / "NEVOClient.cfg").string(), "Check_for_NG = 0\nTerrain = 1\n");
  write_file((root / "Star.bin").string(), "");

  // 400 frames: the whole descent (300) and 100 at the pad, where the worker
  // keeps refining around the camera.
  const run_result r = run("cd " + shell_quote(dir.path) +
                               " && TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1"
                               " xvfb-run -a -s '-screen 0 640x480x24' " +
                               shell_quote(host) + " " +
                               shell_quote(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/landing.cfg") +
                               " --root root --out out --frames 400 --size 256x192",
                           1800);
  int ours = 0, drivers = 0;
  for (const std::string& report : race_reports(r.err)) {
    if (!names_our_code(report)) {
      ++drivers;
      continue;
    }
    ++ours;
    ADD_FAILURE() << report;
  }
  EXPECT_EQ(ours, 0);
  RecordProperty("driver_reports", drivers);
  const std::string report = read_file(dir / "out/report.json");
  EXPECT_NE(report.find("{\"frame\": 400, "), std::string::npos) << r.err.substr(0, 4000);
  EXPECT_NE(report.find("\"log_errors\": 0,"), std::string::npos) << report << read_file((root / "nevo.log").string());
}
