// Windows BMP files: reading 1, 4, 8, 24 and 32 bits per pixel (uncompressed,
// bottom-up) into RGBA, and writing 32-bit files (screenshots).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/maths.h"

namespace nevo {

// True when the file is longer than 53 bytes, starts with "BM" and has 1, 4, 8, 24 or 32 bits per pixel.
bool bmp_probe(const std::string& file);
// The same for the palette-indexed kinds only (1, 4 and 8 bits).
bool bmp_probe_pal(const std::string& file);

// Decodes a BMP held in memory. 1-bit pixels are black or white (the colour table
// is not used); 4 and 8 bits go through the table; 24 bits are B, G, R; 32 bits are
// B, G, R, A with the file's alpha and no keying. For 1 to 24 bits a pixel equal to
// the key gets alpha 0 when use_key is set; the others get 255 when opaque, else 0.
// Compressed, top-down and truncated files give an empty result.
std::vector<std::uint8_t> bmp_decode(std::span<const std::uint8_t> data, bool use_key, bool opaque,
                                     rgba32 key, int& width, int& height);
// Reads the file and decodes it (the registry loader).
std::vector<std::uint8_t> bmp_load(const std::string& file, bool use_key, bool opaque, rgba32 key,
                                   int& width, int& height);

// Writes a 32-bit BMP of width x height RGBA pixels. convert: rows from the last
// to the first and each pixel as B, G, R, A; otherwise the bytes as they are, rows
// reversed when flip is set. Returns 1, or 0 when the file cannot be written or
// the buffer is shorter than the image.
int bmp_write(const std::string& file, std::span<const std::uint8_t> pixels, int width, int height,
              bool convert, bool flip);

}  // namespace nevo
