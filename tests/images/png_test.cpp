// PNG decoding against ImageMagick's files and decodes, and hand-built streams
// for the row filters and damaged data.
#include <gtest/gtest.h>

#include <ostream>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>

#include "assets/grplib.h"
#include "assets/png.h"
#include "images/fixtures.h"

namespace {

using fixtures::bytes;

// Checks the PNG loader from two sides: fixture files are compared with ImageMagick's decode, and
// small PNGs built in memory reach row filters, short palettes and broken data. For the built
// streams, rows go through filter_row, which puts the filter byte in front, then make_png deflates
// them and wraps them in chunks with valid lengths and CRCs. Damage is applied to such finished
// streams or to a fixture's bytes. A refused picture shows as an empty pixel vector, and an
// accepted one holds four bytes per pixel in RGBA order.
struct png_file {
  const char* name;
  unsigned type, depth;
};

std::ostream& operator<<(std::ostream& os, const png_file& f) { return os << f.name; }

class PngFiles : public ::testing::TestWithParam<png_file> {};

// Grey below 8 bits widens by shifting (2-bit 3 -> 192, 1-bit 1 -> 255) where
// ImageMagick scales to 255; everything else must be ImageMagick's decode exactly.
TEST_P(PngFiles, MatchImageMagick) {
  const png_file& f = GetParam();
  const std::string file = fixtures::path(f.name);
  const bytes raw = fixtures::read(file);
  // Eight signature bytes, the chunk's length and type and the two 4-byte sizes put the depth at
  // offset 24 and the colour type at 25. Checking both keeps a regenerated fixture from silently
  // testing another kind.
  ASSERT_EQ(raw[25], f.type) << "fixture kind";
  ASSERT_EQ(raw[24], f.depth) << "fixture kind";
  ASSERT_TRUE(nevo::png_probe(file));

  int w = 0, h = 0;
  bytes px;
  ASSERT_EQ(nevo::ldimg(file, w, h, px), 1);
  const auto ref = fixtures::magick_rgba(file);
  ASSERT_EQ(w, ref.width);
  ASSERT_EQ(h, ref.height);
  bytes want = ref.px;
  for (std::size_t i = 0; i < want.size(); i += 4) {
    if (f.type == 0 && f.depth < 8) {
      const int max = (1 << f.depth) - 1;
      // Undoes ImageMagick's scaling to get the stored sample back, then widens it the loader's
      // way. For 2 bits, 170 * 3 / 255 gives 2, and 2 << 6 gives 128.
      const int sample = static_cast<int>(std::lround(want[i] * max / 255.0));
      want[i] = want[i + 1] = want[i + 2] = static_cast<std::uint8_t>(f.depth == 1 ? sample * 255 : sample << (8 - f.depth));
    }
    // ldimg makes pure black transparent and all other colours opaque, so the expected alpha is
    // derived from the colour. Type 6 brings its own alpha and keeps it.
    if (f.type != 6) want[i + 3] = (want[i] | want[i + 1] | want[i + 2]) ? 255 : 0;
  }
  EXPECT_EQ(px, want);

  // The memory path, directly and through the registry's memory slot, gives the same.
  int mw = 0, mh = 0;
  EXPECT_TRUE(nevo::png_probe_mem(raw));
  EXPECT_EQ(nevo::png_decode(raw, true, true, 0, mw, mh), px);
  // Index 3 ties the test to PNG's place in the registry; reordering the formats breaks this line.
  EXPECT_EQ(nevo::image_formats()[3].load_mem(raw, true, true, 0, mw, mh), px);
  EXPECT_EQ(mw, w);
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, PngFiles,
                         ::testing::Values(png_file{"g1.png", 0, 1}, png_file{"g2.png", 0, 2}, png_file{"g4.png", 0, 4},
                                           png_file{"g8.png", 0, 8}, png_file{"rgb8.png", 2, 8},
                                           png_file{"rgba8.png", 6, 8}, png_file{"p1.png", 3, 1},
                                           png_file{"p2.png", 3, 2}, png_file{"p4.png", 3, 4},
                                           png_file{"p8.png", 3, 8}),
                         [](const auto& info) { return "type" + std::to_string(info.param.type) + "_depth" + std::to_string(info.param.depth); });

TEST(Png, GreyAndPaletteValues) {
  int w = 0, h = 0;
  const bytes g2 = nevo::png_load(fixtures::path("g2.png"), false, true, 0, w, h);
  ASSERT_FALSE(g2.empty());
  // Colours in this file reach only 192, as checked below, so a 255 can come only from the alpha
  // bytes.
  EXPECT_EQ(*std::max_element(g2.begin(), g2.end()), 255) << "opaque alpha";
  int brightest = 0;
  for (std::size_t i = 0; i < g2.size(); i += 4) brightest = std::max<int>(brightest, g2[i]);
  EXPECT_EQ(brightest, 192) << "2-bit 3 widens to 192";

  const bytes p = nevo::png_load(fixtures::path("p8small.png"), true, true, 0, w, h);
  ASSERT_EQ(fixtures::read(fixtures::path("p8small.png"))[25], 3) << "fixture kind";
  EXPECT_EQ(p, (bytes{0, 0, 0, 0, 10, 20, 30, 255, 200, 100, 50, 255, 255, 255, 255, 255}));
  // Red sits in the lowest byte of a key, so the colour 10, 20, 30 becomes 0x1E140A.
  const nevo::rgba32 key = 10 | 20 << 8 | 30 << 16;
  // The key replaces black as the transparent colour: black is now opaque and the second pixel has
  // alpha 0.
  EXPECT_EQ(nevo::png_load(fixtures::path("p8small.png"), true, true, key, w, h),
            (bytes{0, 0, 0, 255, 10, 20, 30, 0, 200, 100, 50, 255, 255, 255, 255, 255}));
  // With both flags false a palette image gets alpha 0 in every pixel, while the colours stay as
  // they were.
  EXPECT_EQ(nevo::png_load(fixtures::path("p8small.png"), false, false, key, w, h),
            (bytes{0, 0, 0, 0, 10, 20, 30, 0, 200, 100, 50, 0, 255, 255, 255, 0}));
}

TEST(Png, UnsupportedKinds) {
  int w = 0, h = 0;
  struct {
    const char* name;
    unsigned type, depth;
  } refused[] = {{"rgb16.png", 2, 16}, {"ga8.png", 4, 8}};
  for (const auto& r : refused) {
    const bytes raw = fixtures::read(fixtures::path(r.name));
    ASSERT_EQ(raw[25], r.type) << r.name << ": fixture kind";
    ASSERT_EQ(raw[24], r.depth) << r.name << ": fixture kind";
    EXPECT_TRUE(nevo::png_load(fixtures::path(r.name), true, true, 0, w, h).empty()) << r.name;
  }
  // Interlaced data is read as if it were not: a picture, but not the right one.
  const std::string inter = fixtures::path("rgb8i.png");
  // The interlace flag is the last of IHDR's 13 bytes, which start at offset 16.
  ASSERT_EQ(fixtures::read(inter)[28], 1) << "fixture kind";
  const bytes px = nevo::png_load(inter, false, true, 0, w, h);
  const auto ref = fixtures::magick_rgba(inter);
  // Equal sizes are required first, so that the inequality below can only come from the pixel
  // values.
  ASSERT_EQ(px.size(), ref.px.size());
  EXPECT_NE(px, ref.px);
}

// --- hand-built streams ---------------------------------------------------------------

void chunk(bytes& out, const char* type, const bytes& body) {
  const std::uint32_t n = static_cast<std::uint32_t>(body.size());
  // PNG stores its integers with the highest byte first.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the type and the body but not the length.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // An empty body must skip this call: its data pointer may be null, and crc32 answers a null
  // buffer with its initial value, losing the CRC of the type. IEND takes this path.
  if (!body.empty()) crc = crc32(crc, body.data(), static_cast<uInt>(body.size()));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
}

bytes ihdr(std::uint32_t w, std::uint32_t h, int depth, int type) {
  // The last three bytes, compression, filter method and interlace, stay 0.
  bytes b(13, 0);
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    b[4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  b[8] = static_cast<std::uint8_t>(depth);
  b[9] = static_cast<std::uint8_t>(type);
  return b;
}

bytes deflate(const bytes& raw) {
  // compress2 takes n as the room available and writes back the length used, hence the resize
  // afterwards.
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  bytes z(n);
  EXPECT_EQ(compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  z.resize(n);
  return z;
}

// A PNG from already filtered rows; the IDAT data is split into `parts` chunks.
bytes make_png(const bytes& header, const bytes& filtered, const bytes& plte = {}, int parts = 1) {
  bytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  chunk(f, "IHDR", header);
  // A chunk the picture does not need, placed so that the decoder has to step over it to reach the
  // palette and the data.
  chunk(f, "tEXt", {'a', 0, 'b'});
  if (!plte.empty()) chunk(f, "PLTE", plte);
  const bytes z = deflate(filtered);
  // Rounding up keeps the step above zero and the count at no more than `parts`: 100 bytes in 3
  // parts give 34, 34 and 32.
  const std::size_t step = z.size() / static_cast<std::size_t>(parts) + 1;
  for (std::size_t at = 0; at < z.size(); at += step)
    chunk(f, "IDAT", bytes(z.begin() + static_cast<std::ptrdiff_t>(at), z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + step))));
  chunk(f, "IEND", {});
  return f;
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b, as the PNG standard
// demands. For a = 2, b = 14, c = 10 the estimate is 6; a and c are both 4 away, so a wins.
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Applies filter `type` to one row of `bpp`-byte pixels (the encoder's direction).
bytes filter_row(int type, const bytes& row, const bytes& prev, std::size_t bpp) {
  bytes out = {static_cast<std::uint8_t>(type)};
  for (std::size_t i = 0; i < row.size(); ++i) {
    // Neighbours come from unfiltered bytes, and those left of the first pixel count as 0. `prev`
    // must be as long as `row`.
    const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
    const int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
    // The difference wraps modulo 256: 10 - 200 is stored as 66, and the decoder's 66 + 200 wraps
    // back to 10.
    out.push_back(static_cast<std::uint8_t>(row[i] - pred));
  }
  return out;
}

TEST(Png, EveryRowFilterForEveryPixelSize) {
  for (int type : {2, 6, 0}) {
    const std::size_t bpp = type == 2 ? 3 : type == 6 ? 4 : 1, w = 7, h = 10;
    // The zeroed `prev` stands for the row above the first one, which PNG defines as all zeros.
    bytes image, filtered, prev(w * bpp, 0);
    for (std::size_t y = 0; y < h; ++y) {
      bytes row(w * bpp);
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>((y * 37 + i * 91 + (i * i * y) % 13) * 7);
      // Ten rows use each of the five filters twice.
      const bytes f = filter_row(static_cast<int>(y % 5), row, prev, bpp);
      filtered.insert(filtered.end(), f.begin(), f.end());
      image.insert(image.end(), row.begin(), row.end());
      prev = row;
    }
    int dw = 0, dh = 0;
    // Three IDAT chunks make the decoder carry one deflate stream across chunk borders. Both flags
    // are false, so the alpha of type 6 must come through untouched.
    const bytes px = nevo::png_decode(make_png(ihdr(w, h, 8, type), filtered, {}, 3), false, false, 0, dw, dh);
    ASSERT_EQ(px.size(), w * h * 4) << "type " << type;
    for (std::size_t p = 0; p < w * h; ++p)
      for (std::size_t k = 0; k < 3; ++k)
        ASSERT_EQ(px[4 * p + k], image[p * bpp + (bpp == 1 ? 0 : k)]) << "type " << type << " pixel " << p;
    if (type == 6) {
      for (std::size_t p = 0; p < w * h; ++p) ASSERT_EQ(px[4 * p + 3], image[p * 4 + 3]);
    }
  }
}

TEST(Png, DamagedAndHostileStreams) {
  // At 2 bits per pixel 0x1B is 00 01 10 11 and 0xE4 is the reverse. The second row uses filter 1,
  // but its single byte has no left neighbour and so stays unchanged. The palette has only two
  // entries, leaving indices 2 and 3 without a colour.
  const bytes good = make_png(ihdr(4, 2, 2, 3), {0, 0x1B, 1, 0xE4}, {1, 2, 3, 4, 5, 6});  // indices 0,1,2,3 then 3,2,1,0
  int w = 0, h = 0;
  const bytes px = nevo::png_decode(good, false, true, 0, w, h);
  ASSERT_EQ(px.size(), 32u);
  EXPECT_EQ(bytes(px.begin(), px.begin() + 16), (bytes{1, 2, 3, 255, 4, 5, 6, 255, 0, 0, 0, 255, 0, 0, 0, 255}))
      << "indices past a short palette are black";

  // Offset 12 is the type of the first chunk, after the signature and the length.
  const bytes no_ihdr = [&] { bytes f = good; std::memcpy(&f[12], "IHDX", 4); return f; }();
  const bytes short_ihdr = [] { bytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; chunk(f, "IHDR", bytes(12, 1)); return f; }();
  // This header asks for about 17 GB of pixels from 100 bytes of row data, so it must be refused
  // by its size.
  const bytes huge = make_png(ihdr(65535, 65535, 8, 6), bytes(100, 0));
  // 0x80000000 is one more than a signed 32-bit int can hold.
  const bytes wide = make_png(ihdr(0x80000000u, 1, 8, 2), bytes(100, 0));
  const bytes bad_sig = [&] { bytes f = good; f[1] = 'Q'; return f; }();
  for (const auto& [what, data] : {std::pair{"no IHDR", no_ihdr}, std::pair{"short IHDR", short_ihdr},
                                   std::pair{"size beyond what the data can inflate to", huge},
                                   std::pair{"width past 31 bits", wide}, std::pair{"signature", bad_sig}})
    EXPECT_TRUE(nevo::png_decode(data, false, true, 0, w, h).empty()) << what;

  // Cut anywhere, the stream decodes to nothing or to an image of the header's size.
  const bytes rgb = fixtures::read(fixtures::path("rgb8.png"));
  // Starts with an empty stream and then cuts every 97 bytes, so the cuts fall at varied places in
  // the chunks.
  for (std::size_t cut = 0; cut < rgb.size(); cut += 97) {
    const bytes part(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(cut));
    const bytes out = nevo::png_decode(part, false, true, 0, w, h);
    EXPECT_TRUE(out.empty() || out.size() == 61u * 37 * 4) << cut;
  }
  // Garbage filter bytes and a damaged deflate stream stay inside the buffers.
  bytes junk = make_png(ihdr(5, 5, 8, 6), bytes(5 * 21, 9));
  // IDAT's data starts at offset 56 (8 signature, 25 IHDR, 15 tEXt, 8 length and type), so the
  // damage begins inside it. The final 12 bytes, the IEND chunk, are spared.
  for (std::size_t i = 60; i < junk.size() - 12; i += 3) junk[i] ^= 0x5A;
  const bytes out = nevo::png_decode(junk, false, true, 0, w, h);
  EXPECT_TRUE(out.empty() || out.size() == 100u);
}

}  // namespace
