#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "host_os.h"

namespace host {

void* load_library(const std::string& path, std::string& reason) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) reason = dlerror();
  return lib;
}

void* library_symbol(void* lib, const char* name) { return dlsym(lib, name); }

void unload_library(void* lib) { dlclose(lib); }

const char* library_file_name() { return "libnevo.so"; }

std::string executable_dir() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string path(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

long resident_kb() {
  // The second number of statm: resident pages.
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  const bool ok = std::fscanf(f, "%ld %ld", &pages, &resident) == 2;
  std::fclose(f);
  return ok ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

}  // namespace host
