/*
 * Gives the host its Linux system calls: loading a shared library, finding the executable's
 * folder, reading memory and CPU use, and sampling where CPU time goes. For the sampling,
 * profile_start notes the address ranges of a loaded library's code and arms a timer, whose signal
 * handler counts samples and those that fell in the ranges. The ranges must be complete before the
 * timer starts, because the handler reads them without a lock. The two counters run on across
 * starts, so the share for one stretch is the difference between two readings.
 */
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <cstdint>
#include <vector>

#include "host_os.h"

namespace host {

void* load_library(const std::string& path, std::string& reason) {
  // RTLD_NOW resolves the library's functions here, so a missing one fails with a reason instead
  // of at its first call.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) reason = dlerror();
  return lib;
}

void* library_symbol(void* lib, const char* name) { return dlsym(lib, name); }

void unload_library(void* lib) { dlclose(lib); }

const char* library_file_name() { return "libnevo.so"; }

std::string executable_dir() {
  std::vector<char> buf(4096);
  // readlink adds no terminator, so the length comes from n; a failure leaves the path empty and
  // the result ".".
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string path(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

long resident_kb() {
  // The second number of statm: resident pages.
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  const bool ok = std::fscanf(f, "%ld %ld", &pages, &resident) == 2;
  std::fclose(f);
  // With 4096-byte pages, 500 resident pages give 500 * 4 = 2000.
  return ok ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

namespace {

// The library's executable segments, read by the signal handler.
constexpr int max_ranges = 8;
std::uintptr_t range_start[max_ranges], range_size[max_ranges];
int range_count = 0;
std::atomic<long> samples{0}, library_samples{0};

// The interrupted code address, from the signal context of this processor.
#if defined(__x86_64__)
constexpr bool pc_known = true;
std::uintptr_t code_address(const ucontext_t* uc) { return uc->uc_mcontext.gregs[REG_RIP]; }
#elif defined(__i386__)
constexpr bool pc_known = true;
std::uintptr_t code_address(const ucontext_t* uc) { return uc->uc_mcontext.gregs[REG_EIP]; }
#elif defined(__aarch64__)
constexpr bool pc_known = true;
std::uintptr_t code_address(const ucontext_t* uc) { return uc->uc_mcontext.pc; }
#else
constexpr bool pc_known = false;
std::uintptr_t code_address(const ucontext_t*) { return 0; }
#endif

void on_sample(int, siginfo_t*, void* context) {
  const std::uintptr_t pc = code_address(static_cast<const ucontext_t*>(context));
  samples.fetch_add(1, std::memory_order_relaxed);
  // Unsigned subtraction tests both ends at once: for start 0x1000 and size 0x200, pc 0x11FF gives
  // 0x1FF and counts, while 0xFFF wraps to a huge number and does not.
  for (int i = 0; i < range_count; ++i)
    if (pc - range_start[i] < range_size[i]) {
      library_samples.fetch_add(1, std::memory_order_relaxed);
      break;
    }
}

int note_library_ranges(dl_phdr_info* info, size_t, void* data) {
  // Returning 0 moves dl_iterate_phdr on to the next loaded object; the 1 below ends the walk once
  // the library is found.
  if (info->dlpi_addr != static_cast<const link_map*>(data)->l_addr) return 0;
  for (int i = 0; i < info->dlpi_phnum && range_count < max_ranges; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    range_start[range_count] = info->dlpi_addr + ph.p_vaddr;
    range_size[range_count++] = ph.p_memsz;
  }
  return 1;
}

}  // namespace

bool profile_start(void* lib, std::string& reason) {
  if (!pc_known) {
    reason = "no code addresses from signals on this processor";
    return false;
  }
  link_map* map = nullptr;
  if (dlinfo(lib, RTLD_DI_LINKMAP, &map) != 0 || !map) {
    reason = "the library's load address is unknown";
    return false;
  }
  range_count = 0;
  dl_iterate_phdr(note_library_ranges, map);
  if (range_count == 0) {
    reason = "the library's code segments were not found";
    return false;
  }
  struct sigaction sa{};
  sa.sa_sigaction = on_sample;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPROF, &sa, nullptr);
  // The timer counts CPU time of the process, 1000 microseconds per signal, so idle waiting yields
  // no samples.
  const itimerval every_ms{{0, 1000}, {0, 1000}};
  if (setitimer(ITIMER_PROF, &every_ms, nullptr) != 0) {
    reason = "no profiling timer";
    return false;
  }
  return true;
}

void profile_stop() {
  const itimerval off{};
  setitimer(ITIMER_PROF, &off, nullptr);
  // A signal still on its way must not end the process (SIGPROF's default).
  signal(SIGPROF, SIG_IGN);
}

profile_counts profile_read() { return {samples.load(), library_samples.load()}; }

}  // namespace host
