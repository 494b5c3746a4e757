// What nevo-host needs of the operating system: loading the library as a
// client module does, and its own resident memory for the frame report.
#pragma once

#include <string>

namespace host {

// Loads a shared library; null with a reason on failure.
void* load_library(const std::string& path, std::string& reason);
void* library_symbol(void* lib, const char* name);
void unload_library(void* lib);

// The file name of the library in this build ("libnevo.so" or "nevo.dll").
const char* library_file_name();

// The folder of the running executable.
std::string executable_dir();

// The process's resident memory in KiB (0 when the system does not say).
long resident_kb();

}  // namespace host
