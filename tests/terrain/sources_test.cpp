// Height and colour sources: the default height and colour functions over
// flats, heightmaps, features, colour maps, the planet texture and surface
// tiles; the map entries of a terrain file; and the file readers, which take
// every sample a file holds and refuse what does not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "assets/bmp.h"
#include "engine_fixture.h"

using namespace nevo;

namespace {

constexpr double pi = 3.14159265358979323846;
using bytes = std::vector<std::uint8_t>;

class Sources : public terraintest::Engine {};

void put32(bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void save(const std::string& path, const bytes& b) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bytes hei(std::int32_t w, std::int32_t h, const std::vector<int>& samples) {
  bytes b;
  put32(b, static_cast<std::uint32_t>(w));
  put32(b, static_cast<std::uint32_t>(h));
  for (int s : samples) put16(b, s);
  return b;
}

// An 8-bit BMP as the heightmap reader sees it: headers, 256-entry palette, pixel bytes.
bytes h8bmp(std::int32_t w, std::int32_t h, const bytes& pixels, std::uint32_t size_image) {
  bytes b = {'B', 'M'};
  put32(b, static_cast<std::uint32_t>(54 + 1024 + pixels.size()));
  put32(b, 0);
  put32(b, 54 + 1024);
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(w));
  put32(b, static_cast<std::uint32_t>(h));
  put16(b, 1);
  put16(b, 8);
  put32(b, 0);
  put32(b, size_image);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  b.resize(b.size() + 1024, 0);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// A 256 x 256 DXT1 image of one 5-6-5 colour.
bytes dxt1_tile(int r5, int g6, int b5) {
  bytes b = {'D', 'D', 'S', ' '};
  put32(b, 124);
  put32(b, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
  put32(b, 256);
  put32(b, 256);
  put32(b, 32768);
  for (int i = 0; i < 13; ++i) put32(b, 0);
  put32(b, 32);
  put32(b, 0x4);
  b.insert(b.end(), {'D', 'X', 'T', '1'});
  for (int i = 0; i < 5; ++i) put32(b, 0);
  put32(b, 0x1000);
  for (int i = 0; i < 4; ++i) put32(b, 0);
  const int c = r5 << 11 | g6 << 5 | b5;
  for (int k = 0; k < 64 * 64; ++k) {
    put16(b, c);
    put16(b, c);
    put32(b, 0);
  }
  return b;
}

std::uint32_t rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 |
         0xFF000000u;
}

// What the DXT decoder makes of a 5-6-5 colour.
std::uint32_t dxt(int r5, int g6, int b5) { return rgb(r5 << 3, g6 << 2, b5 << 3); }

dds_image solid(int w, int h, std::uint32_t colour) {
  dds_image im;
  im.width = w;
  im.height = h;
  im.data.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < im.data.size(); i += 4) std::memcpy(&im.data[i], &colour, 4);
  return im;
}

// A planet with everything but its sources switched off: the function gives `base`.
std::unique_ptr<roampl> bare(double radius, const std::string& base = "100") {
  auto pl = std::make_unique<roampl>();
  SetPlDefaults(*pl, "Test", radius);
  pl->code = CompileFn(base);
  pl->microtexture = 0;
  pl->sbcrater = 0;
  return pl;
}

double height_at(roampl& pl, const vec3& p) {
  vec3 out;
  return DefGetH(pl, p, out);
}

hmaptyp square_map(double lat0, double lat1, double lon0, double lon1, std::vector<std::int16_t> samples, int mode) {
  hmaptyp m;
  m.active = 1;
  m.lat0 = lat0;
  m.lat1 = lat1;
  m.lon0 = lon0;
  m.lon1 = lon1;
  m.w = m.h = static_cast<std::int32_t>(std::lround(std::sqrt(samples.size())));
  m.dlon = (lon1 - lon0) / (m.w - 1);
  m.dlat = (lat1 - lat0) / (m.h - 1);
  m.scale = 1;
  m.mode = mode;
  m.samples = std::move(samples);
  return m;
}

}  // namespace

TEST_F(Sources, LongitudeIsContinuousAcrossTheMeridianPlaneXZero) {
  // Points with x exactly 0 (texel rows of blocks centred on that meridian
  // have them) lie where their neighbours say, on either side of the axis;
  // half of them once took the longitude of the opposite meridian.
  struct point_case {
    vec3 p;
    double lat, lon;
  } cases[] = {
      {{0, 0, -1}, 0, pi / 2},          {{1e-12, 0, -1}, 0, pi / 2},   {{-1e-12, 0, -1}, 0, pi / 2},
      {{0, 0.5, -1}, std::atan(0.5), pi / 2}, {{0, 0, 1}, 0, 3 * pi / 2}, {{1e-12, 0, 1}, 0, 3 * pi / 2},
      {{0, 1, 0}, pi / 2, 3 * pi / 2},  {{0, -1, 0}, -pi / 2, 3 * pi / 2},
  };
  for (const point_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y << ", " << c.p.z);
    double lat = 0, lon = 0;
    point_latlon(c.p, lat, lon);
    EXPECT_NEAR(lat, c.lat, 1e-9);
    EXPECT_NEAR(lon, c.lon, 1e-9);
  }
}

TEST_F(Sources, FlatBordersAreStrictHeightmapBordersInclusive) {
  // (1, 0, 0) lies at latitude 0 and longitude pi exactly: the corner of both rectangles.
  auto pl = bare(1000);
  pl->flats.push_back(flattyp{1, 0, 0.1, pi, pi + 0.1, "f"});
  const vec3 corner{1000, 0, 0}, inside = sph2cart(0.05, 0.05, 1000);
  EXPECT_EQ(height_at(*pl, corner), 100);
  EXPECT_EQ(height_at(*pl, inside), -0.8);
  vec3 out;
  DefGetH(*pl, inside, out);
  EXPECT_NEAR(vlen(out), 1000 - 0.8, 1e-9);

  pl->flats.clear();
  pl->hmaps.push_back(square_map(0, 0.1, pi, pi + 0.1, {7, 7, 7, 7}, 2));
  EXPECT_EQ(height_at(*pl, corner), 7);
  EXPECT_EQ(height_at(*pl, inside), 7);
  EXPECT_EQ(height_at(*pl, sph2cart(0.05, -0.01, 1000)), 100);
  // Modes add and multiply; a negative sample marks water with flag bit 0.
  pl->hmaps[0].mode = 0;
  EXPECT_EQ(height_at(*pl, inside), 107);
  pl->hmaps[0].mode = 1;
  EXPECT_EQ(height_at(*pl, inside), 700);
  pl->hmaps[0] = square_map(0, 0.1, pi, pi + 0.1, {-3, -3, -3, -3}, 0);
  pl->hmaps[0].flags = 1;
  EXPECT_EQ(height_at(*pl, inside), -0.9);
}

TEST_F(Sources, GlobalHeightmapModes) {
  struct row {
    int mode, sample;
    bool below;
    double height;
  } rows[] = {
      {3, 0, false, -0.9},             // sea
      {3, 25, false, (100 + 25) * 0.5},  // shallow: scaled by sqrt(25 / 100)
      {3, 400, false, 500},
      {3, 0, true, 100},               // below the sphere: no sea
      {0, 25, false, 125},
      {0, -5, false, 100},             // mode 0 adds only what is above 0
      {1, 25, false, 100},             // other modes: nothing
  };
  for (const row& r : rows) {
    auto pl = bare(1000);
    pl->belowsphere = r.below ? 1 : 0;
    const auto s = static_cast<std::int16_t>(r.sample);
    pl->ghmap = square_map(-pi / 2, pi / 2, 0, 2 * pi, {s, s, s, s}, r.mode);
    EXPECT_DOUBLE_EQ(height_at(*pl, vec3{300, 400, 500}), r.height) << r.mode << " " << r.sample;
  }
}

TEST_F(Sources, BaseAndCraterFeatures) {
  auto pl = bare(100000, "50");
  pl->sbcrater = 500;
  noise_reset(pl->noise, 3);
  srbtyp b;
  b.active = 1;
  b.pos = vec3{100000, 0, 0};
  b.size = 8000;
  b.size2 = b.size * b.size;
  b.depth = 300;
  const vec3 centre = b.pos, rim = sph2cart(0.8 * 8000 / 100000.0, 0, 100000);
  struct row {
    int mode;
    vec3 at;
    double height;
  } rows[] = {
      {2, centre, -0.1}, {3, centre, -0.1}, {1, centre, -0.1}, {11, centre, -0.19}, {10, centre, -0.19},
      {0, centre, 50},   {2, sph2cart(0.2, 0, 100000), 50},  // out of reach
  };
  for (const row& r : rows) {
    b.mode = r.mode;
    pl->bases = {b};
    EXPECT_NEAR(height_at(*pl, r.at), r.height, 1e-9) << "mode " << r.mode;
  }
  b.mode = 2;
  pl->bases = {b};
  const double d = vdist(rim, centre);
  EXPECT_NEAR(height_at(*pl, rim), crater_profile(50, 300, 8000, d), 1e-9);
  pl->sbcrater = 0;  // no feature depth: no features
  EXPECT_EQ(height_at(*pl, centre), 50);
}

TEST_F(Sources, HeightmapReaders) {
  std::int32_t w = 0, h = 0;
  std::vector<std::int16_t> s;
  // .hei: 2 x 2 samples are 8 bytes after the 8-byte header.
  map_read r = read_hei(hei(2, 2, {1, -2, 300, -32768}), w, h, s);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_TRUE(r.note.empty());
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(s, (std::vector<std::int16_t>{1, -2, 300, -32768}));
  // Another length takes what the file holds and says so.
  r = read_hei(hei(2, 2, {1, 2, 3}), w, h, s);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(s, (std::vector<std::int16_t>{1, 2, 3}));
  EXPECT_NE(r.note.find("3 samples taken"), std::string::npos) << r.note;
  r = read_hei(hei(2, 2, {1, 2, 3, 4, 5}), w, h, s);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(s.size(), 4u);
  EXPECT_FALSE(r.note.empty());

  // 8-bit BMP: a byte of 200 is the signed value -56, times 128.
  r = read_h8bmp(h8bmp(4, 2, {200, 1, 127, 128, 0, 255, 3, 99}, 8), w, h, s);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(s, (std::vector<std::int16_t>{-7168, 128, 16256, -16384, 0, -128, 384, 12672}));
  r = read_h8bmp(h8bmp(4, 2, {200, 1, 127, 128, 0, 255, 3, 99}, 0), w, h, s);  // size from bfSize - bfOffBits
  EXPECT_TRUE(r.ok) << r.why;

  // Refused: what the header declares does not fit the file.
  struct bad {
    const char* what;
    map_read result;
  } refused[] = {
      {"hei without header", read_hei(bytes{1, 0, 0}, w, h, s)},
      {"hei of 0 columns", read_hei(hei(0, 5, {}), w, h, s)},
      {"hei of negative rows", read_hei(hei(4, -1, {}), w, h, s)},
      {"hei beyond any map", read_hei(hei(65536, 65536, {1}), w, h, s)},
      {"bmp short header", read_h8bmp(bytes(53, 0), w, h, s)},
      {"bmp pixels cut off", read_h8bmp(h8bmp(4, 4, {1, 2, 3}, 16), w, h, s)},
      {"bmp image size smaller than w x h", read_h8bmp(h8bmp(4, 2, bytes(8, 1), 7), w, h, s)},
      {"bmp top-down (negative height)", read_h8bmp(h8bmp(4, -2, bytes(8, 1), 8), w, h, s)},
  };
  for (const bad& b : refused) {
    EXPECT_FALSE(b.result.ok) << b.what;
    EXPECT_FALSE(b.result.why.empty()) << b.what;
  }
}

TEST_F(Sources, HeightmapEntriesOfTheTerrainFile) {
  // Fixed columns: name 1-40, lat0 42-51, lat1 53-62, lon0 64-73, lon1 75-84,
  // scale 86-93, mode 95, flags 97, enabled 99.
  const std::string cols = "%-40s %-10s %-10s %-10s %-10s %-8s %d %d %d";
  auto line = [&](const char* key, const char* file, int mode, int flags, int enabled) {
    char buf[200];
    std::snprintf(buf, sizeof buf, cols.c_str(), file, "-10", "10", "170", "190", "65536", mode, flags, enabled);
    return std::string(key) + " = " + buf + "\n";
  };
  write("config/terrain/Test.cfg", "function = 100\n" + line("heightmaphei", "peak", 0, 1, 1) +
                                       line("heightmap8", "byte", 2, 0, 1) + line("heightmaphei", "off", 0, 0, 0) +
                                       line("heightmaphei", "missing", 0, 0, 1) +
                                       "begin_surftilelist\n10 -3 45 = tile\nheightmaphei = x\nend_surftilelist\n");
  save(dir / "heightmaps/peak.hei", hei(3, 2, {10, 20, 30, -40, 50, 60}));
  save(dir / "heightmaps/byte.bmp", h8bmp(2, 2, {200, 1, 2, 3}, 4));
  save(dir / "heightmaps/off.hei", hei(2, 2, {1, 1, 1, 1}));
  auto pl = planet("Test", 1000, "", 9);
  ASSERT_EQ(pl->hmaps.size(), 2u);
  const hmaptyp& a = pl->hmaps[0];
  EXPECT_EQ(a.name.substr(0, 4), "peak");
  EXPECT_EQ(a.w, 3);
  EXPECT_EQ(a.h, 2);
  EXPECT_EQ(a.samples, (std::vector<std::int16_t>{10, 20, 30, -1, 50, 60})) << "flag bit 0: negatives become -1";
  EXPECT_EQ(a.source, 2);
  EXPECT_DOUBLE_EQ(a.scale, 2.0);
  EXPECT_DOUBLE_EQ(a.lat0, -10 * pi / 180);
  EXPECT_DOUBLE_EQ(a.lon1, 190 * pi / 180);
  EXPECT_DOUBLE_EQ(a.dlon, 20 * pi / 180 / 2);
  EXPECT_EQ(pl->hmaps[1].source, 1);
  EXPECT_EQ(pl->hmaps[1].mode, 2);
  EXPECT_EQ(pl->hmaps[1].samples.back(), 3 * 128) << "the last sample is taken too";
  const std::string text = log();
  EXPECT_NE(text.find("Notice: File \"heightmaps\\missing.hei\" not found or not loadable."), std::string::npos) << text;
  EXPECT_NE(text.find("Notice: File \"textures\\Test_10_W0003_N0045.bmp\" not found or not loadable."),
            std::string::npos)
      << text;
  // A broken file is refused with an error line and adds nothing.
  save(dir / "heightmaps/broken.bmp", h8bmp(64, 64, bytes(10, 1), 4096));
  EXPECT_FALSE(GetH8Map(*pl, "broken", 0, 1, 0, 1, 1, 0, 0, "broken"));
  EXPECT_EQ(pl->hmaps.size(), 2u);
  EXPECT_NE(log().find("Error: File \"heightmaps\\broken.bmp\" refused"), std::string::npos) << log();
}

TEST_F(Sources, GlobalHeightmapFile) {
  save(dir / "heightmaps/Test-lv2.hei", hei(2, 2, {0, 0, 0, 0}));
  write("config/terrain/Test.cfg", "glhmaplevel = 5\nglhmapflag = 1\n");
  auto pl = planet("Test", 1000, "50");
  ASSERT_EQ(pl->ghmap.active, 1);
  EXPECT_EQ(pl->ghmap.name, "Global");
  EXPECT_EQ(pl->glhmaplevel, 2) << "the first level found, from the configured one down";
  EXPECT_EQ(pl->ghmap.mode, 3);
  EXPECT_EQ(pl->ghmap.flags, 1);
  // All sea, and the roots (made after the maps) are all water.
  for (const blocktyp* r : pl->roots) EXPECT_TRUE(r->allwater);
}

TEST_F(Sources, InterpolatorsAreBilinearWithRowZeroNorth) {
  // 3 x 3 samples over lat 0..2, lon 0..2 (radians, for round numbers).
  hmaptyp m = square_map(0, 2, 0, 2, {0, 10, 20, 30, 40, 50, 60, 70, 80}, 0);
  // y = H - lat / dlat: lat 2 (north edge) is row 1, lat 0 the last row.
  EXPECT_EQ(InterHmap(m, 2, 0), 30);
  EXPECT_EQ(InterHmap(m, 0, 0), 60);
  EXPECT_EQ(InterHmap(m, 0, 2), 80);
  EXPECT_EQ(InterHmap(m, 1.5, 0.5), 50);
  EXPECT_EQ(InterHmap(m, 1.25, 0.25), round_even(0.75 * 0.25 * 30 + 0.25 * 0.25 * 40 + 0.75 * 0.75 * 60 + 0.25 * 0.75 * 70));
  // Outside or degenerate maps stay inside the samples.
  EXPECT_EQ(InterHmap(m, -50, 99), 80);
  m.w = 1;
  m.dlon = (m.lon1 - m.lon0) / 0.0;
  EXPECT_NO_FATAL_FAILURE(InterHmap(m, 1, 1));

  cmaptyp c;
  c.active = 1;
  c.lat0 = 0;
  c.lat1 = 1;
  c.lon0 = 0;
  c.lon1 = 1;
  c.w = c.h = 2;
  c.dlon = c.dlat = 1;
  c.pixels = {rgb(0, 0, 0), rgb(100, 0, 0), rgb(0, 200, 0), rgb(100, 200, 50)};
  EXPECT_EQ(InterCMap(c, 0, 0.5), rgb(50, 200, 25));
}

TEST_F(Sources, ColourMapsAndTheirModes) {
  // A 2 x 2 map over 0..10 N, 180..190 (longitudes from -180 degrees).
  auto map_file = [&](const char* name, std::uint32_t colour) {
    bytes px;
    for (int i = 0; i < 4; ++i) put32(px, colour);
    ASSERT_EQ(bmp_write(dir / (std::string("textures/") + name + ".bmp"), px, 2, 2, true, false), 1);
  };
  std::filesystem::create_directories(dir / "textures");
  map_file("red", rgb(255, 0, 0));
  map_file("key", rgb(165, 168, 165));
  map_file("black", rgb(0, 0, 0));
  auto pl = bare(1000);
  const vec3 in = sph2cart(0.1, 0.1, 1000), out = sph2cart(-0.1, 0.1, 1000);
  EXPECT_EQ(defgetc(*pl, in, 1, 0), 0xFF808080u) << "grey without sources";
  ASSERT_TRUE(GetCMap(*pl, "key", 0, 10, 180, 190, 1, 1, "key"));
  ASSERT_TRUE(GetCMap(*pl, "red", 0, 10, 180, 190, 0, 0, "red"));
  EXPECT_EQ(defgetc(*pl, in, 1, 0), rgb(255, 0, 0)) << "pass 1 comes after pass 0; mode 1 skips the key colour";
  EXPECT_EQ(defgetc(*pl, out, 1, 0), 0xFF808080u);
  ASSERT_TRUE(GetCMap(*pl, "black", 0, 10, 180, 190, 2, 1, "black"));
  EXPECT_EQ(defgetc(*pl, in, 1, 0), rgb(255, 0, 0)) << "mode 2 skips black";
  pl->cmaps[2].mode = 0;
  EXPECT_EQ(defgetc(*pl, in, 1, 0), rgb(0, 0, 0));
  // A freed slot is taken again.
  pl->cmaps[0].active = 0;
  ASSERT_TRUE(GetCMap(*pl, "red", 0, 10, 180, 190, 0, 0, "again"));
  EXPECT_EQ(pl->cmaps.size(), 3u);
  EXPECT_EQ(pl->cmaps[0].name, "again");
  // Microtexture darkens or lightens by the noise, only for detail factors above 0.2.
  pl->microtexture = 1;
  const vec3 p = sph2cart(1.3, 0.3, 1000);
  EXPECT_EQ(defgetc(*pl, p, 1, 0.2), 0xFF808080u);
  const double w = microtex_noise(p) * (0.9 * 0.9 - 0.2);
  const auto g = static_cast<std::uint32_t>(round_even((1 - w) * 128));
  EXPECT_EQ(defgetc(*pl, p, 1, 0.9), 0xFF000000u | g | g << 8 | g << 16);
}

TEST_F(Sources, TileNames) {
  EXPECT_EQ(tile_name("earth", 10, -3, 45), "earth_10_W0003_N0045");
  EXPECT_EQ(tile_name("Moon", 14, 1234, -7), "Moon_14_E1234_S0007");
}

TEST_F(Sources, PlanetTextureLevels) {
  std::vector<pltexband> bands;
  std::int32_t rows = 0;
  auto images = [&](int n) {
    std::vector<dds_image> v;
    for (int i = 0; i < n; ++i) v.push_back(solid(256, 256, rgb(i, 0, 0)));
    return v;
  };
  for (int count : {0, 4, 6, 14}) {
    EXPECT_FALSE(make_tex_bands(images(count), bands, rows).ok) << count << " images";
    EXPECT_TRUE(bands.empty());
  }
  // Levels 1-3: the last image as it is.
  std::vector<dds_image> three = images(2);
  three.push_back(solid(128, 64, rgb(9, 9, 9)));
  ASSERT_TRUE(make_tex_bands(three, bands, rows).ok);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].w, 128);
  EXPECT_EQ(rows, 64);
  // Level 4: the two hemispheres side by side, west first.
  ASSERT_TRUE(make_tex_bands(images(5), bands, rows).ok);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].w, 512);
  EXPECT_EQ(bands[0].h, 256);
  EXPECT_EQ(bands[0].pixels[10], rgb(3, 0, 0));
  EXPECT_EQ(bands[0].pixels[300], rgb(4, 0, 0));
  // Level 7: five bands, 2048 rows.
  ASSERT_TRUE(make_tex_bands(images(137), bands, rows).ok);
  std::vector<std::array<int, 3>> got;
  for (const pltexband& b : bands) got.push_back({b.w, b.h, b.row0});
  EXPECT_EQ(got, (std::vector<std::array<int, 3>>{{1536, 256, 0}, {3072, 256, 256}, {4096, 1024, 512}, {3072, 256, 1536},
                                                   {1536, 256, 1792}}));
  EXPECT_EQ(rows, 2048);
  // A tile that is not 256 x 256 is refused.
  std::vector<dds_image> bad = images(13);
  bad[7] = solid(128, 128, 0);
  EXPECT_FALSE(make_tex_bands(bad, bands, rows).ok);
}

TEST_F(Sources, PlanetTextureFileColoursThePlanet) {
  // Level 4 from a file: red west, blue east.
  bytes file;
  for (int i = 0; i < 3; ++i) {
    const bytes t = dxt1_tile(0, 63, 0);
    file.insert(file.end(), t.begin(), t.end());
  }
  for (const bytes& t : {dxt1_tile(31, 0, 0), dxt1_tile(0, 0, 31)}) file.insert(file.end(), t.begin(), t.end());
  save(dir / "textures2/Test.tex", file);
  auto pl = planet("Test", 1000);
  EXPECT_EQ(pl->teximages, 5);
  pl->microtexture = 0;
  EXPECT_EQ(defgetc(*pl, sph2cart(-1.5, 0.2, 1000), 1, 0), dxt(31, 0, 0));
  EXPECT_EQ(defgetc(*pl, sph2cart(1.5, 0.2, 1000), 1, 0), dxt(0, 0, 31));
  // Four images name no level: no texture.
  file.resize(file.size() - 32896);
  save(dir / "textures2/Test.tex", file);
  auto four = planet("Test", 1000);
  EXPECT_EQ(four->teximages, 0);
  EXPECT_TRUE(four->bands.empty());
}

TEST_F(Sources, SurfaceTiles) {
  // Level-8 records 0..363; record 150 is the first northern patch at the
  // equator (lat 0..pi/16, lon 0..pi/16). Its upper-left child is record 364.
  std::vector<tilerec> recs(366);
  for (tilerec& r : recs) r.image = -1;
  recs[150].image = 0;
  recs[150].child[0] = 364;
  recs[364].image = 1;
  recs[364].child[3] = 150;  // a cycle must not hang the lookup
  recs[363].image = 2;       // first southern patch at the equator, turned by 180 degrees
  bytes idx = {'P', 'L', 'T', 'S', 0, 0, 0, 0};
  put32(idx, static_cast<std::uint32_t>(recs.size()));
  for (const tilerec& r : recs) {
    put32(idx, static_cast<std::uint32_t>(r.image));
    for (int k = 0; k < 3; ++k) put32(idx, 0);
    for (int c : r.child) put32(idx, static_cast<std::uint32_t>(c));
  }
  save(dir / "textures/Test_tile.bin", idx);
  bytes tiles;
  for (const bytes& t : {dxt1_tile(31, 0, 0), dxt1_tile(0, 63, 0), dxt1_tile(0, 0, 31)})
    tiles.insert(tiles.end(), t.begin(), t.end());
  save(dir / "textures/Test_tile.tex", tiles);

  auto pl = planet("Test", 1000);
  ASSERT_EQ(pl->tilelevel, 9);
  ASSERT_EQ(pl->tileidx.size(), recs.size());
  std::uint32_t c = 0;
  const double q = pi / 16;
  EXPECT_TRUE(intertilex(*pl, 0.8 * q, 0.2 * q, c));
  EXPECT_EQ(c, dxt(0, 63, 0)) << "upper left: the child";
  EXPECT_TRUE(intertilex(*pl, 0.2 * q, 0.8 * q, c));
  EXPECT_EQ(c, dxt(31, 0, 0)) << "lower right: no child, the patch itself";
  EXPECT_TRUE(intertilex(*pl, 0.8 * q, 0.4 * q, c));  // the child's lower right points back: stops
  EXPECT_TRUE(intertilex(*pl, -0.5 * q, 0.5 * q, c));
  EXPECT_EQ(c, dxt(0, 0, 31));
  EXPECT_FALSE(intertilex(*pl, 0.5, 3.0, c)) << "a patch without an image";
  // The colour function takes tiles from block level 7 on.
  pl->microtexture = 0;
  const vec3 p = sph2cart(-pi + 0.5 * q, 0.5 * q, 1000);
  EXPECT_EQ(defgetc(*pl, p, 7, 0), dxt(31, 0, 0));
  EXPECT_EQ(defgetc(*pl, p, 6, 0), 0xFF808080u);

  // An index that declares more records than it holds is refused.
  std::vector<tilerec> out;
  bytes cut(idx.begin(), idx.end() - 32);
  EXPECT_FALSE(read_tile_index(cut, out).ok);
  EXPECT_FALSE(read_tile_index(bytes{1, 2, 3}, out).ok);
  bytes plain(idx.begin() + 8, idx.end());
  ASSERT_TRUE(read_tile_index(plain, out).ok) << "the header is optional";
  EXPECT_EQ(out.size(), recs.size());
  EXPECT_EQ(out[364].child[3], 150);
}
