// What the operating system's load and unload notifications run: the
// shared-object constructor and destructor on Linux, DllMain's process attach
// and detach on Windows. The library's top floor defines them.
#pragma once

namespace nevo {

// Load-time steps (process attach).
void library_load();
// Unload steps (process detach).
void library_unload();

}  // namespace nevo
