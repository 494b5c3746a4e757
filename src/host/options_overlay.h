// The options overlay (F7): the feature list with the state of each switch,
// the second camera's inset, the warnings of the first seconds, and the keys
// that open the overlay, toggle a switch and close it again. Drawn over the
// finished frame by render_own_info; keys arrive through nevo_keydown.
#pragma once

#include <string>

#include "base/tim.h"
#include "core/nevodata.h"
#include "gl/dogl.h"
#include "shaders/nevoshaders.h"

namespace nevo {

// The overlay's own state, and what its keys reach beyond the switches
// (replaceable, so that each call can be seen on its own).
struct options_overlay {
  int timer = -1;  // the overlay timer's slot; -1 until first drawn with Aux_Info on, 0 when none was free
  long long (*elapsed_us)(int slot) = &timer_us;
  void (*rebuild)(nevoscene& scn) = &rebuild_programs;
  void (*vsync)(bool on) = &set_vsync;
  std::string (*screenshot)(const glwin& w) = &take_screenshot;
};
extern options_overlay overlay;

// How long the warnings show after the overlay timer starts, microseconds.
constexpr long long overlay_warning_us = 5000000;

// The file the 'S' key writes the scene dump to, in the working folder.
extern const char* const scene_dump_file_name;

// Draws the overlay and its status texts over the frame (2D set-up included).
void draw_options(nevoscene& scn);

// One key-down (a Windows virtual-key code; modifiers 2 = Ctrl). True when the
// key was the overlay's: the menu key that opens it, and any key while it is
// open (which closes it). The screenshot key (with Ctrl) while closed is left
// to the simulator.
bool handle_key(nevoscene& scn, int key, int modifiers);

// Raytraced haze needs the scattering tables: without "textures\inscatter.bin"
// the switch goes off with a warning in the log.
void check_raytraced_tables(nevoscene& scn);

}  // namespace nevo
