// nevo-tool planet: planet texture files in the level layout the renderer
// draws. An equirectangular map (or one of our procedural ones) is cut into
// the tiles of levels 1..N exactly where the tile layout puts them and
// written as a sequence of DDS images; night lights with their tile-flag
// file; ring textures; and a look inside existing files.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "assets/bmp.h"
#include "assets/dds.h"
#include "assets/grplib.h"
#include "assets/jpg.h"
#include "assets/png.h"
#include "base/maths.h"
#include "command.h"
#include "png_writer.h"
#include "scene/planetres.h"
#include "terrain/noise.h"

#ifdef NEVO_HAVE_SQUISH
#include <squish.h>
#endif
#ifdef NEVO_HAVE_LIBPNG
#include <png.h>
#endif

namespace {

constexpr double pi = std::numbers::pi;
using bytes = std::vector<std::uint8_t>;

int fail(const std::string& why) {
  std::fprintf(stderr, "nevo-tool planet: %s\n", why.c_str());
  return 1;
}

// An RGBA picture, rows top to bottom.
struct picture {
  int w = 0, h = 0;
  bytes rgba;
  std::uint8_t* at(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * w + x) * 4]; }
  const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * w + x) * 4]; }
};

picture blank(int w, int h) {
  picture p;
  p.w = w;
  p.h = h;
  p.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  return p;
}

// A PNG's pixels: through libpng when the tool has it, which also reads a
// palette's transparency (the library's decoder leaves it out, and a ring
// profile keeps its opacity there).
bytes png_picture(const bytes& b, int& w, int& h) {
#ifdef NEVO_HAVE_LIBPNG
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, b.data(), b.size())) return {};
  img.format = PNG_FORMAT_RGBA;
  bytes out(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) return {};
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  return out;
#else
  return nevo::png_decode(b, false, true, 0, w, h);
#endif
}

bool load_picture(const std::string& file, picture& p) {
  bytes b;
  if (!nevo::read_image_file(file, b)) return false;
  if (nevo::jpg_probe_mem(b))
    p.rgba = nevo::jpg_decode(b, p.w, p.h);
  else if (nevo::png_probe_mem(b))
    p.rgba = png_picture(b, p.w, p.h);
  else if (b.size() > 2 && b[0] == 'B' && b[1] == 'M')
    p.rgba = nevo::bmp_decode(b, false, true, 0, p.w, p.h);
  return !p.rgba.empty();
}

// ---- sampling an equirectangular map ----

using colour = std::array<float, 4>;

// The map and its box-filtered halvings, so that small tiles average the
// texels they cover instead of picking a few of them.
struct pyramid {
  std::vector<picture> levels;
};

pyramid make_pyramid(const picture& src) {
  pyramid py;
  py.levels.push_back(src);
  while (py.levels.back().w > 8 && py.levels.back().h > 4) {
    const picture& a = py.levels.back();
    picture b = blank(a.w / 2, a.h / 2);
    for (int y = 0; y < b.h; ++y)
      for (int x = 0; x < b.w; ++x)
        for (int c = 0; c < 4; ++c) {
          const int s = a.at(2 * x, 2 * y)[c] + a.at(2 * x + 1, 2 * y)[c] + a.at(2 * x, 2 * y + 1)[c] +
                        a.at(2 * x + 1, 2 * y + 1)[c];
          b.at(x, y)[c] = static_cast<std::uint8_t>((s + 2) / 4);
        }
    py.levels.push_back(std::move(b));
  }
  return py;
}

// Bilinear at a longitude and latitude: wraps east-west, clamps at the poles.
colour bilinear(const picture& p, double lng, double lat) {
  const double fx = (lng + pi) / (2 * pi) * p.w - 0.5;
  const double fy = (pi / 2 - lat) / pi * p.h - 0.5;
  const double x0 = std::floor(fx), y0 = std::floor(fy);
  const double tx = fx - x0, ty = fy - y0;
  auto texel = [&](double x, double y) {
    int xi = static_cast<int>(x) % p.w;
    if (xi < 0) xi += p.w;
    const int yi = std::clamp(static_cast<int>(y), 0, p.h - 1);
    return p.at(xi, yi);
  };
  colour out{};
  const std::uint8_t *a = texel(x0, y0), *b = texel(x0 + 1, y0), *c = texel(x0, y0 + 1), *d = texel(x0 + 1, y0 + 1);
  for (int i = 0; i < 4; ++i)
    out[static_cast<size_t>(i)] = static_cast<float>((a[i] * (1 - tx) + b[i] * tx) * (1 - ty) +
                                                     (c[i] * (1 - tx) + d[i] * tx) * ty);
  return out;
}

// Trilinear between the two halvings that match a footprint of `size` map texels.
colour sample(const pyramid& py, double lng, double lat, double size) {
  const double lod = std::clamp(std::log2(std::max(size, 1.0)), 0.0, static_cast<double>(py.levels.size() - 1));
  const std::size_t l0 = static_cast<std::size_t>(lod);
  const std::size_t l1 = std::min(l0 + 1, py.levels.size() - 1);
  const double t = lod - static_cast<double>(l0);
  colour a = bilinear(py.levels[l0], lng, lat);
  if (t == 0 || l1 == l0) return a;
  colour b = bilinear(py.levels[l1], lng, lat);
  for (size_t i = 0; i < 4; ++i) a[i] = static_cast<float>(a[i] * (1 - t) + b[i] * t);
  return a;
}

// Image size of a tile: 64, 128 and 256 for levels 1..3, 256 above.
int tile_size(int level) { return level == 1 ? 64 : level == 2 ? 128 : 256; }

// One tile of a level, each texel taken from the map where the renderer puts it.
picture cut_tile(const pyramid& py, int level, int j) {
  const int n = tile_size(level);
  picture t = blank(n, n);
  const picture& top = py.levels.front();
  // Where every texel centre lies, and one more row and column for the footprints.
  std::vector<nevo::vec2> at(static_cast<std::size_t>(n + 1) * (n + 1));
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x)
      at[static_cast<std::size_t>(y) * (n + 1) + x] = nevo::tile_lnglat(level, j, (x + 0.5) / n, (y + 0.5) / n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const nevo::vec2 c = at[static_cast<std::size_t>(y) * (n + 1) + x];
      const nevo::vec2 cu = at[static_cast<std::size_t>(y) * (n + 1) + x + 1];
      const nevo::vec2 cv = at[static_cast<std::size_t>(y + 1) * (n + 1) + x];
      // The footprint of one texel, in map texels (wide ones near the poles,
      // where the map stretches the longitudes).
      const double kx = top.w / (2 * pi), ky = top.h / pi;
      const double du = std::hypot(std::remainder(cu.x - c.x, 2 * pi) * kx, (cu.y - c.y) * ky);
      const double dv = std::hypot(std::remainder(cv.x - c.x, 2 * pi) * kx, (cv.y - c.y) * ky);
      const colour s = sample(py, c.x, c.y, std::sqrt(du * dv));
      for (int i = 0; i < 4; ++i)
        t.at(x, y)[i] = static_cast<std::uint8_t>(std::clamp(std::lround(s[static_cast<size_t>(i)]), 0L, 255L));
    }
  return t;
}

// ---- DDS output ----

void put32(bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Appends one DDS image (header and top-level blocks) of format 1, 3 or 5.
bool append_dds(bytes& out, const picture& p, int dxt) {
#ifdef NEVO_HAVE_SQUISH
  const int flags = (dxt == 1 ? squish::kDxt1 : dxt == 3 ? squish::kDxt3 : squish::kDxt5) | squish::kColourClusterFit;
  bytes blocks(static_cast<std::size_t>(squish::GetStorageRequirements(p.w, p.h, flags)));
  squish::CompressImage(p.rgba.data(), p.w, p.h, blocks.data(), flags);
  const char* fourcc = dxt == 1 ? "DXT1" : dxt == 3 ? "DXT3" : "DXT5";
  out.insert(out.end(), {'D', 'D', 'S', ' '});
  put32(out, 124);
  put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);  // caps, height, width, pixel format, linear size
  put32(out, static_cast<std::uint32_t>(p.h));
  put32(out, static_cast<std::uint32_t>(p.w));
  put32(out, static_cast<std::uint32_t>(blocks.size()));
  put32(out, 0);  // depth
  put32(out, 0);  // mipmap count: top level only
  for (int i = 0; i < 11; ++i) put32(out, 0);
  put32(out, 32);   // pixel format size
  put32(out, 0x4);  // FourCC present
  out.insert(out.end(), fourcc, fourcc + 4);
  for (int i = 0; i < 5; ++i) put32(out, 0);
  put32(out, 0x1000);  // texture
  for (int i = 0; i < 4; ++i) put32(out, 0);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return true;
#else
  (void)out, (void)p, (void)dxt;
  return false;
#endif
}

bool write_file(const std::string& name, const bytes& b) {
  std::ofstream f(name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(f);
}

// The level whose equator tiles have as many texels around as the map.
int default_levels(const picture& p) {
  int levels = 5;
  for (int w = 1024; w < p.w && levels < 8; w *= 2) ++levels;
  return levels;
}

// Writes levels 1..levels of a map as a planet texture file.
int write_tex(const picture& map, int levels, int dxt, const std::string& out_name) {
  const pyramid py = make_pyramid(map);
  bytes out;
  for (int l = 1; l <= levels; ++l)
    for (int j = 0; j < nevo::level_tiles(l); ++j)
      if (!append_dds(out, cut_tile(py, l, j), dxt)) return fail("built without libsquish: no DXT encoder");
  if (!write_file(out_name, out)) return fail("cannot write " + out_name);
  std::printf("%s: levels 1-%d, %d images\n", out_name.c_str(), levels, nevo::level_cum(levels));
  return 0;
}

// ---- procedural maps (our own noise) ----

using shader = std::function<colour(const nevo::vec3& p, double lng, double lat)>;

picture render_map(int w, int h, const shader& f) {
  picture m = blank(w, h);
  for (int y = 0; y < h; ++y) {
    const double lat = pi / 2 - (y + 0.5) / h * pi;
    for (int x = 0; x < w; ++x) {
      const double lng = (x + 0.5) / w * 2 * pi - pi;
      const colour c = f(nevo::sph2cart(lng, lat, 1.0), lng, lat);
      for (int i = 0; i < 4; ++i)
        m.at(x, y)[i] = static_cast<std::uint8_t>(std::clamp(std::lround(c[static_cast<size_t>(i)] * 255), 0L, 255L));
    }
  }
  return m;
}

double smoothstep(double a, double b, double x) {
  const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// White cloud cover, alpha from the engine's cloud function.
picture clouds_map(int seed, int w, int h) {
  nevo::noirec rec;
  nevo::noise_reset(rec, seed);
  return render_map(w, h, [&](const nevo::vec3& p, double, double lat) {
    const std::uint32_t c = nevo::cloud_colour(rec, p, 1.0, 0xFFFFFFFFu, 0.55);
    // Thinner towards the poles' ice, thicker in the storm belts.
    const double belt = 0.75 + 0.25 * std::cos(3 * lat);
    return colour{1, 1, 1, static_cast<float>((c >> 24) / 255.0 * belt)};
  });
}

// A grey cratered-looking moon: dark plains, bright highlands, fine grain.
picture moon_map(int seed, int w, int h) {
  nevo::noirec rec;
  nevo::noise_reset(rec, seed);
  return render_map(w, h, [&](const nevo::vec3& p, double, double) {
    const double plains = nevo::noise_sum(rec, p, 3, {1, 1, 1}, 0.9);
    const double relief = nevo::noise_ridge(rec, nevo::vec3{p.x + 7, p.y, p.z}, 6, {1, 1, 1}, 0.25);
    const double grain = nevo::noise_sum(rec, nevo::vec3{p.x, p.y + 11, p.z}, 5, {1, 1, 1}, 0.03);
    double g = 0.55 - 0.22 * smoothstep(0.05, 0.25, plains) + 0.12 * relief + 0.06 * grain;
    g = std::clamp(g, 0.05, 0.95);
    return colour{static_cast<float>(g), static_cast<float>(g * 0.98), static_cast<float>(g * 0.95), 1};
  });
}

// Latitude bands of a gas giant, their edges stirred by noise.
picture gas_map(int seed, int w, int h) {
  nevo::noirec rec;
  nevo::noise_reset(rec, seed);
  static const std::array<colour, 6> band{{{0.87f, 0.80f, 0.62f, 1},
                                           {0.78f, 0.66f, 0.46f, 1},
                                           {0.92f, 0.86f, 0.70f, 1},
                                           {0.70f, 0.58f, 0.40f, 1},
                                           {0.84f, 0.76f, 0.58f, 1},
                                           {0.62f, 0.56f, 0.46f, 1}}};
  return render_map(w, h, [&](const nevo::vec3& p, double, double lat) {
    // Stretched along the bands: the stirring runs east-west.
    const double stir = nevo::noise_sum(rec, nevo::vec3{p.x, p.y * 6, p.z}, 4, {1, 1, 1}, 0.6);
    double t = (std::sin(lat) + 1) * 6 + 0.45 * stir;
    t = std::fmod(std::fabs(t), static_cast<double>(band.size()));
    const std::size_t i = static_cast<std::size_t>(t), k = (i + 1) % band.size();
    const double f = smoothstep(0.6, 1.0, t - static_cast<double>(i));
    colour c{};
    for (size_t n = 0; n < 4; ++n) c[n] = static_cast<float>(band[i][n] * (1 - f) + band[k][n] * f);
    return c;
  });
}

// Ring images: rows run from the outer edge (top) to the inner edge (bottom),
// the columns repeat the row's colour with a little grain.
picture ring_image(int seed, int n) {
  nevo::noirec rec;
  nevo::noise_reset(rec, seed);
  picture p = blank(n, n);
  for (int y = 0; y < n; ++y) {
    const double r = 1 - (y + 0.5) / n;  // 0 inner, 1 outer
    const double fine = nevo::noise_sum(rec, nevo::vec3{r * 40, 0.5, 0.5}, 4, {1, 1, 1}, 1.0);
    double a = 0.25 + 0.55 * smoothstep(0.15, 0.25, r) - 0.75 * (smoothstep(0.58, 0.6, r) - smoothstep(0.64, 0.66, r));
    a = std::clamp(a + 0.25 * fine - 0.5 * smoothstep(0.93, 1.0, r), 0.0, 1.0);
    const double b = 0.65 + 0.25 * r + 0.1 * fine;
    for (int x = 0; x < n; ++x) {
      const double g = 0.04 * nevo::noise3(rec, static_cast<float>(x * 8.0 / n), static_cast<float>(r * 40), 3.5f);
      std::uint8_t* px = p.at(x, y);
      px[0] = static_cast<std::uint8_t>(std::clamp((b + g) * 230, 0.0, 255.0));
      px[1] = static_cast<std::uint8_t>(std::clamp((b + g) * 215, 0.0, 255.0));
      px[2] = static_cast<std::uint8_t>(std::clamp((b + g) * 180, 0.0, 255.0));
      px[3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
  }
  return p;
}

// Ring images from a measured radial profile: the profile's first row runs
// from the inner edge (left) to the outer edge (right), alpha the opacity;
// the image rows run from the outer edge (top) to the inner edge (bottom).
picture ring_from_profile(const picture& profile, int n) {
  picture p = blank(n, n);
  for (int y = 0; y < n; ++y) {
    const double r = 1 - (y + 0.5) / n;  // 0 inner, 1 outer
    const double fx = std::clamp(r * profile.w - 0.5, 0.0, profile.w - 1.0);
    const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, profile.w - 1);
    const double t = fx - x0;
    for (int x = 0; x < n; ++x)
      for (int c = 0; c < 4; ++c)
        p.at(x, y)[c] = static_cast<std::uint8_t>(
            std::lround(profile.at(x0, 0)[c] * (1 - t) + profile.at(x1, 0)[c] * t));
  }
  return p;
}

// ---- night lights ----

bool is_water(const std::uint8_t* c) { return c[2] >= 40 && c[2] > c[0] + 30 && c[2] > c[1] + 20; }
bool is_city(const std::uint8_t* c) { return (c[0] + c[1] + c[2]) / 3 >= 48; }

// The lights of a night map on the land of a day map: colour from the night
// side, alpha 255 on land and 0 on water (where the night reflection shows).
picture lights_map(const picture& night, const picture& day) {
  picture m = blank(night.w, night.h);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      const std::uint8_t* n = night.at(x, y);
      const std::uint8_t* d = day.at(x * day.w / night.w, y * day.h / night.h);
      std::uint8_t* o = m.at(x, y);
      o[0] = n[0];
      o[1] = n[1];
      o[2] = n[2];
      o[3] = is_water(d) ? 0 : 255;
    }
  return m;
}

// Flags of one tile from its cut of the day and night maps: 2 water, 4 city
// lights, 1 for land without lights; water with lights also shines at night.
int tile_flag(const picture& day_tile, const picture& night_tile) {
  int water = 0, city = 0;
  const int n = day_tile.w * day_tile.h;
  for (int y = 0; y < day_tile.h; ++y)
    for (int x = 0; x < day_tile.w; ++x) {
      water += is_water(day_tile.at(x, y));
      city += is_city(night_tile.at(x, y));
    }
  const bool has_water = water * 50 > n, has_city = city * 2000 > n;
  if (has_water && has_city) return 7;
  if (has_water) return 2;
  return has_city ? 5 : 1;
}

int write_lights(const picture& night, const picture& day, int first, int levels, const std::string& base) {
  if (first < 1 || first > levels) return fail("the first flagged level must lie in 1.." + std::to_string(levels));
  const pyramid pn = make_pyramid(night), pd = make_pyramid(day), pl = make_pyramid(lights_map(night, day));
  bytes tex, flags;
  int lit = 0;
  for (int l = first; l <= levels; ++l)
    for (int j = 0; j < nevo::level_tiles(l); ++j) {
      const int f = tile_flag(cut_tile(pd, l, j), cut_tile(pn, l, j));
      flags.push_back(static_cast<std::uint8_t>(f));
      flags.push_back(0);
      if (!nevo::tile_lit(f)) continue;
      if (!append_dds(tex, cut_tile(pl, l, j), 5)) return fail("built without libsquish: no DXT encoder");
      ++lit;
    }
  // The flag file with its header: magic, 8 unused bytes, count, first and last level, 16-bit entries.
  bytes bin = {'P', 'L', 'T', 'A', '0', '1', '0', '0', 0, 0, 0, 0, 0, 0, 0, 0};
  put32(bin, static_cast<std::uint32_t>(flags.size() / 2));
  bin.push_back(static_cast<std::uint8_t>(first));
  bin.push_back(static_cast<std::uint8_t>(levels));
  bin.insert(bin.end(), flags.begin(), flags.end());
  if (!write_file(base + "_lmask.tex", tex) || !write_file(base + "_lmask.bin", bin))
    return fail("cannot write " + base + "_lmask.tex/.bin");
  std::printf("%s_lmask.tex: %d lit tiles of %zu in levels %d-%d\n", base.c_str(), lit, flags.size() / 2, first,
              levels);
  return 0;
}

// ---- a look inside ----

int info(const std::string& file) {
  std::vector<nevo::dds_image> images;
  const bool whole = nevo::dds_load_all(file, true, images);
  if (!whole && !images.empty()) images.pop_back();
  if (images.empty()) return fail("no readable DDS image in " + file);
  std::printf("images: %zu%s\n", images.size(), whole ? "" : " (then unreadable data)");
  std::printf("level: %d\n", nevo::level_of_count(static_cast<int>(images.size())));
  for (std::size_t i = 0; i < images.size(); ++i)
    std::printf("%zu: %dx%d %s\n", i, images[i].width, images[i].height,
                images[i].format == 1   ? "DXT1"
                : images[i].format == 3 ? "DXT3"
                : images[i].format == 5 ? "DXT5"
                                        : "other");
  return 0;
}

// Reassembles the tiles of one level of a planet file into an equirectangular
// map: every map texel looks up the tile that covers it.
int to_map(const std::string& file, int level, int w, const std::string& out_name) {
  std::vector<nevo::dds_image> images;
  if (!nevo::dds_load_all(file, false, images) || images.empty()) return fail("cannot read " + file);
  if (static_cast<int>(images.size()) < nevo::level_cum(level)) return fail("the file lacks that level");
  const int h = w / 2, first = nevo::level_cum(level - 1);
  picture m = blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double lng = (x + 0.5) / w * 2 * pi - pi, lat = pi / 2 - (y + 0.5) / h * pi;
      const nevo::tile_point t = nevo::tile_at(level, lng, lat);
      const nevo::dds_image& img = images[static_cast<std::size_t>(first + t.j)];
      const int tx = std::clamp(static_cast<int>(t.u * img.width), 0, img.width - 1);
      const int ty = std::clamp(static_cast<int>(t.v * img.height), 0, img.height - 1);
      std::memcpy(m.at(x, y), &img.data[(static_cast<std::size_t>(ty) * img.width + tx) * 4], 4);
    }
  if (!host::png_write_rgba(out_name, w, h, m.rgba)) return fail("cannot write " + out_name);
  return 0;
}

// ---- the command ----

struct args {
  std::vector<std::string> positional;
  int levels = 0, seed = 1, dxt = 1, first = 4, width = 2048, level = 0;
  std::string profile;
};

bool parse(int argc, char** argv, int from, args& a) {
  for (int i = from; i < argc; ++i) {
    std::string s = argv[i];
    auto number = [&](int& v) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      v = static_cast<int>(std::strtol(argv[++i], &end, 10));
      return *end == 0;
    };
    if (s == "--levels") {
      if (!number(a.levels) || a.levels < 1 || a.levels > 8) return false;
    } else if (s == "--seed") {
      if (!number(a.seed)) return false;
    } else if (s == "--dxt") {
      if (!number(a.dxt) || (a.dxt != 1 && a.dxt != 3 && a.dxt != 5)) return false;
    } else if (s == "--first") {
      if (!number(a.first)) return false;
    } else if (s == "--width") {
      if (!number(a.width) || a.width < 8 || a.width > 16384) return false;
    } else if (s == "--level") {
      if (!number(a.level) || a.level < 1 || a.level > 8) return false;
    } else if (s == "--profile") {
      if (i + 1 >= argc) return false;
      a.profile = argv[++i];
    } else if (!s.empty() && s[0] == '-') {
      return false;
    } else {
      a.positional.push_back(s);
    }
  }
  return true;
}

int run(int argc, char** argv) {
  if (argc < 1) return fail("which command? (nevo-tool help)");
  const std::string cmd = argv[0];
  args a;
  if (!parse(argc, argv, 1, a)) return fail("bad arguments (nevo-tool help)");
  const auto& p = a.positional;

  if (cmd == "build" && p.size() == 2) {
    picture map;
    if (!load_picture(p[0], map)) return fail("cannot read the map " + p[0]);
    return write_tex(map, a.levels ? a.levels : default_levels(map), a.dxt, p[1]);
  }
  if (cmd == "make" && p.size() == 2) {
    const int w = a.width, h = w / 2;
    const int levels = a.levels ? a.levels : 6;
    if (p[0] == "clouds") return write_tex(clouds_map(a.seed, w, h), levels, 5, p[1]);
    if (p[0] == "moon") return write_tex(moon_map(a.seed, w, h), levels, 1, p[1]);
    if (p[0] == "gas") return write_tex(gas_map(a.seed, w, h), levels, 1, p[1]);
    return fail("unknown generator " + p[0]);
  }
  if (cmd == "lights" && p.size() == 3) {
    picture night, day;
    if (!load_picture(p[0], night)) return fail("cannot read the night map " + p[0]);
    if (!load_picture(p[1], day)) return fail("cannot read the day map " + p[1]);
    return write_lights(night, day, a.first, a.levels ? a.levels : default_levels(night), p[2]);
  }
  if (cmd == "ring" && p.size() == 1) {
    picture profile;
    if (!a.profile.empty() && !load_picture(a.profile, profile)) return fail("cannot read the profile " + a.profile);
    bytes out;
    for (int n : {64, 128, 256})
      if (!append_dds(out, profile.w > 0 ? ring_from_profile(profile, n) : ring_image(a.seed, n), 3))
        return fail("built without libsquish: no DXT encoder");
    if (!write_file(p[0], out)) return fail("cannot write " + p[0]);
    return 0;
  }
  if (cmd == "info" && p.size() == 1) return info(p[0]);
  if (cmd == "map" && p.size() == 2) return to_map(p[0], a.level ? a.level : 1, a.width, p[1]);
  return fail("unknown command or wrong argument count (nevo-tool help)");
}

}  // namespace

NEVO_TOOL_COMMAND("planet",
                  "planet build MAP OUT.tex [--levels N] [--dxt 1|3|5]\n"
                  "    cut an equirectangular map (JPEG, PNG, BMP) into a planet texture file of levels\n"
                  "    1..N (default: the level that matches the map's width, 6 for 2048 texels)\n"
                  "planet make clouds|moon|gas OUT.tex [--seed S] [--levels N] [--width W]\n"
                  "    the same from one of our procedural maps (clouds DXT5 with alpha, the others DXT1)\n"
                  "planet lights NIGHT DAY BASE [--first L] [--levels N]\n"
                  "    night lights: BASE_lmask.tex with the lit tiles of levels L..N (default 4..) and\n"
                  "    BASE_lmask.bin flagging water (2), city lights (4) and land (1) per tile\n"
                  "planet ring OUT_ring.tex [--seed S] [--profile PROFILE]\n"
                  "    ring textures, 64, 128 and 256 texels square, DXT3: procedural, or from a radial\n"
                  "    profile image whose first row runs from the inner to the outer edge (alpha: opacity)\n"
                  "planet info FILE.tex\n"
                  "    the images of a planet texture file and the level they complete\n"
                  "planet map FILE.tex OUT.png [--level L] [--width W]\n"
                  "    the tiles of one level put back together into an equirectangular map",
                  run);
