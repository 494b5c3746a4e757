// The library's own error kind: a message and a code. Entry points and the
// guarded inner routines catch exactly this kind; anything else passes through.
#pragma once

#include <exception>
#include <string>

namespace nevo {

struct failure : std::exception {
  std::string message;
  int code = 0;
  failure(std::string msg, int c) : message(std::move(msg)), code(c) {}
  const char* what() const noexcept override { return message.c_str(); }
};

// Raise the library's error.
[[noreturn]] void raise_failure(const std::string& message, int code = 0);

// Record magic numbers: a mismatch raises "Assertion failure" with the source location.
constexpr unsigned magic_surface = 0x48567392u;
constexpr unsigned magic_terrain_block = 0xFC7594FEu;
constexpr unsigned magic_star_block = 0xAAEE6699u;

// Raise "Assertion failure (file, line N)" when the record's magic is wrong.
void check_magic(unsigned actual, unsigned expected, const char* file, int line);

}  // namespace nevo
