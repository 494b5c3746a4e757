#include "host/nevo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "assets/grplib.h"
#include "assets/procgenlib.h"
#include "base/maths.h"
#include "core/nevodata.h"
#include "core/simtable.h"
#include "gl/splash.h"
#include "host/nevcbase.h"
#include "host/nevcvar.h"
#include "host/options_overlay.h"
#include "net/nevcnet.h"
#include "platform/gl_context.h"
#include "platform/platform.h"
#include "render/exhaust.h"
#include "render/smobs.h"
#include "scene/orbitergl.h"
#include "scene/plntgen.h"
#include "surface/glras_draw.h"
#include "surface/glras_gdi.h"
#include "surface/glras_surface.h"
#include "terrain/dynplnt.h"
#include "terrain/noise.h"

namespace nevo {

std::string presence_marker;
std::uint32_t last_render_arg = 0;
cell_t* interface_table = nullptr;

void set_frame_flag(cell_t value) {
  if (interface_table) interface_table[slot_frame_flag] = value;
}

void store_host_status(std::int32_t value) {
  if (!interface_table) return;
  if (auto* cell = reinterpret_cast<std::int32_t*>(interface_table[slot_host_status])) *cell = value;
}

namespace {

// The executable check: the library is meant to run in the simulator's
// graphics-less build, which lives under Modules\Server.
void check_executable() {
  const std::string expected = "modules\\server\\orbiter.exe";
  std::string path = platform::executable_path();
  std::replace(path.begin(), path.end(), '/', '\\');
  std::string tail = path.size() >= expected.size() ? path.substr(path.size() - expected.size()) : path;
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  if (tail != expected)
    platform::message_box(
        "Hi, it's NEVOClient.\r\n"
        "You appear to have enabled me from orbiter.exe instead of orbiter_ng.exe.\r\n"
        "If i'm mistaken or so is your plan, disable this check in video tab.",
        "Message", platform::box_style::info);
}

// ---------------------------------------------------------------------------
// Entry points. Those that need GL do nothing (neutral result) until
// nevo_initgl has succeeded: after a failed start-up the client module may
// still call them, and there is no context to draw with.
// ---------------------------------------------------------------------------
extern "C" {

void slot_nevo_initgl(void* window, std::int32_t* width_out, std::int32_t* height_out, const std::uint8_t* params) {
  guarded("NEVOINIT", "nevo_initgl", 0, [&] {
    initgl_work(window, width_out, height_out, params);
    return 0;
  });
}

std::int32_t slot_nevo_render(std::uint32_t value) { return startup_ok ? render_work(value) : 0; }

srf_handle slot_nevo_loadtex(const char* name, std::int32_t flags) {
  return guarded("OGLTEX", "nevo_loadtex", srf_handle(nullptr),
                 [&] { return startup_ok ? srf_loadtex(name, flags) : nullptr; });
}

std::int32_t slot_nevo_reltex(srf_handle srf) {
  return guarded("OGLTEX", "nevo_reltex", 0, [&] { return startup_ok && srf_reltex(srf) ? 1 : 0; });
}

void* slot_nevo_getsdc(srf_handle srf) {
  return guarded("OGLGDI", "nevo_getsdc", static_cast<void*>(nullptr), [&] {
    return startup_ok && gdi_emulation && srf ? srf_getsdc(srf) : nullptr;
  });
}

void slot_nevo_relsdc(srf_handle srf, void* dc) {
  guarded("OGLGDI", "nevo_relsdc", 0, [&] {
    (void)dc;
    if (startup_ok && gdi_emulation && srf) srf_relsdc(srf);
    return 0;
  });
}

std::int32_t slot_nevo_gsrfsiz(srf_handle srf, std::int32_t* width_out, std::int32_t* height_out) {
  return guarded("OGLTEX", "nevo_gsrfsiz", 0, [&] { return srf_gsrfsiz(srf, width_out, height_out) ? 1 : 0; });
}

srf_handle slot_nevo_maksrf(std::int32_t width, std::int32_t height, srf_handle srf, std::int32_t type) {
  return guarded("OGLTEX", "nevo_maksrf", srf_handle(nullptr),
                 [&] { return startup_ok ? srf_maksrf(width, height, srf, type) : nullptr; });
}

std::int32_t slot_nevo_fillsr(srf_handle srf, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                              std::uint32_t colour) {
  return guarded("NEVOUX", "nevo_fillsr", 0, [&] { return startup_ok && srf_fill(srf, x, y, colour, h, w) ? 1 : 0; });
}

void slot_nevo_out2D() {
  guarded("NEVOUX", "nevo_out2D", 0, [&] {
    if (startup_ok) out2D_work();
    return 0;
  });
}

void slot_nevo_loadscene() {
  if (startup_ok) loadscene_work();
}

void slot_nevo_meshop(std::int32_t op, void** mesh_ptr, std::int32_t vessel_slot, cell_t a4, std::int32_t a5,
                      void* group_edit) {
  // Logged under the panel routine's name, as the client module knows it.
  guarded("NEVOUX", "nevo_render2D", 0, [&] {
    if (startup_ok) meshop_work(op, mesh_ptr, vessel_slot, a4, a5, group_edit);
    return 0;
  });
}

void slot_nevo_render2D(srf_handle* handles, void* sim_mesh, const double* transform, std::int32_t additive) {
  guarded("NEVOUX", "nevo_render2D", 0, [&] {
    if (startup_ok) render_panel(handles, sim_mesh, transform, additive != 0);
    return 0;
  });
}

void slot_nevo_addps(cell_t ignored, cell_t a, const void* desc, cell_t b, cell_t c, cell_t d, cell_t e) {
  guarded("NEVOUX", "nevo_addps", 0, [&] {
    (void)ignored;
    addps_work(scene, a, desc, b, c, d, e);
    return 0;
  });
}

std::int32_t slot_nevo_blit(std::int32_t mode, srf_handle target, std::int32_t tx, std::int32_t ty, std::int32_t tw,
                            std::int32_t th, srf_handle source, std::int32_t sx, std::int32_t sy, std::int32_t sw,
                            std::int32_t sh, std::uint32_t flags) {
  return guarded("OGLTEX", "nevo_blit", 0, [&] {
    // A target handle that names nothing must not fall back to the screen.
    if (!startup_ok) return 0;
    srfrec* tgt = target ? txget(target) : nullptr;
    if (target && !tgt) return 0;
    return srf_blit(mode, tgt, tx, ty, tw, th, txget(source), sx, sy, sw, sh, flags);
  });
}

// The result tells the client module whether the overlay took the key (1) or
// it is the simulator's (0); a caller that expects no result loses nothing.
std::int32_t slot_nevo_keydown(std::int32_t key, std::int32_t modifiers) {
  return guarded("OGLINP", "nevo_keydown", 0,
                 [&] { return startup_ok && handle_key(scene, key, modifiers & 0xFF) ? 1 : 0; });
}

// Slots 16 and 17 take their arguments and do nothing.
void slot_nevo_reserved16(cell_t, cell_t) {}
void slot_nevo_reserved17(cell_t, cell_t, cell_t, cell_t) {}

std::int32_t slot_nevo_sketch(std::int32_t code, srf_handle srf, std::int32_t a, std::int32_t b, std::int32_t c,
                              std::int32_t d, const char* text, std::intptr_t e) {
  // A failure must not cross into the client module, which has no handler for it.
  return guarded("NEVOUX", "nevo_sketch", 0,
                 [&] { return startup_ok ? nevo_sketch(code, srf, a, b, c, d, text, e) : 0; });
}

}  // extern "C"

template <class F>
cell_t cell_of(F fn) {
  return reinterpret_cast<cell_t>(fn);
}

}  // namespace

// A load-time step under the load guard. Unlike the entry points' guard it
// catches everything: an exception leaving the library while the client
// module loads it would take the simulator down before it has started.
template <class F>
void load_step(std::string_view routine, F&& step) {
  try {
    guarded("NEVOINIT", routine, 0, [&] {
      step();
      return 0;
    });
  } catch (const std::exception& e) {
    log_error("NEVOINIT", guard_text(routine, failure(e.what(), 0)));
  } catch (...) {
    log_error("NEVOINIT", guard_text(routine, failure("unknown error", 0)));
  }
}

void library_load() {
  loading_flag = 1;
  presence_marker.clear();
  if (const char* fault = std::getenv("NEVO_INJECT_FAULT")) injected_fault_routine = fault;
  load_step("library_load", [] {
    apply_defaults(scene);
    if (check_for_ng) check_executable();
  });
  // Vessel and base loading report through the loading dialog.
  vessel_progress = &render_loaddlg;
  // Meshes released with their mesh sets take their drawing buffers along.
  mesh_release_hook = &release_mesh_buffers;
  rnd_state = 65774;
  // Shared tables every later step reads: the image formats in their fixed
  // order (DDS, BMP, JPEG, PNG), the planet sphere templates and the global
  // noise record (seed 10; building it leaves the generator state alone).
  load_step("library_tables", [] {
    register_image_formats();
    build_sphere_templates();
    init_global_noise();
    net_init();
  });
}

void library_unload() {
  // The server's threads run library code: they end before anything else goes.
  net_end();
  // The terrain worker lets go of the planets before anything is released.
  StopTerrain(true);
  gen_stop();
  save_crash_scenario();
  platform::gl_libraries_release();
}

}  // namespace nevo

using namespace nevo;

extern "C" NEVO_EXPORT void initint(const cell_t* table) {
  copy_sim_table(table);
  presence_marker = "TheNEVO";
  log_file_name = "nevo.log";
  log_line("START", std::string(55, '-'));
  log_line("INIT", "NEVO v100608 (GLGR)");
}

extern "C" NEVO_EXPORT void nevo_interface_get(cell_t* table) {
  table[slot_initgl] = cell_of(&slot_nevo_initgl);
  table[slot_render] = cell_of(&slot_nevo_render);
  table[slot_loadtex] = cell_of(&slot_nevo_loadtex);
  table[slot_reltex] = cell_of(&slot_nevo_reltex);
  table[slot_getsdc] = cell_of(&slot_nevo_getsdc);
  table[slot_relsdc] = cell_of(&slot_nevo_relsdc);
  table[slot_gsrfsiz] = cell_of(&slot_nevo_gsrfsiz);
  table[slot_maksrf] = cell_of(&slot_nevo_maksrf);
  table[slot_fillsr] = cell_of(&slot_nevo_fillsr);
  table[slot_out2D] = cell_of(&slot_nevo_out2D);
  table[slot_loadscene] = cell_of(&slot_nevo_loadscene);
  table[slot_meshop] = cell_of(&slot_nevo_meshop);
  table[slot_render2D] = cell_of(&slot_nevo_render2D);
  table[slot_addps] = cell_of(&slot_nevo_addps);
  table[slot_blit] = cell_of(&slot_nevo_blit);
  table[slot_keydown] = cell_of(&slot_nevo_keydown);
  table[slot_reserved16] = cell_of(&slot_nevo_reserved16);
  table[slot_reserved17] = cell_of(&slot_nevo_reserved17);
  table[slot_sketch] = cell_of(&slot_nevo_sketch);

  host.textout = reinterpret_cast<fn_host_textout>(table[slot_host_textout]);
  host.textwidth = reinterpret_cast<fn_host_textwidth>(table[slot_host_textwidth]);
  host.basemeshes = reinterpret_cast<fn_host_basemeshes>(table[slot_host_basemeshes]);
  host.objectadded = reinterpret_cast<fn_host_objectadded>(table[slot_host_objectadded]);
  host.vcsurface = reinterpret_cast<fn_host_vcsurface>(table[slot_host_vcsurface]);
  host.getconfig = reinterpret_cast<fn_host_getconfig>(table[slot_host_getconfig]);
  host.panelsurface = reinterpret_cast<fn_host_panelsurface>(table[slot_host_panelsurface]);
  interface_table = table;
}
