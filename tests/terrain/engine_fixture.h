// A terrain engine without its worker thread, for driving the tree by hand:
// each test works in a fresh current folder, the engine behaves as if the
// worker ran (tree changes take the planet lock, textures wait for upload,
// so no GL is touched), and faults are recorded instead of ending the process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/grplib.h"
#include "core/log.h"
#include "support.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"

namespace terraintest {

// Faults reported by the engine, as "tag: text".
inline std::vector<std::string>& faults() {
  static std::vector<std::string> f;
  return f;
}

inline void record_fault(int, const std::string& tag, const std::string& text) { faults().push_back(tag + ": " + text); }

class Engine : public ::testing::Test {
 protected:
  testsupport::temp_dir dir{"terrain-engine"};
  std::string old_cwd;
  nevo::terrain_fatal_fn old_handler = nullptr;
  std::string old_log;
  int old_errors = 0;

  void SetUp() override {
    old_cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path);
    // The test's own log; its error lines must not add up to the fatal budget.
    old_log = nevo::log_file_name;
    old_errors = nevo::error_count;
    nevo::log_file_name = dir / "test.log";
    nevo::ocfg = nevo::typocfg{};
    nevo::set_worker_runs(true);
    nevo::register_image_formats();
    nevo::init_polis();
    nevo::init_global_noise();
    nevo::register_terrain_builtins();
    nevo::build_tri_index();
    faults().clear();
    old_handler = nevo::set_terrain_fatal_handler(&record_fault);
  }
  void TearDown() override {
    nevo::set_terrain_fatal_handler(old_handler);
    nevo::log_file_name = old_log;
    nevo::error_count = old_errors;
    std::filesystem::current_path(old_cwd);
    nevo::ocfg = nevo::typocfg{};
    EXPECT_TRUE(faults().empty()) << faults().front();
  }
  void write(const std::string& name, const std::string& text) { testsupport::write_file(dir / name, text); }
  // What the engine logged so far.
  std::string log() const { return testsupport::read_file(dir / "test.log"); }

  // A planet set up from the files of the current folder (if any), with the
  // given radius and, unless empty, terrain function; textures of N x N.
  std::unique_ptr<nevo::roampl> planet(const std::string& name, double radius, const std::string& function = "",
                                       int n = 9) {
    auto pl = std::make_unique<nevo::roampl>();
    nevo::ocfg.texres = n;
    nevo::LdPlCfg(*pl, name, radius);
    if (!function.empty()) {
      pl->function = function;
      pl->code = nevo::CompileFn(function);
    }
    nevo::LdSurfList(*pl);
    return pl;
  }
};

// Runs every pending main-queue entry.
inline void drain(nevo::roampl& pl) {
  while (pl.maq_count > 0) nevo::rmdomaq(pl);
}

// Worker steps until nothing is left to do (or max_steps): no main-queue
// entry, no wanted split, no texture to compute after a full priority walk.
inline int converge(nevo::roampl& pl, int max_steps = 5000) {
  int quiet = 0, steps = 0;
  while (steps < max_steps && quiet < 3) {
    nevo::RmTessel(pl);
    ++steps;
    const auto* split = pl.queues[nevo::q_split].top;
    const bool idle = pl.maq_count == 0 && (!split || split->bucket == 0 || pl.tricount >= pl.maxpolycount) &&
                      !pl.queues[nevo::q_tex].top;
    quiet = idle ? quiet + 1 : 0;
  }
  return steps;
}

}  // namespace terraintest
