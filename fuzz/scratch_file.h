// A scratch file per fuzzing process, for targets that must go through the
// file loaders: rewritten for every input, removed at exit.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline std::string& scratch_name() {
  static std::string name;
  return name;
}

inline void remove_scratch() { std::remove(scratch_name().c_str()); }

// The scratch file's name, ending in ext (e.g. ".bmp"); in memory when possible.
inline const std::string& scratch_file(const char* ext) {
  std::string& name = scratch_name();
  if (name.empty()) {
    name = std::string(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + "/nevo-fuzz-" +
           std::to_string(::getpid()) + ext;
    std::atexit(remove_scratch);
  }
  return name;
}

// Writes the input to the scratch file; false when it cannot be written.
inline bool write_scratch(const char* ext, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(scratch_file(ext).c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace fuzz
