// DXT1, DXT3 and DXT5 block decoders. 16-bit colours widen without bit
// replication (31 -> 248, 63 -> 252). Pixels are RGBA, rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nevo {

// Bytes of block data a w x h image needs (blocks of 8 or 16 bytes, partial blocks counted).
std::uint64_t dxt_data_size(int width, int height, int block_bytes);

// Decode into width*height*4 bytes of pixels. Only whole 4x4 blocks are written:
// the pixels of a partial block row or column are left as they are. Each returns
// false and writes nothing when a span is empty or shorter than the image needs.
// has_alpha tells whether any block used the three-colour mode (index 3 = transparent black).
bool dxt1_decode(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width,
                 int height, bool& has_alpha);
bool dxt3_decode(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width,
                 int height);
bool dxt5_decode(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width,
                 int height);

}  // namespace nevo
