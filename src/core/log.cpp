#include "core/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace nevo {

std::string log_file_name = "thelog.log";
int error_count = 0;
bool crash_flag = false;

namespace {

// Lines come from the render thread and the terrain worker; one lock keeps
// them whole and keeps the file name stable while a line is written.
std::mutex& log_lock() {
  static std::mutex m;
  return m;
}

int fatal_code = 0;
std::string last_error_text;
std::atomic<bool> fatal_started{false};

const char* const fatal_messages[2] = {
    "OpenGL init failed|Ошибка инициализации OpenGL",
    "Rendering error|Ошибка рендеринга",
};

void stop_sequence() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  platform::message_box(fatal_box_text(fatal_code, last_error_text), "NEVO: Error|Ошибка",
                        platform::box_style::error_topmost);
  crash_flag = true;
  // exit() rather than a hard kill: the library's unload code must run to
  // save the crash scenario through the simulator.
  platform::exit_process(1);
}

}  // namespace

void log_line_once(std::string_view tag, std::string_view text) {
  static std::mutex guard;
  static std::set<std::string> said;
  {
    std::lock_guard<std::mutex> hold(guard);
    if (!said.insert(std::string(tag) + '\n' + std::string(text)).second) return;
  }
  log_line(tag, text);
}

void log_line(std::string_view tag, std::string_view text) {
  std::string line = platform::local_date_text() + "-" + platform::local_time_text() + ":[";
  line += tag;
  if (tag.size() < 10) line.append(10 - tag.size(), ' ');
  line += "]:";
  line += text;
  line += "\r\n";
  std::lock_guard<std::mutex> hold(log_lock());
  if (std::FILE* f = std::fopen(log_file_name.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

void log_error(std::string_view tag, std::string_view text) {
  std::string message = "Error: ";
  message += text;
  log_line(tag, message);
  if (++error_count > 20) {
    std::string detail = "Last Error|Последняя ошибка: ";
    detail += tag;
    detail += ": ";
    detail += message;
    fatal_stop(999, detail);
  }
}

std::string fatal_box_text(int code, const std::string& text) {
  std::string detail;
  if (code == 999)
    detail = text;
  else if (code == 0 || code == 1)
    detail = fatal_messages[code];
  else  // the terrain loaders pass their stage number
    detail = text.empty() ? "Error code " + std::to_string(code) + "|Код ошибки " + std::to_string(code) : text;
  return "Critical error in NEVO.dll, terminating. See nevo.log for details for developer.\r\n"
         "Критическая ошибка в NEVO.dll. Подробности для разработчика в nevo.log.\r\n\r\n"
         "Error|Ошибка: \"" + detail + "\"";
}

void fatal_stop(int code, const std::string& text) {
  if (!fatal_started.exchange(true)) {
    fatal_code = code;
    last_error_text = text;
    std::thread(stop_sequence).detach();
  }
  // The caller never runs on: this thread waits here until the stop thread ends the process.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace nevo
