// Threads on Linux: std::thread. The unload code runs without any loader
// lock a thread's exit would need, so a join is a plain join.
#include <atomic>
#include <system_error>
#include <thread>

#include "platform/thread.h"

namespace nevo::platform {

struct os_thread {
  std::thread thread;
  std::atomic<bool> finished{false};
};

os_thread* thread_start(void (*fn)(void*), void* arg) {
  auto* t = new os_thread;
  try {
    t->thread = std::thread([t, fn, arg] {
      fn(arg);
      t->finished.store(true);
    });
  } catch (const std::system_error&) {
    delete t;
    return nullptr;
  }
  return t;
}

bool thread_finished(const os_thread* t) { return t && t->finished.load(); }

void thread_join(os_thread* t) {
  if (!t) return;
  if (t->thread.joinable()) t->thread.join();
  delete t;
}

// Linux ends no thread behind the library's back: exit() runs the unload code
// while every thread still runs, so the joins above stay real joins.
void threads_ended_by_exit() {}

}  // namespace nevo::platform
