// A second, deliberately plain implementation of the seeded gradient noise, in
// double precision, used by the tests to derive expected values without
// calling the code under test.
#pragma once

#include <cmath>
#include <cstdint>

namespace refnoise {

constexpr double pi = 3.14159265358979323846;

struct tables {
  int hash[256];
  double grad[256][3];

  explicit tables(std::uint32_t seed) {
    std::uint32_t s = seed;
    auto next = [&] {
      s = s * 1103515245u + 12345u;
      return s / 4294967296.0;
    };
    auto next_int = [&](int n) { return static_cast<int>(std::nearbyint(next() * (n - 1))); };
    for (int& h : hash) h = next_int(256);
    for (auto& g : grad) {
      // The angle, d and e are single-precision values by definition.
      const double a = next();
      const double th = static_cast<float>(next() * 2 * pi);
      const double d = static_cast<float>(1 - 2 * a);
      const double e = static_cast<float>(std::sqrt(1 - d * d));
      g[0] = std::cos(th) * e;
      g[1] = std::sin(th) * e;
      g[2] = d;
    }
  }

  int h(long long k) const { return hash[((k % 256) + 256) % 256]; }

  double noise3(double x, double y, double z) const {
    const long long xi = static_cast<long long>(std::floor(x));
    const long long yi = static_cast<long long>(std::floor(y));
    const long long zi = static_cast<long long>(std::floor(z));
    const double f[3] = {x - xi, y - yi, z - zi};
    double c[2][2][2];  // [dz][dy][dx]
    for (int dz = 0; dz < 2; ++dz)
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int b = h(h(zi + dz) + yi + dy);
          const double* g = grad[h(b + xi + dx)];
          c[dz][dy][dx] = g[0] * (f[0] - dx) + g[1] * (f[1] - dy) + g[2] * (f[2] - dz);
        }
    auto s = [](double t) { return t * t * (3 - 2 * t); };
    auto lerp = [](double p, double q, double t) { return p + (q - p) * t; };
    const double sx = s(f[0]), sy = s(f[1]), sz = s(f[2]);
    const double e = lerp(lerp(c[0][0][0], c[0][0][1], sx), lerp(c[0][1][0], c[0][1][1], sx), sy);
    const double g = lerp(lerp(c[1][0][0], c[1][0][1], sx), lerp(c[1][1][0], c[1][1][1], sx), sy);
    return lerp(e, g, sz);
  }

  // Octave sum: noise at 2^i / w * S * P, weighted 1 / 2^i.
  double sum(const double p[3], int n, const double s[3], double w) const {
    double total = 0;
    for (int i = 0; i < n; ++i) {
      const double k = std::ldexp(1.0, i) / w;
      total += noise3(k * s[0] * p[0], k * s[1] * p[1], k * s[2] * p[2]) / std::ldexp(1.0, i);
    }
    return total;
  }
};

}  // namespace refnoise
