// Baseline JPEG (sequential Huffman, three components Y, Cb, Cr) into RGBA
// with alpha 255. Progressive, arithmetic-coded and greyscale files are refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/maths.h"

namespace nevo {

// True when the file is longer than 12 bytes and starts with FF D8 FF E0 or FF D8 FF E1.
bool jpg_probe(const std::string& file);
// The same test on a buffer.
bool jpg_probe_mem(std::span<const std::uint8_t> data);

// Decodes a JPEG held in memory; empty when it is not one this decoder accepts.
std::vector<std::uint8_t> jpg_decode(std::span<const std::uint8_t> data, int& width, int& height);
// Reads the file and decodes it.
std::vector<std::uint8_t> jpg_load(const std::string& file, int& width, int& height);

// Registry loaders: the key arguments are ignored (JPEG is always opaque).
std::vector<std::uint8_t> jpg_ldimg(const std::string& file, bool use_key, bool opaque, rgba32 key,
                                    int& width, int& height);
std::vector<std::uint8_t> jpg_ldimg_mem(std::span<const std::uint8_t> data, bool use_key, bool opaque,
                                        rgba32 key, int& width, int& height);

}  // namespace nevo
