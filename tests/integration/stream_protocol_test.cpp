// The scene stream against the real server: nevo-host serving the stream
// scenario on a free port of 127.0.0.1, a test client over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "assets/grph.h"
#include "stream_server.h"

using namespace testsupport;
using stream_test::le32;
using stream_test::le64f;
using stream_test::message;
using stream_test::request;

namespace {

// The stream scenario's objects, by handle (object index + 1).
constexpr int sun = 1, mars = 2, earth = 3, sp1 = 4, pb1 = 5, far1 = 6;
constexpr double cam_x = 149578000000.0;

#define START_HOST(h, ...)                                                             \
  served_host h(find_host_build("native"), "stream");                                  \
  if (!h.start(__VA_ARGS__)) GTEST_SKIP() << "the demo root's meshes are not there"

std::string short_string(const std::vector<std::uint8_t>& p, std::size_t at) {
  return std::string(p.begin() + static_cast<std::ptrdiff_t>(at + 1), p.begin() + static_cast<std::ptrdiff_t>(at + 1 + p[at]));
}

// Handle -> name of the vessel list.
std::map<int, std::string> vessels_of(const message& i) {
  std::map<int, std::string> out;
  for (std::int32_t k = 0; k < le32(i.payload.data()); ++k)
    out[le32(&i.payload[4 + 396 * k + 256])] = short_string(i.payload, 4 + 396 * static_cast<std::size_t>(k));
  return out;
}

TEST(StreamProtocol, HandshakeEchoesOtherTextThenOpensWithNAndTheLists) {
  START_HOST(host);
  stream_test::client c = host.connect();
  ASSERT_TRUE(c.send("hello, server"));
  EXPECT_EQ(c.read_raw(19, 10000).value_or(""), "Echo: hello, server");
  // Still in the handshake: another text is echoed too, and a near miss of the key as well.
  ASSERT_TRUE(c.send("Lpeahjx_Msticmmgpa_35209X"));
  EXPECT_EQ(c.read_raw(31, 5000).value_or(""), "Echo: Lpeahjx_Msticmmgpa_35209X");

  auto opening = c.handshake();
  ASSERT_EQ(opening.size(), 5u);
  const message& n = opening[0];
  EXPECT_EQ(n.type, 'n');
  EXPECT_EQ(n.length, 9);  // the whole message: header and int32 0
  EXPECT_EQ(n.payload, std::vector<std::uint8_t>(4, 0));
  std::string order;
  for (std::size_t k = 1; k < 5; ++k) order += static_cast<char>(opening[k].type);
  EXPECT_EQ(order, "spTi");

  const message& s = opening[1];
  EXPECT_EQ(s.length, static_cast<std::int32_t>(s.payload.size() + 5));  // 's' counts the header too
  EXPECT_EQ(le32(s.payload.data()), 1);
  EXPECT_EQ(le32(&s.payload[4]), 3);
  EXPECT_EQ(std::string(s.payload.begin() + 8, s.payload.begin() + 11), "Sun");
  EXPECT_EQ(le32(&s.payload[11]), sun);
  EXPECT_DOUBLE_EQ(le64f(&s.payload[15 + 24]), 696000000.0);

  const message& p = opening[2];
  EXPECT_EQ(p.length, static_cast<std::int32_t>(p.payload.size()));  // only the payload
  ASSERT_EQ(p.payload.size(), 4u + 2 * 421);
  EXPECT_EQ(short_string(p.payload, 4), "Mars");
  EXPECT_EQ(short_string(p.payload, 4 + 421), "Earth");
  EXPECT_EQ(le32(&p.payload[4 + 421 + 256]), earth);
  EXPECT_DOUBLE_EQ(le64f(&p.payload[4 + 421 + 260]), 149598000000.0);
  EXPECT_EQ(stream_test::planet_atmospheres(p.payload), (std::vector<bool>{false, true}));
  EXPECT_DOUBLE_EQ(le64f(&p.payload[4 + 421 + 349 + 16]), 6371000.0);  // the haze radius
  EXPECT_EQ(p.payload[4 + 421 + 349 + 68], 1);                         // clouds

  const message& T = opening[3];
  const std::int32_t surfaces = le32(T.payload.data());
  ASSERT_EQ(T.payload.size(), 4u + 273 * static_cast<std::size_t>(surfaces));
  std::set<std::string> names;
  for (std::int32_t k = 0; k < surfaces; ++k) names.insert(short_string(T.payload, 4 + 273 * static_cast<std::size_t>(k) + 17));
  EXPECT_TRUE(names.count("spaceplane.bmp"));

  const message& i = opening[4];
  ASSERT_EQ(i.payload.size(), 4u + 3 * 396);
  EXPECT_EQ(vessels_of(i), (std::map<int, std::string>{{sp1, "SP-1"}, {pb1, "PB-1"}, {far1, "FAR-1"}}));
  EXPECT_DOUBLE_EQ(le64f(&i.payload[4 + 260 + 24]), 7.0);    // SP-1's second vector
  EXPECT_DOUBLE_EQ(le64f(&i.payload[4 + 260 + 56]), 2.5);    // its second value
  EXPECT_EQ(host.stop().result.exit_code, 0);
}

TEST(StreamProtocol, SnapshotsFullAtOnceThenPeriodicEvery100msCulledByDistance) {
  START_HOST(host);
  stream_test::client c = host.connect();
  auto opening = c.handshake();
  ASSERT_EQ(opening.size(), 5u);
  const auto atm = stream_test::planet_atmospheres(opening[2].payload);

  const auto asked = stream_test::steady::now();
  ASSERT_TRUE(c.send(request('v', 5)));
  auto first = c.read_type('v', 5000);
  ASSERT_TRUE(first);
  EXPECT_LT(first->when - asked, std::chrono::milliseconds(1000));
  EXPECT_EQ(first->length, static_cast<std::int32_t>(first->payload.size()));
  const auto full = stream_test::decode_snapshot(first->payload, atm);
  ASSERT_EQ(full.size(), 1u + 1 + 2 + 3);  // camera, Sun, Mars, Earth, three vessels
  EXPECT_EQ(full[0].kind, 1);
  EXPECT_DOUBLE_EQ(full[0].pos[0], cam_x);
  EXPECT_EQ(full[1].kind, 2);
  EXPECT_EQ(full[2].kind, 3);
  EXPECT_EQ(full[2].id, 0);
  EXPECT_EQ(full[3].id, 1);
  EXPECT_GT(full[3].atmosphere[0], 6371000.0);  // Earth's atmosphere ends above its surface
  std::set<int> vessels;
  for (const auto& r : full)
    if (r.kind == 4) vessels.insert(r.id);
  EXPECT_EQ(vessels, (std::set<int>{sp1, pb1, far1}));

  // Periodic snapshots: measured where they arrive, on a loaded machine.
  std::vector<message> periodic;
  while (periodic.size() < 26) {
    auto m = c.read_type('v', 2000);
    ASSERT_TRUE(m) << "periodic snapshots stopped after " << periodic.size();
    periodic.push_back(std::move(*m));
  }
  std::vector<double> gaps;
  for (std::size_t k = 2; k < periodic.size(); ++k)
    gaps.push_back(std::chrono::duration<double, std::milli>(periodic[k].when - periodic[k - 1].when).count());
  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  const double mean = std::chrono::duration<double, std::milli>(periodic.back().when - periodic[1].when).count() /
                      static_cast<double>(periodic.size() - 2);
  EXPECT_NEAR(median, 100.0, 30.0);
  EXPECT_NEAR(mean, 100.0, 30.0);

  for (const message& m : periodic) {
    const auto recs = stream_test::decode_snapshot(m.payload, atm);
    ASSERT_EQ(recs.size(), 4u);  // camera, Earth, SP-1, PB-1: no star, not Mars, not FAR-1
    EXPECT_EQ(recs[1].kind, 3);
    EXPECT_EQ(recs[1].id, 1);  // Earth keeps its ordinal though Mars is left out
    EXPECT_EQ(recs[2].id, sp1);
    EXPECT_EQ(recs[3].id, pb1);
    for (const auto& r : recs) EXPECT_DOUBLE_EQ(r.third[0], 149578000024.749);  // the camera target
  }

  // The next full one has them all again, with the same ordinals.
  ASSERT_TRUE(c.send(request('v', 5)));
  std::optional<message> again;
  for (int k = 0; k < 10 && (!again || again->payload.size() < first->payload.size()); ++k) again = c.read_type('v', 2000);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->payload, first->payload);  // nothing moves in this scene
  EXPECT_EQ(host.stop().result.exit_code, 0);
}

TEST(StreamProtocol, KeepAliveEvery2sWithoutSubscription) {
  START_HOST(host);
  stream_test::client c = host.connect();
  ASSERT_EQ(c.handshake().size(), 5u);
  const auto opened = stream_test::steady::now();
  std::vector<message> got;
  while (stream_test::steady::now() - opened < std::chrono::milliseconds(6500))
    if (auto m = c.read(200)) got.push_back(std::move(*m));
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].type, 1);
    EXPECT_EQ(got[k].length, 6);
    EXPECT_EQ(got[k].payload, std::vector<std::uint8_t>{0});
    const double at = std::chrono::duration<double>(got[k].when - opened).count();
    EXPECT_NEAR(at, 2.0 * static_cast<double>(k + 1), 0.4) << k;
  }
  EXPECT_EQ(host.stop().result.exit_code, 0);
}

// The groups of a mesh file as the engine's reader sees them.
nevo::typmsh mesh_file(const std::string& root, const std::string& name) {
  nevo::typmsh m;
  EXPECT_EQ(nevo::rdmsh(m, root + "/Meshes/" + name, ""), 1) << name;
  return m;
}

// Compares an 'm' payload with a mesh file: group by group, every vertex's
// position, normal and texture coordinates, every index.
void expect_mesh_matches(const message& m, const nevo::typmsh& file) {
  const auto& p = m.payload;
  ASSERT_GE(p.size(), 21u);
  const std::int32_t groups = le32(&p[13]);
  ASSERT_EQ(groups, static_cast<std::int32_t>(file.grps.size()));
  std::size_t at = 21;
  for (std::int32_t g = 0; g < groups; ++g) {
    const nevo::typmshgrp& fg = file.grps[static_cast<std::size_t>(g)];
    ASSERT_LE(at + 66, p.size());
    const std::int32_t nv = le32(&p[at]), ni = le32(&p[at + 4]);
    ASSERT_EQ(nv, static_cast<std::int32_t>(fg.verts.size())) << "group " << g;
    ASSERT_EQ(ni, static_cast<std::int32_t>(fg.idx.size())) << "group " << g;
    at += 66;
    ASSERT_LE(at + 68 * static_cast<std::size_t>(nv) + 4 * static_cast<std::size_t>(ni), p.size());
    for (std::int32_t v = 0; v < nv; ++v) {
      float f[17];
      std::memcpy(f, &p[at + 68 * static_cast<std::size_t>(v)], sizeof f);
      const nevo::pntyp& e = fg.verts[static_cast<std::size_t>(v)];
      const float want[8] = {e.nx, e.ny, e.nz, e.x, e.y, e.z, e.u, e.v};
      const float got[8] = {f[0], f[1], f[2], f[3], f[4], f[5], f[9], f[10]};
      for (int k = 0; k < 8; ++k) ASSERT_EQ(got[k], want[k]) << "group " << g << " vertex " << v << " value " << k;
    }
    at += 68 * static_cast<std::size_t>(nv);
    for (std::int32_t k = 0; k < ni; ++k) ASSERT_EQ(le32(&p[at + 4 * static_cast<std::size_t>(k)]), fg.idx[static_cast<std::size_t>(k)]);
    at += 4 * static_cast<std::size_t>(ni);
  }
  EXPECT_EQ(at, p.size());
}

TEST(StreamProtocol, MeshesOfEveryVesselAndTextureFiles) {
  if (!std::filesystem::exists(std::string(NEVO_TESTDATA_DIR) + "/orbiter/meshes/ShuttlePB.msh"))
    GTEST_SKIP() << "the shared test data is not there: the scenario's real vessels are missing from the demo root";
  START_HOST(host);
  stream_test::client c = host.connect();
  auto opening = c.handshake();
  ASSERT_EQ(opening.size(), 5u);

  ASSERT_TRUE(c.send(request('m', 5)));
  std::map<int, message> meshes;
  for (int k = 0; k < 3; ++k) {
    auto m = c.read_type('m', 20000);
    ASSERT_TRUE(m);
    EXPECT_EQ(le32(&m->payload[4]), 0);  // each vessel has one mesh
    meshes[le32(m->payload.data())] = std::move(*m);
  }
  ASSERT_EQ(meshes.size(), 3u);
  EXPECT_EQ(le32(&meshes[sp1].payload[8]), 3);  // visibility as the scenario gives it
  const auto spaceplane = mesh_file(host.root(), "spaceplane.msh");
  const auto shuttle = mesh_file(host.root(), "ShuttlePB.msh");
  expect_mesh_matches(meshes[sp1], spaceplane);
  expect_mesh_matches(meshes[pb1], shuttle);
  expect_mesh_matches(meshes[far1], shuttle);

  // Texture files by surface index: whole, size 0 when the file has gone, no answer without a name.
  const message& T = opening[3];
  std::map<std::string, int> index;
  for (std::int32_t k = 0; k < le32(T.payload.data()); ++k) {
    const std::size_t rec = 4 + 273 * static_cast<std::size_t>(k);
    index[short_string(T.payload, rec + 17)] = le32(&T.payload[rec]);
  }
  ASSERT_TRUE(index.count("spaceplane.bmp"));
  ASSERT_TRUE(index.count(""));  // the screen, at least, has no name
  const std::string bmp = read_file(host.root() + "/Textures/spaceplane.bmp");
  ASSERT_TRUE(c.send(request('t', 9, index["spaceplane.bmp"])));
  auto t = c.read_type('t', 10000);
  ASSERT_TRUE(t);
  EXPECT_EQ(le32(t->payload.data()), index["spaceplane.bmp"]);
  EXPECT_EQ(le32(&t->payload[4]), static_cast<std::int32_t>(bmp.size()));
  EXPECT_EQ(std::string(t->payload.begin() + 8, t->payload.end()), bmp);

  // A surface whose file is gone (the wing texture, removed after loading).
  std::string wing;
  for (const auto& [name, k] : index)
    if (name.find("wing") != std::string::npos) wing = name;
  ASSERT_FALSE(wing.empty());
  for (const auto& e : std::filesystem::directory_iterator(host.root() + "/Textures"))
    if (e.path().filename().string().find("wing") != std::string::npos) std::filesystem::remove(e.path());
  ASSERT_TRUE(c.send(request('t', 9, index[wing])));
  t = c.read_type('t', 10000);
  ASSERT_TRUE(t);
  EXPECT_EQ(le32(t->payload.data()), index[wing]);
  EXPECT_EQ(le32(&t->payload[4]), 0);
  EXPECT_EQ(t->payload.size(), 8u);

  // Nameless: nothing comes back; the 'v' asked right after is the next answer.
  ASSERT_TRUE(c.send(request('t', 9, index[""])));
  ASSERT_TRUE(c.send(request('v', 5)));
  std::optional<message> next;
  do next = c.read(5000);
  while (next && next->type == 1);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->type, 'v');
  EXPECT_EQ(host.stop().result.exit_code, 0);
}

}  // namespace
