// Process, time and file-name services on Linux.
#include <dirent.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/box_line.h"
#include "platform/platform.h"

namespace nevo::platform {

namespace {

// Formats with the user's regional settings (LC_TIME from the environment),
// whatever locale the host program runs its C library in.
std::string format_local(const char* fmt) {
  time_t now = time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  char buf[128] = {};
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (user) {
    strftime_l(buf, sizeof buf, fmt, &parts, user);
    freelocale(user);
  } else {
    strftime(buf, sizeof buf, fmt, &parts);
  }
  return buf;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

void message_box(const std::string& text, const std::string& caption, box_style) {
  // No dialogs on X11: one line on standard error.
  const std::string line = box_line(text, caption);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (const char* record = std::getenv("NEVO_BOX_RECORD"); record && *record) box_record(record, line);
}

std::string executable_path() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

local_time now_local() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  struct tm parts;
  localtime_r(&secs, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
          parts.tm_min,         parts.tm_sec,     static_cast<int>(tv.tv_usec / 1000)};
}

std::string local_date_text() { return format_local("%x"); }
std::string local_time_text() { return format_local("%X"); }

void exit_process(int code) { std::exit(code); }

void exit_process_now(int code) { _exit(code); }

// A shared object's destructors run in the exiting thread with every other
// thread still alive, so they can wait for their threads.
bool unload_may_join_threads() { return true; }
bool process_ending() { return false; }

std::string resolve_path(const std::string& name) {
  std::string unixed = name;
  for (char& c : unixed)
    if (c == '\\') c = '/';
  if (unixed.empty() || exists(unixed)) return unixed;

  // Walk the components, matching each one without regard to case.
  std::string resolved = unixed[0] == '/' ? "/" : "";
  size_t pos = unixed[0] == '/' ? 1 : 0;
  while (pos <= unixed.size()) {
    size_t end = unixed.find('/', pos);
    if (end == std::string::npos) end = unixed.size();
    std::string part = unixed.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    std::string candidate = resolved + part;
    if (!exists(candidate) && part != "..") {
      std::string dir = resolved.empty() ? "." : resolved;
      bool found = false;
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
          if (strcasecmp(e->d_name, part.c_str()) == 0) {
            candidate = resolved + e->d_name;
            found = true;
            break;
          }
        }
        closedir(d);
      }
      if (!found) return unixed;
    }
    resolved = candidate;
    if (end < unixed.size()) resolved += '/';
  }
  return resolved.empty() ? unixed : resolved;
}

}  // namespace nevo::platform
