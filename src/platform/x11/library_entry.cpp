// Load and unload of libnevo.so: the shared-object constructor and destructor
// play the part of the Windows DLL's process attach and detach.
#include "platform/library_entry.h"

namespace {

__attribute__((constructor)) void on_load() { nevo::library_load(); }

__attribute__((destructor)) void on_unload() { nevo::library_unload(); }

}  // namespace
