// The procedural images behind the renderer's shared textures, the colour
// curve, and the scene dump byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "assets/grph.h"
#include "base/failure.h"
#include "scene/nevoutil.h"
#include "scene/planetres.h"
#include "support.h"

using namespace nevo;

namespace {

// Channels are held as int so that gtest prints numbers on a mismatch; 8-bit fields would stream
// as characters. The defaulted equality and the stream operator below are what EXPECT_EQ needs.
struct px4 {
  int r, g, b, a;
  bool operator==(const px4&) const = default;
};
std::ostream& operator<<(std::ostream& os, const px4& p) {
  return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

// Unpacks a colour whose lowest byte is red and highest is alpha: 0x8F818486 becomes (134, 132,
// 129, 143).
px4 bytes_of(rgba32 c) {
  return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF),
          static_cast<int>(c >> 24)};
}

// Reads one pixel of an n-wide RGBA image stored row by row: row 1, column 2 of a 256-wide image
// starts at byte (256 + 2) * 4 = 1032. There is no bounds check, so tests assert the buffer's size
// first where it matters.
px4 at(const std::vector<std::uint8_t>& px, int n, int row, int col) {
  const size_t i = (static_cast<size_t>(row) * n + col) * 4;
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

TEST(ColourCurve, InterpolatesBetweenTheNeighbours) {
  const struct {
    double x;
    px4 want;
  } cases[] = {
      {0.41, {134, 132, 129, 143}},   // t = 0.2 between the points at 0.40 and 0.45
      {0.40, {173, 170, 148, 153}},   // exactly at a point: between its neighbours
      {-1.0, {107, 105, 99, 0}},      // before every point: the first
      {2.0, {107, 105, 99, 0}},       // after every point: the last
      {0.0, {107, 105, 99, 0}},       // at the first point: nothing below, the point itself
  };
  // The curve's packed result is compared byte by byte, so the way it turns fractions into bytes
  // is pinned too, not just the interpolation.
  for (const auto& c : cases) EXPECT_EQ(bytes_of(colour_curve(ring_points(), c.x)), c.want) << c.x;
  EXPECT_EQ(ring_points().size(), 21u);
}

TEST(Resources, HazeAlphaRampsByRow) {
  const auto px = haze_pixels();
  ASSERT_EQ(px.size(), 128u * 128 * 4);
  // The ramp is not linear: from row 61 to row 123 the row doubles while alpha goes from 60 to
  // 245, about four times as much. From row 124 on it stays at 255.
  const struct {
    int row, alpha;
  } rows[] = {{0, 0}, {61, 60}, {123, 245}, {124, 255}, {125, 255}, {126, 255}, {127, 255}};
  // Three columns per row show that alpha depends on the row alone, with the colour staying white
  // even where alpha is 0.
  for (const auto& r : rows)
    for (int col : {0, 77, 127}) EXPECT_EQ(at(px, 128, r.row, col), (px4{255, 255, 255, r.alpha})) << r.row;
}

// Distance from the glare centre in units of half the image.
double glare_r(int n, int i, int j) { return std::hypot(n / 2 - j, n / 2 - i) / (n / 2); }

// With n = 256 the centre is pixel (128, 128) and the unit radius is 128 pixels. Row 0, column 128
// therefore has r = 1 exactly, and the corner (0, 0) has r of about 1.41.
TEST(Resources, GlareHaloAndDisc) {
  const int n = 256;
  const auto halo = glare_halo_pixels(n);
  const auto disc = glare_disc_pixels(n);
  EXPECT_EQ(at(halo, n, 128, 128), (px4{255, 255, 255, 128}));
  EXPECT_EQ(at(disc, n, 128, 128), (px4{255, 255, 255, 255}));
  int outside = 0, bright_ring = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Red stays 255 even where the halo is fully transparent, so the shape lives in the alpha
      // channel.
      ASSERT_EQ(at(halo, n, i, j).r, 255);
      if (glare_r(n, i, j) >= 1) {
        ++outside;
        ASSERT_EQ(at(halo, n, i, j).a, 0) << i << "," << j;
        ASSERT_EQ(at(disc, n, i, j).a, 0) << i << "," << j;
      }
      // Halfway out the halo is faint and the disc's core has ended.
      if (std::abs(glare_r(n, i, j) - 0.5) < 0.01) {
        // 64 is half of the halo's centre alpha of 128. The band tested is about 63 to 65 pixels
        // from the centre.
        EXPECT_LT(at(halo, n, i, j).a, 64);
        // A ray is recognised by contrast: the disc's alpha there is more than twice the halo's at
        // the same pixel.
        if (at(disc, n, i, j).a > at(halo, n, i, j).a * 2) ++bright_ring;
      }
    }
  // Guards against the checks above being skipped: the circle covers about 51,500 of the 65,536
  // pixels, which leaves some 14,000 outside.
  EXPECT_GT(outside, 10000);
  // The halo falls off monotonically along a row from the centre.
  for (int j = 129; j < 255; ++j) EXPECT_LE(at(halo, n, 128, j).a, at(halo, n, 128, j - 1).a) << j;
  // The disc's rays: some directions reach past r = 0.5 (the noise switches them on).
  EXPECT_GT(bright_ring, 0);
}

TEST(Resources, RingTextureFollowsTheCurve) {
  const auto px = ring_pixels();
  ASSERT_EQ(px.size(), 256u * 256 * 4);
  // The pixel at exactly 600 from (col 128, row 600) takes the last point's colour.
  EXPECT_EQ(at(px, 256, 0, 128), (px4{107, 105, 99, 0}));
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      // The rings' centre lies far below the 256-row image, at row 600, so the texture holds only
      // an arc of them.
      const double d = std::hypot(j - 128.0, i - 600.0);
      const px4 p = at(px, 256, i, j);
      // The band is open at the inner edge and closed at the outer one: 370 is blank, while 600
      // still takes a colour from the curve.
      if (d <= 370 || d > 600) {
        ASSERT_EQ(p, (px4{0, 0, 0, 0})) << i << "," << j;
      } else {
        // The distance is scaled to the curve's 0 to 1: row 115, column 128 is 485 away and gives
        // (485 - 370) / 230 = 0.5.
        ASSERT_EQ(p, bytes_of(colour_curve(ring_points(), (d - 370) / 230))) << i << "," << j;
      }
    }
  // The band between shows: the centre lies 472 from the point.
  EXPECT_NE(at(px, 256, 128, 128).a, 0);
}

TEST(Resources, NoiseIsGreyFromTheSharedGenerator) {
  // The generator's state is a global, so the test seeds it before each call; the same seed must
  // give the same image.
  rnd_state = 12345;
  const auto a = noise_pixels();
  const std::uint32_t after = rnd_state;
  // The state has to move on, which shows that the noise draws from the shared generator and not
  // from one of its own.
  EXPECT_NE(after, 12345u);
  rnd_state = 12345;
  EXPECT_EQ(noise_pixels(), a);
  int lo = 255, hi = 0;
  for (size_t p = 0; p < a.size(); p += 4) {
    // Alpha carries the same value as the three colour channels.
    ASSERT_TRUE(a[p] == a[p + 1] && a[p] == a[p + 2] && a[p] == a[p + 3]);
    lo = std::min<int>(lo, a[p]);
    hi = std::max<int>(hi, a[p]);
  }
  // Both ends must be reached exactly, so the noise spans 192 to 255 and not a narrower part of
  // it.
  EXPECT_EQ(lo, 192);
  EXPECT_EQ(hi, 255);
}

// ---- the scene dump ----

struct reader {
  std::string bytes;
  // Read position in the dump. Each read advances it, so the order of the calls has to follow the
  // order of the fields; tests also set it directly to skip ahead.
  size_t at = 0;
  std::int32_t i32() {
    std::int32_t v;
    // Fields follow one another without padding and may be unaligned, hence memcpy. Nothing checks
    // the remaining length here.
    std::memcpy(&v, bytes.data() + at, 4);
    at += 4;
    return v;
  }
  double f64() {
    double v;
    std::memcpy(&v, bytes.data() + at, 8);
    at += 8;
    return v;
  }
  float f32() {
    float v;
    std::memcpy(&v, bytes.data() + at, 4);
    at += 4;
    return v;
  }
  // The cast keeps bytes above 127 positive, so 255 reads as 255 and not -1.
  int u8() { return static_cast<unsigned char>(bytes[at++]); }
  std::string name() {
    int n = u8();
    std::string s = bytes.substr(at, static_cast<size_t>(n));
    // A name takes 65 bytes whatever its length: one length byte and a fixed field of 64. "Sun"
    // returns 3 characters but still moves the position by 65.
    at += 64;
    return s;
  }
};

// The marker, four vectors of three doubles and a 3 by 3 matrix: 4 + 21 * 8 = 172 bytes.
constexpr size_t camera_bytes = 4 + (3 * 4 + 9) * 8;

TEST(SceneDump, OneFreeSlot) {
  nevoscene scn;
  scn.objects.resize(1);
  std::ostringstream out;
  write_scene(out, scn);
  reader r{out.str()};
  ASSERT_EQ(r.bytes.size(), camera_bytes + 4 + 4 + 4 + 4);
  EXPECT_EQ(r.bytes.substr(0, 4), std::string("\x01\x02\x03\x04", 4));
  r.at = camera_bytes;
  EXPECT_EQ(r.i32(), 0);  // suns
  EXPECT_EQ(r.i32(), 0);  // planets
  EXPECT_EQ(r.i32(), 1);  // object slots
  EXPECT_EQ(r.i32(), 0);  // the free slot
}

TEST(SceneDump, EveryRecordInOrder) {
  nevoscene scn;
  scn.cam.pos = {1, 2, 3};
  scn.cam.dir = {0, 0, 1};
  scn.cam.angles = {0.1, 0.2, 0.3};
  scn.cam.target_pos = {4, 5, 6};
  for (int i = 0; i < 9; ++i) scn.cam.rot.m[i] = i + 0.5;
  auto sun = std::make_unique<sun_rec>();
  sun->radius = 7e8;
  sun->pos = {-1, -2, -3};
  // A small number stands in for a pointer, so the dump's 32-bit handle field can be checked
  // against 5 further down.
  sun->handle = reinterpret_cast<void*>(std::uintptr_t{5});
  sun->name = make_short_name("Sun");
  scn.suns.push_back(std::move(sun));
  auto planet = std::make_unique<planet_rec>();
  planet->radius = 6.4e6;
  planet->angles = {0.5, 0.6, 0.7};
  planet->pos = {10, 20, 30};
  planet->handle = reinterpret_cast<void*>(std::uintptr_t{6});
  planet->name = make_short_name("Earth", ' ');
  scn.planets.push_back(std::move(planet));
  // Only the middle of three slots is filled, so a free slot is checked both before and after a
  // record.
  scn.objects.resize(3);
  scn.objects[1] = std::make_unique<object_rec>();
  scn.objects[1]->kind = 1;
  scn.objects[1]->pos = {7, 8, 9};
  scn.objects[1]->angles = {0.01, 0.02, 0.03};
  scn.objects[1]->radius = 42;
  scn.objects[1]->vessel = reinterpret_cast<void*>(std::uintptr_t{9});
  scn.objects[1]->name = make_short_name("Brighton Beach", ' ');

  std::ostringstream out;
  write_scene(out, scn);
  reader r{out.str()};
  // The marker bytes 1, 2, 3, 4 read as one little-endian number.
  EXPECT_EQ(r.i32(), 0x04030201);
  for (double want : {1., 2., 3., 0., 0., 1., 0.1, 0.2, 0.3, 4., 5., 6.}) EXPECT_EQ(r.f64(), want);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.f64(), i + 0.5);
  EXPECT_EQ(r.i32(), 1);
  // Braces evaluate their elements from left to right, so the four reads happen in file order. The
  // test sets no colour; these are the bytes written for a sun left at its defaults.
  EXPECT_EQ((std::vector<int>{r.u8(), r.u8(), r.u8(), r.u8()}), (std::vector<int>{255, 255, 230, 255}));
  EXPECT_EQ(r.f64(), 7e8);
  for (double want : {-1., -2., -3.}) EXPECT_EQ(r.f64(), want);
  EXPECT_EQ(r.i32(), 5);
  EXPECT_EQ(r.name(), "Sun");
  EXPECT_EQ(r.i32(), 1);
  EXPECT_EQ(r.u8(), 0);  // no atmosphere
  EXPECT_EQ(r.f64(), 6.4e6);
  for (double want : {0.5, 0.6, 0.7, 10., 20., 30.}) EXPECT_EQ(r.f64(), want);
  EXPECT_EQ(r.i32(), 6);
  EXPECT_EQ(r.name(), "Earth");
  EXPECT_EQ(r.u8(), 0);   // no rings
  EXPECT_EQ(r.i32(), 0);  // no haze
  EXPECT_EQ(r.i32(), 3);
  EXPECT_EQ(r.i32(), 0);
  // A filled slot opens with this number where a free one has 0; kind, position, angles, radius,
  // vessel and name follow.
  EXPECT_EQ(r.i32(), 1221);
  EXPECT_EQ(r.i32(), 1);
  for (double want : {7., 8., 9., 0.01, 0.02, 0.03, 42.}) EXPECT_EQ(r.f64(), want);
  EXPECT_EQ(r.i32(), 9);
  EXPECT_EQ(r.name(), "Brighton Beach");
  EXPECT_EQ(r.i32(), 0);
  // Ending exactly at the last byte shows that nothing is written after the final slot.
  EXPECT_EQ(r.at, r.bytes.size());
}

TEST(SceneDump, PlanetWithAtmosphereAndRings) {
  planet_rec p;
  p.radius = 6e7;
  planet_dump d;
  d.has_atm = true;
  d.atm_density_now = 0.5;
  d.atm_value = 1.2;
  d.atm_limit = 2e5;
  d.atm_colour = {0.1f, 0.2f, 0.3f, 1};
  d.has_rings = true;
  d.ring_inner = 1.2;
  d.ring_outer = 2.3;
  d.haze_colour = {0.4f, 0.5f, 0.6f, 255};
  d.haze_extent = 0.01;
  d.haze_density = 0.7;
  d.haze_outer_shift = 0.02;
  d.haze_shift_alt = 5000;
  d.haze_ring_factor = 0.9;
  d.cloud = 1;
  std::ostringstream out;
  write_planet(out, p, d);
  reader r{out.str()};
  // 244 bytes with both optional parts present. The atmosphere adds 3 * 8 + 16 bytes, and the
  // rings add 16 after their flag byte.
  ASSERT_EQ(r.bytes.size(), 1 + 7 * 8 + 4 + 65 + 3 * 8 + 16 + 1 + 16 + 4 + 16 + 5 * 8 + 1);
  // Skips the 126 bytes of kind, radius, angles, position, handle and name, which the previous
  // test covers.
  r.at = 1 + 7 * 8 + 4 + 65;
  for (double want : {0.5, 1.2, 2e5}) EXPECT_EQ(r.f64(), want);
  for (float want : {0.1f, 0.2f, 0.3f, 1.f}) EXPECT_EQ(r.f32(), want);
  EXPECT_EQ(r.u8(), 1);
  EXPECT_EQ(r.f64(), 2.3);  // outer radius first
  EXPECT_EQ(r.f64(), 1.2);
  EXPECT_EQ(r.i32(), 1);
  for (float want : {0.4f, 0.5f, 0.6f, 255.f}) EXPECT_EQ(r.f32(), want);
  for (double want : {0.01, 0.7, 0.02, 5000., 0.9}) EXPECT_EQ(r.f64(), want);
  EXPECT_EQ(r.u8(), 1);
}

TEST(SceneDump, PlanetValuesComeFromTheDrawingRecord) {
  planet_rec p;
  drawplanetrec r;
  p.draw = &r;
  // A drawing record alone is not enough: its own flag decides whether the planet has an
  // atmosphere.
  EXPECT_FALSE(planet_dump_of(p).has_atm);
  r.has_atm = 1;
  r.atm_limit = 1.5e5;
  r.atm_colour = {0.3f, 0.4f, 0.5f, 1};
  r.haze = std::make_unique<haze_rec>();
  r.haze->extent = 0.02;
  r.haze->ring_factor = 0.75;
  r.haze->clouds = 1;
  r.has_rings = 1;
  r.ring_inner = 1.1;
  r.ring_outer = 2.2;
  const planet_dump d = planet_dump_of(p);
  EXPECT_TRUE(d.has_atm);
  EXPECT_EQ(d.atm_limit, 1.5e5);
  EXPECT_EQ(d.atm_colour.y, 0.4f);
  EXPECT_EQ(d.haze_extent, 0.02);
  EXPECT_EQ(d.haze_ring_factor, 0.75);
  EXPECT_EQ(d.cloud, 1);
  EXPECT_TRUE(d.has_rings);
  EXPECT_EQ(d.ring_outer, 2.2);
  // r was declared after p and is destroyed first, so the link is cut while both still exist.
  p.draw = nullptr;
}

TEST(SceneDump, FileErrorsRaise) {
  testsupport::temp_dir dir("scene-dump");
  nevoscene scn;
  scn.objects.resize(2);
  save_scene(scn, dir / "scn.nevoscn");
  // 172 camera bytes, three counts and one zero for each of the two free slots: 192 bytes.
  EXPECT_EQ(testsupport::read_file(dir / "scn.nevoscn").size(), camera_bytes + 4 * 5);
  EXPECT_THROW(save_scene(scn, dir / "no-such-folder/scn.nevoscn"), failure);
  // A stream that stops accepting bytes stops the dump at once.
  std::ostringstream closed;
  // Setting the bit does not throw by itself, as stream exceptions are off by default; the failure
  // expected below comes from write_scene.
  closed.setstate(std::ios::badbit);
  EXPECT_THROW(write_scene(closed, scn), failure);
}

}  // namespace
