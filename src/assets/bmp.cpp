/*
 * Checks, decodes and writes BMP images. The probes read just the headers of a file, while
 * decoding works on bytes already in memory and yields four bytes per pixel in R, G, B, A order,
 * top row first. Loading is a file read followed by that decode. Writing goes the other way and
 * produces uncompressed 32-bit files, optionally swapping red and blue. Failures come back as an
 * empty vector, false or 0, not as exceptions raised here.
 */
#include "assets/bmp.h"

#include <cstdio>
#include <fstream>
#include <new>

#include "assets/grplib.h"
#include "base/asys.h"

namespace nevo {

namespace {

// BITMAPFILEHEADER (14 bytes) then BITMAPINFOHEADER (40 bytes), little-endian.
constexpr std::size_t file_header = 14, info_header = 40, headers = file_header + info_header;
constexpr std::size_t off_data = 10, off_info_size = 14, off_width = 18, off_height = 22, off_bits = 28,
                      off_compression = 30, off_clr_used = 46;
constexpr std::uint32_t bi_rgb = 0, bi_bitfields = 3;

// Does no bounds check: the caller must already know that off + 1 lies inside p.
std::uint32_t rd16(std::span<const std::uint8_t> p, std::size_t off) {
  return std::uint32_t(p[off]) | std::uint32_t(p[off + 1]) << 8;
}
std::uint32_t rd32(std::span<const std::uint8_t> p, std::size_t off) {
  return rd16(p, off) | rd16(p, off + 2) << 16;
}

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// 16-bit files are turned away here, so the decoder's switch needs no case for them.
bool bits_ok(std::uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

// Bits per pixel of a file that passes the probe's test, or 0.
std::uint32_t probe_bits(const std::string& file) {
  std::uint8_t h[headers];  // reading them all means the file is longer than 53 bytes
  std::ifstream in;
  if (!open_regular_file(in, file) || !in.read(reinterpret_cast<char*>(h), headers)) return 0;
  if (h[0] != 'B' || h[1] != 'M') return 0;
  const std::uint32_t bits = rd16(h, off_bits);
  return bits_ok(bits) ? bits : 0;
}

// 32-bit pixels with channel masks are accepted when the masks describe the
// same B, G, R, A bytes as an uncompressed file.
bool standard_masks(std::span<const std::uint8_t> d, std::uint32_t info_size) {
  // The masks sit at byte 54, straight after the 40-byte header fields, whether they follow that
  // header or belong to a longer one. The fourth, alpha, is compared only when the header is at
  // least 56 bytes long, and may then be zero.
  const std::size_t at = file_header + info_header;
  if (d.size() < at + 16) return false;
  const bool alpha_given = info_size >= 56;
  return rd32(d, at) == 0x00FF0000u && rd32(d, at + 4) == 0x0000FF00u && rd32(d, at + 8) == 0x000000FFu &&
         (!alpha_given || rd32(d, at + 12) == 0xFF000000u || rd32(d, at + 12) == 0);
}

}  // namespace

bool bmp_probe(const std::string& file) { return probe_bits(file) != 0; }

bool bmp_probe_pal(const std::string& file) {
  const std::uint32_t bits = probe_bits(file);
  return bits == 1 || bits == 4 || bits == 8;
}

// width and height are assigned only on success; on an empty result they keep the caller's values.
std::vector<std::uint8_t> bmp_decode(std::span<const std::uint8_t> d, bool use_key, bool opaque, rgba32 key,
                                     int& width, int& height) {
  if (d.size() < headers || d[0] != 'B' || d[1] != 'M') return {};
  const std::uint32_t info_size = rd32(d, off_info_size);
  const std::int32_t w = static_cast<std::int32_t>(rd32(d, off_width));
  const std::int32_t h = static_cast<std::int32_t>(rd32(d, off_height));  // negative: top-down, refused
  const std::uint32_t bits = rd16(d, off_bits);
  const std::uint32_t compression = rd32(d, off_compression);
  if (info_size < info_header || !bits_ok(bits) || !image_size_ok(w, h)) return {};
  if (compression != bi_rgb && !(compression == bi_bitfields && bits == 32 && standard_masks(d, info_size)))
    return {};

  // Colour table right after the information header, as many entries as it declares.
  std::uint8_t table[256][3] = {};  // R, G, B; entries past the table stay black
  if (bits <= 8) {
    // A declared count of 0 means the full 2^bits: a 4-bit file has 16 entries, 64 bytes. The sums
    // are 64-bit, so a huge count fails the size test instead of wrapping.
    std::uint64_t entries = rd32(d, off_clr_used);
    if (entries == 0) entries = std::uint64_t{1} << bits;
    const std::uint64_t at = file_header + std::uint64_t{info_size};
    if (at + entries * 4 > d.size()) return {};
    for (std::uint64_t i = 0; i < entries && i < 256; ++i) {
      const std::size_t e = static_cast<std::size_t>(at + i * 4);
      table[i][0] = d[e + 2];
      table[i][1] = d[e + 1];
      table[i][2] = d[e];
    }
  }

  // Pixel rows start at the file header's data offset, bottom row first, padded to 4 bytes.
  const std::size_t uw = static_cast<std::size_t>(w), uh = static_cast<std::size_t>(h);
  // Rounds the row up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes with 3 of padding.
  const std::uint64_t row_bytes = (std::uint64_t{uw} * bits + 31) / 32 * 4;
  const std::uint64_t start = rd32(d, off_data);
  // Testing start first keeps the subtraction from wrapping, and dividing avoids a
  // rows-times-bytes product that could overflow.
  if (start > d.size() || (d.size() - start) / row_bytes < uh) return {};

  std::vector<std::uint8_t> out;
  try {
    out.resize(uw * uh * 4);
  } catch (const std::bad_alloc&) {
    return {};
  }
  // The key holds red in its lowest byte, so 0x0000FF is pure red.
  const std::uint8_t kr = key & 0xFF, kg = (key >> 8) & 0xFF, kb = (key >> 16) & 0xFF;
  const std::uint8_t other_alpha = opaque ? 255 : 0;
  for (std::size_t v = 0; v < uh; ++v) {
    const std::uint8_t* src = d.data() + start + v * row_bytes;
    // Turns the image over: with 3 rows, file row 0 lands in output row 2.
    std::uint8_t* o = out.data() + (uh - 1 - v) * uw * 4;
    for (std::size_t x = 0; x < uw; ++x, o += 4) {
      switch (bits) {
        case 1: {
          // The leftmost pixel is the highest bit of its byte.
          const std::uint8_t c = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
          o[0] = o[1] = o[2] = c;
          break;
        }
        case 4: {
          // Even pixels take the high nibble: byte 0x3A gives index 3, then 10.
          const unsigned i = (x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4;
          o[0] = table[i][0], o[1] = table[i][1], o[2] = table[i][2];
          break;
        }
        case 8: {
          const unsigned i = src[x];
          o[0] = table[i][0], o[1] = table[i][1], o[2] = table[i][2];
          break;
        }
        case 24: o[0] = src[3 * x + 2], o[1] = src[3 * x + 1], o[2] = src[3 * x]; break;
        default:
          o[0] = src[4 * x + 2], o[1] = src[4 * x + 1], o[2] = src[4 * x], o[3] = src[4 * x + 3];
          // 32-bit pixels keep the file's own alpha, so the colour key and opaque have no effect
          // on them; the loop still advances o.
          continue;
      }
      o[3] = use_key && o[0] == kr && o[1] == kg && o[2] == kb ? 0 : other_alpha;
    }
  }
  width = w;
  height = h;
  return out;
}

std::vector<std::uint8_t> bmp_load(const std::string& file, bool use_key, bool opaque, rgba32 key, int& width,
                                   int& height) {
  std::vector<std::uint8_t> bytes;
  if (!read_image_file(file, bytes)) return {};
  return bmp_decode(bytes, use_key, opaque, key, width, height);
}

int bmp_write(const std::string& file, std::span<const std::uint8_t> pixels, int width, int height, bool convert,
              bool flip) {
  if (width <= 0 || height <= 0) return 0;
  const std::uint64_t row = std::uint64_t{static_cast<std::uint32_t>(width)} * 4;
  const std::uint64_t image = row * static_cast<std::uint32_t>(height);
  // The header stores the file size in 32 bits, so pixels plus headers must fit there. The 64-bit
  // product cannot overflow even for the largest int sizes.
  if (image > 0xFFFFFFFFu - headers || pixels.size() < image) return 0;

  std::uint8_t h[headers] = {};
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, static_cast<std::uint32_t>(headers + image));
  put32(h + off_data, headers);
  put32(h + off_info_size, info_header);
  put32(h + off_width, static_cast<std::uint32_t>(width));
  put32(h + off_height, static_cast<std::uint32_t>(height));
  put16(h + 26, 1);  // planes
  put16(h + off_bits, 32);
  put32(h + 34, static_cast<std::uint32_t>(image));
  put32(h + 38, 1000);  // pixels per metre, both directions
  put32(h + 42, 1000);

  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  bool ok = std::fwrite(h, 1, headers, f) == headers;
  const std::size_t rb = static_cast<std::size_t>(row), rows = static_cast<std::size_t>(height);
  std::vector<std::uint8_t> line(rb);
  for (std::size_t i = 0; ok && i < rows; ++i) {
    // Either flag reverses the row order, so setting both reverses it once, not twice.
    const std::size_t y = convert || flip ? rows - 1 - i : i;
    const std::uint8_t* src = pixels.data() + y * rb;
    const std::uint8_t* put = src;
    // Red and blue are swapped in a one-row buffer because the caller's pixels are read-only.
    if (convert) {
      for (std::size_t x = 0; x < rb; x += 4) {
        line[x] = src[x + 2];
        line[x + 1] = src[x + 1];
        line[x + 2] = src[x];
        line[x + 3] = src[x + 3];
      }
      put = line.data();
    }
    ok = std::fwrite(put, 1, rb, f) == rb;
  }
  // Buffered data may reach the disk only at close, so a failed close counts as a failed write.
  if (std::fclose(f) != 0) ok = false;
  return ok ? 1 : 0;
}

}  // namespace nevo
