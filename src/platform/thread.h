// Threads of the library that must be gone before the library's code is
// unmapped: a thread still running in unloaded code would crash the host.
// The unload code asks them to stop (each its own way) and joins them here.
#pragma once

namespace nevo::platform {

struct os_thread;

// Starts fn(arg) on a new thread; null when the system refuses one.
os_thread* thread_start(void (*fn)(void*), void* arg);
// True once fn has returned (the thread may still be on its way out).
bool thread_finished(const os_thread* t);
// Waits until fn has returned and the thread has left the library's code,
// then frees the record. Safe in the library's unload code, where Windows
// holds the loader lock and no thread can finish exiting.
void thread_join(os_thread* t);

// Called by the unload notification when the process is ending and the system
// has already ended every other thread (Windows process exit): from then on
// thread_join only frees the record.
void threads_ended_by_exit();

}  // namespace nevo::platform
