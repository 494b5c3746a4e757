/*
 * Throws the library's failure type from one place; check_magic raises it with code 0 when two
 * numbers differ.
 */
#include "base/failure.h"

namespace nevo {

void raise_failure(const std::string& message, int code) { throw failure(message, code); }

void check_magic(unsigned actual, unsigned expected, const char* file, int line) {
  if (actual != expected)
    raise_failure("Assertion failure (" + std::string(file) + ", line " + std::to_string(line) + ")", 0);
}

}  // namespace nevo
