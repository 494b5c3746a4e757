// The simulator as nevo sees it: the function table and the host callbacks,
// answered from the scenario's state.
#pragma once

#include <string>
#include <vector>

#include "nevo/boundary.h"
#include "scenario.h"

namespace host {

// Where the host writes what the library asks it to save; set before loading.
void set_output_dir(const std::string& dir);

// Makes the scenario the simulated world.
void set_world(const scenario& s);

// The 125-entry simulator function table (entries 118 and 119 stay 0).
const nevo::cell_t* sim_function_table();

// Fills the seven host callbacks and the status cell into an interface table.
void fill_host_callbacks(nevo::cell_t* table);

// What the library stored through host_status (slot 26).
std::int32_t host_status_value();

// Objects the library announced through host_objectadded: (handle, slot).
const std::vector<std::pair<int, int>>& objects_added();

}  // namespace host
