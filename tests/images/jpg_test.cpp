// Baseline JPEG decoding against cjpeg's files and djpeg's integer-IDCT decode.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>

#include "assets/grplib.h"
#include "assets/jpg.h"
#include "images/fixtures.h"

namespace {

using fixtures::bytes;

// djpeg -dct int -nosmooth uses the same integer IDCT, the same rounded
// fixed-point colour equations and plain chroma replication, so the pictures
// must agree exactly: no channel of any pixel may differ.
constexpr int max_difference = 0;

// Offset of the first segment with this marker, or npos.
std::size_t find_marker(const bytes& d, std::uint8_t m) {
  // Starts after the two-byte start-of-image marker and hops from segment to segment, so
  // marker-like bytes inside a payload are not mistaken for a marker. The bound keeps both length
  // bytes readable.
  for (std::size_t i = 2; i + 3 < d.size();) {
    if (d[i] != 0xFF) return std::string::npos;
    if (d[i + 1] == m) return i;
    // Entropy-coded data follows the scan header and has no segment lengths to hop over. The match
    // above comes first, so 0xDA itself can be searched for.
    if (d[i + 1] == 0xDA) return std::string::npos;
    // The stored length counts its own two bytes but not the marker: 00 10 moves on by 2 + 16 =
    // 18.
    i += 2 + (d[i + 2] << 8 | d[i + 3]);
  }
  return std::string::npos;
}

// A failed ASSERT leaves only this helper; the calling test carries on after it.
void expect_like_djpeg(const std::string& file, int width, int height) {
  int w = 0, h = 0;
  bytes px;
  ASSERT_EQ(nevo::ldimg(file, w, h, px), 1);
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  const auto ref = fixtures::djpeg_rgba(file);
  const auto d = fixtures::compare_rgb(px, ref.px);
  EXPECT_LE(d.max, max_difference);
  EXPECT_LE(d.mean, 0.0);
  // compare_rgb skips alpha, so opacity is checked separately.
  for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255);
}

// The expected traits of a fixture: luma sampling factors h and v, and whether it defines a
// restart interval. They are checked against the file's bytes before the decoder is judged.
struct jpg_file {
  const char* name;
  int h, v;
  bool restarts;
};

// gtest prints a failing parameter through this, instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const jpg_file& f) { return os << f.name; }

class JpgFiles : public ::testing::TestWithParam<jpg_file> {};

TEST_P(JpgFiles, MatchDjpeg) {
  const jpg_file& f = GetParam();
  const std::string file = fixtures::path(f.name);
  const bytes raw = fixtures::read(file);
  const std::size_t sof = find_marker(raw, 0xC0);
  ASSERT_NE(sof, std::string::npos) << "fixture kind";
  // After the marker come length (2), precision (1), height (2), width (2) and component count
  // (1), so the first component's id is at offset 10 and its sampling byte at 11. The horizontal
  // factor is the high half: 2x1 reads as 0x21.
  ASSERT_EQ(raw[sof + 9 + 2 * 0 + 2], f.h << 4 | f.v) << "fixture kind: luma sampling";
  ASSERT_EQ(find_marker(raw, 0xDD) != std::string::npos, f.restarts) << "fixture kind: restart interval";
  ASSERT_TRUE(nevo::jpg_probe(file));
  expect_like_djpeg(file, 61, 37);

  int w = 0, h = 0;
  EXPECT_TRUE(nevo::jpg_probe_mem(raw));
  // Entry 2 is the JPEG format. Decoding from memory through the registry must give the same
  // pixels as loading the file.
  EXPECT_EQ(nevo::image_formats()[2].load_mem(raw, true, true, 0, w, h), nevo::jpg_load(file, w, h));
}

INSTANTIATE_TEST_SUITE_P(Cjpeg, JpgFiles,
                         ::testing::Values(jpg_file{"j1x1.jpg", 1, 1, false}, jpg_file{"j2x1.jpg", 2, 1, false},
                                           jpg_file{"j1x2.jpg", 1, 2, false}, jpg_file{"j2x2.jpg", 2, 2, false},
                                           jpg_file{"jrst_row.jpg", 2, 2, true}, jpg_file{"jrst_3.jpg", 2, 1, true},
                                           jpg_file{"jrst_opt.jpg", 1, 1, true}, jpg_file{"jopt.jpg", 2, 2, false},
                                           // Saturated colour bars: chroma at its extremes, and the
                                           // ringing at their edges clamped at both ends.
                                           jpg_file{"jbars1x1.jpg", 1, 1, false},
                                           jpg_file{"jbars2x2.jpg", 2, 2, false}),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in test names, so
                           // the ".jpg" goes: jrst_row.jpg becomes jrst_row.
                           const std::string n = info.param.name;
                           return n.substr(0, n.size() - 4);
                         });

// Progressive (0xC2), arithmetic-coded (0xC9) and single-component files must yield an empty
// result. The greyscale one has the baseline marker 0xC0, so the frame type alone does not decide.
TEST(Jpg, RefusedKinds) {
  struct {
    const char* name;
    std::uint8_t sof;
  } refused[] = {{"jprog.jpg", 0xC2}, {"jarith.jpg", 0xC9}, {"jgrey.jpg", 0xC0}};
  for (const auto& r : refused) {
    const bytes raw = fixtures::read(fixtures::path(r.name));
    ASSERT_NE(find_marker(raw, r.sof), std::string::npos) << r.name << ": fixture kind";
    int w = 0, h = 0;
    EXPECT_TRUE(nevo::jpg_decode(raw, w, h).empty()) << r.name;
  }
}

TEST(Jpg, StartOfFileRules) {
  const bytes good = fixtures::read(fixtures::path("j2x2.jpg"));
  ASSERT_EQ(good[3], 0xE0);
  // The length sits at offset 4 and counts from there: a length of 16 puts the next segment at 20.
  const std::size_t app0_end = 4 + (good[4] << 8 | good[5]);
  int w = 0, h = 0;
  const bytes want = nevo::jpg_decode(good, w, h);
  ASSERT_FALSE(want.empty());

  // Rebuilds the file without APP0, so a quantisation table directly follows the start marker.
  bytes no_app = {0xFF, 0xD8};
  no_app.insert(no_app.end(), good.begin() + static_cast<std::ptrdiff_t>(app0_end), good.end());
  ASSERT_EQ(no_app[3], 0xDB);
  EXPECT_FALSE(nevo::jpg_probe_mem(no_app));
  EXPECT_TRUE(nevo::jpg_decode(no_app, w, h).empty()) << "FF D8 FF DB";

  // The length 8 covers its own two bytes and the six of the Exif identifier.
  bytes app1 = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), good.begin() + static_cast<std::ptrdiff_t>(app0_end), good.end());
  EXPECT_TRUE(nevo::jpg_probe_mem(app1));
  EXPECT_EQ(nevo::jpg_decode(app1, w, h), want) << "APP1 is skipped";

  struct {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  } bad_jfif[] = {{"identifier", 6, 'X'}, {"major version 2", 11, 2}, {"thumbnail width", 18, 1}, {"thumbnail height", 19, 1}};
  // Each case changes one byte of a good file, so a refusal can only come from that field. The
  // JFIF identifier starts at 6, the version is at 11 and 12, and the thumbnail size at 18 and 19.
  for (const auto& b : bad_jfif) {
    bytes d = good;
    d[b.at] = b.value;
    EXPECT_TRUE(nevo::jpg_decode(d, w, h).empty()) << b.what;
  }
  bytes minor = good;
  minor[12] = 9;
  EXPECT_EQ(nevo::jpg_decode(minor, w, h), want) << "the minor version does not matter";
}

TEST(Jpg, DamagedAndHostileData) {
  const bytes good = fixtures::read(fixtures::path("jrst_3.jpg"));
  int w = 0, h = 0;
  // Cuts at steps of 53 bytes, beginning with empty input. Either no picture or one of full size
  // is accepted, but never a partial buffer; the pixel content is left open.
  for (std::size_t cut = 0; cut < good.size(); cut += 53) {
    const bytes out = nevo::jpg_decode(bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), w, h);
    EXPECT_TRUE(out.empty() || out.size() == 61u * 37 * 4) << cut;
  }
  const std::size_t sos = [&] {
    for (std::size_t i = 2; i + 1 < good.size(); ++i)
      if (good[i] == 0xFF && good[i + 1] == 0xDA) return i;
    // Zero can mean "not found" because the scan starts at 2.
    return std::size_t{0};
  }();
  ASSERT_GT(sos, 0u);
  bytes flipped = good;
  // Begins beyond the scan header and stops before the end marker, so only entropy-coded data is
  // hit. XOR with a non-zero value changes each byte it touches.
  for (std::size_t i = sos + 20; i < flipped.size() - 2; i += 7) flipped[i] ^= 0x21;
  const bytes out = nevo::jpg_decode(flipped, w, h);
  EXPECT_TRUE(out.empty() || out.size() == 61u * 37 * 4);

  bytes huge = good;
  const std::size_t sof = find_marker(huge, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  // Bytes 5 and 6 of the frame segment hold the height, 7 and 8 the width.
  huge[sof + 5] = huge[sof + 6] = huge[sof + 7] = huge[sof + 8] = 0xFF;  // 65535 x 65535
  EXPECT_TRUE(nevo::jpg_decode(huge, w, h).empty()) << "far more blocks than the data can hold";
  huge[sof + 5] = huge[sof + 6] = 0;
  EXPECT_TRUE(nevo::jpg_decode(huge, w, h).empty()) << "height 0 (defined later by DNL) is not supported";
}

TEST(Jpg, EarthAndNightFromXplanet) {
  for (const char* name : {"earth.jpg", "night.jpg"}) {
    const std::string file = std::string("/usr/share/xplanet/images/") + name;
    // Skipping leaves the whole test, so if the first picture is missing the second is not tried
    // either.
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " missing (package xplanet-images)";
    // Failures are reported from inside the shared helper; the trace adds which picture was being
    // compared.
    SCOPED_TRACE(name);
    expect_like_djpeg(file, 2048, 1024);
  }
}

}  // namespace
