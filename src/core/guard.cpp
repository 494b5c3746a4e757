#include "core/guard.h"

namespace nevo {

std::string injected_fault_routine;

std::string guard_text(std::string_view routine, const failure& f) {
  std::string text = "(";
  text += routine;
  text += ") " + f.message + " (hc=" + std::to_string(f.code) + ")";
  return text;
}

}  // namespace nevo
