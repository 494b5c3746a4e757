// The host window on Windows: a plain top-level window of the class "OpenGL"
// (the class the library unregisters when its window set-up fails) with its
// own device context; the library chooses the pixel format.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "host_window.h"

namespace host {

namespace {

constexpr const char* class_name = "OpenGL";
bool g_class_registered = false;
bool g_close_requested = false;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      g_close_requested = true;
      return 0;
    case WM_ERASEBKGND:
      return 1;  // GL paints every pixel
    case WM_PAINT:
      ValidateRect(hwnd, nullptr);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

bool register_class() {
  WNDCLASSA wc{};
  wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = class_name;
  // The library may have unregistered the class after a failed start.
  if (RegisterClassA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) g_class_registered = true;
  return g_class_registered;
}

std::mutex g_box_lock;
std::vector<std::string> g_box_texts;
std::string g_box_record_file;
std::atomic<bool> g_box_closer_on{false};
// The closer runs detached: the library may end the process from another
// thread (its fatal stop), and a joinable thread object destroyed at exit
// would abort the process before the library's unload code runs.
std::atomic<bool> g_box_closer_running{false};

// A dialog box of this process that is on the screen, or null.
HWND find_box() {
  for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w;
       w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

// Texts come back as UTF-8: the library's boxes carry Russian halves.
std::string utf8_of(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 1 ? static_cast<size_t>(n - 1) : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::atomic<bool> g_box_closer_ready{false};

void close_boxes() {
  // Boxes may come from the library's load, while the main thread holds the
  // loader lock. Every call this thread makes must therefore have done its
  // one-time set-up (message queue, lazily loaded system libraries, the C
  // runtime's file code) before that: make each of them once now.
  {
    wchar_t text[8];
    HWND desktop = GetDesktopWindow();
    DWORD pid = 0;
    GetWindowThreadProcessId(desktop, &pid);
    IsWindowVisible(desktop);
    IsWindow(desktop);
    GetWindowTextW(desktop, text, 8);
    GetDlgItemTextW(desktop, 0xFFFF, text, 8);
    FindWindowExW(nullptr, nullptr, L"#32770", nullptr);
    PostMessageW(nullptr, WM_NULL, 0, 0);
    utf8_of(L"");
    std::lock_guard<std::mutex> lock(g_box_lock);
    if (!g_box_record_file.empty())
      if (FILE* f = std::fopen(g_box_record_file.c_str(), "ab")) std::fclose(f);
  }
  g_box_closer_ready = true;
  while (g_box_closer_on) {
    HWND box = find_box();
    if (box) {
      wchar_t caption[256] = {}, text[2048] = {};
      GetWindowTextW(box, caption, 256);
      GetDlgItemTextW(box, 0xFFFF, text, 2048);  // the message's static control
      if (!caption[0] && !text[0]) {  // a box already being torn down
        Sleep(10);
        continue;
      }
      std::string line = "[" + utf8_of(caption) + "] " + utf8_of(text);
      for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
      {
        std::lock_guard<std::mutex> lock(g_box_lock);
        g_box_texts.push_back(line);
        // Written at once: the process may end as soon as the box is closed.
        if (!g_box_record_file.empty())
          if (FILE* f = std::fopen(g_box_record_file.c_str(), "ab")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
          }
      }
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      // Wait until this box is gone, so it is recorded once.
      for (int i = 0; i < 100 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(10);
    } else {
      Sleep(10);
    }
  }
  g_box_closer_running = false;
}

// The frame's borders are not always those AdjustWindowRectEx gave (under
// Wine the X11 driver may settle them once the window is shown): the window
// is resized until its client area is the asked size, or a few tries fail.
void fit_client_area(HWND hwnd, int width, int height) {
  for (int tries = 0; tries < 10; ++tries) {
    window_pump(hwnd);
    RECT client{}, outer{};
    if (!GetClientRect(hwnd, &client) || !GetWindowRect(hwnd, &outer)) return;
    const int dw = width - (client.right - client.left), dh = height - (client.bottom - client.top);
    if (dw == 0 && dh == 0) return;
    SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left + dw, outer.bottom - outer.top + dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Sleep(10);
  }
}

}  // namespace

bool display_available() { return true; }

void* window_create(int width, int height, const std::string& title, std::string& reason, bool popup) {
  if (!register_class()) {
    reason = "RegisterClass failed";
    return nullptr;
  }
  DWORD style = (popup ? WS_POPUP : WS_OVERLAPPEDWINDOW) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  HWND hwnd = CreateWindowExA(0, class_name, title.c_str(), style, 0, 0, r.right - r.left, r.bottom - r.top,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!hwnd) {
    reason = "CreateWindowEx failed";
    return nullptr;
  }
  g_close_requested = false;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  fit_client_area(hwnd, width, height);
  return hwnd;
}

bool window_pump(void* window) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return !g_close_requested && IsWindow(static_cast<HWND>(window));
}

std::vector<unsigned char> window_capture(void* window, int width, int height) {
  std::vector<unsigned char> out;
  HWND hwnd = static_cast<HWND>(window);
  if (!IsWindow(hwnd) || width <= 0 || height <= 0) return out;
  HDC src = GetDC(hwnd);
  HDC mem = CreateCompatibleDC(src);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // rows from the top
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp && bits) {
    HGDIOBJ old = SelectObject(mem, bmp);
    if (BitBlt(mem, 0, 0, width, height, src, 0, 0, SRCCOPY)) {
      GdiFlush();
      const auto* p = static_cast<const unsigned char*>(bits);
      out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
      for (std::size_t i = 0; i < out.size(); i += 4) {
        out[i] = p[i + 2];
        out[i + 1] = p[i + 1];
        out[i + 2] = p[i];
        out[i + 3] = 255;
      }
    }
    SelectObject(mem, old);
  }
  if (bmp) DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(hwnd, src);
  return out;
}

void window_destroy(void* window) {
  HWND hwnd = static_cast<HWND>(window);
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
}

void box_closer_start(const std::string& record_file) {
  {
    std::lock_guard<std::mutex> lock(g_box_lock);
    g_box_record_file = record_file;
  }
  if (g_box_closer_on.exchange(true)) return;
  g_box_closer_running = true;
  g_box_closer_ready = false;
  std::thread(close_boxes).detach();
  while (!g_box_closer_ready) Sleep(1);
}

void box_closer_stop() {
  if (!g_box_closer_on.exchange(false)) return;
  while (g_box_closer_running) Sleep(1);
}

void boxes_unattended(const std::string& record_file) {
  SetEnvironmentVariableA("NEVO_UNATTENDED", "1");
  SetEnvironmentVariableA("NEVO_BOX_RECORD", record_file.empty() ? nullptr : record_file.c_str());
}

std::vector<std::string> box_texts_take() {
  std::lock_guard<std::mutex> lock(g_box_lock);
  std::vector<std::string> out;
  out.swap(g_box_texts);
  return out;
}

}  // namespace host
