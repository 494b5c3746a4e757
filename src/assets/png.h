// PNG (non-interlaced) into RGBA: grey at 1, 2, 4 and 8 bits, palette at 1, 2,
// 4 and 8 bits, RGB and RGBA at 8 bits. Interlaced files are read as if they
// were not (a scrambled picture); 16-bit and grey-alpha files are refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/maths.h"

namespace nevo {

// True when the file is longer than 8 bytes and starts with the PNG signature.
bool png_probe(const std::string& file);
// True when the buffer is longer than 8 bytes and starts with the signature.
bool png_probe_mem(std::span<const std::uint8_t> data);

// Decodes a PNG held in memory. Grey widens by shifting (2-bit 3 -> 192). With
// use_key a pixel equal to the key gets alpha 0, the others 255 when opaque,
// else 0; RGBA keeps its own alpha and is never keyed. tRNS is not used.
std::vector<std::uint8_t> png_decode(std::span<const std::uint8_t> data, bool use_key, bool opaque,
                                     rgba32 key, int& width, int& height);
// Reads the file and decodes it (the registry loader).
std::vector<std::uint8_t> png_load(const std::string& file, bool use_key, bool opaque, rgba32 key,
                                   int& width, int& height);

}  // namespace nevo
