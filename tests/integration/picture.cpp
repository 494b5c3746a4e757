/*
 * Decodes saved PNG frames to RGBA and averages their pixels for the tests; a failed decode yields
 * a 0 x 0 picture, for which grey, level and colour all give 0.
 */
#include "picture.h"

#include <png.h>

#include <cstdio>

#include "support.h"

namespace testsupport {

double picture::grey(int x, int y) const {
  if (x < 0 || y < 0 || x >= w || y >= h) return 0;
  const unsigned char* p = at(x, y);
  return (p[0] + p[1] + p[2]) / 3.0;
}

double picture::level(double x, double y, int k) const {
  auto c = colour(x, y, k);
  return (c[0] + c[1] + c[2]) / 3.0;
}

std::array<double, 3> picture::colour(double x, double y, int k) const {
  std::array<double, 3> c{};
  int n = 0;
  // The casts drop the fraction: x = 10.9 with k = 2 covers columns 8 to 12.
  for (int yy = static_cast<int>(y) - k; yy <= static_cast<int>(y) + k; ++yy)
    for (int xx = static_cast<int>(x) - k; xx <= static_cast<int>(x) + k; ++xx) {
      if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
      for (int i = 0; i < 3; ++i) c[static_cast<size_t>(i)] += at(xx, yy)[i];
      ++n;
    }
  // At corner (0, 0) with k = 2, n is 9, not 25; wholly outside it stays 0 and the result is
  // black.
  if (n)
    for (double& v : c) v /= n;
  return c;
}

picture decode_png(const std::string& bytes) {
  picture p;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return p;
  img.format = PNG_FORMAT_RGBA;
  p.w = static_cast<int>(img.width);
  p.h = static_cast<int>(img.height);
  p.rgba.resize(PNG_IMAGE_SIZE(img));
  // Row stride 0 packs the rows tightly from the top, as at() indexes them; on failure the reset
  // also clears the size already set.
  if (!png_image_finish_read(&img, nullptr, p.rgba.data(), 0, nullptr)) p = {};
  return p;
}

picture load_png(const std::string& path) { return decode_png(read_file(path)); }

picture frame_picture(const std::string& out, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%04d.png", n);
  return load_png(out + name);
}

}  // namespace testsupport
