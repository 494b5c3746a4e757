// The image loader registry: every image format registers a detector and a
// loader, and ldimg loads any registered format by file name into RGBA pixels.
// Pixel buffers are 4 bytes per pixel (R, G, B, A), rows top to bottom, no
// padding, owned by the caller; an empty buffer means "no image".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/maths.h"

namespace nevo {

// Answers true when the file is of this format.
using img_detect_fn = bool (*)(const std::string& file);
// Loads a file. The key is an rgba32 without alpha (red in bits 0-7); with use_key,
// pixels of exactly that colour get alpha 0 and the others 255 when opaque, else 0
// (formats that carry alpha or ignore the key say so).
using img_load_fn = std::vector<std::uint8_t> (*)(const std::string& file, bool use_key, bool opaque,
                                                  rgba32 key, int& width, int& height);
// The same two for an image held in memory.
using img_detect_mem_fn = bool (*)(std::span<const std::uint8_t> data);
using img_load_mem_fn = std::vector<std::uint8_t> (*)(std::span<const std::uint8_t> data, bool use_key,
                                                      bool opaque, rgba32 key, int& width, int& height);

// One registry entry; unused slots stay null.
struct imgfmt {
  img_detect_fn detect = nullptr;
  img_detect_fn detect_pal = nullptr;      // palette-indexed variant of the format
  img_load_fn load = nullptr;
  img_load_fn load_pal = nullptr;          // loader keeping palette indices
  img_detect_mem_fn detect_mem = nullptr;
  std::int32_t reserved1 = 0;
  img_load_mem_fn load_mem = nullptr;
  std::int32_t reserved2 = 0;
};

// Appends an entry; the handle is four times its index.
int regimgfmt(const imgfmt& entry);

// The entries in registration order.
const std::vector<imgfmt>& image_formats();

// Registers DDS, BMP, JPEG and PNG in this order; later calls do nothing.
void register_image_formats();

// Loads any registered format, keying black to transparent and everything else opaque.
// Returns 1 with the pixels, or 0 with empty pixels (missing file, no format, bad data).
int ldimg(const std::string& file, int& width, int& height, std::vector<std::uint8_t>& pixels);

// Why ldimg gives no image for a file, in words for a log line ("not found",
// "no DDS, BMP, JPEG or PNG image", "a DDS file whose image is cut short
// (...)", ...); empty when it gives one. Decodes the file to find out.
std::string ldimg_fault(const std::string& file);

// Replaces the alpha of every interior pixel by the rounded mean of its 3x3
// neighbourhood (taken before the pass); colours and the border stay as they are.
void alpha_smooth(std::span<std::uint8_t> pixels, int width, int height);

// Reads a whole regular file; false, with the reason in why, when it cannot be opened or read.
bool read_image_file(const std::string& file, std::vector<std::uint8_t>& bytes, std::string* why = nullptr);

// Largest image any decoder accepts, in pixels (about 1 GiB of RGBA).
constexpr std::uint64_t max_image_pixels = std::uint64_t{1} << 28;

// True when width x height is positive and within max_image_pixels.
bool image_size_ok(std::int64_t width, std::int64_t height);

}  // namespace nevo
