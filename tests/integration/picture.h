// Pictures nevo-host saved, read back for checks: RGBA, rows from the top.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace testsupport {

struct picture {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
  // (r + g + b) / 3 of a pixel; 0 outside the picture.
  double grey(int x, int y) const;
  // Mean grey and mean colour over the (2k + 1)-square around a point (the part inside).
  double level(double x, double y, int k = 2) const;
  std::array<double, 3> colour(double x, double y, int k = 2) const;
};

// Decodes a PNG file's bytes; an empty picture when they are no PNG.
picture decode_png(const std::string& bytes);
// The PNG file at a path.
picture load_png(const std::string& path);
// The picture nevo-host saved of frame n in its output folder.
picture frame_picture(const std::string& out, int n);

}  // namespace testsupport
