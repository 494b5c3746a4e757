// Threads on Windows. The unload code runs under the loader lock, and a thread
// cannot finish exiting without that lock: waiting for its handle there would
// never end. So a thread reports when it has left our code (its last act
// before ExitThread) and the join waits for that report; it waits for the
// handle only briefly, which ends at once outside the unload code.
#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "platform/thread.h"

namespace nevo::platform {

struct os_thread {
  HANDLE handle = nullptr;
  void (*fn)(void*) = nullptr;
  void* arg = nullptr;
  std::atomic<bool> finished{false};
};

namespace {

std::atomic<bool> ended_by_exit{false};

DWORD WINAPI thread_main(void* p) {
  auto* t = static_cast<os_thread*>(p);
  t->fn(t->arg);
  t->finished.store(true);
  // Straight into the system: nothing of ours runs after the report.
  ExitThread(0);
}

}  // namespace

os_thread* thread_start(void (*fn)(void*), void* arg) {
  auto* t = new os_thread;
  t->fn = fn;
  t->arg = arg;
  t->handle = CreateThread(nullptr, 0, &thread_main, t, 0, nullptr);
  if (!t->handle) {
    delete t;
    return nullptr;
  }
  return t;
}

bool thread_finished(const os_thread* t) { return t && t->finished.load(); }

void thread_join(os_thread* t) {
  if (!t) return;
  if (!ended_by_exit.load()) {
    while (!t->finished.load()) Sleep(1);
    WaitForSingleObject(t->handle, 100);
  }
  CloseHandle(t->handle);
  delete t;
}

void threads_ended_by_exit() { ended_by_exit.store(true); }
bool process_ending() { return ended_by_exit.load(); }

}  // namespace nevo::platform
