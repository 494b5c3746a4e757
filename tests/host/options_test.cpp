// The options overlay's keys: opening and closing, each key of the table,
// the shadows cycle, the screenshot key, the scene dump and the raytraced
// haze check, through handle_key and through the nevo_keydown entry point.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <vector>

#include "core/log.h"
#include "gl/opengl1x.h"
#include "host/nevcbase.h"
#include "host/nevcvar.h"
#include "host/nevo.h"
#include "host/options_overlay.h"
#include "scene/nevoutil.h"
#include "support.h"

using namespace nevo;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr int f7 = 118, esc = 27, tilde = 192, shift = 1, ctrl = 2;

int rebuilds = 0, vsync_calls = 0, screenshots = 0;
bool vsync_asked = false;
void count_rebuild(nevoscene&) { ++rebuilds; }
void record_vsync(bool on) {
  ++vsync_calls;
  vsync_asked = on;
}
std::string count_screenshot(const glwin&) {
  ++screenshots;
  return "shot.bmp";
}

// Every switch a key of the overlay can change, in one comparable list.
enum sw {
  sw_camera2, sw_multilight, sw_usevbo, sw_draw_sky, sw_terrain, sw_adv_atmosphere, sw_shadows_mode,
  sw_multilight_terrain, sw_raytraced_atm, sw_camera2_side, sw_stereo, sw_aux_info, sw_camera_light,
  sw_wireframe, sw_planet_light, sw_adv_graphics, sw_gvsync, sw_count
};
using switch_set = std::array<int, sw_count>;

switch_set switches(const nevoscene& s) {
  return {s.camera2, s.multilight, usevbo, s.draw_sky, s.terrain, s.adv_atmosphere, s.shadows_mode,
          s.multilight_terrain, s.raytraced_atm, camera2_side, s.stereo, aux_info, s.camera_light,
          s.wireframe, s.planet_light, s.adv_graphics, gvsync};
}

// A working folder of its own (the dump and the tables are looked for there),
// the log in it, and the overlay's calls counted instead of made.
struct overlay_keys : ::testing::Test {
  temp_dir dir{"options"};
  fs::path saved_cwd = fs::current_path();
  options_overlay saved_overlay = overlay;
  std::string saved_log = log_file_name;
  int saved_errors = error_count;
  bool saved_aux = aux_info, saved_usevbo = usevbo, saved_gvsync = gvsync;
  int saved_side = camera2_side;
  bool saved_startup = startup_ok;
  nevoscene scn;

  void SetUp() override {
    fs::current_path(dir.path);
    log_file_name = dir / "nevo.log";
    overlay.rebuild = &count_rebuild;
    overlay.vsync = &record_vsync;
    overlay.screenshot = &count_screenshot;
    rebuilds = vsync_calls = screenshots = 0;
    aux_info = true;
    usevbo = true;
    gvsync = false;
    camera2_side = 0;
    startup_ok = true;  // the keys' GL work is faked above
  }
  void TearDown() override {
    fs::current_path(saved_cwd);
    overlay = saved_overlay;
    log_file_name = saved_log;
    error_count = saved_errors;
    aux_info = saved_aux;
    usevbo = saved_usevbo;
    gvsync = saved_gvsync;
    camera2_side = saved_side;
    startup_ok = saved_startup;
  }
  // F7, then the key: both answers and the overlay's state after each.
  bool press_in_menu(int key) {
    EXPECT_TRUE(handle_key(scn, f7, 0)) << "the key that opens the overlay is the overlay's";
    EXPECT_EQ(scn.menu_open, 1);
    bool consumed = handle_key(scn, key, 0);
    EXPECT_EQ(scn.menu_open, 0) << "the overlay closes after one key";
    return consumed;
  }
  std::string log() const { return read_file(dir / "nevo.log"); }
};

}  // namespace

TEST_F(overlay_keys, EachKeyOfTheTableChangesItsSwitchOnce) {
  struct row {
    int key;
    std::vector<std::pair<sw, int>> changes;  // switch and its value after the key
    int rebuilds;
    int vsync_calls;
  };
  // raytraced_atm starts on for '6', adv_atmosphere for '9': each clears the other.
  const row table[] = {
      {esc, {}, 0, 0},
      {'1', {{sw_camera2, 1}}, 0, 0},
      {'2', {{sw_multilight, 1}}, 1, 0},
      {'3', {{sw_usevbo, 0}}, 0, 0},
      {'4', {{sw_draw_sky, 0}}, 0, 0},
      {'5', {{sw_terrain, 1}}, 0, 0},
      {'6', {{sw_adv_atmosphere, 1}, {sw_raytraced_atm, 0}}, 1, 0},
      {'7', {{sw_shadows_mode, 1}}, 0, 0},
      {'8', {{sw_multilight_terrain, 1}}, 1, 0},
      {'9', {{sw_raytraced_atm, 1}, {sw_adv_atmosphere, 0}}, 1, 0},
      {'0', {{sw_camera2_side, 1}}, 0, 0},
      {'A', {{sw_stereo, 1}}, 0, 0},
      {'I', {{sw_aux_info, 0}}, 0, 0},
      {'L', {{sw_camera_light, 1}}, 0, 0},
      {'M', {{sw_wireframe, 1}}, 0, 0},
      {'P', {{sw_planet_light, 1}}, 0, 0},
      {'U', {{sw_adv_graphics, 1}}, 1, 0},
      {tilde, {{sw_gvsync, 1}}, 0, 1},
      {'X', {}, 0, 0},  // not in the table: closes only
  };
  // The tables are there, so the raytraced haze may stay on.
  write_file(dir / "textures/inscatter.bin", "tables");
  for (const row& r : table) {
    SCOPED_TRACE(r.key);
    scn = nevoscene{};
    aux_info = true;
    usevbo = true;
    gvsync = false;
    camera2_side = 0;
    if (r.key == '6') scn.raytraced_atm = 1;
    if (r.key == '9') scn.adv_atmosphere = 1;
    rebuilds = vsync_calls = 0;
    switch_set want = switches(scn);
    for (auto [s, v] : r.changes) want[s] = v;

    EXPECT_TRUE(press_in_menu(r.key));
    EXPECT_EQ(switches(scn), want);
    EXPECT_EQ(rebuilds, r.rebuilds);
    EXPECT_EQ(vsync_calls, r.vsync_calls);
  }
  EXPECT_TRUE(vsync_asked) << "the vsync key switched it on";
  EXPECT_FALSE(fs::exists(dir / "scn.nevoscn"));
  EXPECT_EQ(screenshots, 0);
}

TEST_F(overlay_keys, SevenCyclesTheShadowModesAndRebuildsAboveFour) {
  scn.shadows_on = 1;
  scn.shadows_mode = 4;
  std::vector<int> modes, rebuilt;
  for (int i = 0; i < 5; ++i) {
    rebuilds = 0;
    EXPECT_TRUE(press_in_menu('7'));
    modes.push_back(scn.shadows_mode);
    rebuilt.push_back(rebuilds);
  }
  EXPECT_EQ(modes, (std::vector<int>{5, 0, 1, 2, 3}));
  // 5 and 6 (before it wraps) are above 4.
  EXPECT_EQ(rebuilt, (std::vector<int>{1, 1, 0, 0, 0}));

  // With the shadows switched off the modes still cycle, without a rebuild.
  scn.shadows_on = 0;
  scn.shadows_mode = 4;
  rebuilds = 0;
  press_in_menu('7');
  press_in_menu('7');
  EXPECT_EQ(scn.shadows_mode, 0);
  EXPECT_EQ(rebuilds, 0);
}

TEST_F(overlay_keys, MenuKeyOpensOnlyWithoutModifiers) {
  for (int mods : {shift, ctrl, 4}) {
    EXPECT_FALSE(handle_key(scn, f7, mods)) << mods;
    EXPECT_EQ(scn.menu_open, 0) << mods;
  }
  // While closed, table keys belong to the simulator and change nothing.
  const switch_set before = switches(scn);
  for (int key : {int{'M'}, int{'1'}, tilde, esc}) EXPECT_FALSE(handle_key(scn, key, 0)) << key;
  EXPECT_EQ(switches(scn), before);
  EXPECT_EQ(scn.menu_open, 0);

  EXPECT_TRUE(handle_key(scn, f7, 0));
  EXPECT_EQ(scn.menu_open, 1);
  // F7 again while open is a key like any other: it closes.
  EXPECT_TRUE(handle_key(scn, f7, 0));
  EXPECT_EQ(scn.menu_open, 0);
}

TEST_F(overlay_keys, CtrlVTakesAScreenshotOnlyWhileClosed) {
  EXPECT_FALSE(handle_key(scn, 'V', ctrl));
  EXPECT_EQ(screenshots, 1);
  EXPECT_FALSE(handle_key(scn, 'V', 0));
  EXPECT_FALSE(handle_key(scn, 'V', ctrl | shift));
  EXPECT_EQ(screenshots, 1);
  // Open, the same keys close the overlay and nothing else.
  EXPECT_TRUE(press_in_menu('V'));
  handle_key(scn, f7, 0);
  EXPECT_TRUE(handle_key(scn, 'V', ctrl));
  EXPECT_EQ(scn.menu_open, 0);
  EXPECT_EQ(screenshots, 1);
}

TEST_F(overlay_keys, SWritesTheSceneDumpOfTheCurrentScene) {
  scn.cam.pos = {1, 2, 3};
  scn.objects.resize(2);
  scn.objects[1] = std::make_unique<object_rec>();
  scn.objects[1]->radius = 42;
  scn.objects[1]->name = make_short_name("GL-01");
  EXPECT_TRUE(press_in_menu('S'));
  const std::string written = read_file(dir / "scn.nevoscn");
  std::ostringstream want;
  write_scene(want, scn);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written, want.str());
  EXPECT_EQ(written.substr(0, 4), std::string("\x01\x02\x03\x04", 4));
  // Pressed again, the file is written anew, not appended to.
  press_in_menu('S');
  EXPECT_EQ(read_file(dir / "scn.nevoscn").size(), want.str().size());
}

TEST_F(overlay_keys, RaytracedHazeWithoutTablesIsSwitchedOffAfterAnyKey) {
  scn.raytraced_atm = 1;
  scn.raytraced_now = 1;
  // Any key, even one the overlay does not use while closed.
  EXPECT_FALSE(handle_key(scn, 'Q', 0));
  EXPECT_EQ(scn.raytraced_atm, 0);
  EXPECT_EQ(scn.raytraced_now, 0);
  EXPECT_NE(log().find(":[RNDR      ]:Warning: Raytraced haze requested, but no tables found. Run skyforge.exe.\r\n"),
            std::string::npos)
      << log();
  // '9' switches it on and the same check takes it off again.
  EXPECT_TRUE(press_in_menu('9'));
  EXPECT_EQ(scn.raytraced_atm, 0);

  // With the tables in the folder it stays on.
  write_file(dir / "textures/inscatter.bin", "tables");
  EXPECT_TRUE(press_in_menu('9'));
  EXPECT_EQ(scn.raytraced_atm, 1);
}

// The entry point: the modifier byte is the low 8 bits, the answer tells the
// client module whether the key was taken, and a failing key is logged.
TEST_F(overlay_keys, KeydownEntryPointAnswersAndGuards) {
  cell_t* const saved_table = interface_table;
  cell_t table[interface_cells] = {};
  nevo_interface_get(table);
  auto keydown = reinterpret_cast<fn_keydown>(table[slot_keydown]);
  nevoscene& live = scene;
  const std::uint8_t saved_open = live.menu_open;
  live.menu_open = 0;

  EXPECT_EQ(keydown(f7, 0x100), 1) << "bits above the modifier byte are not modifiers: F7 opens, and is taken";
  EXPECT_EQ(live.menu_open, 1);
  EXPECT_EQ(keydown(esc, 0), 1);
  EXPECT_EQ(live.menu_open, 0);

  // The dump cannot be created where a folder takes its name: one error line,
  // the neutral answer, and the overlay closed all the same.
  fs::create_directories(dir / "scn.nevoscn");
  keydown(f7, 0);
  EXPECT_EQ(keydown('S', 0), 0);
  EXPECT_EQ(live.menu_open, 0);
  EXPECT_EQ(error_count, saved_errors + 1);
  EXPECT_NE(log().find(":[OGLINP    ]:Error: (nevo_keydown) cannot create scn.nevoscn (hc=0)\r\n"), std::string::npos)
      << log();

  // Before a successful start-up there is nothing to act on: no key is taken.
  startup_ok = false;
  EXPECT_EQ(keydown(f7, 0), 0);
  EXPECT_EQ(live.menu_open, 0);
  live.menu_open = saved_open;
  interface_table = saved_table;
}
