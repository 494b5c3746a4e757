// Generates the start-up splash picture: a 1024 x 1024 RGB PNG whose upper
// three quarters are shown (a sunrise over a planet's limb against the stars),
// written as a C++ byte array for embedding in the library.
//
//   splashgen OUT.inc [OUT.png]
//
// The output is committed as src/gl/splash_png.inc; rerun this program to
// change the picture.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int size = 1024;
constexpr int shown = 768;  // the splash shows the upper three quarters

struct rgb {
  double r, g, b;
};

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

double smoothstep(double a, double b, double x) {
  double t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}

double lattice(int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xffff) / 65535.0;
}

// Smooth value noise, summed over octaves.
double fbm(double x, double y, int octaves) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    double fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = lattice(ix, iy), b = lattice(ix + 1, iy), c = lattice(ix, iy + 1), d = lattice(ix + 1, iy + 1);
    sum += amp * (a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy);
    norm += amp;
    amp *= 0.5;
    x *= 2.03;
    y *= 2.03;
  }
  return sum / norm;
}

rgb pixel(int px, int py, const std::vector<float>& stars) {
  double x = px + 0.5, y = py + 0.5;
  if (py >= shown) return {0.02, 0.03, 0.07};

  // Sky: deep blue-black, lighter towards the horizon.
  double h = y / shown;
  rgb c{0.012 + 0.03 * h * h, 0.018 + 0.05 * h * h, 0.05 + 0.12 * h * h};
  double star = stars[static_cast<size_t>(py) * size + static_cast<size_t>(px)];
  c.r += star;
  c.g += star;
  c.b += star * 1.05;

  // The sun rising behind the limb, to the left.
  const double sx = 300, sy = 585;
  double ds = std::hypot(x - sx, y - sy);
  double glare = 0.9 * std::exp(-ds / 38) + 0.35 * std::exp(-ds / 160) + 0.12 * std::exp(-ds / 520);
  c.r += glare * 1.0;
  c.g += glare * 0.86;
  c.b += glare * 0.62;

  // The planet: a huge disc whose limb crosses the lower part of the picture.
  const double cx = 560, cy = 2480, radius = 1900;
  double d = std::hypot(x - cx, y - cy);
  if (d < radius) {
    double nx = (x - cx) / radius, ny = (y - cy) / radius;
    double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
    // Light comes from the sun's side, grazing over the limb.
    double lx = -0.93, ly = -0.3, lz = 0.2;
    double lit = clamp01((nx * lx + ny * ly + nz * lz) * 2.4 + 0.1);
    // Foreshortened towards the limb: features squeeze vertically.
    double u = x / 140.0, v = y / (140.0 * (0.25 + nz));
    double land = smoothstep(0.5, 0.56, fbm(u, v, 6));
    double cloud = smoothstep(0.52, 0.72, fbm(u * 1.7 + 31, v * 1.7 + 17, 6));
    rgb ocean{0.03, 0.12, 0.32}, ground{0.22, 0.26, 0.12}, white{0.85, 0.88, 0.92};
    rgb s{ocean.r + (ground.r - ocean.r) * land, ocean.g + (ground.g - ocean.g) * land,
          ocean.b + (ground.b - ocean.b) * land};
    s = {s.r + (white.r - s.r) * cloud, s.g + (white.g - s.g) * cloud, s.b + (white.b - s.b) * cloud};
    // Haze thickens towards the limb.
    double limb = smoothstep(0.0, 0.35, 1 - nz);
    s = {s.r + (0.35 - s.r) * limb * 0.5, s.g + (0.6 - s.g) * limb * 0.5, s.b + (1.0 - s.b) * limb * 0.5};
    double edge = smoothstep(radius - 1.5, radius, d);  // anti-aliased rim
    c = {s.r * lit * (1 - edge) + c.r * edge, s.g * lit * (1 - edge) + c.g * edge, s.b * lit * (1 - edge) + c.b * edge};
  }
  // The atmosphere: a thin bright band over the limb, strongest near the sun.
  double above = d - radius;
  if (above > -6 && above < 60) {
    double band = std::exp(-std::abs(above - 4) / 9.0);
    double sunward = 0.25 + 0.75 * std::exp(-std::abs(x - sx) / 420);
    c.r += band * sunward * 0.25;
    c.g += band * sunward * 0.55;
    c.b += band * sunward * 0.95;
  }
  return c;
}

std::vector<float> make_stars() {
  std::vector<float> field(static_cast<size_t>(size) * size, 0.0f);
  std::uint32_t s = 65774;
  auto next = [&] {
    s = s * 1103515245u + 12345u;
    return s / 4294967296.0;
  };
  for (int i = 0; i < 1400; ++i) {
    int x = static_cast<int>(next() * size), y = static_cast<int>(next() * shown);
    double m = next();
    float b = static_cast<float>(0.15 + 0.85 * m * m * m);
    field[static_cast<size_t>(y) * size + static_cast<size_t>(x)] += b;
    if (m > 0.9) {  // the brightest get a soft cross
      for (int k : {-1, 1}) {
        if (x + k >= 0 && x + k < size) field[static_cast<size_t>(y) * size + static_cast<size_t>(x + k)] += b * 0.35f;
        if (y + k >= 0 && y + k < shown) field[static_cast<size_t>(y + k) * size + static_cast<size_t>(x)] += b * 0.35f;
      }
    }
  }
  return field;
}

// The 8 x 8 ordered-dither (Bayer) threshold at a pixel, centred: -0.5 ...
// 0.5 in steps of 1/64. The bits of x ^ y and y interleave, the lowest
// coordinate bits giving the highest threshold bits, so that neighbours
// differ most.
double bayer8(int x, int y) {
  int v = 0;
  for (int bit = 0; bit < 3; ++bit) {
    const int a = (x >> bit) & 1, b = (y >> bit) & 1;
    v = (v << 2) | ((a ^ b) << 1) | b;
  }
  return (v + 0.5) / 64 - 0.5;
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

void chunk(std::vector<unsigned char>& png, const char* type, const std::vector<unsigned char>& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  uLong crc = crc32(0, png.data() + start, static_cast<uInt>(png.size() - start));
  put32(png, static_cast<std::uint32_t>(crc));
}

std::vector<unsigned char> encode_png(const std::vector<unsigned char>& rgb_rows) {
  // Filter 1 (difference to the left) suits the smooth gradients.
  std::vector<unsigned char> raw;
  raw.reserve(static_cast<size_t>(size) * (size * 3 + 1));
  for (int y = 0; y < size; ++y) {
    raw.push_back(1);
    const unsigned char* row = &rgb_rows[static_cast<size_t>(y) * size * 3];
    for (int i = 0; i < size * 3; ++i) raw.push_back(static_cast<unsigned char>(row[i] - (i >= 3 ? row[i - 3] : 0)));
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packed_size);

  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<unsigned char> ihdr;
  put32(ihdr, size);
  put32(ihdr, size);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: splashgen OUT.inc [OUT.png]\n");
    return 2;
  }
  std::vector<float> stars = make_stars();
  std::vector<unsigned char> rgb_rows(static_cast<size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      rgb c = pixel(x, y, stars);
      // An ordered dither of under one level keeps the glow's shallow
      // gradients free of bands (rounded alone, each level would be a ring);
      // its pattern repeats every 8 pixels, which the PNG packs well.
      const double n = bayer8(x, y);
      unsigned char* p = &rgb_rows[(static_cast<size_t>(y) * size + static_cast<size_t>(x)) * 3];
      p[0] = static_cast<unsigned char>(std::lround(std::clamp(clamp01(c.r) * 255 + n, 0.0, 255.0)));
      p[1] = static_cast<unsigned char>(std::lround(std::clamp(clamp01(c.g) * 255 + n, 0.0, 255.0)));
      p[2] = static_cast<unsigned char>(std::lround(std::clamp(clamp01(c.b) * 255 + n, 0.0, 255.0)));
    }
  std::vector<unsigned char> png = encode_png(rgb_rows);

  if (argc > 2) {
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  std::fprintf(out, "// Generated by tools/splashgen: the start-up splash picture, a %d x %d RGB PNG.\n", size, size);
  std::fprintf(out, "// %zu bytes.\n", png.size());
  for (size_t i = 0; i < png.size(); ++i) std::fprintf(out, "%u,%s", png[i], (i % 24 == 23) ? "\n" : "");
  std::fprintf(out, "\n");
  std::fclose(out);
  return 0;
}
