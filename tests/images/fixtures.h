// Image fixtures made by real encoders (ImageMagick, cjpeg, nvcompress) and
// reference decodes (ImageMagick, djpeg, libsquish). The files are made once
// per build folder and reused by every test process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using bytes = std::vector<std::uint8_t>;

// Folder holding every generated fixture (made on first use).
const std::string& dir();
// dir() + "/" + name.
std::string path(const std::string& name);

bytes read(const std::string& file);
void write(const std::string& file, const bytes& data);

// An RGBA raster.
struct raster {
  int width = 0, height = 0;
  bytes px;
};

// ImageMagick's decode of a file as 8-bit RGBA.
raster magick_rgba(const std::string& file);
// djpeg's integer-IDCT decode without smoothed chroma upsampling, as RGBA.
raster djpeg_rgba(const std::string& file);

// Largest and mean absolute channel difference over the colour channels.
struct difference {
  int max = 0;
  double mean = 0;
};
difference compare_rgb(const bytes& a, const bytes& b);

// Header bytes of a DDS image (128 bytes), for hand-made files.
bytes dds_header(std::uint32_t width, std::uint32_t height, std::uint32_t linear_size, std::uint32_t pf_flags,
                 const char* fourcc, std::uint32_t bits, const std::uint32_t masks[4], std::uint32_t caps);

// The real-data folder, or "" when it is absent.
std::string orbiter_dir();

}  // namespace fixtures
