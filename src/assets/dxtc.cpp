/*
 * Expands DXT1, DXT3 and DXT5 blocks into RGBA pixels. One template, decode, does the work for the
 * three kinds: it checks both buffers, walks the whole 4x4 blocks, builds a four-entry colour
 * table for each and looks up sixteen pixels in it, adding alpha from the block's first half for
 * DXT3 and DXT5. Pixels are handled as 32-bit words whose bytes in memory are R, G, B, A, which is
 * why a little-endian host is required.
 */
#include "assets/dxtc.h"

#include <bit>
#include <cstring>

namespace nevo {

namespace {

static_assert(std::endian::native == std::endian::little, "pixels are packed as little-endian words");

// One RGBA pixel as the word whose memory bytes are R, G, B, A.
inline std::uint32_t pack(unsigned r, unsigned g, unsigned b, unsigned a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// Copied with memcpy because p need not be aligned for a 32-bit read.
inline std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Reads exactly the six bytes that hold sixteen 3-bit alpha indices.
inline std::uint64_t load_u48(const std::uint8_t* p) {
  return std::uint64_t{load_u32(p)} | (std::uint64_t{p[4]} << 32) | (std::uint64_t{p[5]} << 40);
}

// The colour table of a colour block (c0, c1, indices). Four colours when `four`
// or c0 > c1; otherwise c0, c1, their mean and transparent black. Returns true in
// the three-colour case.
inline bool colour_table(const std::uint8_t* b, bool four, std::uint32_t pal[4]) {
  const unsigned c0 = b[0] | (b[1] << 8), c1 = b[2] | (b[3] << 8);
  // Splits 5-6-5 colours and widens by multiplying: 0xF800 gives red 31 * 8 = 248 and no green or
  // blue.
  const unsigned r0 = (c0 >> 11) * 8, g0 = ((c0 >> 5) & 63) * 4, b0 = (c0 & 31) * 8;
  const unsigned r1 = (c1 >> 11) * 8, g1 = ((c1 >> 5) & 63) * 4, b1 = (c1 & 31) * 8;
  pal[0] = pack(r0, g0, b0, 255);
  pal[1] = pack(r1, g1, b1, 255);
  if (four || c0 > c1) {
    // Adding 1 before dividing by 3 rounds to nearest: with red 248 and 0 the two blends are 497 /
    // 3 = 165 and 249 / 3 = 83.
    pal[2] = pack((2 * r0 + r1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * b0 + b1 + 1) / 3, 255);
    pal[3] = pack((r0 + 2 * r1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (b0 + 2 * b1 + 1) / 3, 255);
    return false;
  }
  pal[2] = pack((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
  pal[3] = 0;
  return true;
}

enum class dxt { one, three, five };

template <dxt kind>
bool decode(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width, int height,
            bool& has_alpha) {
  has_alpha = false;
  constexpr int block_bytes = kind == dxt::one ? 8 : 16;
  if (blocks.empty() || pixels.empty() || width <= 0 || height <= 0) return false;
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  // Dividing the buffer size, rather than multiplying w * h * 4, keeps the test free of overflow.
  if (blocks.size() < dxt_data_size(width, height, block_bytes) || pixels.size() / 4 / w < h) return false;
  const std::size_t stride = (w + 3) / 4 * block_bytes;  // partial blocks still take their place
  const std::uint8_t* src_rows = blocks.data();
  std::uint8_t* dst = pixels.data();
  // h / 4 and w / 4 count whole blocks only, while stride includes the partial one. A DXT1 image
  // 10 pixels wide has 24 bytes per block row, of which two blocks, 16 bytes, are decoded.
  for (std::size_t by = 0; by < h / 4; ++by) {
    const std::uint8_t* b = src_rows + by * stride;
    std::uint8_t* out = dst + by * 4 * w * 4;
    for (std::size_t bx = 0; bx < w / 4; ++bx, b += block_bytes, out += 16) {
      std::uint32_t pal[4];
      std::uint32_t px[16];
      if constexpr (kind == dxt::one) {
        // Set by the block's colour order alone, even if no pixel uses index 3.
        if (colour_table(b, false, pal)) has_alpha = true;
        const std::uint32_t idx = load_u32(b + 4);
        for (int i = 0; i < 16; ++i) px[i] = pal[(idx >> (2 * i)) & 3];
      } else if constexpr (kind == dxt::three) {
        // The colour half follows 8 bytes of alpha and has four colours whichever of c0 and c1 is
        // larger.
        colour_table(b + 8, true, pal);
        const std::uint32_t idx = load_u32(b + 12);
        const std::uint64_t alpha = std::uint64_t{load_u32(b)} | (std::uint64_t{load_u32(b + 4)} << 32);
        // Four alpha bits per pixel, times 17, so that 15 becomes 255. The mask removes the
        // table's own alpha first.
        for (int i = 0; i < 16; ++i)
          px[i] = (pal[(idx >> (2 * i)) & 3] & 0x00FFFFFFu) |
                  ((static_cast<std::uint32_t>(alpha >> (4 * i)) & 15u) * 17u << 24);
      } else {
        colour_table(b + 8, true, pal);
        const unsigned a0 = b[0], a1 = b[1];
        std::uint32_t apal[8];
        apal[0] = a0;
        apal[1] = a1;
        // The order of the two end values picks the table: six blends between them, or four blends
        // plus fixed 0 and 255. For 255 and 0 the first blend is (6 * 255 + 3) / 7 = 219.
        if (a0 > a1) {
          for (unsigned i = 1; i <= 6; ++i) apal[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
        } else {
          for (unsigned i = 1; i <= 4; ++i) apal[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
          apal[6] = 0;
          apal[7] = 255;
        }
        const std::uint64_t abits = load_u48(b + 2);
        const std::uint32_t idx = load_u32(b + 12);
        for (int i = 0; i < 16; ++i)
          px[i] = (pal[(idx >> (2 * i)) & 3] & 0x00FFFFFFu) | (apal[(abits >> (3 * i)) & 7] << 24);
      }
      // Copies the block's four rows of four pixels, each one image row further down.
      for (int r = 0; r < 4; ++r) std::memcpy(out + r * w * 4, px + 4 * r, 16);
    }
  }
  return true;
}

}  // namespace

// Sides round up to whole blocks: 5x5 with 8-byte blocks takes 2 * 2 * 8 = 32 bytes.
std::uint64_t dxt_data_size(int width, int height, int block_bytes) {
  if (width <= 0 || height <= 0) return 0;
  return (static_cast<std::uint64_t>(width) + 3) / 4 * ((static_cast<std::uint64_t>(height) + 3) / 4) *
         static_cast<std::uint64_t>(block_bytes);
}

bool dxt1_decode(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width,
                 int height, bool& has_alpha) {
  return decode<dxt::one>(blocks, pixels, width, height, has_alpha);
}

bool dxt3_decode(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width,
                 int height) {
  bool unused = false;
  return decode<dxt::three>(blocks, pixels, width, height, unused);
}

bool dxt5_decode(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width,
                 int height) {
  bool unused = false;
  return decode<dxt::five>(blocks, pixels, width, height, unused);
}

}  // namespace nevo
