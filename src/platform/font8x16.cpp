/*
 * Indexes two compiled-in tables by character code; glyph 65, for example, starts at byte 65 * 16
 * = 1040.
 */
#include "platform/font8x16.h"

namespace nevo::platform {

namespace {
#include "platform/font8x16.inc"
}  // namespace

std::span<const std::uint8_t, 16> glyph_rows(std::uint8_t code) {
  return std::span<const std::uint8_t, 16>(font8x16_rows + code * 16, 16);
}

std::uint16_t cp1251_char(std::uint8_t code) { return cp1251_unicode[code]; }

}  // namespace nevo::platform
