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

double process_cpu_ms() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& f) {
    return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e4;  // 100 ns ticks
}

bool profile_start(void*, std::string& reason) {
  reason = "the Windows build has no sampling profile";
  return false;
}

void profile_stop() {}

profile_counts profile_read() { return {}; }

}  // namespace host
