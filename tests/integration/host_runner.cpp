#include "host_runner.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {

int wine_run_limit_s = 100;

host_build find_host_build(const std::string& name) {
  host_build b;
  b.name = name;
  if (name == "wine") {
    b.wine = true;
    std::string dir = NEVO_WIN32_BUILD_DIR;
    if (!dir.empty() && fs::exists(dir + "/bin/nevo-host.exe") && fs::exists(dir + "/bin/nevo.dll"))
      b.host = dir + "/bin/nevo-host.exe";
  } else {
    b.host = std::string(NEVO_BINARY_DIR) + "/bin/nevo-host";
  }
  return b;
}

host_run run_host(const host_build& b, const temp_dir& dir, const std::string& scenario_text,
                  const std::string& args, const std::string& env) {
  write_file(dir / "scenario.cfg", scenario_text);
  // The simulator's working folder holds a star catalogue: an empty one unless the test brings its own.
  if (!fs::exists(dir / "root/Star.bin")) write_file(dir / "root/Star.bin", "");
  std::string launcher = b.wine ? shell_quote(std::string(NEVO_SOURCE_DIR) + "/scripts/wine-run") + " " : "";
  // Relative folders work on both sides: Wine maps the Unix working folder.
  std::string cmd = "cd " + shell_quote(dir.path) + " && env " + env + " " + launcher + shell_quote(b.host) +
                    " scenario.cfg --root root --out out " + args;
  if (b.wine && !std::getenv("NEVO_WINEPREFIX"))
    cmd = "NEVO_WINEPREFIX=" + shell_quote(std::string(NEVO_WIN32_BUILD_DIR) + "/wineprefix") + " " + cmd;
  host_run r;
  const int limit = b.wine ? wine_run_limit_s : 300;
  r.result = run(cmd, limit);
  r.root = dir / "root";
  r.out = dir / "out";
  if (r.result.timed_out) {
    // Say what the program was doing when it was stopped.
    r.result.err += "\n" + fs::path(b.host).filename().string() + " did not finish in " + std::to_string(limit) +
                    " s; the last line of its log: \"" + last_line(read_file(r.root + "/nevo.log")) +
                    "\"; the last line it printed: \"" + last_line(r.result.out + "\n" + r.result.err) + "\"";
  }
  return r;
}

std::string default_scenario() {
  return read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/default.cfg");
}

}  // namespace testsupport
