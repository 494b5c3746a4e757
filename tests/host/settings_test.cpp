// The settings table: defaults, and how NEVOClient.cfg entries apply.
#include <gtest/gtest.h>

#include <filesystem>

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

  settings_from("Server_key = Our_own_key_42\nServer_address = 127.0.0.1\nServer_port = 40123\n"
                "Server_max_clients = 2\nUse_UDP = 1\n");
  EXPECT_EQ(server_key, "Our_own_key_42");
  EXPECT_EQ(server_address, "127.0.0.1");
  EXPECT_EQ(server_port, 40123);
  EXPECT_EQ(server_max_clients, 2);
  EXPECT_TRUE(use_udp);

  // Empty texts and numbers out of range leave the values as they were.
  settings_from("Server_key =\nServer_address =\nServer_port = 0\nServer_port = 65536\nServer_port = http\n"
                "Server_max_clients = -3\n");
  EXPECT_EQ(server_key, "Lpeahjx_Msticmmgpa_352091");
  EXPECT_EQ(server_address, "0.0.0.0");
  EXPECT_EQ(server_port, 15276);
  EXPECT_EQ(server_max_clients, 8);
  settings_from("Server_max_clients = 0\n");  // no viewer at all is a choice
  EXPECT_EQ(server_max_clients, 0);
  settings_from("", false);
}
