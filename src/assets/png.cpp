/*
 * Turns PNG bytes into RGBA pixels, four bytes each, top row first. The chunk walk gathers the
 * header, the palette and spans over the compressed data; only after the header passes its checks
 * are buffers allocated. Each row is then inflated, unfiltered against the row above and expanded
 * to RGBA, so just two raw rows are held at a time. A refused image gives an empty vector, while a
 * truncated or damaged stream still gives a full-size picture.
 */
#include "assets/png.h"

#include <cstring>
#include <fstream>
#include <new>
#include <utility>

#include <zlib.h>

#include "assets/grplib.h"
#include "base/asys.h"

namespace nevo {

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Deflate cannot expand one input bit into more than 258 / 2 bytes
// (a length code and a distance code of at least one bit each).
constexpr std::uint64_t max_inflate_ratio = 1032;

enum colour_type : std::uint8_t { grey = 0, rgb = 2, palette = 3, rgba = 6 };

std::uint32_t be32(const std::uint8_t* p) {
  // Each byte is widened before shifting, since a byte of 0x80 or more shifted by 24 would not fit
  // a signed int. Bytes 00 00 01 00 give 256.
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The row loop relies on this: rgb and rgba samples are whole bytes, and only one-channel pixels
// can be packed.
bool layout_ok(unsigned type, unsigned depth) {
  switch (type) {
    case grey:
    case palette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case rgb:
    case rgba: return depth == 8;
    default: return false;
  }
}

// Inflates the concatenated IDAT data a row at a time. A short or damaged
// stream leaves the rows it cannot fill zero.
struct row_inflater {
  // Held by reference, and the spans point into the caller's buffer, so both must outlive the
  // inflater.
  const std::vector<std::span<const std::uint8_t>>& parts;
  std::size_t next_part = 0;
  z_stream z{};
  bool started = false;  // inflateInit succeeded: inflateEnd is owed
  bool live = false;     // more data may come out

  explicit row_inflater(const std::vector<std::span<const std::uint8_t>>& p) : parts(p) {
    started = live = inflateInit(&z) == Z_OK;
  }
  ~row_inflater() {
    if (started) inflateEnd(&z);
  }
  // A copy would call inflateEnd a second time on the same zlib state.
  row_inflater(const row_inflater&) = delete;
  row_inflater& operator=(const row_inflater&) = delete;

  void read(std::uint8_t* out, std::size_t n) {
    z.next_out = out;
    z.avail_out = static_cast<uInt>(n);
    while (live && z.avail_out > 0) {
      if (z.avail_in == 0) {
        if (next_part == parts.size()) break;
        const auto& part = parts[next_part++];
        z.next_in = const_cast<Bytef*>(part.data());
        z.avail_in = static_cast<uInt>(part.size());
        // Goes back to the loop test, so an empty part is skipped and never reaches inflate.
        continue;
      }
      // Z_STREAM_END lands here as well as errors; bytes already written to the row are kept.
      if (inflate(&z, Z_NO_FLUSH) != Z_OK) live = false;
    }
    // next_out has advanced past the bytes produced, so only the unfilled tail is cleared. A
    // wholly missing row gets filter byte 0 and stays zero.
    std::memset(z.next_out, 0, z.avail_out);
  }
};

// Picks whichever of left, above and upper left is nearest to a + b - c, with ties going to a,
// then b. For 10, 20, 15 the estimate is 15, so c wins.
inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Reverses the row filter in place; `prev` is the reconstructed row above (zeros for the first).
void unfilter(unsigned filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp) {
  switch (filter) {
    case 1:
      // Runs left to right because row[i - bpp] must already be reconstructed. The first bpp bytes
      // have no left neighbour and stay as they are.
      for (std::size_t i = bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + row[i - bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < bpp && i < n; ++i) row[i] = std::uint8_t(row[i] + (prev[i] >> 1));
      // The sum is formed as int, so its ninth bit survives the halving: 200 and 100 average to
      // 150.
      for (std::size_t i = bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
      break;
    case 4:
      // With left and upper left taken as zero, the predictor always yields the byte above.
      for (std::size_t i = 0; i < bpp && i < n; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
      for (std::size_t i = bpp; i < n; ++i)
        row[i] = std::uint8_t(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
      break;
    default: break;  // 0, and unknown filters of damaged files, leave the bytes as they are
  }
}

}  // namespace

bool png_probe_mem(std::span<const std::uint8_t> data) {
  return data.size() > 8 && std::memcmp(data.data(), signature, 8) == 0;
}

bool png_probe(const std::string& file) {
  std::uint8_t head[9];
  std::ifstream in;
  return open_regular_file(in, file) && in.read(reinterpret_cast<char*>(head), 9) && png_probe_mem(head);
}

std::vector<std::uint8_t> png_decode(std::span<const std::uint8_t> d, bool use_key, bool opaque, rgba32 key,
                                     int& width, int& height) {
  if (!png_probe_mem(d)) return {};
  std::uint32_t w = 0, h = 0;
  unsigned depth = 0, type = 0;
  bool have_header = false;
  std::uint8_t pal[256][3] = {};
  std::vector<std::span<const std::uint8_t>> idat;
  std::uint64_t idat_bytes = 0;
  std::size_t pos = 8;
  // pos never passes d.size(), so this unsigned subtraction cannot wrap; the check for four CRC
  // bytes below keeps that true.
  while (d.size() - pos >= 8) {
    const std::uint32_t len = be32(&d[pos]);
    const std::uint8_t* tag = &d[pos + 4];
    const std::size_t start = pos + 8;
    const std::size_t avail = len < d.size() - start ? len : d.size() - start;  // a cut chunk keeps what is there
    const std::uint8_t* body = d.data() + start;
    if (!std::memcmp(tag, "IHDR", 4)) {
      if (avail < 13) return {};
      w = be32(body);
      h = be32(body + 4);
      depth = body[8];
      type = body[9];
      have_header = true;
    } else if (!std::memcmp(tag, "PLTE", 4)) {
      for (std::size_t i = 0; i < avail / 3 && i < 256; ++i) std::memcpy(pal[i], body + 3 * i, 3);
    } else if (!std::memcmp(tag, "IDAT", 4)) {
      idat.emplace_back(body, avail);
      idat_bytes += avail;
    } else if (!std::memcmp(tag, "IEND", 4)) {
      break;
    }
    if (d.size() - start - avail < 4) break;
    pos = start + avail + 4;  // past the CRC, which is not checked
  }
  // The 0x7FFFFFFF limit lets both sizes fit the int results.
  if (!have_header || !layout_ok(type, depth) || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu || !image_size_ok(w, h))
    return {};

  const unsigned channels = type == rgb ? 3 : type == rgba ? 4 : 1;
  const std::size_t filter_bpp = channels;  // whole bytes per pixel; 1 for the packed kinds
  // Packed rows round up to whole bytes: 10 pixels at depth 1 take 2 bytes.
  const std::size_t row_bytes = (std::size_t{w} * channels * depth + 7) / 8;
  const std::uint64_t raw_size = std::uint64_t{h} * (row_bytes + 1);
  // Refuses sizes the compressed data could never fill, before any large allocation. With 100 IDAT
  // bytes the limit is 101 * 1032 = 104232.
  if (raw_size > (idat_bytes + 1) * max_inflate_ratio) return {};

  std::vector<std::uint8_t> out, rows;
  try {
    out.resize(std::size_t{w} * h * 4);
    rows.assign(2 * (row_bytes + 1), 0);  // this row and the one above, each after its filter byte
  } catch (const std::bad_alloc&) {
    return {};
  }
  row_inflater source(idat);

  const std::uint8_t kr = key & 0xFF, kg = (key >> 8) & 0xFF, kb = (key >> 16) & 0xFF;
  const std::uint8_t other_alpha = opaque ? 255 : 0;
  std::uint8_t* row = rows.data();
  std::uint8_t* prev = rows.data() + row_bytes + 1;  // zeros above the first row
  std::uint8_t* o = out.data();
  // The swap sits in the loop header so that the continue for rgba rows performs it too.
  for (std::size_t y = 0; y < h; ++y, std::swap(row, prev)) {
    source.read(row, row_bytes + 1);
    unfilter(row[0], row + 1, prev + 1, row_bytes, filter_bpp);
    const std::uint8_t* s = row + 1;
    // These rows keep their stored alpha; key and opaque have no effect on them.
    if (type == rgba) {
      std::memcpy(o, s, std::size_t{w} * 4);
      o += std::size_t{w} * 4;
      continue;
    }
    for (std::size_t x = 0; x < w; ++x, o += 4) {
      if (type == rgb) {
        o[0] = s[3 * x], o[1] = s[3 * x + 1], o[2] = s[3 * x + 2];
      } else {
        unsigned v;
        if (depth == 8) {
          v = s[x];
        } else {
          const std::size_t bit = x * depth;
          // Leftmost pixels occupy the high bits. At depth 2, x = 5 starts at bit 10: byte 1,
          // shifted right by 4, masked with 3.
          v = (s[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
        }
        if (type == palette) {
          // v is at most 255, so it stays inside the table; entries the file did not supply are
          // black.
          o[0] = pal[v][0], o[1] = pal[v][1], o[2] = pal[v][2];
        } else {
          const std::uint8_t g = depth == 1 ? (v ? 255 : 0) : static_cast<std::uint8_t>(v << (8 - depth));
          o[0] = o[1] = o[2] = g;
        }
      }
      // A key match wins over opaque. The comparison uses the expanded colour, not the palette
      // index.
      o[3] = use_key && o[0] == kr && o[1] == kg && o[2] == kb ? 0 : other_alpha;
    }
  }
  // Written only on success; a refused image leaves the caller's values alone.
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return out;
}

std::vector<std::uint8_t> png_load(const std::string& file, bool use_key, bool opaque, rgba32 key, int& width,
                                   int& height) {
  std::vector<std::uint8_t> bytes;
  if (!read_image_file(file, bytes)) return {};
  return png_decode(bytes, use_key, opaque, key, width, height);
}

}  // namespace nevo
