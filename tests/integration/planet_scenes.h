// Runs of nevo-host on planet scenarios written by the tests: the scenario
// text (the Sun, the Earth with or without its atmosphere, more objects), a
// root folder with the demo planet files and what a test adds, and the
// pictures of every frame, checked for a clean log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host_runner.h"
#include "picture.h"
#include "view_geometry.h"

namespace testsupport {

namespace fs = std::filesystem;

constexpr double R_earth = 6371000;
inline const vec3 earth_pos{149598000000, 0, 0};

// A scenario: the camera, the host's settings (extra lines), the Sun; then
// the Earth and what else a test adds.
struct scenario_text {
  std::ostringstream s;
  scenario_text(const vec3& cam, const vec3& cam_deg, const std::string& target, const std::string& extra = "") {
    // The simulator's view direction agrees with its rotation (the planets' depth ranges follow it).
    const vec3 dir = out_of_frame({0, 0, 1}, nevo::m3_euler(host_rotation(cam_deg)));
    s << "paused = 0\ncamera_target = " << target << "\ncamera_pos = " << triple(cam)
      << "\ncamera_dir = " << triple(dir) << "\ncamera_angles = " << triple(cam_deg) << "\ncamera_aperture = 20\n"
      << "config14 = 16\nconfig1 = 14\n" << extra
      << "object = Sun\n  type = star\n  pos = 0, 0, 0\n  size = 696000000\n";
  }
  scenario_text& earth(bool atmosphere, bool clouds, const vec3& deg = {}) {
    s << "object = Earth\n  type = planet\n  pos = " << triple(earth_pos) << "\n  size = " << R_earth
      << "\n  angles = " << triple(deg) << "\n";
    if (atmosphere)
      s << "  atmosphere = 1\n  atm_density = 1.225\n  atm_top = 200000\n  atm_height = 60000\n"
        << "  atm_colour = 0.35, 0.55, 1.0\n  haze_colour = 0.55, 0.7, 1.0\n  haze_density = 1.0\n  haze_ring = 0.3\n"
        << "  clouds = " << (clouds ? 1 : 0) << "\n  cloud_alt = 4000\n";
    return *this;
  }
  scenario_text& add(const std::string& text) {
    s << text;
    return *this;
  }
  std::string str() const { return s.str(); }
};

// What a run's root holds beyond the demo planet files.
struct root_setup {
  bool vessel_files = false;                                // the spaceplane's mesh and texture
  std::vector<std::string> demo_files;                      // more of the demo root's files (relative)
  std::vector<std::pair<std::string, std::string>> files;  // files written into the root: name, contents
  std::string settings;                                     // more lines of NEVOClient.cfg
  std::string size = "800x600";
};

// One run per build ("native" or "wine").
class planet_runs : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
  int kept_ = 0;
  fs::path made = fs::path(NEVO_BINARY_DIR) / "demo-root";

  // Runs a scenario for `frames` frames with the demo planet files (and what
  // the setup adds) in the root; the picture of every frame.
  std::vector<picture> pictures(const std::string& scenario, int frames, const root_setup& setup = {}) {
    temp_dir dir("planet-pictures");
    fs::create_directories(dir / "root/Textures");
    fs::create_directories(dir / "root/Meshes");
    for (const char* f : {"Earth.tex", "Earth_cloud.tex", "Earth_lmask.tex", "Earth_lmask.bin", "Kronos.tex",
                          "Kronos_ring.tex"})
      fs::copy_file(made / "Textures" / f, fs::path(dir / "root/Textures") / f);
    std::vector<std::string> more = setup.demo_files;
    if (setup.vessel_files) more.insert(more.end(), {"Meshes/spaceplane.msh", "Textures/spaceplane.bmp"});
    for (const std::string& f : more) fs::copy_file(made / f, fs::path(dir / "root") / f);
    for (const auto& [name, text] : setup.files) write_file((fs::path(dir / "root") / name).string(), text);
    // Without the status texts the pictures hold nothing but the scene.
    write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\nAux_Info = 0\n" + setup.settings);
    std::string shots;
    for (int i = 1; i <= frames; ++i) shots += (i > 1 ? "," : "") + std::to_string(i);
    host_run r = run_host(build, dir, scenario,
                          "--frames " + std::to_string(frames) + " --shots " + shots + " --size " + setup.size);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    const std::string report = read_file(r.out + "/report.json");
    EXPECT_NE(report.find("\"log_errors\": 0"), std::string::npos) << report << read_file(r.root + "/nevo.log");
    std::vector<picture> out;
    // NEVO_TEST_PICTURES names a folder that keeps the pictures for a person to look at.
    const char* keep = std::getenv("NEVO_TEST_PICTURES");
    for (int i = 1; i <= frames; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%04d.png", i);
      out.push_back(decode_png(read_file(r.out + name)));
      if (keep) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string base = std::string(info->name()) + "-" + std::to_string(++kept_) + ".png";
        std::replace(base.begin(), base.end(), '/', '-');
        std::error_code ec;
        fs::copy_file(r.out + name, fs::path(keep) / base, fs::copy_options::overwrite_existing, ec);
      }
      EXPECT_GT(out.back().w, 0) << name;
    }
    return out;
  }

  void SetUp() override {
    if (build.host.empty()) return;
    for (const char* f : {"Textures/Earth.tex", "Textures/Earth_lmask.tex", "Textures/Kronos_ring.tex"})
      ASSERT_TRUE(fs::exists(made / f)) << "the build makes " << (made / f) << " (demo-root)";
  }
};

}  // namespace testsupport
