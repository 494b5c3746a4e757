// The library's face towards the client module: the two exports, the
// interface table with its 19 entry points, the failure guard around them,
// and what happens when the library is loaded and unloaded.
#pragma once

#include <cstdint>
#include <string>

#include "core/callbacks.h"
#include "core/guard.h"
#include "nevo/boundary.h"
#include "platform/library_entry.h"

extern "C" {
// Receives the simulator function table; opens the log.
NEVO_EXPORT void initint(const nevo::cell_t* sim_table);
// Writes the entry points into the interface table and takes the host callbacks.
NEVO_EXPORT void nevo_interface_get(nevo::cell_t* table);
}

namespace nevo {

// "TheNEVO" once initint has run; the add-on exports do nothing before.
extern std::string presence_marker;
// The argument of the last nevo_render call.
extern std::uint32_t last_render_arg;
// The client module's interface table (null before nevo_interface_get).
extern cell_t* interface_table;

// Writes frame_flag (slot 27) of the interface table, when there is one.
void set_frame_flag(cell_t value);
// Stores through host_status (slot 26), when the client gave a cell.
void store_host_status(std::int32_t value);

}  // namespace nevo
