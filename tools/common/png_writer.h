// A small PNG writer for the tools' pictures (screenshots people look at).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Writes width x height RGBA pixels (rows from the top) as an 8-bit RGBA PNG;
// false when the file cannot be written.
bool png_write_rgba(const std::string& file, int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace host
