#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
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

namespace {

bool under_wine() {
  static const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

// Under Wine the process's times count only the threads Wine itself made, in
// steps of 10 ms; the GL driver's own threads, where a software rasteriser
// does most of a frame's work, are not in them at all. The Linux kernel
// keeps every thread's time in nanoseconds (/proc/PID/task/TID/schedstat,
// reached through Wine's drive for the root folder). PID must be named:
// Wine's server opens files for the process, so /proc/self would be the
// server's. scripts/wine-run passes it as NEVO_UNIX_PID; it counts only when
// that process is this program.
std::string wine_task_folder() {
  char pid[32] = {};
  const DWORD n = GetEnvironmentVariableA("NEVO_UNIX_PID", pid, sizeof pid);
  if (n == 0 || n >= sizeof pid) return {};
  for (DWORD i = 0; i < n; ++i)
    if (pid[i] < '0' || pid[i] > '9') return {};
  const std::string folder = std::string("Z:\\proc\\") + pid;
  char exe[MAX_PATH * 2] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  std::string name(exe);
  name = name.substr(name.find_last_of("\\/") + 1);
  std::string cmdline;
  if (std::FILE* f = std::fopen((folder + "\\cmdline").c_str(), "rb")) {
    char buf[4096];
    const std::size_t got = std::fread(buf, 1, sizeof buf, f);
    cmdline.assign(buf, got);
    std::fclose(f);
  }
  if (name.empty() || cmdline.find(name) == std::string::npos) return {};
  return folder + "\\task";
}

// Each thread's growth since the last reading is added up, so a thread that
// ends takes nothing away from the total. False when nothing could be read.
bool wine_process_cpu_ms(const std::string& tasks, double& ms) {
  static std::map<std::string, unsigned long long> last_ns;
  static unsigned long long total_ns = 0;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((tasks + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  std::map<std::string, unsigned long long> now_ns;
  do {
    const std::string tid = entry.cFileName;
    if (tid.empty() || tid[0] == '.') continue;
    std::FILE* f = std::fopen((tasks + "\\" + tid + "\\schedstat").c_str(), "r");
    if (!f) continue;
    char line[128] = {};
    char* end = nullptr;
    if (std::fgets(line, sizeof line, f)) {
      const unsigned long long ns = std::strtoull(line, &end, 10);
      if (end != line) now_ns[tid] = ns;
    }
    std::fclose(f);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  if (now_ns.empty()) return false;
  for (const auto& [tid, ns] : now_ns) {
    auto before = last_ns.find(tid);
    const unsigned long long from = before == last_ns.end() ? 0 : before->second;
    if (ns > from) total_ns += ns - from;
  }
  last_ns.swap(now_ns);
  ms = static_cast<double>(total_ns) / 1e6;
  return true;
}

}  // namespace

double process_cpu_ms() {
  // Decided once, so that every frame is measured against the same clock.
  static double wine_ms = 0;
  static const std::string tasks = under_wine() ? wine_task_folder() : std::string();
  static const bool from_kernel = !tasks.empty() && wine_process_cpu_ms(tasks, wine_ms);
  if (from_kernel) {
    wine_process_cpu_ms(tasks, wine_ms);  // on a failed reading the last total stands
    return wine_ms;
  }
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
