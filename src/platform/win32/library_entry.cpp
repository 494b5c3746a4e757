// Load and unload of nevo.dll.
#include <windows.h>

#include "nevo/boundary.h"
#include "platform/platform.h"
#include "platform/library_entry.h"

static_assert(sizeof(nevo::cell_t) == 4, "interface cells are 32 bits in the Windows build");
static_assert(sizeof(void*) == 4, "nevo.dll is a 32-bit library");

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    nevo::library_load();
  } else if (reason == DLL_PROCESS_DETACH) {
    // A non-null reserved pointer: the process ends, its other threads are gone.
    nevo::platform::set_process_ending(reserved != nullptr);
    nevo::library_unload();
  }
  return TRUE;
}
