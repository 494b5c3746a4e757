// nevo-host serving the scene stream for a test: the stream scenario in a
// fresh folder whose root has the demo root's meshes and textures and a
// settings file with Server_mode on, a free port on 127.0.0.1 and whatever
// the test adds. The host renders frames until the test stops it.
#pragma once

#include <string>
#include <thread>

#include "host_runner.h"
#include "net/stream_client.h"

namespace testsupport {

struct served_host {
  temp_dir dir;
  host_build build;
  int port = 0;
  host_run run;        // filled when the host has ended
  bool ended = false;

  served_host(const host_build& b, const std::string& tag) : dir(tag), build(b) {}
  ~served_host() { stop(); }

  // Starts the host on the stream scenario (or the text given) with these
  // extra settings lines. False when the demo root's meshes are missing.
  bool start(const std::string& settings = "", const std::string& scenario_text = "");
  // Waits until the host has drawn its first frame (the scene is loaded, its
  // vessels' meshes converted); false when it has not within the time.
  bool wait_first_frame(int timeout_ms = 120000) const;
  // A client connected to the host (retrying while it starts up).
  stream_test::client connect(int timeout_ms = 60000) const;
  // Stops the host after its current frame and waits for it to end.
  const host_run& stop();
  // Frames the host reported (after stop).
  int frames() const;

  std::string root() const { return dir / "root"; }

 private:
  std::thread runner;
};

// The stream scenario's text.
std::string stream_scenario();

}  // namespace testsupport
