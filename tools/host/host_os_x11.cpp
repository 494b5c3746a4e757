#include <dlfcn.h>
#include <unistd.h>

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

}  // namespace host
