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
  void serve(const std::string& settings = "", bool watch = true, const std::string& build = "native") {
    const host_build b = find_host_build(build);
    NEVO_REQUIRE_BUILD(b);
    host.emplace(b, "stream-hostile");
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
  // The server serves four at once, of which one address may hold two (the
  // watcher is one of this machine's), and closes the rest as it reaches
  // them, one new viewer a second.
  const auto end = steady::now() + std::chrono::seconds(30);
  int closed = 0;
  while (steady::now() < end) {
    closed = 0;
    for (auto& c : crowd) {
      c.pump(0);
      closed += c.closed;
    }
    if (closed >= 49) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(closed, 49);
  // The one let in is in the handshake: it is answered.
  int answered = 0;
  for (auto& c : crowd)
    if (!c.closed && c.send("ping?") && c.read_raw(11, 3000).value_or("") == "Echo: ping?") ++answered;
  EXPECT_EQ(answered, 1);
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

// A peer that takes a place and never completes the handshake: it says
// nothing, sends the key a byte a second, or sends half the key and stops.
enum class stall { silent, drip, half };

struct stalled_peer {
  stream_test::client c;
  stall kind = stall::silent;
  steady::time_point since;
  std::size_t sent = 0;

  bool open(int port, stall k, const std::string& from) {
    kind = k;
    sent = 0;
    c.close();
    c.in.clear();
    c.closed = false;
    if (!c.connect(port, 2000, from)) return false;
    since = steady::now();
    if (kind == stall::half) {
      sent = stream_test::default_key.size() / 2;
      c.send(stream_test::default_key.substr(0, sent));
    }
    return true;
  }
  // Drips the next byte when its second has come (never the last one); reads what is echoed.
  void step() {
    if (kind == stall::drip && sent + 1 < stream_test::default_key.size() &&
        steady::now() - since >= std::chrono::seconds(static_cast<long long>(sent) + 1))
      c.send(stream_test::default_key.substr(sent++, 1));
    c.pump(0);
    c.in.clear();
  }
};

// The handshake's deadline and the places per address, with the Linux and
// the Windows builds serving.
class StreamHandshake : public StreamHostile, public ::testing::WithParamInterface<std::string> {};

TEST_P(StreamHandshake, StalledHandshakesAreClosedAtTheDeadline) {
  serve("Server_handshake_timeout = 3\n", true, GetParam());
  if (!ready()) return;
  for (stall kind : {stall::silent, stall::drip, stall::half}) {
    SCOPED_TRACE(static_cast<int>(kind));
    stalled_peer p;
    ASSERT_TRUE(p.open(host->port, kind, "127.0.0.3"));
    while (!p.c.closed && steady::now() - p.since < std::chrono::seconds(15)) {
      p.step();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double lived = std::chrono::duration<double>(steady::now() - p.since).count();
    EXPECT_TRUE(p.c.closed);
    // Its 3 s, counted from when the server took it (at most a second after it came).
    EXPECT_GT(lived, 2.8);
    EXPECT_LT(lived, 5.0);
  }
  expect_still_healthy();
}

TEST_P(StreamHandshake, StalledHandshakesLockNoViewerOut) {
  serve("", true, GetParam());  // eight places, five seconds to send the key
  if (!ready()) return;
  // One machine keeps twelve stalled connections going, a new one as soon as
  // one of them is closed.
  std::atomic<bool> stop{false};
  std::atomic<int> reopened{0};
  std::thread attacker([&] {
    std::vector<stalled_peer> peers(12);
    for (std::size_t k = 0; k < peers.size(); ++k) peers[k].open(host->port, static_cast<stall>(k % 3), "127.0.0.2");
    while (!stop) {
      for (std::size_t k = 0; k < peers.size() && !stop; ++k) {
        peers[k].step();
        if (peers[k].c.closed && peers[k].open(host->port, static_cast<stall>(k % 3), "127.0.0.2")) ++reopened;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  // Long enough for them to take every place they can.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  // Viewers from this machine, one after another, each trying again when
  // turned away: let in (their first packet is answered, which needs no
  // frame) within the deadline and a second, and then served.
  for (int k = 0; k < 3; ++k) {
    const auto t0 = steady::now();
    stream_test::client v;
    bool let_in = false;
    while (!let_in && steady::now() - t0 < std::chrono::seconds(15)) {
      v.close();
      v.in.clear();
      v.closed = false;
      let_in = v.connect(host->port, 2000) && v.send("hello?") && v.read_raw(12, 3000).value_or("") == "Echo: hello?";
      if (!let_in) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double waited = std::chrono::duration<double>(steady::now() - t0).count();
    EXPECT_TRUE(let_in) << "viewer " << k;
    EXPECT_LT(waited, 6.0) << "viewer " << k;
    // The lists come in the frame's window of the scene, however busy the machine.
    EXPECT_EQ(v.handshake(stream_test::default_key, 20000).size(), 5u) << "viewer " << k;
    v.close();
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  stop = true;
  attacker.join();
  EXPECT_GT(reopened.load(), 8) << "the stalled connections were closed (at the deadline, or turned away)";
  expect_still_healthy();
}

INSTANTIATE_TEST_SUITE_P(Builds, StreamHandshake, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });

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

// Snapshot datagrams that arrive at a UDP socket within ms; the sender's port of the last.
std::vector<std::vector<std::uint8_t>> datagrams(nevo::platform::socket_id u, int ms, int& sender_port) {
  std::vector<std::vector<std::uint8_t>> out;
  const auto end = steady::now() + std::chrono::milliseconds(ms);
  std::vector<std::uint8_t> buf(70000);
  while (steady::now() < end) {
    if (nevo::platform::socket_wait(u, false, 50) <= 0) continue;
    std::string from;
    const int n = nevo::platform::socket_recv_from(u, buf.data(), static_cast<int>(buf.size()), from, sender_port);
    if (n > 0) out.emplace_back(buf.begin(), buf.begin() + n);
  }
  return out;
}

TEST_F(StreamHostile, UdpSnapshotsAndHostileDatagrams) {
  serve("Use_UDP = 1\n", false);
  if (!ready()) return;
  namespace plat = nevo::platform;
  // The viewer receives its snapshots on a UDP socket at its TCP connection's own address and port.
  stream_test::client c = host->connect();
  std::string address;
  int port = 0;
  ASSERT_TRUE(plat::socket_local(c.s, address, port));
  const plat::socket_id u = plat::udp_bind(address, port);
  ASSERT_NE(u, plat::no_socket);
  const auto opening = c.handshake();
  ASSERT_EQ(opening.size(), 5u);
  const std::vector<bool> atm = stream_test::planet_atmospheres(opening[2].payload);
  ASSERT_TRUE(c.send(request('v', 5)));

  // Each snapshot is one datagram framed as on TCP, its length field the
  // payload's size, and its records decode to exactly that size: the full
  // one first, then periodic ones ten times a second.
  auto check = [&](const std::vector<std::vector<std::uint8_t>>& got, const char* when) {
    SCOPED_TRACE(when);
    ASSERT_GE(got.size(), 5u);
    for (const auto& d : got) {
      ASSERT_GE(d.size(), 9u);
      EXPECT_EQ(d[0], 'v');
      EXPECT_EQ(stream_test::le32(&d[1]), static_cast<std::int32_t>(d.size() - 5));
      const std::vector<std::uint8_t> payload(d.begin() + 5, d.end());
      EXPECT_FALSE(stream_test::decode_snapshot(payload, atm).empty());
    }
  };
  int server_port = 0;
  const auto first = datagrams(u, 1500, server_port);
  check(first, "before");
  ASSERT_GT(server_port, 0);
  EXPECT_EQ(stream_test::le32(&first[0][5]), 7) << "the requested full snapshot: every object";
  const std::string log_before = read_file(host->root() + "/nevo.log");

  // Hostile datagrams at the server's UDP socket, from the viewer's port and
  // from another: short, a halt request, a snapshot request announcing a
  // huge length, one of the largest size a datagram can have. The server
  // never reads that socket: nothing of it may change anything.
  const plat::socket_id other = plat::udp_connect(address, server_port);
  const plat::socket_id stray = plat::udp_connect(address, host->port);  // the server's TCP port, over UDP
  ASSERT_NE(other, plat::no_socket);
  ASSERT_NE(stray, plat::no_socket);
  const std::vector<std::vector<std::uint8_t>> hostile = {
      {0x01}, request('h', 5), request('v', 0x7FFFFFFF), std::vector<std::uint8_t>(65507, 0xA5)};
  for (const auto& d : hostile) {
    const int n = static_cast<int>(d.size());
    EXPECT_EQ(plat::socket_send_to(u, d.data(), n, address, server_port), n);
    // The system refuses these after the first ("port unreachable"): the
    // server's socket takes datagrams from its viewer's port only, and
    // nothing listens for UDP at the TCP port.
    plat::socket_send(other, d.data(), n);
    plat::socket_send(stray, d.data(), n);
  }
  const auto after = datagrams(u, 1500, server_port);
  check(after, "after");
  EXPECT_FALSE(c.closed);
  EXPECT_EQ(read_file(host->root() + "/nevo.log"), log_before) << "nothing said";
  // A new viewer finds the scene as the first did.
  stream_test::client late = host->connect();
  const auto again = late.handshake();
  ASSERT_EQ(again.size(), 5u);
  for (int k : {0, 1, 2, 4}) EXPECT_EQ(again[k].payload, opening[k].payload) << k;
  for (plat::socket_id s : {u, other, stray}) plat::socket_close(s, false);
  const host_run& r = host->stop();
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_GT(host->frames(), 0);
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
