// DDS textures: one or more images, each a 128-byte header followed by the
// top-level data (mipmap levels after it are not read). Compressed data is
// handed out as blocks for a compressed upload or decoded to RGBA.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "base/maths.h"

namespace nevo {

// Format codes of compressed data.
constexpr int dds_fmt_dxt1 = 1;
constexpr int dds_fmt_dxt3 = 3;
constexpr int dds_fmt_dxt5 = 5;
constexpr int dds_fmt_other = 99;  // any other FourCC

// Planet tile files hold equal 256x256 DXT1 images: 128 + 32768 bytes each.
constexpr std::uint64_t dds_tile_stride = 32896;

// Header fields, read from the 128 bytes at the start of an image.
struct dds_info {
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::uint32_t linear_size = 0;  // bytes of compressed top-level data; 0 means width*height
  std::uint32_t pf_flags = 0;     // 0x1 alpha present, 0x4 FourCC present
  std::uint32_t fourcc = 0;       // first character in the low byte
  std::uint32_t bit_count = 0;
  std::uint32_t mask[4] = {};     // red, green, blue, alpha
  std::uint32_t caps = 0;         // 0x1000 must be set
  int format = 0;                 // dds_fmt_* when the FourCC flag is set, else 0
};

// One image read from a file.
struct dds_image {
  int width = 0;
  int height = 0;
  int format = 0;                  // dds_fmt_* of the file's data, 0 when uncompressed
  bool compressed = false;         // data holds blocks (else RGBA pixels)
  std::vector<std::uint8_t> data;  // its size is the "size" of the image
};

// Parses and checks a header: magic "DDS ", the texture caps bit and a usable size.
bool dds_parse_header(std::span<const std::uint8_t> header, dds_info& info);

// Bytes that follow the header for the top-level image: the compressed size
// (linear size, or width*height when that is 0), or rows of width*(bits/8) bytes.
std::uint64_t dds_payload_size(const dds_info& info);

// GL internal format numbers for the compressed codes (0 for unknown ones).
std::uint32_t dds_gl_format(int format);

// True when the file starts with "DDS ".
bool dds_probe(const std::string& file);
// True when the magic matches and the FourCC flag is set.
bool dds_probe_compressed(const std::string& file);

// Reads one image at the stream's position and leaves it after the top-level
// data. keep_compressed hands FourCC data out as it is (any FourCC); otherwise
// DXT1/3/5 are decoded and other FourCCs fail. Uncompressed data always decodes.
bool dds_read(std::istream& in, bool keep_compressed, dds_image& image);
// The same on a file held in memory, starting at pos and moving it past the data.
bool dds_read_mem(std::span<const std::uint8_t> file, std::size_t& pos, bool keep_compressed,
                  dds_image& image);

// A sequence of images held in memory (a planet texture file), read from the
// start up to the end or the first image that cannot be read.
struct dds_sequence {
  std::vector<dds_image> images;  // the images read whole, in file order
  bool damaged = false;           // an image after them cannot be read
  std::size_t damaged_at = 0;     // the byte offset of that image
  std::string fault;              // why, in words: "is cut short (...)", "has no DDS header", ...
  std::size_t holds = 0;          // images the file's size holds, about (the damaged one included)
};
dds_sequence dds_read_sequence(std::span<const std::uint8_t> file, bool keep_compressed);

// Opens the file and reads its first image.
bool dds_load(const std::string& file, bool keep_compressed, dds_image& image);
// Reads the image whose header is at a byte offset; false for a missing file.
bool dds_load_at(const std::string& file, std::uint64_t offset, std::vector<std::uint8_t>& data,
                 bool keep_compressed);
// Reads image `index` of a file of equal tiles (offset index * dds_tile_stride).
bool dds_load_tile(const std::string& file, int index, std::vector<std::uint8_t>& data,
                   bool keep_compressed);
// Reads every image to the end of the file. Stops at the first image that fails:
// that image is appended empty and the result is false (as for a missing file).
bool dds_load_all(const std::string& file, bool keep_compressed, std::vector<dds_image>& images);

// Registry loader: decodes the first image; the key arguments are ignored.
std::vector<std::uint8_t> dds_ldimg(const std::string& file, bool use_key, bool opaque, rgba32 key,
                                    int& width, int& height);

}  // namespace nevo
