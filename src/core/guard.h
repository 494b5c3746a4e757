// The failure guard shared by the entry points and the inner routines that
// report in the same form: a failure of the library's own kind becomes one
// error line "(routine) message (hc=code)" under a tag and a neutral result.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"
#include "core/log.h"

namespace nevo {

// Runs work inside the guard: a failure of the library's own kind becomes one
// error line under tag and the neutral result; other errors pass through.
template <class R, class F>
R guarded(std::string_view tag, std::string_view routine, R neutral, F&& work);

// The line the guard logs for a failure.
std::string guard_text(std::string_view routine, const failure& f);

// A fault that the guards of chosen routines raise on purpose, for testing
// the error path in a real process: the environment variable NEVO_INJECT_FAULT
// names the routines, separated by commas (read at library load).
extern std::string injected_fault_routine;
// Whether routine is one of them.
bool fault_injected(std::string_view routine);

template <class R, class F>
R guarded(std::string_view tag, std::string_view routine, R neutral, F&& work) {
  try {
    if (!injected_fault_routine.empty() && fault_injected(routine)) raise_failure("injected fault", 42);
    return work();
  } catch (const failure& f) {
    log_error(tag, guard_text(routine, f));
    return neutral;
  }
}

}  // namespace nevo
