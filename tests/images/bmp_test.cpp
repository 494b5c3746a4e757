// BMP reading against ImageMagick's files and decodes, and bmp_write.
#include <gtest/gtest.h>

#include <ostream>

#include <array>

#include "assets/bmp.h"
#include "assets/grplib.h"
#include "images/fixtures.h"

namespace {

using fixtures::bytes;

// The low byte comes first, so 0x36 0x00 reads as 54. Nothing checks the bounds: the caller must
// know that at + 1 lies inside the data.
unsigned rd16(const bytes& d, std::size_t at) { return d[at] | d[at + 1] << 8; }
std::uint32_t rd32(const bytes& d, std::size_t at) { return rd16(d, at) | std::uint32_t(rd16(d, at + 2)) << 16; }

// The bits and compression are what the fixture's header must hold at offsets 28 and 30, so a test
// can tell a wrong fixture from a wrong decode.
struct bmp_file {
  const char* name;
  unsigned bits;
  unsigned compression;
};

// GoogleTest prints a failing parameter through this operator; without it the struct would show up
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const bmp_file& f) { return os << f.name; }

class BmpFiles : public ::testing::TestWithParam<bmp_file> {};

// Through ldimg (black keyed out, the rest opaque; 32 bits keep their alpha) the
// pixels equal ImageMagick's decode of the same file.
TEST_P(BmpFiles, MatchImageMagick) {
  const bmp_file& f = GetParam();
  const std::string file = fixtures::path(f.name);
  const bytes raw = fixtures::read(file);
  ASSERT_EQ(rd16(raw, 28), f.bits) << "fixture kind";
  ASSERT_EQ(rd32(raw, 30), f.compression) << "fixture kind";
  EXPECT_TRUE(nevo::bmp_probe(file));
  // The palette probe must say yes for 1, 4 and 8 bits and no for 24 and 32.
  EXPECT_EQ(nevo::bmp_probe_pal(file), f.bits <= 8);

  int w = 0, h = 0;
  bytes px;
  ASSERT_EQ(nevo::ldimg(file, w, h, px), 1);
  const auto ref = fixtures::magick_rgba(file);
  ASSERT_EQ(w, ref.width);
  ASSERT_EQ(h, ref.height);
  bytes want = ref.px;
  // ORing the channels finds pure black: (0, 0, 0) gets alpha 0, while (1, 1, 1) gives 1 and so
  // alpha 255. 32-bit files skip this and are compared with the alpha ImageMagick decoded.
  if (f.bits < 32)
    for (std::size_t i = 0; i < want.size(); i += 4) want[i + 3] = (want[i] | want[i + 1] | want[i + 2]) ? 255 : 0;
  EXPECT_EQ(px, want);

  if (f.bits < 32) {  // no key and not opaque: alpha 0 everywhere
    // The first flag turns the colour key on and the second makes unkeyed pixels opaque. With both
    // off nothing sets the alpha.
    const bytes plain = nevo::bmp_load(file, false, false, 0, w, h);
    ASSERT_EQ(plain.size(), px.size());
    for (std::size_t i = 0; i < plain.size(); i += 4) ASSERT_EQ(plain[i + 3], 0);
  }
}

// The compression is part of the test name because two fixtures have 32 bits; bits alone would
// give a duplicate name, which GoogleTest rejects.
INSTANTIATE_TEST_SUITE_P(ImageMagick, BmpFiles,
                         ::testing::Values(bmp_file{"bmp1.bmp", 1, 0}, bmp_file{"bmp4.bmp", 4, 0},
                                           bmp_file{"bmp8.bmp", 8, 0}, bmp_file{"bmp24.bmp", 24, 0},
                                           bmp_file{"bmp32.bmp", 32, 0}, bmp_file{"bmp32v5.bmp", 32, 3}),
                         [](const auto& info) { return "bits" + std::to_string(info.param.bits) + "_c" + std::to_string(info.param.compression); });

TEST(Bmp, KeyIsExactAndChosenByTheCaller) {
  const std::string file = fixtures::path("bmp24.bmp");
  int w = 0, h = 0;
  bytes px;
  ASSERT_EQ(nevo::ldimg(file, w, h, px), 1);
  // Captures w and px by reference, so it reads whatever the last load left there. Rows count from
  // the top.
  const auto at = [&](int x, int y) {
    const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(2, 2), (std::array<int, 4>{0, 0, 0, 0})) << "black is keyed out";
  EXPECT_EQ(at(12, 3), (std::array<int, 4>{1, 1, 1, 255})) << "dark grey is not";

  const std::array<int, 4> c = at(40, 20);
  // The key holds red in its low byte, then green and blue: (10, 20, 30) packs to 0x1E140A. The
  // top byte stays 0.
  const nevo::rgba32 key = std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16;
  px = nevo::bmp_load(file, true, true, key, w, h);
  int keyed = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const bool same = px[i] == c[0] && px[i + 1] == c[1] && px[i + 2] == c[2];
    EXPECT_EQ(px[i + 3], same ? 0 : 255);
    keyed += same;
  }
  // The key was taken from a pixel of this image, so at least that pixel must match; a count of 0
  // would mean the loop compared the wrong thing.
  EXPECT_GT(keyed, 0);
}

// A hand-made 8-bit file: 3 x 2 pixels, rows of 4 bytes with padding 0xEE.
bytes make_bmp8(std::uint32_t gap = 0, std::int32_t height = 2, std::uint32_t clr_used = 4, unsigned compression = 0) {
  // 14 bytes of file header and 40 of info header; fields not set below stay 0.
  bytes f(54, 0);
  // Writes the low n bytes of v, lowest first. A height of -2 arrives as 0xFFFFFFFE, which is how
  // a top-down file is marked.
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // Four colours take 16 bytes, so the pixels start at byte 70, or at 76 with a gap of 6.
  const std::uint32_t table = 4 * clr_used, data = 54 + table + gap;
  f[0] = 'B', f[1] = 'M';
  put(2, data + 8, 4);
  put(10, data, 4);
  put(14, 40, 4);
  put(18, 3, 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 8, 2);
  put(30, compression, 4);
  put(46, clr_used, 4);
  const std::uint8_t colours[4][4] = {{30, 20, 10, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};  // B, G, R
  // The four colours repeat, so a table of any length can be filled: entry 5 is the same as entry
  // 1.
  for (std::uint32_t i = 0; i < clr_used; ++i) f.insert(f.end(), colours[i % 4], colours[i % 4] + 4);
  f.resize(f.size() + gap, 0x77);
  // Three one-byte pixels are padded to a multiple of 4, hence one 0xEE at the end of each row.
  const std::uint8_t rows[8] = {0, 1, 2, 0xEE, 3, 9, 1, 0xEE};  // bottom row first; index 9 is past the table
  f.insert(f.end(), rows, rows + 8);
  return f;
}

TEST(Bmp, PaletteRowsPaddingAndDataOffset) {
  const std::string file = fixtures::path("hand8.bmp");
  // With a gap of 6 the pixels can only be found through the data offset in the header, not by
  // counting on from the colour table.
  for (std::uint32_t gap : {0u, 6u}) {
    fixtures::write(file, make_bmp8(gap));
    int w = 0, h = 0;
    const bytes px = nevo::bmp_load(file, false, true, 0, w, h);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    // The second stored row, 3 9 1, is the top one: blue, then black for the index past the table,
    // then red. Padding must not appear.
    const bytes want = {0, 0, 255, 255, 0, 0, 0, 255, 255, 0, 0, 255,  // top row: file row 1
                        10, 20, 30, 255, 255, 0, 0, 255, 0, 255, 0, 255};
    EXPECT_EQ(px, want) << "gap " << gap << " between the colour table and the pixels";
  }
}

TEST(Bmp, RefusedFiles) {
  const std::string file = fixtures::path("bad.bmp");
  int w = -1, h = -1;
  EXPECT_TRUE(nevo::bmp_load(fixtures::path("bmp8rle.bmp"), true, true, 0, w, h).empty()) << "RLE";
  EXPECT_EQ(rd32(fixtures::read(fixtures::path("bmp8rle.bmp")), 30), 1u) << "fixture kind";

  // Each case spoils one thing in a file that otherwise loads. The short pixel case loses just the
  // final padding byte and must still be refused; the cut table announces 200 colours, 800 bytes,
  // in a file of 300 bytes.
  struct {
    const char* what;
    bytes data;
  } cases[] = {
      {"top-down", make_bmp8(0, -2)},
      {"compressed", make_bmp8(0, 2, 4, 1)},
      {"pixels cut short", [] { bytes f = make_bmp8(); f.resize(f.size() - 1); return f; }()},
      {"colour table cut", [] { bytes f = make_bmp8(0, 2, 200); f.resize(300); return f; }()},
      {"absurd size", [] { bytes f = make_bmp8(); f[18] = 0xFF, f[19] = 0xFF, f[20] = 0xFF, f[22] = 0xFF, f[23] = 0xFF, f[24] = 0xFF; return f; }()},
      {"16 bits", [] { bytes f = make_bmp8(); f[28] = 16; return f; }()},
      {"not BM", [] { bytes f = make_bmp8(); f[1] = 'A'; return f; }()},
      {"only the headers", [] { bytes f = make_bmp8(); f.resize(54); return f; }()},
  };
  for (const auto& c : cases) {
    fixtures::write(file, c.data);
    EXPECT_TRUE(nevo::bmp_load(file, true, true, 0, w, h).empty()) << c.what;
  }
  // Index 5 is the 16-bit entry and index 0 the top-down one; adding cases above them shifts these
  // numbers.
  fixtures::write(file, cases[5].data);
  EXPECT_FALSE(nevo::bmp_probe(file)) << "16 bits are not detected";
  fixtures::write(file, bytes(cases[0].data.begin(), cases[0].data.begin() + 53));
  EXPECT_FALSE(nevo::bmp_probe(file)) << "53 bytes are too short";
  EXPECT_FALSE(nevo::bmp_probe(fixtures::path("no-such.bmp")));
}

TEST(BmpWrite, TwoByOneWithConvert) {
  const std::string file = fixtures::path("w2x1.bmp");
  const bytes px = {10, 20, 30, 40, 50, 60, 70, 80};
  ASSERT_EQ(nevo::bmp_write(file, px, 2, 1, true, false), 1);
  const bytes f = fixtures::read(file);
  // 54 header bytes and two pixels of 4 bytes.
  ASSERT_EQ(f.size(), 62u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(rd32(f, 2), 62u);
  EXPECT_EQ(rd32(f, 10), 54u);
  EXPECT_EQ(rd32(f, 14), 40u);
  EXPECT_EQ(rd32(f, 18), 2u);
  EXPECT_EQ(rd32(f, 22), 1u);
  EXPECT_EQ(rd16(f, 26), 1u);
  EXPECT_EQ(rd16(f, 28), 32u);
  EXPECT_EQ(rd32(f, 30), 0u);
  EXPECT_EQ(rd32(f, 34), 8u);
  // Offsets 38 and 42 hold the horizontal and vertical resolution in pixels per metre.
  EXPECT_EQ(rd32(f, 38), 1000u);
  EXPECT_EQ(rd32(f, 42), 1000u);
  EXPECT_EQ(rd32(f, 46), 0u);
  EXPECT_EQ(rd32(f, 50), 0u);
  // Converting swaps red and blue and leaves green and alpha in place: 10 20 30 40 is stored as 30
  // 20 10 40.
  EXPECT_EQ(bytes(f.begin() + 54, f.end()), (bytes{30, 20, 10, 40, 70, 60, 50, 80}));
}

TEST(BmpWrite, ModesAndReaders) {
  const std::string file = fixtures::path("w3x2.bmp");
  // All 24 values differ, so a misplaced byte shows where it came from.
  const bytes px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};  // 3 x 2
  const bytes top(px.begin(), px.begin() + 12), bottom(px.begin() + 12, px.end());
  // Without convert the bytes go out as given, or with the two rows exchanged when flip is set.
  // With convert the rows are stored bottom first although flip is off, and red and blue are
  // swapped.
  struct {
    bool convert, flip;
    bytes stored;
  } modes[] = {
      {false, false, px},
      {false, true, [&] { bytes b = bottom; b.insert(b.end(), top.begin(), top.end()); return b; }()},
      {true, false, {15, 14, 13, 16, 19, 18, 17, 20, 23, 22, 21, 24, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12}},
  };
  for (const auto& m : modes) {
    ASSERT_EQ(nevo::bmp_write(file, px, 3, 2, m.convert, m.flip), 1);
    const bytes f = fixtures::read(file);
    EXPECT_EQ(bytes(f.begin() + 54, f.end()), m.stored) << m.convert << m.flip;
  }
  // What convert writes reads back unchanged, by our reader and by ImageMagick.
  ASSERT_EQ(nevo::bmp_write(file, px, 3, 2, true, false), 1);
  int w = 0, h = 0;
  // Key and opaque flags are both on, yet the alphas 4, 8, 12 and so on come back: for 32 bits the
  // stored alpha wins.
  EXPECT_EQ(nevo::bmp_load(file, true, true, 0, w, h), px);
  EXPECT_EQ(fixtures::magick_rgba(file).px, px);

  EXPECT_EQ(nevo::bmp_write(fixtures::path("no-such-dir/x.bmp"), px, 3, 2, true, false), 0);
  // 3 x 3 pixels need 36 bytes and the buffer has 24.
  EXPECT_EQ(nevo::bmp_write(file, px, 3, 3, true, false), 0) << "buffer shorter than the image";
}

}  // namespace
