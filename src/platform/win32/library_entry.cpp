// Load and unload of nevo.dll.
#include <windows.h>

#include "nevo/boundary.h"
#include "platform/library_entry.h"
#include "platform/thread.h"

static_assert(sizeof(nevo::cell_t) == 4, "interface cells are 32 bits in the Windows build");
static_assert(sizeof(void*) == 4, "nevo.dll is a 32-bit library");

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    nevo::library_load();
  } else if (reason == DLL_PROCESS_DETACH) {
    // A detach with `reserved` set is the process ending: Windows has already
    // ended every other thread, so nothing may wait for one.
    if (reserved) nevo::platform::threads_ended_by_exit();
    nevo::library_unload();
  }
  return TRUE;
}
