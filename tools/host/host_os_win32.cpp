#include <windows.h>
#include <psapi.h>

#include <string>

#include "host_os.h"

namespace host {

void* load_library(const std::string& path, std::string& reason) {
  HMODULE lib = LoadLibraryA(path.c_str());
  if (!lib) reason = "LoadLibrary failed, error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(lib);
}

void* library_symbol(void* lib, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

void unload_library(void* lib) { FreeLibrary(static_cast<HMODULE>(lib)); }

const char* library_file_name() { return "nevo.dll"; }

std::string executable_dir() {
  char buf[MAX_PATH * 2] = {};
  GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string path(buf);
  auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

long resident_kb() {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  return GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c) ? static_cast<long>(c.WorkingSetSize / 1024) : 0;
}

}  // namespace host
