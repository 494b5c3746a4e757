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
#include <string_view>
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
// Whether a regular file of that name exists; a leading '/' is dropped.
bool file_exists(std::string name);

// Every reader opens its files through these. Only a regular file is opened:
// a folder opens and then fails (or raises) on the first read, a FIFO blocks
// its opener until someone writes, a device may never end. They never raise.
//
// What is wrong with reading path (as given, no name resolution): empty when
// it is a regular file, else "is missing", "is a folder", "is a device",
// "is a FIFO", "is a socket", "is not a regular file" or "cannot be examined (reason)".
std::string file_problem(const std::string& path);
// file_problem's answer for a path where nothing is.
inline constexpr std::string_view missing_file = "is missing";
// Opens path for binary reading when it is a regular file that opens; else
// false, with the reason in why (when given).
bool open_regular_file(std::ifstream& in, const std::string& path, std::string* why = nullptr);
// The whole file at path, read in one go. False, with the contents empty and
// the reason in why, when it is missing, no regular file or cannot be read.
bool read_whole_file(const std::string& path, std::string& text, std::string* why = nullptr);
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* why = nullptr);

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
  std::recursive_timed_mutex lock;
  std::atomic<std::thread::id> owner{};  // written only while holding lock
  int depth = 0;                          // touched only by the owner
};

// A new mutex, already owned once by the calling thread. It lives as long as
// the library; the pointer is never freed by the caller.
os_mutex* mutex_create();
// Block until the calling thread owns the mutex (once more).
void mutex_wait(os_mutex* m);
// The same, giving up after timeout_ms: true when the thread now owns it.
// For threads that must notice a request to stop while they wait.
bool mutex_wait_for(os_mutex* m, int timeout_ms);
// Give up one ownership; false (and nothing done) when the calling thread
// does not own it.
bool mutex_release(os_mutex* m);

}  // namespace nevo
