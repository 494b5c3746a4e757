// What the server does with the bytes a viewer sends, and the payloads it
// answers with, on a small simulated world (no sockets: the messages are
// caught where they would be sent).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "net/netscene.h"
#include "net/netsess.h"
#include "net/netwire.h"
#include "stream_client.h"
#include "stream_world.h"
#include "support.h"
#include "surface/glras_surface.h"

using namespace nevo;
using stream_test::le32;
using stream_test::le64f;
using stream_test::request;

namespace {

struct sent {
  bool reliable;
  std::vector<std::uint8_t> bytes;
};
std::vector<sent> outbox;

bool catch_message(netsess&, bool reliable, std::span<const std::uint8_t> m) {
  outbox.push_back({reliable, std::vector<std::uint8_t>(m.begin(), m.end())});
  return true;
}

class requests : public ::testing::Test {
 protected:
  testsupport::temp_dir dir{"net-requests"};
  netsess s;
  void SetUp() override {
    stream_world::setup(3);
    outbox.clear();
    s.sink = &catch_message;
    tx_clear();
    tex_root = dir / "Textures";
    std::filesystem::create_directories(tex_root);
    std::filesystem::create_directories(tex_root + "2");
  }
  void TearDown() override { tx_clear(); }
  bool feed(const std::vector<std::uint8_t>& bytes) {
    s.inbox.insert(s.inbox.end(), bytes.begin(), bytes.end());
    return net_requests(s);
  }
  static std::uint8_t type_of(const sent& m) { return m.bytes[0]; }
};

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(requests, LengthFieldsOutsideHeaderAndBufferEndTheConnection) {
  for (std::int32_t length : {-1, 0, 4, 65537, 2147483647, static_cast<std::int32_t>(0x80000000u)}) {
    s.inbox.clear();
    EXPECT_FALSE(feed(request('v', length))) << length;
    EXPECT_TRUE(outbox.empty()) << length;
  }
  // The same checks hold for a type the server does not know.
  s.inbox.clear();
  EXPECT_FALSE(feed(request('z', -1)));
  // The largest length the buffer holds is still a request.
  s.inbox.clear();
  EXPECT_TRUE(feed(request('e', 65536)));
}

TEST_F(requests, IncompleteRequestsWaitForTheirBytes) {
  EXPECT_TRUE(feed({'v', 5, 0}));  // a header cut short
  EXPECT_EQ(s.inbox.size(), 3u);
  EXPECT_GE(s.inbox_since, 0);
  EXPECT_TRUE(outbox.empty());
  EXPECT_TRUE(feed({0, 0}));  // the rest: a full snapshot goes out
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_EQ(type_of(outbox[0]), 'v');
  EXPECT_TRUE(s.inbox.empty());
  EXPECT_EQ(s.inbox_since, -1);

  // A length that promises more than the type reads is waited for as well...
  outbox.clear();
  EXPECT_TRUE(feed(request('m', 12)));
  EXPECT_TRUE(outbox.empty());
  EXPECT_TRUE(feed({1, 6, 0, 0, 0, 0, 0}));  // 'm' runs; a keep-alive follows at its fixed length
  EXPECT_EQ(outbox.size(), 3u);
  EXPECT_EQ(s.inbox.size(), 1u);
  // A length below what the type reads never makes it read past the received bytes.
  s.inbox.clear();
  outbox.clear();
  EXPECT_TRUE(feed(request('t', 5)));
  EXPECT_TRUE(outbox.empty());
  EXPECT_EQ(s.inbox.size(), 5u);
}

TEST_F(requests, UnknownRequestDiscardsTheRestButNotWhatCameBefore) {
  EXPECT_TRUE(feed(concat({request('v', 5), request('x', 5), request('v', 5)})));
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_TRUE(s.inbox.empty());
  EXPECT_EQ(s.subscribed, 1);
}

TEST_F(requests, HaltFromAnotherMachineIsDroppedLikeAnUnknownRequest) {
  s.loopback = false;
  EXPECT_TRUE(feed(concat({request('h', 5), request('v', 5)})));
  EXPECT_TRUE(outbox.empty());  // still running, and the rest was discarded
  EXPECT_TRUE(s.inbox.empty());
}

TEST_F(requests, AdvancesByTheFixedLengthOfEachRequest) {
  // Keep-alive (6), 'e' (12), 'v' (5), back to back.
  EXPECT_TRUE(feed(concat({request(1, 6), {0}, request('e', 12), std::vector<std::uint8_t>(7, 0), request('v', 5)})));
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_EQ(type_of(outbox[0]), 'v');
  EXPECT_FALSE(outbox[0].reliable);
}

TEST_F(requests, TextureAnswers) {
  testsupport::write_file(tex_root + "/hull.dds", "DDS hull bytes");
  testsupport::write_file(tex_root + "2/extra.dds", std::string("second folder\0bytes", 19));
  const int named = txnew("hull.dds", 64, 64, false, false, true, false);
  const int second = txnew("extra.dds", 8, 8, false, false, true, false);
  const int missing = txnew("gone.dds", 8, 8, false, false, true, false);
  const int nameless = txnew("", 32, 32, false, false, true, false);
  const int released = txnew("hull.dds", 8, 8, false, false, true, false);
  tx_slot(released)->in_use = 0;

  auto answer = [&](int index) {
    outbox.clear();
    EXPECT_TRUE(feed(request('t', 9, index)));
    return outbox;
  };
  auto check = [&](int index, const std::string& content) {
    auto out = answer(index);
    ASSERT_EQ(out.size(), 1u) << index;
    const auto& m = out[0].bytes;
    EXPECT_TRUE(out[0].reliable);
    EXPECT_EQ(m[0], 't');
    EXPECT_EQ(le32(&m[1]), static_cast<std::int32_t>(8 + content.size()));
    EXPECT_EQ(le32(&m[5]), index);
    EXPECT_EQ(le32(&m[9]), static_cast<std::int32_t>(content.size()));
    EXPECT_EQ(std::string(m.begin() + 13, m.end()), content);
  };
  check(named, "DDS hull bytes");
  check(second, std::string("second folder\0bytes", 19));
  check(missing, "");
  for (int index : {nameless, released, -1, tx_capacity(), 1 << 30}) EXPECT_TRUE(answer(index).empty()) << index;
}

TEST_F(requests, MeshesOfEveryVessel) {
  EXPECT_TRUE(feed(request('m', 5)));
  ASSERT_EQ(outbox.size(), 3u);  // three vessels with one mesh each
  for (std::size_t k = 0; k < outbox.size(); ++k) {
    const auto& m = outbox[k].bytes;
    ASSERT_EQ(m[0], 'm');
    const std::uint8_t* p = m.data() + 5;
    EXPECT_EQ(static_cast<std::size_t>(le32(&m[1])), m.size() - 5);
    EXPECT_EQ(le32(p), static_cast<std::int32_t>(4 + k));  // object handle: index + 1
    EXPECT_EQ(le32(p + 4), 0);                               // mesh index
    EXPECT_EQ(le32(p + 8), 1);                               // visibility
    EXPECT_EQ(le32(p + 13), 1);                              // groups
    const std::uint8_t* g = p + 21;
    EXPECT_EQ(le32(g), 4);      // vertices
    EXPECT_EQ(le32(g + 4), 6);  // indices
    EXPECT_EQ(m.size(), 5u + 21 + 66 + 4 * 68 + 6 * 4);
    const std::uint8_t* v = g + 66;
    const stream_world::mesh& src = stream_world::world().meshes[3 + k];
    for (int i = 0; i < 4; ++i) {
      float f[17];
      std::memcpy(f, v + 68 * i, sizeof f);  // little-endian floats: the test machine's own order
      EXPECT_EQ(f[3], src.verts[static_cast<std::size_t>(i)].x);
      EXPECT_EQ(f[4], src.verts[static_cast<std::size_t>(i)].y);
      EXPECT_EQ(f[2], src.verts[static_cast<std::size_t>(i)].nz);
      EXPECT_EQ(f[9], src.verts[static_cast<std::size_t>(i)].u);
    }
    const std::uint8_t* idx = v + 4 * 68;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(le32(idx + 4 * i), src.idx[static_cast<std::size_t>(i)]);
  }
}

TEST(StreamPayloads, ListRecordsHaveTheirSizes) {
  stream_world::setup(4);
  const auto stars = star_list();
  EXPECT_EQ(le32(stars.data()), 1);
  EXPECT_EQ(stars.size(), 4u + 4 + 3 + 4 + 24 + 8 + 4);  // "Sun"
  EXPECT_EQ(le32(&stars[4]), 3);
  EXPECT_EQ(std::string(stars.begin() + 8, stars.begin() + 11), "Sun");
  EXPECT_EQ(std::vector<std::uint8_t>(stars.end() - 4, stars.end()), (std::vector<std::uint8_t>{255, 242, 161, 255}));

  const auto planets = planet_list();
  ASSERT_EQ(planets.size(), 4u + 2 * 421);
  EXPECT_EQ(le32(planets.data()), 2);
  EXPECT_EQ(planets[4], 3);  // "Far": length byte, then the name
  EXPECT_EQ(stream_test::planet_atmospheres(planets), (std::vector<bool>{false, true}));
  // Earth's description: colour from parameter 6, radius, ..., the cloud byte at 68.
  const std::uint8_t* haze = &planets[4 + 421 + 349];
  float colour[4];
  std::memcpy(colour, haze, sizeof colour);
  EXPECT_FLOAT_EQ(colour[0], 0.5f);
  EXPECT_FLOAT_EQ(colour[3], 255.0f);
  EXPECT_DOUBLE_EQ(le64f(haze + 16), 6.371e6);
  EXPECT_EQ(haze[68], 1);
  // Far has no atmosphere: 72 zero bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(&planets[4 + 349], &planets[4 + 421]), std::vector<std::uint8_t>(72, 0));

  const auto vessels = vessel_list();
  EXPECT_EQ(vessels.size(), 4u + 4 * 396);
  EXPECT_EQ(le32(&vessels[4 + 256]), 4);  // V0 is object 4

  tx_clear();
  txnew("a.dds", 16, 8, false, false, true, false);
  txnew(std::string(300, 'n'), 1, 1, false, false, true, false);
  const auto table = surface_table();
  ASSERT_EQ(table.size(), 4u + 2 * 273);
  EXPECT_EQ(le32(&table[4 + 5]), 16);
  EXPECT_EQ(table[4 + 273 + 17], 255);  // a name cut to 255 characters
  EXPECT_EQ(tx_slot(0)->unsent, 0);
  tx_clear();
}

TEST(StreamPayloads, PeriodicSnapshotsCullFarObjectsAndKeepOrdinals) {
  stream_world::setup(2);
  auto& w = stream_world::world();
  w.objects[4].pos.z += 2.0e6;  // V1 2 000 km away
  cam_capture();
  const std::vector<bool> atm{false, true};

  const auto full = stream_test::decode_snapshot(snapshot(true), atm);
  ASSERT_EQ(full.size(), 1u + 1 + 2 + 2);
  EXPECT_EQ(full[0].kind, 1);
  EXPECT_EQ(full[1].kind, 2);
  EXPECT_EQ(full[2].kind, 3);
  EXPECT_EQ(full[2].id, 0);
  EXPECT_EQ(full[3].id, 1);
  EXPECT_EQ(full[5].id, 5);  // vessels carry their object handle
  EXPECT_DOUBLE_EQ(full[3].atmosphere[0], 6.571e6);  // byte 56 of the atmosphere record
  EXPECT_DOUBLE_EQ(full[3].atmosphere[1], 1.1);     // planet parameter 11
  EXPECT_NEAR(full[3].atmosphere[2], 7.0, 1e-9);     // density at the camera's distance (7 000 km)
  EXPECT_DOUBLE_EQ(full[3].atmosphere[3], 100.0);   // byte 8
  EXPECT_DOUBLE_EQ(full[3].atmosphere[6], 1100.0);  // bytes 88..95

  const auto periodic = stream_test::decode_snapshot(snapshot(false), atm);
  ASSERT_EQ(periodic.size(), 3u);  // camera, Earth, V0: no stars, not Far, not V1
  EXPECT_EQ(periodic[1].kind, 3);
  EXPECT_EQ(periodic[1].id, 1);  // Earth keeps its ordinal
  EXPECT_EQ(periodic[2].id, 4);
  // Every record's third vector is the camera target's position (V0).
  for (const auto& r : periodic) EXPECT_DOUBLE_EQ(r.third[0], w.objects[3].pos.x);
}

}  // namespace
