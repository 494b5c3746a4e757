// The stream server in this process under AddressSanitizer and
// LeakSanitizer: hostile viewers, then a stop while some are stuck half-way.
// Nothing may be read or written out of bounds, every connection's thread,
// socket and buffers must be gone after the stop, and nothing may leak.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "net/stream_client.h"
#include "net/stream_world.h"

using stream_test::request;
using steady = std::chrono::steady_clock;

namespace {

TEST(StreamServerAsan, HostileViewersThenAStopWhileSomeAreStuck) {
  stream_world::in_process_server server;
  server.start(20, 8);  // one address (this machine) holds at most half the places

  stream_test::client good;
  ASSERT_TRUE(good.connect(server.port));
  ASSERT_EQ(good.handshake().size(), 5u);
  ASSERT_TRUE(good.send(request('v', 5)));
  ASSERT_TRUE(good.read_type('v', 5000));

  // Length fields out of range: each ends its own connection.
  for (std::int32_t length : {-1, 0, 2147483647}) {
    stream_test::client c;
    ASSERT_TRUE(c.connect(server.port));
    ASSERT_EQ(c.handshake().size(), 5u);
    ASSERT_TRUE(c.send(request('t', length, 1)));
    EXPECT_TRUE(c.sees_close(5000)) << length;
  }

  // Random bytes after the handshake, and gone in the middle of the meshes.
  {
    stream_test::client c;
    ASSERT_TRUE(c.connect(server.port));
    ASSERT_EQ(c.handshake().size(), 5u);
    std::mt19937 rng(7);
    std::vector<std::uint8_t> junk(4000);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    junk[0] = 'm';
    junk[1] = 5, junk[2] = junk[3] = junk[4] = 0;
    c.send(junk);
    c.read_type('m', 2000);
    nevo::platform::socket_close(c.s, true);
    c.s = nevo::platform::no_socket;
  }

  // Stuck half-way: one has sent a header only, one asks for snapshots and
  // meshes and never reads, and the good one is subscribed.
  stream_test::client writer, reader;
  ASSERT_TRUE(writer.connect(server.port));
  ASSERT_EQ(writer.handshake().size(), 5u);
  ASSERT_TRUE(writer.send(request('t', 9)));
  ASSERT_TRUE(reader.connect(server.port));
  ASSERT_EQ(reader.handshake().size(), 5u);
  std::vector<std::uint8_t> many;
  for (int k = 0; k < 2000; ++k) {
    const auto m = request(k % 2 ? 'm' : 'v', 5);
    many.insert(many.end(), m.begin(), m.end());
  }
  ASSERT_TRUE(reader.send(many));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const auto t0 = steady::now();
  nevo::net_stop();
  EXPECT_LT(steady::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(nevo::clients_connected.load(), 0);
  EXPECT_TRUE(good.sees_close(2000));
  EXPECT_TRUE(writer.sees_close(2000));
}

TEST(StreamServerAsan, StopsWhileTheRenderThreadKeepsTheScene) {
  stream_world::in_process_server server;
  server.start(3, 8);
  stream_test::client c;
  ASSERT_TRUE(c.connect(server.port));
  ASSERT_EQ(c.handshake().size(), 5u);
  // The render thread stops releasing the scene (a frame that never ends);
  // the viewer's thread now waits for it with a request in hand.
  server.render.finish();
  nevo::mutex_wait(nevo::render_mutex);
  ASSERT_TRUE(c.send(request('v', 5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto t0 = steady::now();
  nevo::net_stop();
  EXPECT_LT(steady::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(nevo::clients_connected.load(), 0);
  nevo::mutex_release(nevo::render_mutex);
}

TEST(StreamServerAsan, StartsAgainAfterAStop) {
  for (int round = 0; round < 2; ++round) {
    stream_world::in_process_server server;
    server.start(2, 2);
    stream_test::client c;
    ASSERT_TRUE(c.connect(server.port));
    EXPECT_EQ(c.handshake().size(), 5u) << round;
  }
}

}  // namespace
