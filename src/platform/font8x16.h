// The built-in 8 x 16 font: the glyphs the library writes its own GL text
// with, and the software memory device context of the Linux build its GDI
// text. Plain data, the same on every operating system.
#pragma once

#include <cstdint>
#include <span>

namespace nevo::platform {

// The 16 pixel rows of a glyph (Windows-1251 code), top row first, bit 7 leftmost.
std::span<const std::uint8_t, 16> glyph_rows(std::uint8_t code);
// The Unicode character of a Windows-1251 code (0 = none).
std::uint16_t cp1251_char(std::uint8_t code);

}  // namespace nevo::platform
