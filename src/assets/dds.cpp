/*
 * Turns DDS images into RGBA pixels or into raw compressed blocks. Two routes lead in: dds_read
 * takes one image from a stream, and read_at takes one from a file held in memory and is what the
 * sequence reader repeats. Both follow the same order: check the 128-byte header, work out how
 * many data bytes follow it, make sure they are there, copy them, and hand the copy to finish,
 * which decodes it or passes it on. Internal helpers report a failure as a phrase that continues a
 * file name, with null or an empty string for success; most public functions reduce that to a
 * bool, while dds_read_sequence keeps the phrase.
 */
#include "assets/dds.h"

#include <cstring>
#include <fstream>
#include <istream>
#include <new>

#include "assets/dxtc.h"
#include "assets/grplib.h"
#include "base/asys.h"

namespace nevo {

namespace {

// Header layout, byte offsets from the start of an image.
constexpr std::size_t header_bytes = 128;
constexpr std::size_t off_height = 12, off_width = 16, off_linear_size = 20, off_pf_flags = 80,
                      off_fourcc = 84, off_bit_count = 88, off_masks = 92, off_caps = 108;
constexpr std::uint32_t pf_alpha = 0x1, pf_fourcc = 0x4, caps_texture = 0x1000;

// The array parameter is five long because a four-letter literal carries its terminator. The first
// letter lands in the low byte, as rd32 reads it, so "DXT1" becomes 0x31545844 and can be compared
// with the header field directly.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. There is no
// range check: the caller must know that off + 3 lies inside p.
std::uint32_t rd32(std::span<const std::uint8_t> p, std::size_t off) {
  return std::uint32_t(p[off]) | std::uint32_t(p[off + 1]) << 8 | std::uint32_t(p[off + 2]) << 16 |
         std::uint32_t(p[off + 3]) << 24;
}

bool has_magic(std::span<const std::uint8_t> p) {
  return p.size() >= 4 && p[0] == 'D' && p[1] == 'D' && p[2] == 'S' && p[3] == ' ';
}

// Reads the first bytes of a file; false when it cannot be opened or is shorter.
bool read_prefix(const std::string& file, std::uint8_t* out, std::size_t n) {
  std::ifstream in;
  // A file with fewer than n bytes makes read fail, so the answer is false even though the start
  // of out may have been filled.
  return open_regular_file(in, file) && in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
}

// Per-channel shift and scale of an uncompressed mask: the scale stretches the
// channel's largest value to about 255 (5 bits x8, 6 bits x4, 4 bits x17).
struct channel {
  // With these defaults a channel that has no mask reads as 0.
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::uint64_t scale = 1;
};

// Finds the lowest set bit of the mask and the factor that widens the channel. For 5-6-5 red, mask
// 0xF800: the shift is 11, the largest value 31, the scale 255 / 31 = 8, so full red becomes 248.
// An 8-bit channel gets scale 1 and keeps its value.
channel make_channel(std::uint32_t mask) {
  channel c{mask, 0, 1};
  // A zero mask has to skip this: the loop looks for a set bit and would not find one, and the
  // division would be by zero.
  if (mask) {
    while (!((mask >> c.shift) & 1u)) ++c.shift;
    c.scale = static_cast<std::uint8_t>(255u / (mask >> c.shift));
  }
  return c;
}

// Scales before shifting, in 64 bits, because a mask in the top bits times its scale does not fit
// in 32: 0xF0000000 * 17 needs 36 bits.
inline std::uint8_t take(const channel& c, std::uint32_t v) {
  return static_cast<std::uint8_t>((c.scale * (v & c.mask)) >> c.shift);
}

// Relies on src holding width * height * bpp bytes, which both readers ensure by sizing the
// payload with dds_payload_size. Rows are packed without padding.
bool decode_uncompressed(const dds_info& info, std::span<const std::uint8_t> src, dds_image& img) {
  const std::size_t w = info.width, h = info.height, bpp = info.bit_count / 8;
  const channel r = make_channel(info.mask[0]), g = make_channel(info.mask[1]),
                b = make_channel(info.mask[2]), a = make_channel(info.mask[3]);
  // Without the alpha flag the fourth mask is ignored and the pixels come out opaque.
  const bool alpha = info.pf_flags & pf_alpha;
  img.data.assign(w * h * 4, 0);
  std::uint8_t* out = img.data.data();
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = src.data() + y * w * bpp;
    for (std::size_t x = 0; x < w; ++x, out += 4) {
      const std::uint8_t* p = row + x * bpp;
      std::uint32_t v = 0;
      // The pixel is put together low byte first, the order the header's masks refer to.
      // parse_header limits bpp to 1 to 4 bytes, so the shifts stay within the 32-bit word.
      for (std::size_t k = 0; k < bpp; ++k) v |= std::uint32_t(p[k]) << (8 * k);
      out[0] = take(r, v);
      out[1] = take(g, v);
      out[2] = take(b, v);
      out[3] = alpha ? take(a, v) : 255;
    }
  }
  return true;
}

// Turns the top-level data of one image into the result; the reason it
// cannot, or null.
const char* finish(const dds_info& info, std::vector<std::uint8_t>&& payload, bool keep_compressed, dds_image& img) {
  // Size and format are filled in before anything can fail, so after a failure they may be set
  // while data is empty. Callers must go by the returned reason, not by the fields.
  img.width = static_cast<int>(info.width);
  img.height = static_cast<int>(info.height);
  img.format = info.format;
  img.compressed = false;
  img.data.clear();
  try {
    // Uncompressed data is decoded whatever keep_compressed says, and img.compressed stays false
    // for it.
    if (!(info.pf_flags & pf_fourcc)) return decode_uncompressed(info, payload, img) ? nullptr : "does not decode";
    // Comes before the format check on purpose of order: a FourCC this code cannot decode is still
    // handed out as blocks, marked dds_fmt_other. The payload is moved, not copied.
    if (keep_compressed) {
      img.compressed = true;
      img.data = std::move(payload);
      return nullptr;
    }
    const int block_bytes = info.format == dds_fmt_dxt1 ? 8 : 16;
    // Both checked before the pixels are allocated.
    if (info.format == dds_fmt_other) return "is compressed in a format other than DXT1, DXT3 and DXT5";
    // The payload's length came from the header's linear size, which need not agree with width and
    // height. A 256x256 DXT1 image needs 64 * 64 blocks of 8 bytes, 32768 in all.
    if (payload.size() < dxt_data_size(img.width, img.height, block_bytes))
      return "holds fewer blocks than its size needs";
    // The zero fill matters: the decoders write whole 4x4 blocks only, so the edge pixels of an
    // image whose sides are not multiples of 4 stay transparent black.
    img.data.assign(std::size_t{info.width} * info.height * 4, 0);
    bool has_alpha = false;
    bool ok = false;
    switch (info.format) {
      case dds_fmt_dxt1: ok = dxt1_decode(payload, img.data, img.width, img.height, has_alpha); break;
      case dds_fmt_dxt3: ok = dxt3_decode(payload, img.data, img.width, img.height); break;
      case dds_fmt_dxt5: ok = dxt5_decode(payload, img.data, img.width, img.height); break;
      default: break;
    }
    if (!ok) img.data.clear();
    return ok ? nullptr : "does not decode";
  } catch (const std::bad_alloc&) {
    img.data.clear();
    return "is too large to decode";
  }
}

// Parses and checks a header; the reason it is unusable, or null.
const char* parse_header(std::span<const std::uint8_t> h, dds_info& info) {
  // The length test must come first, since the field reads below are unchecked. The fields are
  // stored before the later tests, so info is partly filled when a reason is returned.
  if (h.size() < header_bytes) return "is cut short in its header";
  if (!has_magic(h)) return "has no DDS header";
  info.height = rd32(h, off_height);
  info.width = rd32(h, off_width);
  info.linear_size = rd32(h, off_linear_size);
  info.pf_flags = rd32(h, off_pf_flags);
  info.fourcc = rd32(h, off_fourcc);
  info.bit_count = rd32(h, off_bit_count);
  // Red, green, blue and alpha masks sit at offsets 92, 96, 100 and 104.
  for (int i = 0; i < 4; ++i) info.mask[i] = rd32(h, off_masks + 4 * i);
  info.caps = rd32(h, off_caps);
  info.format = 0;
  if (info.pf_flags & pf_fourcc) {
    info.format = info.fourcc == fourcc("DXT1")   ? dds_fmt_dxt1
                  : info.fourcc == fourcc("DXT3") ? dds_fmt_dxt3
                  : info.fourcc == fourcc("DXT5") ? dds_fmt_dxt5
                                                  : dds_fmt_other;
  } else if (info.bit_count != 8 && info.bit_count != 16 && info.bit_count != 24 && info.bit_count != 32) {
    // The uncompressed decoder works in whole bytes and a 32-bit word, so other sizes are turned
    // away here. Compressed images skip this test because their bit count is not used.
    return "has a pixel size other than 8, 16, 24 or 32 bits";
  }
  if (!(info.caps & caps_texture)) return "lacks the texture flag in its header";
  if (!image_size_ok(info.width, info.height)) return "announces a width or height out of range";
  return nullptr;
}

// Reads the image whose header is at pos; the reason it cannot, or empty.
// On success pos moves past its data.
std::string read_at(std::span<const std::uint8_t> file, std::size_t& pos, bool keep_compressed, dds_image& image) {
  // subspan needs pos to be within the file. A pos equal to the size passes and is then refused by
  // parse_header as a short header.
  if (pos > file.size()) return "lies past the end of the file";
  dds_info info;
  if (const char* why = parse_header(file.subspan(pos), info)) return why;
  const std::uint64_t size = dds_payload_size(info);
  const std::size_t start = pos + header_bytes;
  // Written as a subtraction so that a huge announced size cannot wrap the sum start + size.
  // parse_header has already found 128 bytes after pos, so start is not beyond the end.
  if (file.size() - start < size)
    return "is cut short (" + std::to_string(size) + " data bytes announced, " + std::to_string(file.size() - start) +
           " there)";
  std::vector<std::uint8_t> payload;
  try {
    payload.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
                   file.begin() + static_cast<std::ptrdiff_t>(start + size));
  } catch (const std::bad_alloc&) {
    return "is too large to read";
  }
  if (const char* why = finish(info, std::move(payload), keep_compressed, image)) return why;
  // Reached only on success; after a failure pos still points at the header that could not be
  // read.
  pos = start + static_cast<std::size_t>(size);
  return {};
}

}  // namespace

bool dds_parse_header(std::span<const std::uint8_t> h, dds_info& info) { return parse_header(h, info) == nullptr; }

// The product is taken in 64 bits, since two 32-bit sides can exceed 32 bits. For compressed data
// a nonzero linear size wins over the dimensions; uncompressed data ignores that field.
std::uint64_t dds_payload_size(const dds_info& info) {
  const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
  if (info.pf_flags & pf_fourcc) return info.linear_size ? info.linear_size : pixels;
  return pixels * (info.bit_count / 8);
}

std::uint32_t dds_gl_format(int format) {
  switch (format) {
    case dds_fmt_dxt1: return 0x83F1;  // COMPRESSED_RGBA_S3TC_DXT1: index 3 may be transparent
    case dds_fmt_dxt3: return 0x83F2;
    case dds_fmt_dxt5: return 0x83F3;
    default: return 0;
  }
}

bool dds_probe(const std::string& file) {
  std::uint8_t magic[4];
  return read_prefix(file, magic, 4) && has_magic(magic);
}

// Needs the full 128 bytes, so a shorter file gives false even with the right magic. The caps bit
// and the size are not looked at, so a true result does not promise that dds_read succeeds.
bool dds_probe_compressed(const std::string& file) {
  std::uint8_t h[header_bytes];
  return read_prefix(file, h, header_bytes) && has_magic(h) && (rd32(h, off_pf_flags) & pf_fourcc);
}

// The stream must be seekable, because the remaining length is measured by going to its end and
// back. After a failure the stream position is not restored.
bool dds_read(std::istream& in, bool keep_compressed, dds_image& image) {
  std::uint8_t h[header_bytes];
  dds_info info;
  if (!in.read(reinterpret_cast<char*>(h), header_bytes) || !dds_parse_header(h, info)) return false;
  const std::uint64_t size = dds_payload_size(info);
  // The data must be in the file before anything is allocated for it.
  const std::streampos here = in.tellg();
  // tellg gives -1 when the stream has failed, hence the sign test.
  if (here < 0 || !in.seekg(0, std::ios::end)) return false;
  const std::streamoff left = in.tellg() - here;
  if (!in.seekg(here) || left < 0 || static_cast<std::uint64_t>(left) < size) return false;
  std::vector<std::uint8_t> payload;
  try {
    payload.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (size && !in.read(reinterpret_cast<char*>(payload.data()), static_cast<std::streamsize>(size))) return false;
  return finish(info, std::move(payload), keep_compressed, image) == nullptr;
}

bool dds_read_mem(std::span<const std::uint8_t> file, std::size_t& pos, bool keep_compressed, dds_image& image) {
  return read_at(file, pos, keep_compressed, image).empty();
}

// Each image read whole moves pos by at least the 128 header bytes, so the loop ends. The first
// failure ends the sequence, because the start of the next image follows from the length of the
// one before.
dds_sequence dds_read_sequence(std::span<const std::uint8_t> file, bool keep_compressed) {
  dds_sequence seq;
  std::size_t pos = 0;
  std::uint64_t stride = 0;  // bytes of the last image read whole
  while (pos < file.size()) {
    dds_image img;
    const std::size_t at = pos;
    std::string why = read_at(file, pos, keep_compressed, img);
    if (why.empty()) {
      seq.images.push_back(std::move(img));
      stride = pos - at;
      continue;
    }
    seq.damaged = true;
    seq.damaged_at = at;
    seq.fault = std::move(why);
    // The rest of the file in images the size of the last whole one (or of
    // the damaged one's announced size when none read whole).
    dds_info info;
    // With no whole image to measure, the damaged one's own header supplies the stride if it still
    // parses.
    if (!stride && dds_parse_header(file.subspan(at), info)) stride = header_bytes + dds_payload_size(info);
    const std::uint64_t rest = file.size() - at;
    // Rounds up, so a cut-off tail counts as one image. After three tiles of 32896 bytes with
    // 10000 left, this is 3 + (10000 + 32895) / 32896 = 4. With no stride known, the damaged image
    // counts as one.
    seq.holds = seq.images.size() + (stride ? static_cast<std::size_t>((rest + stride - 1) / stride) : 1);
    return seq;
  }
  seq.holds = seq.images.size();
  return seq;
}

bool dds_load(const std::string& file, bool keep_compressed, dds_image& image) {
  std::ifstream in;
  return open_regular_file(in, file) && dds_read(in, keep_compressed, image);
}

// data is replaced only on success. An offset past the end of the file finds no header there and
// gives false.
bool dds_load_at(const std::string& file, std::uint64_t offset, std::vector<std::uint8_t>& data,
                 bool keep_compressed) {
  std::ifstream in;
  if (!open_regular_file(in, file) || !in.seekg(static_cast<std::streamoff>(offset))) return false;
  dds_image img;
  if (!dds_read(in, keep_compressed, img)) return false;
  data = std::move(img.data);
  return true;
}

bool dds_load_tile(const std::string& file, int index, std::vector<std::uint8_t>& data, bool keep_compressed) {
  if (index < 0) return false;
  // Widened before multiplying, because from index 65281 on the offset no longer fits in a signed
  // 32-bit int. Index 2 gives 65792. The test above keeps a negative index from turning into an
  // enormous offset.
  return dds_load_at(file, static_cast<std::uint64_t>(index) * dds_tile_stride, data, keep_compressed);
}

// Images are appended, so what the vector held before stays. A file that cannot be read adds
// nothing, while a damaged one adds the good images and then one empty entry.
bool dds_load_all(const std::string& file, bool keep_compressed, std::vector<dds_image>& images) {
  std::vector<std::uint8_t> bytes;
  if (!read_image_file(file, bytes)) return false;
  dds_sequence seq = dds_read_sequence(bytes, keep_compressed);
  for (dds_image& img : seq.images) images.push_back(std::move(img));
  if (!seq.damaged) return true;
  images.push_back(dds_image{});
  return false;
}

std::vector<std::uint8_t> dds_ldimg(const std::string& file, bool, bool, rgba32, int& width, int& height) {
  dds_image img;
  if (!dds_load(file, false, img)) return {};
  width = img.width;
  height = img.height;
  // A member of a local is not moved implicitly on return; without std::move the pixels would be
  // copied. On failure width and height are left as they were.
  return std::move(img.data);
}

}  // namespace nevo
