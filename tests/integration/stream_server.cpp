/*
 * Runs a host in a background thread against a private copy of the demo root and lets a test talk
 * to it over loopback. start() prepares the folder and launches the thread, connect() and
 * wait_first_frame() work while it runs, and stop() joins it. The thread writes run, so run and
 * frames() may be read only after stop().
 */
#include "stream_server.h"

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {

std::string stream_scenario() { return read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/stream.cfg"); }

bool served_host::start(const std::string& settings, const std::string& scenario_text) {
  const std::string demo = std::string(NEVO_BINARY_DIR) + "/demo-root";
  if (!fs::exists(demo + "/Meshes/spaceplane.msh") || !fs::exists(demo + "/Textures/spaceplane.bmp")) return false;
  // A copy, so a test can delete textures without harming the shared demo root.
  fs::create_directories(root());
  fs::copy(demo + "/Meshes", root() + "/Meshes", fs::copy_options::recursive);
  fs::copy(demo + "/Textures", root() + "/Textures", fs::copy_options::recursive);
  // The planets' texture files are not needed here.
  for (const auto& e : fs::directory_iterator(root() + "/Textures"))
    if (e.path().extension() == ".tex" || e.path().extension() == ".bin") fs::remove(e.path());
  port = stream_test::free_port();
  // The caller's lines come last, after the server settings.
  write_file(root() + "/NEVOClient.cfg", "Check_for_NG = 0\nServer_mode = 1\nServer_address = 127.0.0.1\nServer_port = " +
                                             std::to_string(port) + "\n" + settings);
  const std::string text = scenario_text.empty() ? stream_scenario() : scenario_text;
  // A small window of a display of its own: nothing here reads pictures.
  runner = std::thread([this, text] {
    run = run_host(build, dir, text, "--size 320x240 --frames 1000000 --shots 1 --stop-file stop",
                   "xvfb-run -a -s '-screen 0 640x480x24'");
  });
  return true;
}

bool served_host::wait_first_frame(int timeout_ms) const {
  const fs::path shot = dir / "out/frame-0001.png";
  // Counts only the sleeps, so 120000 ms means up to 2400 polls.
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    if (fs::exists(shot)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fs::exists(shot);
}

stream_test::client served_host::connect(int timeout_ms) const {
  stream_test::client c;
  c.connect(port, timeout_ms);
  return c;
}

const host_run& served_host::stop() {
  // A second call, or one after start() returned false, skips this and returns run as it stands.
  if (!ended && runner.joinable()) {
    write_file(dir / "stop", "");
    runner.join();
    ended = true;
  }
  return run;
}

int served_host::frames() const {
  const std::string report = read_file(run.out + "/report.json");
  int n = 0;
  // Stepping p past each match keeps find from returning the same one forever.
  for (std::size_t p = 0; (p = report.find("\"frame\": ", p)) != std::string::npos; ++p) ++n;
  return n;
}

}  // namespace testsupport
