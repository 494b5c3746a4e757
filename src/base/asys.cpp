/*
 * Wraps binary files, a paired sort and mutexes with an owner. file_open turns a name into a real
 * path and fills a file_handle; the other handle operations pass through open_stream, which
 * refuses a closed handle, and report stream errors through fail, which resets the stream before
 * raising. The whole-file readers take paths as given and return false with a reason instead.
 * Opening for reading asks file_problem first on either route, so an unsuitable path is turned
 * away before an open is tried. Mutexes made here stay in one shared pool.
 */
#include "base/asys.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/failure.h"
#include "base/strval.h"

namespace nevo {

namespace {

// Failure codes follow the classic runtime I/O error numbers.
constexpr int io_not_found = 2;
constexpr int io_access = 5;
constexpr int io_read = 100;
constexpr int io_write = 101;
constexpr int io_not_open = 103;
constexpr int io_bad_call = 1;

// Drops one slash at most, so "//a" becomes "/a".
std::string drop_slash(std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return std::string(name);
}

bool is_file(const std::string& path) { return file_problem(path).empty(); }

std::string error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Reads all of an opened C stream into out (a std::string or byte vector),
// room made at once for the size the file had when it was looked at.
template <class Buffer>
bool read_all_of(std::FILE* f, std::uintmax_t size, Buffer& out, std::string* why) {
  char chunk[65536];
  bool ok = true;
  try {
    // size is only a hint for the reservation: reading goes on until fread returns 0, so a file
    // that has grown, or whose size is unknown and passed as 0, is still read whole. The cap keeps
    // the cast to size_t from wrapping.
    out.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, out.max_size())));
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out.insert(out.end(), chunk, chunk + n);
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    ok = !std::ferror(f);
    if (!ok && why) *why = "cannot be read (" + error_text(errno) + ")";
  } catch (const std::bad_alloc&) {
    // Caught here rather than passed on, so that read_whole still reaches its fclose.
    ok = false;
    if (why) *why = "is too large to hold in memory";
  } catch (const std::length_error&) {
    ok = false;
    if (why) *why = "is too large to hold in memory";
  }
  return ok;
}

template <class Buffer>
bool read_whole(const std::string& path, Buffer& out, std::string* why) {
  out.clear();
  std::string problem = file_problem(path);
  if (!problem.empty()) {
    if (why) *why = std::move(problem);
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (why) *why = "cannot be opened (" + error_text(errno) + ")";
    return false;
  }
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  const bool ok = read_all_of(f, ec ? 0 : size, out, why);
  std::fclose(f);
  // An error part way leaves some data in out; it is dropped so that a caller never sees half a
  // file.
  if (!ok) out.clear();
  return ok;
}

std::fstream& open_stream(file_handle& f, const char* op) {
  if (!f.is_open) raise_failure(std::string(op) + ": file not open (" + f.name + ")", io_not_open);
  return f.stream;
}

// The error state is cleared before raising because a stream with failbit set refuses further
// work: after a read past the end, a later file_seek on the same handle can still succeed.
[[noreturn]] void fail(file_handle& f, const char* op, int code) {
  f.stream.clear();
  raise_failure(std::string(op) + " failed (" + f.name + ")", code);
}

std::string two(int v) { return pad_left(int_to_str(v), 2, '0'); }

// Mutexes handed out by mutex_create; they live until the library unloads.
struct mutex_pool {
  std::mutex guard;
  std::vector<std::unique_ptr<os_mutex>> items;
};

mutex_pool& pool() {
  static mutex_pool p;
  return p;
}

}  // namespace

// The handle counts as open only after the last step, so on file_missing or a failure it stays
// closed and can be used again; name is already set by then.
int file_open(file_handle& file, std::string name, int mode) {
  if (file.is_open) raise_failure("file_open: handle already open (" + file.name + ")", io_bad_call);
  std::string path = platform::resolve_path(drop_slash(name));
  file.name = path;
  std::ios::openmode how;
  if (mode == 1) {
    const std::string problem = file_problem(path);
    if (problem == missing_file) return file_missing;
    if (!problem.empty()) raise_failure("file_open: " + path + " " + problem, io_access);
    how = std::ios::in | std::ios::binary;
  } else if (mode == 2) {
    // in and out together would need an existing file; trunc is what lets the open create one.
    how = std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary;
  } else {
    raise_failure("file_open: unknown mode " + int_to_str(mode) + " (" + path + ")", io_bad_call);
  }
  // A reused handle may carry error bits from its last file.
  file.stream.clear();
  file.stream.open(path, how);
  if (!file.stream.is_open()) {
    file.stream.clear();
    raise_failure("file_open: cannot open (" + path + ")", mode == 1 ? io_access : io_not_found);
  }
  file.is_open = true;
  return 0;
}

void file_close(file_handle& file) {
  auto& s = open_stream(file, "file_close");
  // Marked closed before the close itself, so the handle is free again even when closing fails.
  // Closing writes out buffered data, hence the write error code.
  file.is_open = false;
  s.close();
  if (s.fail()) fail(file, "file_close", io_write);
}

void file_read(file_handle& file, void* buffer, std::size_t count) {
  auto& s = open_stream(file, "file_read");
  // Reached only after the open check, so a count of zero still raises on a closed handle; the
  // buffer is then never touched.
  if (count == 0) return;
  s.read(static_cast<char*>(buffer), std::streamsize(count));
  // A file with fewer than count bytes left ends here, with the buffer partly filled.
  if (std::size_t(s.gcount()) != count || s.fail()) fail(file, "file_read", io_read);
}

void file_write(file_handle& file, const void* buffer, std::size_t count) {
  auto& s = open_stream(file, "file_write");
  if (count == 0) return;
  s.write(static_cast<const char*>(buffer), std::streamsize(count));
  if (s.fail()) fail(file, "file_write", io_write);
}

void file_seek(file_handle& file, std::int64_t position) {
  auto& s = open_stream(file, "file_seek");
  if (position < 0) fail(file, "file_seek", io_read);
  // A file stream has one position for reading and writing, so this moves both. It is also the
  // repositioning needed between writing and reading back.
  s.seekg(std::streamoff(position), std::ios::beg);
  if (s.fail()) fail(file, "file_seek", io_read);
}

std::int64_t file_pos(file_handle& file) {
  auto& s = open_stream(file, "file_pos");
  auto p = s.tellg();
  if (p < 0) fail(file, "file_pos", io_read);
  return std::int64_t(p);
}

std::int64_t file_size(file_handle& file) {
  auto& s = open_stream(file, "file_size");
  // The size is found by going to the end and back, so the caller's position survives. The results
  // are checked together after the way back.
  auto cur = s.tellg();
  s.seekg(0, std::ios::end);
  auto end = s.tellg();
  s.seekg(cur);
  if (cur < 0 || end < 0 || s.fail()) fail(file, "file_size", io_read);
  return std::int64_t(end);
}

// Compares positions instead of using the stream's eof flag, which is set only once a read has run
// past the end. An empty file is at its end at once.
bool file_eof(file_handle& file) { return file_pos(file) >= file_size(file); }

bool file_exists(std::string name) { return is_file(platform::resolve_path(drop_slash(name))); }

std::string file_problem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // Tested before ec, since ec may be set for a missing path too. file_open relies on this exact
  // text to answer file_missing. Links are followed, so a link to a regular file passes.
  if (st.type() == fs::file_type::not_found) return std::string(missing_file);
  if (ec) return "cannot be examined (" + ec.message() + ")";
  switch (st.type()) {
    case fs::file_type::regular: return {};
    case fs::file_type::directory: return "is a folder";
    case fs::file_type::block:
    case fs::file_type::character: return "is a device";
    case fs::file_type::fifo: return "is a FIFO";
    case fs::file_type::socket: return "is a socket";
    default: return "is not a regular file";
  }
}

bool open_regular_file(std::ifstream& in, const std::string& path, std::string* why) {
  std::string problem = file_problem(path);
  if (problem.empty()) {
    in.open(path, std::ios::binary);
    if (in.is_open()) return true;
    problem = "cannot be opened (" + error_text(errno) + ")";
  }
  if (why) *why = std::move(problem);
  return false;
}

bool read_whole_file(const std::string& path, std::string& text, std::string* why) { return read_whole(path, text, why); }

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* why) {
  return read_whole(path, bytes, why);
}

// The fields have fixed widths, so names sort by time within a century: year 2031, month 3, day 7,
// 09:05:02.045 gives 310307_09-05-02-045.
std::string time_stamp(const platform::local_time& t) {
  return two(t.year % 100) + two(t.month) + two(t.day) + "_" + two(t.hour) + "-" + two(t.minute) + "-" +
         two(t.second) + "-" + pad_left(int_to_str(t.millisecond), 3, '0');
}

std::string time_stamp() { return time_stamp(platform::now_local()); }

void sort_by_key(std::vector<void*>& items, std::vector<double>& keys, int lo, int hi) {
  // Comes before the range check, so an empty list with hi = -1 is accepted.
  if (lo >= hi) return;
  if (lo < 0 || std::size_t(hi) >= keys.size() || std::size_t(hi) >= items.size())
    raise_failure("sort_by_key: range " + int_to_str(lo) + ".." + int_to_str(hi) + " outside the lists", io_bad_call);
  // Recurse into the smaller part and loop on the larger, so the stack stays
  // logarithmic whatever the keys.
  while (lo < hi) {
    // The pivot is copied because the swaps may move its entry. Keys 3, 1, 2 have pivot 1: the
    // first pass swaps 3 and 1 and leaves i = 1, j = 0, and the next pass orders 3, 2 as 2, 3.
    double pivot = keys[std::size_t(lo + (hi - lo) / 2)];
    int i = lo, j = hi;
    do {
      while (keys[std::size_t(i)] < pivot) i++;
      while (keys[std::size_t(j)] > pivot) j--;
      // Equal entries are swapped too; that makes i and j move on every round, so the loop ends.
      if (i <= j) {
        std::swap(keys[std::size_t(i)], keys[std::size_t(j)]);
        std::swap(items[std::size_t(i)], items[std::size_t(j)]);
        i++;
        j--;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (lo < j) sort_by_key(items, keys, lo, j);
      lo = i;
    } else {
      if (i < hi) sort_by_key(items, keys, i, hi);
      hi = j;
    }
  }
}

os_mutex* mutex_create() {
  auto m = std::make_unique<os_mutex>();
  // Taken before the mutex enters the pool, while no other thread can know it, so this cannot
  // block.
  mutex_wait(m.get());
  auto& p = pool();
  std::lock_guard<std::mutex> g(p.guard);
  p.items.push_back(std::move(m));
  // The pool holds pointers, so the address stays good when the vector grows.
  return p.items.back().get();
}

void mutex_wait(os_mutex* m) {
  if (!m) return;
  m->lock.lock();
  m->owner.store(std::this_thread::get_id());
  m->depth++;
}

bool mutex_wait_for(os_mutex* m, int timeout_ms) {
  // A deadline on the system clock: the timed lock it maps to is the one that
  // ThreadSanitizer sees (the steady-clock variant passes it by unnoticed).
  if (!m || !m->lock.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(timeout_ms)))
    return false;
  m->owner.store(std::this_thread::get_id());
  m->depth++;
  return true;
}

bool mutex_release(os_mutex* m) {
  // The owner can be read without the lock: only the calling thread ever stores its own id, so a
  // match proves that it holds the mutex.
  if (!m || m->owner.load() != std::this_thread::get_id()) return false;
  // The owner is cleared before the unlock, since afterwards another thread may already have
  // stored its id. At depth 2 a release leaves the owner in place.
  if (--m->depth == 0) m->owner.store(std::thread::id());
  m->lock.unlock();
  return true;
}

}  // namespace nevo
