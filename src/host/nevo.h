// The library's face towards the client module: the two exports, the
// interface table with its 19 entry points, the failure guard around them,
// and what happens when the library is loaded and unloaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "host/log.h"
#include "nevo/boundary.h"

extern "C" {
// Receives the simulator function table; opens the log.
NEVO_EXPORT void initint(const nevo::cell_t* sim_table);
// Writes the entry points into the interface table and takes the host callbacks.
NEVO_EXPORT void nevo_interface_get(nevo::cell_t* table);
}

namespace nevo {

// "TheNEVO" once initint has run; the add-on exports do nothing before.
extern std::string presence_marker;
// 1 from library load until the end of nevo_loadscene.
extern int loading_flag;
// The argument of the last nevo_render call.
extern std::uint32_t last_render_arg;
// The client module's interface table (null before nevo_interface_get).
extern cell_t* interface_table;

// The host callbacks, copied from slots 19..25.
struct host_callbacks {
  fn_host_textout textout = nullptr;
  fn_host_textwidth textwidth = nullptr;
  fn_host_basemeshes basemeshes = nullptr;
  fn_host_objectadded objectadded = nullptr;
  fn_host_vcsurface vcsurface = nullptr;
  fn_host_getconfig getconfig = nullptr;
  fn_host_panelsurface panelsurface = nullptr;
};
extern host_callbacks host;

// Writes frame_flag (slot 27) of the interface table, when there is one.
void set_frame_flag(cell_t value);
// Stores through host_status (slot 26), when the client gave a cell.
void store_host_status(std::int32_t value);

// Load-time steps (process attach) and unload steps (process detach).
void library_load();
void library_unload();

// Runs work inside the failure guard of an entry point: a failure of the
// library's own kind becomes one error line "(routine) message (hc=code)"
// under tag and the neutral result; other errors pass through.
template <class R, class F>
R guarded(std::string_view tag, std::string_view routine, R neutral, F&& work);

// The line the guard logs for a failure.
std::string guard_text(std::string_view routine, const failure& f);

// A fault that the guard of one routine raises on purpose, for testing the
// error path in a real process: the environment variable NEVO_INJECT_FAULT
// names the routine (read at library load).
extern std::string injected_fault_routine;

template <class R, class F>
R guarded(std::string_view tag, std::string_view routine, R neutral, F&& work) {
  try {
    if (!injected_fault_routine.empty() && routine == injected_fault_routine)
      raise_failure("injected fault", 42);
    return work();
  } catch (const failure& f) {
    log_error(tag, guard_text(routine, f));
    return neutral;
  }
}

}  // namespace nevo
