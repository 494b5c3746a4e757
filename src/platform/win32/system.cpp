// Process, time and file-name services on Windows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/box_line.h"
#include "platform/platform.h"

namespace nevo::platform {

namespace {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// A variable of the process's environment as UTF-8; empty when unset.
std::string environment(const wchar_t* name) {
  wchar_t buf[1024];
  DWORD n = GetEnvironmentVariableW(name, buf, 1024);
  if (n == 0 || n >= 1024) return {};
  int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
  return out;
}

}  // namespace

void message_box(const std::string& text, const std::string& caption, box_style style) {
  // Read from the process's environment itself: the C runtime keeps a copy
  // of its own, which a host's later change does not reach.
  if (!environment(L"NEVO_UNATTENDED").empty()) {
    const std::string line = box_line(text, caption);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if (const std::string record = environment(L"NEVO_BOX_RECORD"); !record.empty()) box_record(record, line);
    return;
  }
  // Our texts are UTF-8 (the Russian halves included), so the wide call shows them right.
  UINT flags = MB_OK;
  if (style == box_style::error_topmost) flags |= MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND;
  MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), flags);
}

std::string executable_path() {
  char buf[MAX_PATH * 2] = {};
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  return std::string(buf, n);
}

local_time now_local() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

std::string local_date_text() {
  char buf[128] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, buf, sizeof buf);
  return buf;
}

std::string local_time_text() {
  char buf[128] = {};
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, buf, sizeof buf);
  return buf;
}

void exit_process(int code) { std::exit(code); }

void exit_process_now(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));  // not reached
}

bool unload_may_join_threads() { return false; }

// The file system already treats '/' like '\' and ignores case.
std::string resolve_path(const std::string& name) { return name; }

}  // namespace nevo::platform
