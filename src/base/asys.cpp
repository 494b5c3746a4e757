#include "base/asys.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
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

std::string drop_slash(std::string_view name) {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return std::string(name);
}

bool is_file(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

std::fstream& open_stream(file_handle& f, const char* op) {
  if (!f.is_open) raise_failure(std::string(op) + ": file not open (" + f.name + ")", io_not_open);
  return f.stream;
}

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

int file_open(file_handle& file, std::string name, int mode) {
  if (file.is_open) raise_failure("file_open: handle already open (" + file.name + ")", io_bad_call);
  std::string path = platform::resolve_path(drop_slash(name));
  file.name = path;
  std::ios::openmode how;
  if (mode == 1) {
    if (!is_file(path)) return file_missing;
    how = std::ios::in | std::ios::binary;
  } else if (mode == 2) {
    how = std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary;
  } else {
    raise_failure("file_open: unknown mode " + int_to_str(mode) + " (" + path + ")", io_bad_call);
  }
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
  file.is_open = false;
  s.close();
  if (s.fail()) fail(file, "file_close", io_write);
}

void file_read(file_handle& file, void* buffer, std::size_t count) {
  auto& s = open_stream(file, "file_read");
  if (count == 0) return;
  s.read(static_cast<char*>(buffer), std::streamsize(count));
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
  auto cur = s.tellg();
  s.seekg(0, std::ios::end);
  auto end = s.tellg();
  s.seekg(cur);
  if (cur < 0 || end < 0 || s.fail()) fail(file, "file_size", io_read);
  return std::int64_t(end);
}

bool file_eof(file_handle& file) { return file_pos(file) >= file_size(file); }

bool file_exists(std::string name) { return is_file(platform::resolve_path(drop_slash(name))); }

bool read_whole_file(const std::string& path, std::string& text) {
  text.clear();
  // C streams report a folder or a failed read through ferror; the C++ file
  // buffers raise from inside their iterators instead.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char chunk[65536];
  bool ok = true;
  try {
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    ok = !std::ferror(f);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::fclose(f);
  if (!ok) text.clear();
  return ok;
}

std::string time_stamp(const platform::local_time& t) {
  return two(t.year % 100) + two(t.month) + two(t.day) + "_" + two(t.hour) + "-" + two(t.minute) + "-" +
         two(t.second) + "-" + pad_left(int_to_str(t.millisecond), 3, '0');
}

std::string time_stamp() { return time_stamp(platform::now_local()); }

void sort_by_key(std::vector<void*>& items, std::vector<double>& keys, int lo, int hi) {
  if (lo >= hi) return;
  if (lo < 0 || std::size_t(hi) >= keys.size() || std::size_t(hi) >= items.size())
    raise_failure("sort_by_key: range " + int_to_str(lo) + ".." + int_to_str(hi) + " outside the lists", io_bad_call);
  // Recurse into the smaller part and loop on the larger, so the stack stays
  // logarithmic whatever the keys.
  while (lo < hi) {
    double pivot = keys[std::size_t(lo + (hi - lo) / 2)];
    int i = lo, j = hi;
    do {
      while (keys[std::size_t(i)] < pivot) i++;
      while (keys[std::size_t(j)] > pivot) j--;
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
  mutex_wait(m.get());
  auto& p = pool();
  std::lock_guard<std::mutex> g(p.guard);
  p.items.push_back(std::move(m));
  return p.items.back().get();
}

void mutex_wait(os_mutex* m) {
  if (!m) return;
  m->lock.lock();
  m->owner.store(std::this_thread::get_id());
  m->depth++;
}

bool mutex_release(os_mutex* m) {
  if (!m || m->owner.load() != std::this_thread::get_id()) return false;
  if (--m->depth == 0) m->owner.store(std::thread::id());
  m->lock.unlock();
  return true;
}

}  // namespace nevo
