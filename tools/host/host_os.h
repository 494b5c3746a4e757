// What nevo-host needs of the operating system: loading the library as a
// client module does, its own resident memory for the frame report, the
// process's CPU time and a sampling profile of it.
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

// CPU time the whole process (every thread) has used, in milliseconds.
double process_cpu_ms();

// A sampling profile of the process's CPU time: about once per millisecond of
// CPU, the running thread's code address is taken and counted as inside the
// loaded library's code or not. False with a reason where this build has none.
bool profile_start(void* lib, std::string& reason);
void profile_stop();
struct profile_counts {
  long samples = 0;          // every sample so far
  long library_samples = 0;  // those in the library's own code
};
profile_counts profile_read();

}  // namespace host
