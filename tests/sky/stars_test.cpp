// The star catalogue: records, brightness mappings, the 5000 cap, the real
// catalogue of the simulator and the one nevo-tool makes from xplanet's BSC;
// and the screen-layout and field-of-view rules of the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "base/failure.h"
#include "core/log.h"
#include "render/nevodraw.h"
#include "render/nevosky.h"
#include "support.h"

using namespace nevo;

namespace {

// Multiplying by this turns degrees into radians, dividing turns radians into degrees.
constexpr double deg = std::numbers::pi / 180;

// Builds a catalogue in memory: 12 bytes per star, its longitude, latitude and magnitude as raw
// floats. The extra bytes at the end imitate a file cut off inside a record.
std::string catalogue(const std::vector<star_record>& stars, size_t extra_bytes = 0) {
  std::string out;
  for (const auto& s : stars)
    for (float f : {s.lng, s.lat, s.mag}) {
      char b[4];
      std::memcpy(b, &f, 4);
      out.append(b, 4);
    }
  out.append(extra_bytes, '\x7f');
  return out;
}

TEST(Stars, RecordCountIgnoresATrailingPartialRecord) {
  const std::string bytes = catalogue(std::vector<star_record>(1000, {0.5f, 0.25f, 3}), 1);
  // 12,001 bytes hold 1000 whole records and one byte over, which must not become a record of its
  // own.
  ASSERT_EQ(bytes.size(), 12u * 1000 + 1);
  const auto records = parse_star_catalogue(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_EQ(records.size(), 1000u);
  EXPECT_EQ(records[999].lng, 0.5f);
  EXPECT_EQ(records[999].mag, 3.0f);
}

TEST(Stars, BrightnessMappings) {
  const star_params lin{-1, 6, 0.1, false}, log{-1, 6, 0.1, true};
  // Magnitude 2.5 is halfway between -1 and 6. The linear map gives 1 - 0.5 * 0.9 = 0.55, the
  // logarithmic one 0.1 to the power 0.5, about 0.316. Outside the range both hold the value of
  // the nearer end.
  const struct {
    const star_params* p;
    double m, want;
  } cases[] = {
      {&lin, 2.5, 0.55}, {&lin, -1.5, 1.0}, {&lin, -1, 1.0}, {&lin, 6, 0.1}, {&lin, 9, 0.1},
      {&log, 2.5, std::exp(-std::log(10) / 7 * 3.5)}, {&log, -1, 1.0}, {&log, 6, 0.1}, {&log, -3, 1.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(star_brightness(*c.p, c.m), c.want, 1e-12) << c.m << " log " << c.p->log_map;
  // The literal checks the logarithmic case apart from the formula that the table uses for it.
  EXPECT_NEAR(star_brightness(log, 2.5), 0.316, 0.001);
  // A degenerate range gives the dimmest value, not a non-number.
  EXPECT_EQ(star_brightness(star_params{3, 3, 0.2, true}, 3), 0.2);
}

TEST(Stars, ParamsFromTheHostBlock) {
  unsigned char block[32] = {};
  const double v[3] = {-1.5, 6.5, 0.05};
  // The host's block holds three doubles at offsets 0, 8 and 16, bright limit first, then the
  // mapping flag in the byte at 24.
  std::memcpy(block, v, 24);
  block[24] = 1;
  const star_params p = star_params_from(block);
  EXPECT_EQ(p.m_hi, -1.5);
  EXPECT_EQ(p.m_lo, 6.5);
  EXPECT_EQ(p.b_min, 0.05);
  EXPECT_TRUE(p.log_map);
}

TEST(Stars, LoadKeepsTheFirst5000BrighterThanTheLimit) {
  testsupport::temp_dir dir("stars");
  std::vector<star_record> stars;
  // Magnitudes run from 0 to just under 3, so all 9000 are brighter than the limit of 6 and only
  // the cap can stop the load.
  for (int i = 0; i < 9000; ++i) stars.push_back({0.001f * i, 0.0001f * i, static_cast<float>(i) / 3000});
  // A faint star early in the file is skipped, not counted.
  stars.insert(stars.begin() + 3, {1, 1, 6.0f});
  testsupport::write_file(dir / "Star.bin", catalogue(stars));

  nevoscene scn;
  load_stars(scn, star_params{-1, 6, 0.1, false}, dir / "Star.bin");
  ASSERT_EQ(scn.stars.size(), 1u);
  const startyp& b = *scn.stars[0];
  EXPECT_EQ(b.guard, magic_star_block);
  // The cap counts stars kept, not records read: filling it takes 5001 records here, because one
  // is skipped.
  ASSERT_EQ(b.count, max_stars);
  ASSERT_EQ(b.positions.size(), 5000u);
  ASSERT_EQ(b.indices.size(), 5000u);
  EXPECT_EQ(b.radius, 0);
  for (int i : {0, 3, 4999}) {
    // The faint star sits at index 3 of the file, so from there on the block runs one behind:
    // entry 3 is record 4, entry 4999 is record 5000. Its magnitude equals the limit, so the limit
    // itself is excluded.
    const star_record& s = stars[static_cast<size_t>(i < 3 ? i : i + 1)];
    EXPECT_EQ(b.indices[static_cast<size_t>(i)], i);
    const vec3f p = b.positions[static_cast<size_t>(i)];
    // Stars lie on a sphere of radius 10 with y towards the pole: longitude 0 and latitude 0 give
    // (10, 0, 0), and longitude grows towards z.
    EXPECT_NEAR(p.x, 10 * std::cos(s.lat) * std::cos(s.lng), 1e-5);
    EXPECT_NEAR(p.y, 10 * std::sin(s.lat), 1e-5);
    EXPECT_NEAR(p.z, 10 * std::cos(s.lat) * std::sin(s.lng), 1e-5);
    const vec4f c = b.colours[static_cast<size_t>(i)];
    const double want = star_brightness(star_params{-1, 6, 0.1, false}, s.mag);
    EXPECT_NEAR(c.x, want, 1e-6);
    // Brightness goes into the colour as grey, with alpha kept at 1.
    EXPECT_EQ(c.x, c.y);
    EXPECT_EQ(c.x, c.z);
    EXPECT_EQ(c.w, 1.0f);
  }
  // A second load replaces the block.
  testsupport::write_file(dir / "Star.bin", catalogue({{0, 0, 1}, {0, 0, 7}}));
  load_stars(scn, star_params{-1, 6, 0.1, false}, dir / "Star.bin");
  // Still one block, not two. It holds one star because magnitude 7 is beyond the limit of 6.
  ASSERT_EQ(scn.stars.size(), 1u);
  EXPECT_EQ(scn.stars[0]->count, 1);
  EXPECT_THROW(load_stars(scn, star_params{-1, 6, 0.1, false}, dir / "missing.bin"), failure);
}

struct known_star {
  const char* name;
  double lng_deg, lat_deg;  // ecliptic, J2000
};
// Listed in order of brightness; expect_brightest_three compares entry i with star i of the loaded
// block.
const known_star brightest[] = {{"Sirius", 104.08, -39.60}, {"Canopus", 104.96, -75.82}, {"Arcturus", 204.23, 30.74}};

// Great-circle angle, taking radians and returning degrees. Two points on the equator a quarter
// turn apart give a cosine of 0 and so 90.
double angle_between(double lng1, double lat1, double lng2, double lat2) {
  const double c = std::sin(lat1) * std::sin(lat2) + std::cos(lat1) * std::cos(lat2) * std::cos(lng1 - lng2);
  // For nearly equal directions rounding can push the cosine just above 1, where acos would return
  // a non-number.
  return std::acos(std::clamp(c, -1.0, 1.0)) / deg;
}

// Relies on a catalogue sorted brightest first, since it looks only at the first three stars.
void expect_brightest_three(const nevoscene& scn, double tolerance_deg) {
  // A fatal assertion leaves only this helper; the calling test goes on.
  ASSERT_EQ(scn.stars.size(), 1u);
  const startyp& b = *scn.stars[0];
  ASSERT_GE(b.count, 3);
  for (int i = 0; i < 3; ++i) {
    const vec3f p = b.positions[static_cast<size_t>(i)];
    // Undoes the placement on the sphere of radius 10 to get the angles back.
    const double lat = std::asin(p.y / 10), lng = std::atan2(p.z, p.x);
    EXPECT_LT(angle_between(lng, lat, brightest[i].lng_deg * deg, brightest[i].lat_deg * deg), tolerance_deg)
        << brightest[i].name;
  }
  // Brightest first: Sirius beyond m_hi at full brightness, the others a little less.
  EXPECT_EQ(b.colours[0].x, 1.0f);
  EXPECT_GT(b.colours[1].x, b.colours[2].x);
  // With limits -1 and 6.5 a star of magnitude 0 maps to 1 - 0.9 / 7.5 = 0.88, so the third star
  // clears 0.8 comfortably.
  EXPECT_GT(b.colours[2].x, 0.8f);
}

TEST(Stars, TheSimulatorsCatalogue) {
  const std::string file = std::string(NEVO_TESTDATA_DIR) + "/orbiter/stars/Star_legacy12.bin";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "the shared test data is not there: " << file;
  // Pins the data file itself, so a different catalogue is noticed before its stars are compared.
  EXPECT_EQ(std::filesystem::file_size(file) / 12, 112519u);
  nevoscene scn;
  load_stars(scn, star_params{-1, 6.5, 0.1, false}, file);
  expect_brightest_three(scn, 0.05);
  // Sorted brightest first: the cap keeps the brightest 5000 of the 8000 or so below 6.5.
  EXPECT_EQ(scn.stars[0]->count, max_stars);
}

TEST(Stars, ToolConvertsTheBrightStarCatalogue) {
  const std::string tool = std::string(NEVO_BINARY_DIR) + "/bin/nevo-tool";
  const std::string bsc = "/usr/share/xplanet/stars/BSC";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "nevo-tool is not built";
  if (!std::filesystem::exists(bsc)) GTEST_SKIP() << "xplanet's star catalogue is not installed: " << bsc;
  testsupport::temp_dir dir("bsc");
  auto r = testsupport::run(tool + " stars convert " + bsc + " " + testsupport::shell_quote(dir / "Star.bin"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto size = std::filesystem::file_size(dir / "Star.bin");
  // The converter must write whole 12-byte records with no header or trailer.
  EXPECT_EQ(size % 12, 0u);
  EXPECT_GT(size / 12, 9000u);
  nevoscene scn;
  load_stars(scn, star_params{-1, 6.5, 0.1, false}, dir / "Star.bin");
  // The catalogue's own positions (equinox J2000) against the simulator's: within 0.05 degrees.
  expect_brightest_three(scn, 0.05);
  EXPECT_EQ(scn.stars[0]->count, max_stars);

  // Something that is not a catalogue line is refused.
  testsupport::write_file(dir / "bad", "# comment\n-16.7 6.75 -1.46\nnot a star\n");
  r = testsupport::run(tool + " stars convert " + testsupport::shell_quote(dir / "bad") + " " +
                       testsupport::shell_quote(dir / "out.bin"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
}

// ---- frame rules that need no context ----

TEST(FrameLayout, ViewportsOfTheScreenLayouts) {
  // A third of 1280 is not whole, so the three views share a column at each seam: the left one
  // covers 0 to 426, the middle 426 to 851 and the right 851 to 1279. Projection 4 uses the same
  // three rectangles, but gives views 0, 1 and 2 the middle, right and left one.
  const struct {
    int projection, view, w;
    view_rect want;
  } cases[] = {
      {0, 0, 1280, {0, 0, 1280, 800}},   {1, 0, 1280, {0, 0, 1280, 800}},
      {2, 0, 1280, {0, 0, 640, 800}},    {2, 1, 1280, {640, 0, 640, 800}},
      {3, 0, 1280, {0, 0, 427, 800}},    {3, 1, 1280, {426, 0, 426, 800}},
      {3, 2, 1280, {851, 0, 429, 800}},  {4, 0, 1280, {426, 0, 426, 800}},
      {4, 1, 1280, {851, 0, 429, 800}},  {4, 2, 1280, {0, 0, 427, 800}},
  };
  for (const auto& c : cases) {
    const view_rect v = screen_layout(c.projection, c.view, c.w, 800);
    EXPECT_EQ((std::vector<int>{v.x, v.y, v.w, v.h}), (std::vector<int>{c.want.x, c.want.y, c.want.w, c.want.h}))
        << "projection " << c.projection << " view " << c.view;
  }
  // Projection 4, view 1 ends at the right edge of a 1280-pixel window.
  const view_rect v = screen_layout(4, 1, 1280, 800);
  EXPECT_EQ(v.x + v.w, 1280);
}

TEST(FrameLayout, FieldOfViewAndClearColour) {
  nevoscene scn;
  scn.fov = 20 * deg;
  // The scene keeps half the field of view in radians, while the frame wants the whole angle in
  // degrees: 20 becomes 40. Projection 1 doubles that again.
  EXPECT_NEAR(frame_fovy(scn), 40, 1e-12);
  scn.projection = 1;
  EXPECT_NEAR(frame_fovy(scn), 80, 1e-12);

  // A black sky has no brightness whatever its alpha. With some colour present the brightness is
  // alpha / 255, so 51 gives 0.2.
  EXPECT_EQ(sky_brightness({0, 0, 0, 200}), 0.0);
  EXPECT_EQ(sky_brightness({10, 0, 0, 51}), 0.2);
  const struct {
    std::uint8_t alpha;
    bool raytraced;
    bool sky;  // clears to the sky colour, else black
  } cases[] = {{153, false, false}, {152, false, true}, {0, false, true}, {100, true, false}};
  // The switch lies at a brightness of 0.6: alpha 153 is exactly 0.6 and clears to black, 152 is
  // about 0.596 and clears to the sky. Ray tracing clears to black even at alpha 100.
  for (const auto& c : cases) {
    scn.sky_colour = {60, 120, 240, c.alpha};
    scn.sky_bright = sky_brightness(scn.sky_colour);
    scn.raytraced_now = c.raytraced;
    const vec4f k = frame_clear_colour(scn);
    if (c.sky)
      EXPECT_NEAR(k.z, 240 / 255.0, 1e-6) << int(c.alpha);
    else
      EXPECT_EQ(k.z, 0) << int(c.alpha);
    EXPECT_EQ(k.w, 1);
  }
  EXPECT_NEAR(sky_brightness({60, 120, 240, 153}), 0.6, 1e-12);
}

}  // namespace

// Records that are no star (not numbers, angles off the sphere, magnitudes no
// star has) are skipped, bytes after the last whole record ignored; one log
// line says how many of each. A clean catalogue writes no line.
TEST(Stars, RecordsThatAreNoStarAreSkippedWithOneLogLine) {
  testsupport::temp_dir dir("stars");
  // The log's file name is a global, so it is put back at the end for the tests that follow.
  const std::string saved = log_file_name;
  log_file_name = dir / "stars.log";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Four records fail, one for each reason: a non-number, a latitude of 1.6 above a quarter turn
  // (about 1.571), a longitude of 7 above a full turn (about 6.283) and a magnitude of -31. The
  // last record is valid: negative longitudes are allowed, and its latitude is a quarter turn
  // rounded to float.
  std::vector<star_record> stars = {{0, 0, 1},     {nan, 0, 1},  {0, 1.6f, 1}, {7, 0, 1},
                                    {0, 0, -31},   {0, 0, 2},    {-6.28f, -1.5707964f, 0.5f}};
  testsupport::write_file(dir / "Star.bin", catalogue(stars) + std::string(7, '\xFF'));
  nevoscene scn;
  load_stars(scn, star_params{-1, 6, 0.1, false}, dir / "Star.bin");
  EXPECT_EQ(scn.stars.at(0)->count, 3);
  const std::string log = testsupport::read_file(dir / "stars.log");
  // The tag's closing bracket and colon occur once per log line, so this counts lines.
  EXPECT_EQ(testsupport::occurrences(log, "]:"), 1) << log;
  EXPECT_EQ(testsupport::occurrences(
                log, ":[INIT      ]:" + std::string(dir / "Star.bin") +
                         ": 4 of its 7 records are no star (not numbers, angles off the sphere or a magnitude beyond "
                         "30) and are skipped; its last 7 bytes are no whole record of 12 and are ignored (3 stars "
                         "drawn)\r\n"),
            1)
      << log;

  // The old log is removed first, so a file found afterwards could only come from the second load.
  std::filesystem::remove(dir / "stars.log");
  testsupport::write_file(dir / "Star.bin", catalogue({{1, 1, 1}}));
  load_stars(scn, star_params{-1, 6, 0.1, false}, dir / "Star.bin");
  EXPECT_FALSE(std::filesystem::exists(dir / "stars.log"));
  log_file_name = saved;
}
