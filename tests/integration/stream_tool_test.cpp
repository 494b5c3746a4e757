// The reference viewer (nevo-tool stream) and the server agree on every
// message type: nevo-host serves, natively or the Windows build under Wine,
// and the native tool reads; the test's own client decodes the same messages
// independently.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "assets/grph.h"
#include "stream_server.h"

using namespace testsupport;
using stream_test::le32;
using stream_test::request;

namespace {

std::string fnv_hex(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

std::string type_of(const std::string& line) {
  const auto p = line.find("\"type\":\"");
  return p == std::string::npos ? "" : line.substr(p + 8, line.find('"', p + 8) - p - 8);
}

std::vector<std::string> of_type(const std::vector<std::string>& lines, const std::string& type) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (type_of(l) == type) out.push_back(l);
  return out;
}

run_result run_tool(const served_host& h, const std::string& args) {
  return run(shell_quote(std::string(NEVO_BINARY_DIR) + "/bin/nevo-tool") + " stream 127.0.0.1:" +
                 std::to_string(h.port) + " " + args,
             120);
}

class StreamTool : public ::testing::TestWithParam<std::string> {};

TEST_P(StreamTool, ViewerAndServerAgreeOnEveryMessage) {
  const host_build b = find_host_build(GetParam());
  NEVO_REQUIRE_BUILD(b);
  served_host host(b, "stream-tool");
  if (!host.start()) GTEST_SKIP() << "the demo root's meshes are not there";
  // Until the scene is loaded a mesh is answered from a fresh import of the
  // vessel's mesh, after that from the converted one: both readers must see
  // the same one.
  ASSERT_TRUE(host.wait_first_frame()) << "the host drew no frame";

  // The test's own reading of the opening lists and the meshes.
  stream_test::client c = host.connect(120000);
  auto opening = c.handshake();
  ASSERT_EQ(opening.size(), 5u);
  const auto& T = opening[3].payload;
  int bmp_index = -1;
  for (std::int32_t k = 0; k < le32(T.data()); ++k) {
    const std::size_t rec = 4 + 273 * static_cast<std::size_t>(k);
    if (std::string(T.begin() + static_cast<std::ptrdiff_t>(rec + 18), T.begin() + static_cast<std::ptrdiff_t>(rec + 18 + T[rec + 17])) == "spaceplane.bmp")
      bmp_index = le32(&T[rec]);
  }
  ASSERT_GE(bmp_index, 0);
  ASSERT_TRUE(c.send(request('m', 5)));
  std::vector<std::string> mesh_sums;
  for (int k = 0; k < 3; ++k) {
    auto m = c.read_type('m', 30000);
    ASSERT_TRUE(m);
    mesh_sums.push_back(fnv_hex(std::string(m->payload.begin(), m->payload.end())));
  }
  c.close();

  const run_result r = run_tool(host, "--subscribe 2.5 --meshes --texture " + std::to_string(bmp_index));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(type_of(lines[0]), "n");
  EXPECT_TRUE(has(lines[0], "\"length\":9,")) << lines[0];
  EXPECT_EQ(type_of(lines[1]), "s");
  EXPECT_EQ(type_of(lines[2]), "p");
  EXPECT_EQ(type_of(lines[3]), "T");
  EXPECT_EQ(type_of(lines[4]), "i");
  for (const auto& l : lines) EXPECT_FALSE(has(l, "truncated")) << l;

  EXPECT_TRUE(has(lines[1], "{\"name\":\"Sun\",\"handle\":1,\"pos\":[0,0,0],\"size\":696000000,\"colour\":[255,242,161,255]}"))
      << lines[1];
  EXPECT_TRUE(has(lines[2], "\"name\":\"Mars\",\"handle\":2,")) << lines[2];
  EXPECT_TRUE(has(lines[2], "\"name\":\"Earth\",\"handle\":3,\"pos\":[149598000000,0,0]")) << lines[2];
  EXPECT_TRUE(has(lines[2], "\"atmosphere\":true,\"haze\":{")) << lines[2];
  EXPECT_TRUE(has(lines[3], "\"name\":\"spaceplane.bmp\"")) << lines[3];
  EXPECT_TRUE(has(lines[4], "\"count\":3,")) << lines[4];
  EXPECT_TRUE(has(lines[4], "\"name\":\"SP-1\",\"handle\":4,\"pos\":[149578000024.74899,0,24.748999999999999],"
                            "\"vec2\":[7,8,9],\"size\":8,\"value2\":2.5"))
      << lines[4];
  EXPECT_TRUE(has(lines[4], "\"name\":\"FAR-1\",\"handle\":6,\"pos\":[149578000000,2000000,0]")) << lines[4];

  // Meshes: the same bytes the test's client received, and the mesh files' counts.
  const auto meshes = of_type(lines, "m");
  ASSERT_EQ(meshes.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(has(meshes[k], "\"checksum\":\"" + mesh_sums[k] + "\"")) << meshes[k];
  nevo::typmsh spaceplane;
  ASSERT_EQ(nevo::rdmsh(spaceplane, host.root() + "/Meshes/spaceplane.msh", ""), 1);
  std::size_t vertices = 0;
  for (const auto& g : spaceplane.grps) vertices += g.verts.size();
  EXPECT_TRUE(has(meshes[0], "\"handle\":4,\"mesh\":0,\"visibility\":3,\"flag\":0,\"groups\":" +
                                 std::to_string(spaceplane.grps.size()) + ","))
      << meshes[0];
  EXPECT_TRUE(has(meshes[0], "\"vertices\":" + std::to_string(vertices) + ",")) << meshes[0];

  // The texture file, byte for byte.
  const auto textures = of_type(lines, "t");
  ASSERT_EQ(textures.size(), 1u);
  const std::string bmp = read_file(host.root() + "/Textures/spaceplane.bmp");
  EXPECT_TRUE(has(textures[0], "\"index\":" + std::to_string(bmp_index) + ",\"size\":" + std::to_string(bmp.size()) +
                                   ",\"checksum\":\"" + fnv_hex(bmp) + "\""))
      << textures[0];

  // Snapshots: the full one first (seven records, Earth's atmosphere tail), then periodic ones (four).
  const auto snaps = of_type(lines, "v");
  ASSERT_GE(snaps.size(), 10u);
  EXPECT_TRUE(has(snaps[0], "\"count\":7,")) << snaps[0];
  EXPECT_TRUE(has(snaps[0], "\"kind\":3,\"id\":1,")) << snaps[0];
  EXPECT_TRUE(has(snaps[0], "\"atmosphere\":[")) << snaps[0];
  EXPECT_TRUE(has(snaps.back(), "\"count\":4,")) << snaps.back();
  EXPECT_TRUE(has(snaps.back(), "\"kind\":4,\"id\":4,\"pos\":[149578000024.74899,0,24.748999999999999]")) << snaps.back();
  EXPECT_FALSE(has(snaps.back(), "\"id\":6,"));
  for (const auto& s : snaps) EXPECT_TRUE(has(s, "\"channel\":\"tcp\""));
  // A keep-alive within the 2.5 s.
  const auto pings = of_type(lines, "ping");
  ASSERT_GE(pings.size(), 1u);
  EXPECT_TRUE(has(pings[0], "\"code\":1,\"length\":6,\"channel\":\"tcp\",\"value\":0")) << pings[0];

  // A wrong key is echoed and the tool says so.
  const run_result refused = run_tool(host, "--key not-the-key");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(has(refused.out, "{\"type\":\"echo\",\"text\":\"not-the-key\"}")) << refused.out;
  EXPECT_EQ(host.stop().result.exit_code, 0);
}

TEST_P(StreamTool, SnapshotsOverUdp) {
  const host_build b = find_host_build(GetParam());
  NEVO_REQUIRE_BUILD(b);
  served_host host(b, "stream-udp");
  if (!host.start("Use_UDP = 1\n")) GTEST_SKIP() << "the demo root's meshes are not there";
  stream_test::client probe = host.connect(120000);  // waits for the host to listen
  probe.close();
  const run_result r = run_tool(host, "--udp --subscribe 1.5");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  const auto snaps = of_type(lines, "v");
  ASSERT_GE(snaps.size(), 5u);
  EXPECT_TRUE(has(snaps[0], "\"count\":7,")) << snaps[0];  // the requested full one comes by UDP as well
  for (const auto& s : snaps) EXPECT_TRUE(has(s, "\"channel\":\"udp\"")) << s;
  // Everything else stays on TCP.
  for (const auto& l : lines)
    EXPECT_TRUE(type_of(l) == "v" || has(l, "\"channel\":\"tcp\"")) << l;
  EXPECT_EQ(host.stop().result.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, StreamTool, ::testing::Values("native", "wine"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
