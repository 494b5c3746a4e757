/*
 * Defines the process-wide scene record and ambient colour, and packs names into 64-character
 * records whose length byte, not a terminator, marks the end.
 */
#include "core/nevodata.h"

#include <algorithm>
#include <cstring>

namespace nevo {

nevoscene scene;
vec4f global_ambient{};

short_name make_short_name(const std::string& text, char pad) {
  short_name n;
  std::memset(n.text, pad, sizeof n.text);
  n.length = static_cast<std::uint8_t>(std::min<size_t>(text.size(), sizeof n.text));
  std::memcpy(n.text, text.data(), n.length);
  return n;
}

std::string short_name_text(const short_name& n) { return std::string(n.text, n.length); }

}  // namespace nevo
