// Start-up and the frame cycle: the work behind nevo_initgl, nevo_loadscene,
// nevo_render and nevo_out2D, and the status texts drawn over the finished
// frame. The splash and loading screens they show live in gl/splash.
#pragma once

#include <cstdint>

#include "base/maths.h"
#include "core/nevodata.h"

namespace nevo {

// True once nevo_initgl has brought up the window, the context and the
// renderer resources. Entry points that need GL do nothing before.
extern bool startup_ok;
// Stopwatch slot of the stream server's send timer.
extern int send_timer;
// Where the options overlay draws the second camera's picture.
extern int camera2_inset_x, camera2_inset_y;

// Draws one view of the scene; the frame cycle calls it once per sub-view.
// Replaceable so that the view loop can be observed on its own.
using view_renderer = void (*)(nevoscene& scn);
extern view_renderer renderscn;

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
