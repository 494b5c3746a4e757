// The settings table: defaults, and how NEVOClient.cfg entries apply.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/log.h"
#include "core/nevodata.h"
#include "gl/opengl1x.h"
#include "host/nevcvar.h"
#include "support.h"

using namespace nevo;
using namespace testsupport;

namespace {

// Runs apply_defaults in a folder holding the given settings file (none when empty).
nevoscene settings_from(const std::string& file_text, bool with_file = true) {
  temp_dir dir("settings");
  if (with_file) write_file(dir / "NEVOClient.cfg", file_text);
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  nevoscene scn;
  // Start from values the defaults must overwrite.
  scn.projection = 9;
  scn.shadowmap_size = 1;
  scn.real_rings = 0;
  scn.menu_open = 1;
  apply_defaults(scn);
  std::filesystem::current_path(old);
  return scn;
}

}  // namespace

TEST(Settings, WithoutFileEveryDefaultHolds) {
  aux_info = false;
  server_mode = true;
  nevoscene s = settings_from("", false);
  EXPECT_EQ(camera2_side, 0);
  EXPECT_TRUE(aux_info);
  EXPECT_TRUE(gdi_emulation);
  EXPECT_FALSE(server_mode);
  EXPECT_FALSE(use_udp);
  EXPECT_TRUE(check_for_ng);
  EXPECT_TRUE(dbg_gpu_info_write);
  EXPECT_TRUE(gl_shm4);
  EXPECT_EQ(s.smooth_tex, 1);
  EXPECT_EQ(s.compress_tex, 1);
  EXPECT_EQ(s.mipmaps, 1);
  EXPECT_EQ(s.shadows_on, 1);
  EXPECT_EQ(s.shadows_mode, 0);
  EXPECT_EQ(s.auto_res, 0);
  EXPECT_EQ(s.projection, 0);
  EXPECT_EQ(s.terrain, 0);
  EXPECT_EQ(s.camera2, 0);
  EXPECT_EQ(s.shadowmap_size, 512);
  EXPECT_EQ(s.camera2_size, 256);
  EXPECT_DOUBLE_EQ(s.stereo_dist, 0.05);
  EXPECT_EQ(s.real_rings, 1);
  EXPECT_EQ(s.menu_key, 118);
  EXPECT_EQ(s.menu_key_label, "F7");
  EXPECT_EQ(s.shot_key, 86);
  EXPECT_EQ(s.shot_key_label, "V");
  EXPECT_EQ(s.menu_open, 0);
  EXPECT_EQ(s.sun_tint, 1);
  EXPECT_EQ(s.cfg1, 14);
  EXPECT_EQ(s.cfg9, 1);
  EXPECT_EQ(s.cfg10, 1);
  EXPECT_EQ(s.gl_reset, 1);
}

TEST(Settings, EntriesApplyByExactKey) {
  nevoscene s = settings_from(
      "Shadows_Mode = Med_Stencil\n"
      "Shadows_Mode = Medium\n"   // not a known name: leaves Med_Stencil
      "aux_info = 0\n"            // wrong case: ignored
      "Projection = 2\n"
      "Projection = 4\n"          // the last value wins
      "Camera-2_Mode = Landing\n"
      "Fast_Multilight = 1\n"
      "Stereo_distance = 0.125\n"
      "Shadow_Maps_Resolution = 1024\n"
      "Real_rings = 0\n"
      "Unknown_Key = 5\n");
  EXPECT_EQ(s.shadows_mode, 3);
  EXPECT_TRUE(aux_info);
  EXPECT_EQ(s.projection, 4);
  EXPECT_EQ(camera2_side, 1);
  EXPECT_FALSE(gl_shm4);
  EXPECT_DOUBLE_EQ(s.stereo_dist, 0.125);
  EXPECT_EQ(s.shadowmap_size, 1024);
  EXPECT_EQ(s.real_rings, 0);
}

TEST(Settings, FlagsAreOnlyPositiveIntegers) {
  nevoscene s = settings_from("Terrain = 1\nWireframe = -1\nMultilight = yes\nAux_Info = 0\nStereo = 2\n");
  EXPECT_EQ(s.terrain, 1);
  EXPECT_EQ(s.wireframe, 0);
  EXPECT_EQ(s.multilight, 0);
  EXPECT_FALSE(aux_info);
  EXPECT_EQ(s.stereo, 1);
  settings_from("", false);  // leave the library-wide switches at their defaults
}

TEST(Settings, StreamServerSettings) {
  server_key = "x";
  server_port = 1;
  settings_from("", false);
  EXPECT_EQ(server_key, "Lpeahjx_Msticmmgpa_352091");
  EXPECT_EQ(server_address, "0.0.0.0");
  EXPECT_EQ(server_port, 15276);
  EXPECT_EQ(server_max_clients, 8);
  EXPECT_EQ(server_handshake_timeout, 5);

  settings_from("Server_key = Our_own_key_42\nServer_address = 127.0.0.1\nServer_port = 40123\n"
                "Server_max_clients = 2\nUse_UDP = 1\nServer_handshake_timeout = 12\n");
  EXPECT_EQ(server_key, "Our_own_key_42");
  EXPECT_EQ(server_address, "127.0.0.1");
  EXPECT_EQ(server_port, 40123);
  EXPECT_EQ(server_max_clients, 2);
  EXPECT_EQ(server_handshake_timeout, 12);
  EXPECT_TRUE(use_udp);

  // Empty texts and numbers out of range leave the values as they were.
  settings_from("Server_key =\nServer_address =\nServer_port = 0\nServer_port = 65536\nServer_port = http\n"
                "Server_max_clients = -3\nServer_handshake_timeout = 0\nServer_handshake_timeout = 3601\n");
  EXPECT_EQ(server_key, "Lpeahjx_Msticmmgpa_352091");
  EXPECT_EQ(server_address, "0.0.0.0");
  EXPECT_EQ(server_port, 15276);
  EXPECT_EQ(server_max_clients, 8);
  EXPECT_EQ(server_handshake_timeout, 5);
  settings_from("Server_max_clients = 0\n");  // no viewer at all is a choice
  EXPECT_EQ(server_max_clients, 0);
  settings_from("", false);
}

// Numeric settings outside their usable range: sizes above the driver's
// largest texture are held there (and the second camera at the window's
// smaller side), nonsense sizes and unknown view layouts take the default,
// distances are held finite; one log line each, naming key, value read and
// value used. Values inside the ranges pass untouched.
TEST(Settings, NumbersOutsideTheirRangeAreHeldWithOneLogLineEach) {
  temp_dir dir("settings-range");
  const std::string old_log = log_file_name;
  log_file_name = dir / "range.log";
  const std::int32_t old_limit = gl_max_tex_size;
  gl_max_tex_size = 4096;
  struct row {
    const char* text;
    double used;
    const char* line;  // "" when the value is in range
  } rows[] = {
      {"Shadow_Maps_Resolution = 100000", 4096,
       "Setting Shadow_Maps_Resolution = 100000 is outside 1 ... 4096; 4096 is used"},
      {"Shadow_Maps_Resolution = 4096", 4096, ""},
      {"Shadow_Maps_Resolution = 0", 512, "Setting Shadow_Maps_Resolution = 0 is outside 1 ... 4096; 512 is used"},
      {"Second_Camera_Resolution = -7", 256,
       "Setting Second_Camera_Resolution = -7 is outside 1 ... 600; 256 is used"},
      {"Second_Camera_Resolution = 16384", 600,
       "Setting Second_Camera_Resolution = 16384 is outside 1 ... 600; 600 is used"},
      {"Stereo_distance = 1e308", 10000,
       "Setting Stereo_distance = 1e308 is outside -10000 ... 10000; 10000 is used"},
      {"Stereo_distance = -0.5", -0.5, ""},
      {"Projection = 9", 0, "Setting Projection = 9 is outside 0 ... 4; 0 is used"},
      {"Projection = -1", 0, "Setting Projection = -1 is outside 0 ... 4; 0 is used"},
      {"Projection = 3", 3, ""},
  };
  for (const row& r : rows) {
    std::filesystem::remove(dir / "range.log");
    nevoscene scn;
    scn.width = 800;
    scn.height = 600;
    apply_settings(scn, std::string(r.text) + "\n");
    const std::string key = std::string(r.text).substr(0, std::string(r.text).find(' '));
    const double got = key == "Shadow_Maps_Resolution"     ? scn.shadowmap_size
                       : key == "Second_Camera_Resolution" ? scn.camera2_size
                       : key == "Stereo_distance"          ? scn.stereo_dist
                                                           : scn.projection;
    EXPECT_DOUBLE_EQ(got, r.used) << r.text;
    const std::string log = read_file(dir / "range.log");
    if (*r.line) {
      EXPECT_EQ(occurrences(log, "]:"), 1) << r.text << "\n" << log;
      EXPECT_EQ(occurrences(log, std::string(":[INIT      ]:") + r.line + "\r\n"), 1) << r.text << "\n" << log;
    } else {
      EXPECT_EQ(log, "") << r.text;
    }
  }
  // A driver that takes 16384 texels a side: the memory budget (64 MB for
  // one texture of 4 bytes a texel) holds the shadow map to 4096.
  gl_max_tex_size = 16384;
  nevoscene big;
  apply_settings(big, "Shadow_Maps_Resolution = 99999999\n");
  EXPECT_EQ(big.shadowmap_size, 4096);
  // A default beyond the setting's own limit is held to it: the second
  // camera of a window 200 rows high.
  nevoscene small;
  small.width = 320;
  small.height = 200;
  apply_settings(small, "Second_Camera_Resolution = -5\n");
  EXPECT_EQ(small.camera2_size, 200);
  // Before the GL context exists there is no texture limit, but the budget holds.
  gl_max_tex_size = 0;
  nevoscene early;
  apply_settings(early, "Shadow_Maps_Resolution = 100000\nStereo_distance = -1e308\n");
  EXPECT_EQ(early.shadowmap_size, 4096);
  EXPECT_DOUBLE_EQ(early.stereo_dist, -10000);
  gl_max_tex_size = old_limit;
  log_file_name = old_log;
}
