// Binary files, the file-name time stamp, a keyed sort and the mutexes.
// File operations raise nevo::failure on any input/output error; the caller's
// own failure guard reports it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace nevo {

// An open binary file; counts and positions are bytes.
struct file_handle {
  std::fstream stream;
  std::string name;  // as resolved on disk, for error texts
  bool is_open = false;
};

// Result of file_open for a missing file in read mode.
constexpr int file_missing = 9999;

// Open name (a leading '/' is dropped; '\' and '/' both separate and names
// match case-insensitively). Mode 1 reads and answers file_missing when the
// file does not exist; mode 2 creates or truncates, and may read back.
// 0 on success; any other failure raises.
int file_open(file_handle& file, std::string name, int mode);
void file_close(file_handle& file);
// Exactly count bytes, or a failure.
void file_read(file_handle& file, void* buffer, std::size_t count);
void file_write(file_handle& file, const void* buffer, std::size_t count);
void file_seek(file_handle& file, std::int64_t position);
std::int64_t file_pos(file_handle& file);
// True when the position is at (or past) the end of the file.
bool file_eof(file_handle& file);
std::int64_t file_size(file_handle& file);
// Whether a file (not a folder) of that name exists; a leading '/' is dropped.
bool file_exists(std::string name);
// The whole file at path (as given, no name resolution), read in one go.
// False, with text empty, when it is missing, a folder or cannot be read:
// this one never raises, so readers that treat such a file as absent can use it.
bool read_whole_file(const std::string& path, std::string& text);

// Local time now as "yymmdd_hh-nn-ss-zzz", for file names.
std::string time_stamp();
// The same text for a given time.
std::string time_stamp(const platform::local_time& t);

// Sort entries lo..hi (inclusive) of two parallel lists ascending by key.
// Equal keys keep no particular order. A range outside either list raises.
void sort_by_key(std::vector<void*>& items, std::vector<double>& keys, int lo, int hi);

// A re-entrant mutex that knows its owner, so that a release by a thread
// that does not own it is refused rather than undefined.
struct os_mutex {
  std::recursive_mutex lock;
  std::atomic<std::thread::id> owner{};  // written only while holding lock
  int depth = 0;                          // touched only by the owner
};

// A new mutex, already owned once by the calling thread. It lives as long as
// the library; the pointer is never freed by the caller.
os_mutex* mutex_create();
// Block until the calling thread owns the mutex (once more).
void mutex_wait(os_mutex* m);
// Give up one ownership; false (and nothing done) when the calling thread
// does not own it.
bool mutex_release(os_mutex* m);

}  // namespace nevo
