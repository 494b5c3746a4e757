// The stream server in this process under ThreadSanitizer: the render
// thread's stand-in moving the vessels and copying the camera every frame,
// the listener, and viewer threads subscribed to snapshots, asking for
// meshes, coming and going; then a stop while they are all busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "net/stream_client.h"
#include "net/stream_world.h"

using stream_test::request;

namespace {

TEST(StreamServerTsan, RenderListenerAndViewerThreadsTogether) {
  stream_world::in_process_server server;
  server.start(50, 16);  // one address (this machine) holds at most half the places
  std::atomic<bool> stop{false};
  std::atomic<int> snapshots{0}, meshes{0}, visits{0};
  std::vector<std::thread> viewers;

  for (int k = 0; k < 4; ++k)
    viewers.emplace_back([&] {
      stream_test::client c;
      if (!c.connect(server.port, 10000) || c.handshake().size() != 5 || !c.send(request('v', 5))) return;
      while (!stop && !c.closed)
        if (auto m = c.read(100); m && m->type == 'v') ++snapshots;
    });
  viewers.emplace_back([&] {
    stream_test::client c;
    if (!c.connect(server.port, 10000) || c.handshake().size() != 5) return;
    while (!stop && !c.closed) {
      c.send(request('m', 5));
      while (auto m = c.read(300))
        if (m->type == 'm') ++meshes;
    }
  });
  viewers.emplace_back([&] {
    for (int k = 0; k < 2 && !stop; ++k) {
      stream_test::client c;
      if (c.connect(server.port, 10000) && c.handshake().size() == 5) ++visits;
    }
  });

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end && (snapshots < 40 || meshes < 100 || visits < 2))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(snapshots.load(), 40);
  EXPECT_GE(meshes.load(), 100);
  EXPECT_EQ(visits.load(), 2);

  // Stop with everybody still busy; the viewers then see their connections end.
  nevo::net_stop();
  EXPECT_EQ(nevo::clients_connected.load(), 0);
  stop = true;
  for (auto& t : viewers) t.join();
  EXPECT_GT(server.render.frames.load(), 10);
}

}  // namespace
