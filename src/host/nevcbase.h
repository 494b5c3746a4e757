// Start-up and the frame cycle: the work behind nevo_initgl, nevo_loadscene,
// nevo_render and nevo_out2D, the splash and loading screens and the status
// texts drawn over the finished frame.
#pragma once

#include <cstdint>
#include <string>

#include "base/maths.h"
#include "scene/nevodata.h"

namespace nevo {

// The splash picture's texture (0 until start-up made it).
extern std::uint32_t splash_tex;
// Stopwatch slot of the stream server's send timer.
extern int send_timer;
// Where the options overlay draws the second camera's picture.
extern int camera2_inset_x, camera2_inset_y;
// The global ambient colour from the simulator's configuration (code 14).
extern vec4f global_ambient;

// Draws one view of the scene; the frame cycle calls it once per sub-view.
// Replaceable so that the view loop can be observed on its own.
using view_renderer = void (*)(nevoscene& scn);
extern view_renderer renderscn;

// The full splash screen: picture, version box, progress box with up to three
// bars (fractions 0..1; 0 draws no bar), the loading line and the message.
void render_splash(const std::string& message, double bar1, double bar2, double bar3);
// The loading message: the full splash while loading, else a small box.
void render_loaddlg(const std::string& message);
// Status texts over the finished frame ("Paused", ...).
void render_own_info(nevoscene& scn);

// The work of the entry points.
void initgl_work(void* window, std::int32_t* width_out, std::int32_t* height_out, const std::uint8_t* params);
void loadscene_work();
std::int32_t render_work(std::uint32_t value);
void out2D_work();

// Pieces of a frame, for the entry point and its tests.
void prepare_frame(nevoscene& scn);
std::int32_t draw_views(nevoscene& scn);

// Appends a sun record for every star object of the simulator.
void load_suns();

}  // namespace nevo
