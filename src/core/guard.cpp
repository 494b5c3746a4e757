/*
 * Matches routine names against a comma-separated fault list, entry by entry and without trimming
 * blanks, and formats failures as log lines.
 */
#include "core/guard.h"

namespace nevo {

std::string injected_fault_routine;

bool fault_injected(std::string_view routine) {
  std::string_view list = injected_fault_routine;
  while (!list.empty()) {
    // Without a comma, npos makes substr take the whole rest.
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == routine) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

std::string guard_text(std::string_view routine, const failure& f) {
  std::string text = "(";
  text += routine;
  text += ") " + f.message + " (hc=" + std::to_string(f.code) + ")";
  return text;
}

}  // namespace nevo
