// Hostile viewers against the real server: each test runs nevo-host serving
// the stream scenario while a well-behaved viewer keeps receiving snapshots.
// Afterwards the frame loop is still rendering, a new viewer is served, the
// scene is unchanged, and the host ends cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "stream_server.h"

using namespace testsupport;
using stream_test::message;
using stream_test::request;
using stream_test::steady;

namespace {

// A viewer subscribed to snapshots on a thread of its own, noting the longest
// time without one.
struct watcher {
  stream_test::client c;
  std::atomic<bool> stop{false};
  std::atomic<int> snapshots{0};
  std::atomic<long long> longest_gap_ms{0};
  std::thread thread;

  explicit watcher(const served_host& h) : c(h.connect()) {}
  bool start() {
    if (c.handshake().size() != 5 || !c.send(request('v', 5))) return false;
    thread = std::thread([this] {
      auto last = steady::now();
      while (!stop) {
        auto m = c.read(200);
        const auto now = steady::now();
        const long long gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        if (gap > longest_gap_ms) longest_gap_ms = gap;
        if (m && m->type == 'v') {
          ++snapshots;
          last = now;
        }
        if (c.closed) break;
      }
    });
    return true;
  }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  ~watcher() { finish(); }
};

// What a fresh viewer sees of the scene: the opening lists and a full snapshot.
std::vector<std::vector<std::uint8_t>> scene_state(const served_host& h) {
  stream_test::client c = h.connect();
  std::vector<std::vector<std::uint8_t>> out;
  for (message& m : c.handshake())
    if (m.type != 'T') out.push_back(std::move(m.payload));  // the table follows texture loads
  if (out.size() != 4 || !c.send(request('v', 5))) return {};
  auto v = c.read_type('v', 5000);
  if (!v) return {};
  out.push_back(std::move(v->payload));
  return out;
}

// The checks every hostile test ends with.
void expect_still_healthy(served_host& h, watcher& w, const std::vector<std::vector<std::uint8_t>>& before) {
  const int seen = w.snapshots;
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_GT(w.snapshots.load(), seen) << "the well-behaved viewer is no longer served";
  w.finish();
  EXPECT_FALSE(w.c.closed);
  EXPECT_LT(w.longest_gap_ms.load(), 2000) << "snapshots stalled";
  EXPECT_EQ(scene_state(h), before) << "the scene changed";
  const host_run& r = h.stop();
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_GT(h.frames(), 0) << "the frame loop stopped";
  EXPECT_EQ(r.result.err.find("Sanitizer"), std::string::npos);
}

// Each test: the host serving, a watcher subscribed, the scene as it was before the hostile part.
class StreamHostile : public ::testing::Test {
 protected:
  std::optional<served_host> host;
  std::optional<watcher> w;
  std::vector<std::vector<std::uint8_t>> before;

  // Starts it all; the test returns at once when this skipped or failed.
  void serve(const std::string& settings = "", bool watch = true) {
    host.emplace(find_host_build("native"), "stream-hostile");
    if (!host->start(settings)) GTEST_SKIP() << "the demo root's meshes are not there";
    if (!watch) return;
    w.emplace(*host);
    ASSERT_TRUE(w->start());
    before = scene_state(*host);
    ASSERT_EQ(before.size(), 5u);
  }
  bool ready() const { return !IsSkipped() && !HasFatalFailure(); }
  void expect_still_healthy() { ::expect_still_healthy(*host, *w, before); }
};

TEST_F(StreamHostile, FiftySimultaneousConnections) {
  serve("Server_max_clients = 4\n");
  if (!ready()) return;

  std::vector<stream_test::client> crowd(50);
  for (auto& c : crowd) ASSERT_TRUE(c.connect(host->port));
  // The server serves four at once (the watcher is one) and closes the rest as
  // it reaches them, one new viewer a second.
  const auto end = steady::now() + std::chrono::seconds(30);
  int closed = 0;
  while (steady::now() < end) {
    closed = 0;
    for (auto& c : crowd) {
      c.pump(0);
      closed += c.closed;
    }
    if (closed >= 47) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(closed, 47);
  // The three let in are in the handshake: they are answered.
  int answered = 0;
  for (auto& c : crowd)
    if (!c.closed && c.send("ping?") && c.read_raw(11, 5000).value_or("") == "Echo: ping?") ++answered;
  EXPECT_EQ(answered, 3);
  crowd.clear();
  // Places come free as the server notices the crowd has gone: a new viewer
  // (which, like any viewer, tries again when it is turned away) is served within seconds.
  bool served = false;
  for (const auto end = steady::now() + std::chrono::seconds(10); !served && steady::now() < end;) {
    stream_test::client late = host->connect();
    served = late.handshake(stream_test::default_key, 3000).size() == 5;
  }
  EXPECT_TRUE(served);
  expect_still_healthy();
}

TEST_F(StreamHostile, LengthFieldsOutOfRangeEndOnlyTheirConnection) {
  serve();
  if (!ready()) return;
  for (std::int32_t length : {-1, 0, 2147483647}) {
    stream_test::client c = host->connect();
    ASSERT_EQ(c.handshake().size(), 5u);
    ASSERT_TRUE(c.send(request('v', length)));
    EXPECT_TRUE(c.sees_close(5000)) << length;
  }
  expect_still_healthy();
}

TEST_F(StreamHostile, SlowWriterAndSlowReaderAreDropped) {
  serve();
  if (!ready()) return;

  // The slow writer sends a valid header and stops.
  stream_test::client writer = host->connect();
  ASSERT_EQ(writer.handshake().size(), 5u);
  ASSERT_TRUE(writer.send(request('t', 9)));
  const auto wrote = steady::now();
  // The slow reader asks for every mesh, many times (some 20 MB, more than
  // both socket buffers hold), and never reads.
  stream_test::client reader = host->connect();
  ASSERT_EQ(reader.handshake().size(), 5u);
  std::vector<std::uint8_t> many;
  for (int k = 0; k < 400; ++k) {
    const auto m = request('m', 5);
    many.insert(many.end(), m.begin(), m.end());
  }
  ASSERT_TRUE(reader.send(many));
  const auto asked = steady::now();

  EXPECT_TRUE(writer.sees_close(15000));
  const double writer_s = std::chrono::duration<double>(steady::now() - wrote).count();
  EXPECT_GT(writer_s, 3.0);  // given its time (5 s) ...
  EXPECT_LT(writer_s, 12.0);  // ... but not for ever
  // The reader's thread gives up once nothing has moved for 10 s; only then
  // does this reader look at its socket.
  std::this_thread::sleep_until(asked + std::chrono::seconds(13));
  EXPECT_TRUE(reader.sees_close(20000));
  expect_still_healthy();
}

TEST_F(StreamHostile, RandomBytesAfterTheHandshake) {
  serve();
  if (!ready()) return;
  std::mt19937 rng(20240601);
  int ended = 0;
  for (int round = 0; round < 6; ++round) {
    stream_test::client c = host->connect();
    ASSERT_EQ(c.handshake().size(), 5u);
    std::vector<std::uint8_t> junk(1 + rng() % 3000);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    // The last three rounds start with a request the server knows: the random
    // length field decides what happens next.
    if (round >= 3) junk[0] = static_cast<std::uint8_t>("mtv"[round - 3]);
    if (junk[0] == 'h') junk[0] = 'e';  // a halt from this machine would end the host, as it should
    c.send(junk);
    // Read whatever comes back for a moment; the server goes on or ends this connection.
    const auto until = steady::now() + std::chrono::milliseconds(400);
    while (steady::now() < until && !c.closed) {
      c.pump(50);
      c.in.clear();
    }
    ended += c.closed;
  }
  RecordProperty("connections_ended", ended);
  expect_still_healthy();
}

TEST_F(StreamHostile, DisconnectInTheMiddleOfAMesh) {
  serve();
  if (!ready()) return;
  for (int k = 0; k < 3; ++k) {
    stream_test::client c = host->connect();
    ASSERT_EQ(c.handshake().size(), 5u);
    ASSERT_TRUE(c.send(request('m', 5)));
    // Part of the first mesh, then gone without a word.
    while (c.in.size() < 5 + 1000 && !c.closed) c.pump(1000);
    ASSERT_FALSE(c.closed);
    nevo::platform::socket_close(c.s, true);
    c.s = nevo::platform::no_socket;
  }
  expect_still_healthy();
}

TEST_F(StreamHostile, HaltFromThisMachineEndsTheHostCleanly) {
  serve("", false);
  if (!ready()) return;
  stream_test::client c = host->connect();
  ASSERT_EQ(c.handshake().size(), 5u);
  ASSERT_TRUE(c.send(request('h', 5)));
  EXPECT_TRUE(c.sees_close(20000));
  const host_run& r = host->stop();
  // Ended at once, with exit code 0: no crash, no signal, no report (the frames never finished).
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_FALSE(std::filesystem::exists(r.out + "/report.json"));
  EXPECT_NE(read_file(host->root() + "/nevo.log").find("ended the host process"), std::string::npos);
}

}  // namespace
