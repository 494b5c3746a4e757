// DDS reading and the DXT block decoders, against files from ImageMagick and
// nvcompress, libsquish's decoder and the real textures of the simulator.
#include <gtest/gtest.h>

#include <ostream>
#include <squish.h>

#include <array>
#include <filesystem>

#include "assets/dds.h"
#include "assets/dxtc.h"
#include "assets/grplib.h"
#include "images/fixtures.h"

namespace {

using fixtures::bytes;
namespace fs = std::filesystem;

// The top byte is widened before the shift, because a value of 0x80 or more shifted by 24 would
// not fit a signed int.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// The expected decode, pixel by pixel: colours widened 5/6/5 -> x8/x4/x8 with no
// bit replication, thirds rounded up from .5, the three-colour mode of DXT1 with
// transparent black, explicit 4-bit alpha x17, and the two DXT5 alpha ramps.
// Pixels of partial blocks stay zero.
bytes expected_dxt(const bytes& blocks, int fmt, int w, int h) {
  bytes out(static_cast<std::size_t>(w) * h * 4, 0);
  // Blocks per row are rounded up even though partial blocks are not decoded: 61 pixels occupy 16
  // blocks in the data, of which 15 are whole. Rounding down would shift every row of blocks after
  // the first.
  const int block_bytes = fmt == 1 ? 8 : 16, blocks_x = (w + 3) / 4;
  for (int y = 0; y < h / 4 * 4; ++y) {
    for (int x = 0; x < w / 4 * 4; ++x) {
      // Pixel (5, 6) of an image 61 wide lies in block 1 * 16 + 1 = 17, at byte 136 for DXT1.
      const std::uint8_t* b = &blocks[static_cast<std::size_t>((y / 4) * blocks_x + x / 4) * block_bytes];
      // Position inside the block, row by row: pixel (5, 6) has i = 2 * 4 + 1 = 9.
      const int i = (y % 4) * 4 + x % 4;
      // DXT3 and DXT5 put 8 bytes of alpha in front of the colour half.
      const std::uint8_t* cb = fmt == 1 ? b : b + 8;
      const unsigned c0 = cb[0] | cb[1] << 8, c1 = cb[2] | cb[3] << 8;
      // Full red and blue become 31 * 8 = 248 and full green 63 * 4 = 252, so 255 is not reached.
      const int e0[3] = {int(c0 >> 11) * 8, int((c0 >> 5) & 63) * 4, int(c0 & 31) * 8};
      const int e1[3] = {int(c1 >> 11) * 8, int((c1 >> 5) & 63) * 4, int(c1 & 31) * 8};
      const unsigned idx = (le32(cb + 4) >> (2 * i)) & 3;
      // Only DXT1 can switch to three colours, and it does so when c0 is not greater than c1,
      // equality included.
      const bool four = fmt != 1 || c0 > c1;
      std::uint8_t* o = &out[(static_cast<std::size_t>(y) * w + x) * 4];
      int a = 255;
      for (int k = 0; k < 3; ++k) {
        // With end points 248 and 0, index 2 gives (496 + 0 + 1) / 3 = 165 and index 3 gives (248
        // + 0 + 1) / 3 = 83. The three-colour mode uses the plain average, rounded down.
        int v = 0;
        if (idx == 0) v = e0[k];
        else if (idx == 1) v = e1[k];
        else if (idx == 2) v = four ? (2 * e0[k] + e1[k] + 1) / 3 : (e0[k] + e1[k]) / 2;
        else v = four ? (e0[k] + 2 * e1[k] + 1) / 3 : 0;
        o[k] = static_cast<std::uint8_t>(v);
      }
      if (idx == 3 && !four) a = 0;
      if (fmt == 3) {
        // Two pixels share a byte, the even one in the low half: pixel 9 is the high half of byte
        // 4.
        a = ((b[i / 2] >> (4 * (i % 2))) & 15) * 17;
      } else if (fmt == 5) {
        const int a0 = b[0], a1 = b[1];
        // The sixteen 3-bit codes are gathered into one number because some straddle two bytes;
        // pixel 2 uses bits 6 to 8.
        std::uint64_t bits = 0;
        for (int k = 0; k < 6; ++k) bits |= std::uint64_t(b[2 + k]) << (8 * k);
        const int code = static_cast<int>((bits >> (3 * i)) & 7);
        // With a0 = 255 and a1 = 0, code 2 gives (6 * 255 + 3) / 7 = 219. With the two exchanged,
        // code 2 gives (255 + 2) / 5 = 51, and codes 6 and 7 are fixed at 0 and 255.
        if (code == 0) a = a0;
        else if (code == 1) a = a1;
        else if (a0 > a1) a = ((8 - code) * a0 + (code - 1) * a1 + 3) / 7;
        else if (code <= 5) a = ((6 - code) * a0 + (code - 1) * a1 + 2) / 5;
        else a = code == 6 ? 0 : 255;
      }
      o[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

// The format is the digit of the DXT name, 1, 3 or 5, and is compared directly with the loader's
// format field.
struct dxt_file {
  const char* name;
  int format;
  int width, height;
};

std::ostream& operator<<(std::ostream& os, const dxt_file& f) { return os << f.name; }

class DxtFiles : public ::testing::TestWithParam<dxt_file> {};

TEST_P(DxtFiles, KeptBlocksAndDecodeFollowTheRule) {
  const dxt_file& f = GetParam();
  const std::string file = fixtures::path(f.name);
  ASSERT_TRUE(nevo::dds_probe(file));
  ASSERT_TRUE(nevo::dds_probe_compressed(file));

  nevo::dds_image kept, decoded;
  // The second argument asks for the compressed blocks as they stand; false asks for RGBA.
  ASSERT_TRUE(nevo::dds_load(file, true, kept));
  EXPECT_TRUE(kept.compressed);
  EXPECT_EQ(kept.format, f.format);
  ASSERT_EQ(kept.width, f.width);
  ASSERT_EQ(kept.height, f.height);
  EXPECT_EQ(kept.data.size(), nevo::dxt_data_size(f.width, f.height, f.format == 1 ? 8 : 16));

  ASSERT_TRUE(nevo::dds_load(file, false, decoded));
  EXPECT_FALSE(decoded.compressed);
  // The reference decodes the blocks of the first load, so this comparison needs the size checks
  // above to have held.
  EXPECT_EQ(decoded.data, expected_dxt(kept.data, f.format, f.width, f.height));

  // libsquish replicates the top bits when widening (31 -> 255), so it may be up to
  // 7 higher per end point, 8 after interpolation; indices and block order must agree.
  if (f.width % 4 == 0 && f.height % 4 == 0) {
    // Images with partial blocks are left out, since this decoder leaves those pixels zero while
    // libsquish fills them in.
    bytes ref(decoded.data.size());
    const int flags = f.format == 1 ? squish::kDxt1 : f.format == 3 ? squish::kDxt3 : squish::kDxt5;
    squish::DecompressImage(ref.data(), f.width, f.height, kept.data.data(), flags);
    int worst_colour = 0, worst_alpha = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      // Every fourth byte is alpha; the reference picks which of the two maxima this byte may
      // raise.
      int& worst = i % 4 == 3 ? worst_alpha : worst_colour;
      worst = std::max(worst, std::abs(int(ref[i]) - int(decoded.data[i])));
    }
    EXPECT_LE(worst_colour, 8);
    // Explicit and one-bit alpha must agree exactly. Only the interpolated DXT5 ramp may differ by
    // 1 through rounding.
    EXPECT_LE(worst_alpha, f.format == 5 ? 1 : 0);
  }

  int w = 0, h = 0;
  bytes px;
  ASSERT_EQ(nevo::ldimg(file, w, h, px), 1) << "through the registry";
  EXPECT_EQ(px, decoded.data);
}

// The 61 x 37 files bring partial blocks at the right and bottom edges. Test names drop the last
// four characters, \".dds\", because GoogleTest allows no dot in a name.
INSTANTIATE_TEST_SUITE_P(Encoders, DxtFiles,
                         ::testing::Values(dxt_file{"im_dxt1.dds", 1, 61, 37}, dxt_file{"im_dxt5.dds", 5, 61, 37},
                                           dxt_file{"nv_bc1.dds", 1, 64, 48}, dxt_file{"nv_bc1a.dds", 1, 64, 48},
                                           dxt_file{"nv_bc2.dds", 3, 64, 48}, dxt_file{"nv_bc3.dds", 5, 64, 48}),
                         [](const auto& info) { return std::string(info.param.name).substr(0, std::string(info.param.name).size() - 4); });

TEST(Dds, BinaryAlphaDxt1UsesTheThreeColourMode) {
  nevo::dds_image kept;
  ASSERT_TRUE(nevo::dds_load(fixtures::path("nv_bc1a.dds"), true, kept));
  // The decoder fills a buffer the caller has already sized; it is not asked to allocate one.
  bytes px(static_cast<std::size_t>(kept.width) * kept.height * 4);
  bool has_alpha = false;
  ASSERT_TRUE(nevo::dxt1_decode(kept.data, px, kept.width, kept.height, has_alpha));
  EXPECT_TRUE(has_alpha);
  const auto ref = fixtures::magick_rgba(fixtures::path("base64_bin.png"));
  int agree = 0;
  // Counts pixels that are transparent in both images or in neither. The PNG is indexed with the
  // texture's offsets, so both must have the same size.
  for (std::size_t i = 3; i < px.size(); i += 4) agree += (px[i] == 0) == (ref.px[i] == 0);
  EXPECT_EQ(agree, kept.width * kept.height) << "transparent pixels follow the source's alpha";
}

TEST(Dds, UncompressedFilesFromImageMagickAreExact) {
  for (const char* dds : {"im_rgba.dds", "im_rgb.dds"}) {
    // Keeping compressed blocks is requested, but a file described by channel masks must come back
    // as plain RGBA all the same.
    nevo::dds_image img;
    ASSERT_TRUE(nevo::dds_load(fixtures::path(dds), true, img)) << dds;
    EXPECT_FALSE(img.compressed);
    const auto ref = fixtures::magick_rgba(fixtures::path(dds));
    EXPECT_EQ(img.width, ref.width);
    EXPECT_EQ(img.data, ref.px) << dds;
  }
}

// One-pixel uncompressed files: the masks' shift and scale.
TEST(Dds, UncompressedMasksScaleEachChannel) {
  // The masks stand in the order red, green, blue, alpha; an alpha mask of 0 means the format has
  // none.
  const std::uint32_t m565[4] = {0xF800, 0x07E0, 0x001F, 0};
  const std::uint32_t m4444[4] = {0x0F00, 0x00F0, 0x000F, 0xF000};
  const std::uint32_t m8888[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  // Five- and six-bit channels are shifted up without replication: 0x8410 holds 16, 32 and 16,
  // which become 16 * 8, 32 * 4 and 16 * 8, all 128. Four-bit channels are multiplied by 17, so
  // 0x78C4 gives red 8 * 17 = 136 and alpha 7 * 17 = 119. Flag 0x40 marks RGB data and bit 1 adds
  // alpha.
  struct {
    const std::uint32_t* masks;
    std::uint32_t bits, flags, pixel;
    std::array<int, 4> rgba;
  } cases[] = {
      {m565, 16, 0x40, 0xFFFF, {248, 252, 248, 255}},
      {m565, 16, 0x40, 0x8410, {128, 128, 128, 255}},
      {m565, 16, 0x40, 0x0000, {0, 0, 0, 255}},
      {m4444, 16, 0x41, 0x78C4, {136, 204, 68, 119}},
      {m4444, 16, 0x40, 0x78C4, {136, 204, 68, 255}},  // alpha mask unused without the alpha flag
      {m8888, 32, 0x41, 0x80112233, {0x11, 0x22, 0x33, 0x80}},
      {m8888, 24, 0x40, 0x112233, {0x11, 0x22, 0x33, 255}},
  };
  const std::string file = fixtures::path("one-pixel.dds");
  for (const auto& c : cases) {
    bytes f = fixtures::dds_header(1, 1, 0, c.flags, nullptr, c.bits, c.masks, 0x1000);
    // The pixel is stored low byte first in as many bytes as it has: 0x112233 at 24 bits becomes
    // 33 22 11.
    for (std::uint32_t k = 0; k < c.bits / 8; ++k) f.push_back(static_cast<std::uint8_t>(c.pixel >> (8 * k)));
    fixtures::write(file, f);
    nevo::dds_image img;
    ASSERT_TRUE(nevo::dds_load(file, false, img)) << std::hex << c.pixel;
    // Has to stop the test on failure, because the next check reads four bytes by index.
    ASSERT_EQ(img.data.size(), 4u);
    EXPECT_EQ((std::array<int, 4>{img.data[0], img.data[1], img.data[2], img.data[3]}), c.rgba)
        << std::hex << c.pixel << " bits " << std::dec << c.bits;
  }
}

bytes decode1(const bytes& block, bool& has_alpha) {
  // The filler 0xEE makes any byte the decoder leaves out visible in the comparison. EXPECT is
  // used below because ASSERT cannot return from a function with a result.
  bytes px(64, 0xEE);
  EXPECT_TRUE(nevo::dxt1_decode(block, px, 4, 4, has_alpha));
  return px;
}

TEST(Dxt, ColourBlocks) {
  // Starts as true so that the first block proves the decoder clears the flag, not just sets it.
  bool alpha = true;
  // c0 is 0xFFFF and c1 is 0, and 0xAA is index 2 four times over: two thirds of 248 is 165, and
  // for green (2 * 252 + 1) / 3 = 168.
  bytes px = decode1({0xFF, 0xFF, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0xAA}, alpha);
  EXPECT_FALSE(alpha);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ((std::array<int, 4>{px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]}),
              (std::array<int, 4>{165, 168, 165, 255}));

  // Both end points are pure red and every index is 3, so red anywhere in the result would mean
  // the four-colour mode was used.
  px = decode1({0x00, 0xF8, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF}, alpha);
  EXPECT_TRUE(alpha) << "c0 == c1 is the three-colour mode";
  EXPECT_EQ(px, bytes(64, 0));

  // Indices run from the low bits, along rows, top row first.
  px = decode1({0x00, 0xF8, 0x1F, 0x00, 0b11100100, 0, 0, 0b01000000}, alpha);
  EXPECT_FALSE(alpha);
  // The first index byte, 11100100, read in pairs from the right gives 0, 1, 2, 3: red, blue, then
  // the two mixtures.
  const std::array<int, 4> first[4] = {{248, 0, 0, 255}, {0, 0, 248, 255}, {165, 0, 83, 255}, {83, 0, 165, 255}};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ((std::array<int, 4>{px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]}), first[i]) << i;
  EXPECT_EQ(px[4 * 15], 0) << "pixel 15 has index 1 (blue)";
  EXPECT_EQ(px[4 * 15 + 2], 248);
}

TEST(Dxt, AlphaPalettes) {
  // In the first case a0 is the larger and six values are interpolated. In the second a1 is, so
  // four are interpolated and codes 6 and 7 mean 0 and 255.
  struct {
    std::uint8_t a0, a1;
    std::array<int, 8> palette;
  } cases[] = {{255, 0, {255, 0, 219, 182, 146, 109, 73, 36}}, {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}}};
  for (const auto& c : cases) {
    bytes block(16, 0);
    block[0] = c.a0;
    block[1] = c.a1;
    std::uint64_t bits = 0;
    // Pixel i gets code i % 8 at bit 3 * i, so every palette entry is used twice and codes that
    // cross a byte boundary are covered.
    for (int i = 0; i < 16; ++i) bits |= std::uint64_t(i % 8) << (3 * i);  // codes 0..7, twice
    for (int k = 0; k < 6; ++k) block[2 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    bytes px(64);
    ASSERT_TRUE(nevo::dxt5_decode(block, px, 4, 4));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px[4 * i + 3], c.palette[i % 8]) << int(c.a0) << " pixel " << i;
  }
  bytes block(16, 0);
  // Pixel n gets the value n: byte 0 is 0x10 and byte 1 is 0x32, with the earlier pixel in the low
  // half. Pixel 5 must then decode to 5 * 17 = 85.
  for (int i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>((2 * i) | (2 * i + 1) << 4);
  bytes px(64);
  ASSERT_TRUE(nevo::dxt3_decode(block, px, 4, 4));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(px[4 * i + 3], i * 17);
}

TEST(Dxt, OnlyWholeBlocksAndOnlyWithEnoughData) {
  // Blocks of 0xFF have equal end points and index 3 throughout, so they decode to zeros that
  // stand out against the filler 0x11.
  bytes blocks(8 * 4, 0xFF);  // a 6 x 6 image: 2 x 2 blocks
  bytes px(6 * 6 * 4, 0x11);
  bool alpha = false;
  ASSERT_TRUE(nevo::dxt1_decode(blocks, px, 6, 6, alpha));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(px[(y * 6 + x) * 4], x < 4 && y < 4 ? 0 : 0x11) << x << "," << y;

  bytes small(3 * 3 * 4, 0x11);
  // A 3 x 3 image still has to bring one full block of data; the call succeeds and leaves the
  // pixels alone.
  ASSERT_TRUE(nevo::dxt1_decode(bytes(8, 0), small, 3, 3, alpha));
  EXPECT_EQ(small, bytes(36, 0x11)) << "an image smaller than a block decodes nothing";

  bytes px2(64, 0x11);
  EXPECT_FALSE(nevo::dxt5_decode(bytes(15, 0), px2, 4, 4)) << "short block data";
  // 4 x 4 pixels need 64 bytes of room and the span offers 60.
  EXPECT_FALSE(nevo::dxt3_decode(bytes(16, 0), std::span<std::uint8_t>(px2).first(60), 4, 4)) << "short pixels";
  EXPECT_FALSE(nevo::dxt1_decode({}, px2, 4, 4, alpha));
  // All three refused calls must leave the buffer as it was, so the decoders have to check both
  // sizes before they write.
  EXPECT_EQ(px2, bytes(64, 0x11));
}

TEST(Dds, HeaderChecks) {
  const std::string file = fixtures::path("hand.dds");
  // A linear size of 0 means the header tells the truth about the data that follows; any other
  // value lets it lie. The flag 0x4 says that the FourCC is valid.
  auto dxt = [](const char* cc, std::uint32_t caps, std::uint32_t w, std::uint32_t h, std::size_t data,
                std::uint32_t linear_size = 0) {
    bytes f = fixtures::dds_header(w, h, linear_size ? linear_size : static_cast<std::uint32_t>(data), 0x4, cc, 0,
                                   nullptr, caps);
    f.resize(f.size() + data, 0x55);
    return f;
  };
  nevo::dds_image img;

  // The probe accepts this header and the loader does not, so a successful probe is no promise
  // that the load will work.
  fixtures::write(file, dxt("DXT1", 0x0008, 4, 4, 8));
  EXPECT_TRUE(nevo::dds_probe(file));
  EXPECT_FALSE(nevo::dds_load(file, true, img)) << "caps without the texture bit";

  fixtures::write(file, dxt("DXT2", 0x1000, 4, 4, 16));
  ASSERT_TRUE(nevo::dds_load(file, true, img));
  // A FourCC the decoder does not know is still handed out as blocks, marked with this format;
  // callers have to look at the format before using the data.
  EXPECT_EQ(img.format, nevo::dds_fmt_other);
  EXPECT_EQ(img.data.size(), 16u);
  EXPECT_FALSE(nevo::dds_load(file, false, img)) << "unknown FourCC cannot be decoded";

  // The header announces 2048 bytes and 100 follow; both ways of loading must notice.
  fixtures::write(file, dxt("DXT1", 0x1000, 64, 64, 100, 2048));
  EXPECT_FALSE(nevo::dds_load(file, true, img)) << "linear size larger than the file";
  EXPECT_FALSE(nevo::dds_load(file, false, img));

  bytes f = dxt("DXT5", 0x1000, 8, 8, 32);  // four DXT5 blocks need 64 bytes
  fixtures::write(file, f);
  // Kept blocks are not measured against the image size, so code that decodes them later has to
  // check the length itself.
  EXPECT_TRUE(nevo::dds_load(file, true, img)) << "the blocks are handed out as the header says";
  EXPECT_FALSE(nevo::dds_load(file, false, img)) << "but are too few to decode";

  // 2^20 squared is 2^40 pixels, a product that wraps to 0 in 32 bits; the size check has to
  // survive that.
  fixtures::write(file, dxt("DXT1", 0x1000, 1u << 20, 1u << 20, 16));
  EXPECT_FALSE(nevo::dds_load(file, false, img)) << "absurd size";
  // 100 bytes end inside the 128 that the magic number and the header take.
  fixtures::write(file, bytes(f.begin(), f.begin() + 100));
  EXPECT_FALSE(nevo::dds_load(file, false, img)) << "short header";
  EXPECT_FALSE(nevo::dds_load(fixtures::path("no-such.dds"), false, img));

  int w = 7, h = 7;
  // Starts with one byte in it, so the last check shows that a failed load empties the vector.
  bytes px{1};
  fixtures::write(file, bytes(200, 0x20));
  EXPECT_EQ(nevo::ldimg(file, w, h, px), 0) << "no detector recognises it";
  EXPECT_TRUE(px.empty());
}

// Three equal 256 x 256 DXT1 tiles, each of one colour.
bytes tile_file(int tiles) {
  bytes f;
  // Each tile is 128 header bytes and 4096 blocks of 8 bytes, 32896 in all. Tile t starts at t *
  // 32896, a stride the tests below depend on.
  for (int t = 0; t < tiles; ++t) {
    bytes h = fixtures::dds_header(256, 256, 32768, 0x4, "DXT1", 0, nullptr, 0x1000);
    f.insert(f.end(), h.begin(), h.end());
    for (int b = 0; b < 4096; ++b) {
      // Tile 0 uses 0x10, tile 1 0x20 and tile 2 0x30 for both bytes of c0. c1 and the indices are
      // 0, so each pixel takes c0 and its red value tells the tiles apart.
      const std::uint8_t c = static_cast<std::uint8_t>(0x10 * (t + 1));
      const std::uint8_t block[8] = {c, c, 0, 0, 0, 0, 0, 0};
      f.insert(f.end(), block, block + 8);
    }
  }
  return f;
}

TEST(Dds, TilesAndOffsets) {
  const std::string file = fixtures::path("tiles.dds");
  const bytes f = tile_file(3);
  fixtures::write(file, f);
  bytes data;
  // The tile number is turned into a byte offset, 2 * 32896 = 65792, and the data comes back
  // without its header.
  ASSERT_TRUE(nevo::dds_load_tile(file, 2, data, true));
  EXPECT_EQ(data, bytes(f.begin() + 65792 + 128, f.end())) << "tile 2 has its header at byte 65792";
  ASSERT_TRUE(nevo::dds_load_at(file, 32896, data, false));
  EXPECT_EQ(data.size(), 256u * 256 * 4);
  // 0x2020 >> 11 is 4, so the first red value is 32; tile 0 would give 16 and tile 2 would give
  // 48.
  EXPECT_EQ(data[0], (0x2020 >> 11) * 8) << "tile 1 decoded (its c0 is 0x2020)";
  // Tile 3 would begin exactly at the end of the file.
  EXPECT_FALSE(nevo::dds_load_tile(file, 3, data, true));
  EXPECT_FALSE(nevo::dds_load_tile(file, -1, data, true));
  // Byte 100 is in the middle of tile 0's header, so an offset has to point at the start of an
  // image.
  EXPECT_FALSE(nevo::dds_load_at(file, 100, data, true)) << "no header there";
  EXPECT_FALSE(nevo::dds_load_tile(fixtures::path("no-such.tex"), 0, data, true));
}

TEST(Dds, LoadAllStopsAtTheFirstBadImage) {
  const std::string file = fixtures::path("tiles-cut.dds");
  bytes f = tile_file(3);
  // One missing byte damages only the last tile; the two before it must still load.
  f.resize(f.size() - 1);
  fixtures::write(file, f);
  std::vector<nevo::dds_image> images;
  EXPECT_FALSE(nevo::dds_load_all(file, true, images));
  // After a failure the last entry is an empty image of width 0, so the number of entries is one
  // more than the number of good images.
  ASSERT_EQ(images.size(), 3u) << "the failed image is counted";
  EXPECT_EQ(images[1].data.size(), 32768u);
  EXPECT_TRUE(images[2].data.empty());
  EXPECT_EQ(images[2].width, 0);

  images.clear();
  fixtures::write(file, tile_file(2));
  EXPECT_TRUE(nevo::dds_load_all(file, false, images));
  EXPECT_EQ(images.size(), 2u);
  images.clear();
  EXPECT_FALSE(nevo::dds_load_all(fixtures::path("no-such.tex"), false, images));
  // A file that cannot be opened adds no entry, unlike a damaged image.
  EXPECT_TRUE(images.empty());
}

// --- the simulator's own textures ---------------------------------------------------------

class OrbiterData : public ::testing::Test {
 protected:
  // Skipping in SetUp keeps the test body from running, so without the data these tests are
  // reported as skipped and not as failed.
  void SetUp() override {
    dir_ = fixtures::orbiter_dir();
    if (dir_.empty()) GTEST_SKIP() << "shared test data (orbiter) not found at " << NEVO_TESTDATA_DIR;
  }
  std::string dir_;
};

// Expected RGBA of the three uncompressed textures, straight from their bytes.
bytes expected_uncompressed(const bytes& f, const nevo::dds_info& info) {
  // Widened before multiplying, so the product is formed in std::size_t.
  const std::size_t n = std::size_t{info.width} * info.height;
  bytes out(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* o = &out[4 * i];
    // Pixels start right after the 128 header bytes and rows follow each other without padding.
    // Anything other than 16 bits is read as 4 bytes per pixel.
    if (info.bit_count == 16) {  // A4R4G4B4: each nibble x17
      const unsigned v = f[128 + 2 * i] | f[128 + 2 * i + 1] << 8;
      o[0] = ((v >> 8) & 15) * 17, o[1] = ((v >> 4) & 15) * 17, o[2] = (v & 15) * 17, o[3] = (v >> 12) * 17;
    } else {  // B, G, R, A bytes; alpha 255 without the alpha flag
      const std::uint8_t* p = &f[128 + 4 * i];
      o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = (info.pf_flags & 1) ? p[3] : 255;
    }
  }
  return out;
}

TEST_F(OrbiterData, EveryTextureDecodes) {
  int count = 0, compressed = 0;
  // The skins of the simulator's vessels lie in folders of their own.
  for (const auto& e : fs::recursive_directory_iterator(dir_ + "/textures")) {
    // The comparison is case-sensitive: a name ending in .DDS is passed over.
    if (e.path().extension() != ".dds") continue;
    SCOPED_TRACE(e.path().filename().string());
    ++count;
    const bytes f = fixtures::read(e.path().string());
    nevo::dds_info info;
    // The header is parsed on its own here, so the sizes from the registry load have something to
    // be compared with.
    ASSERT_TRUE(nevo::dds_parse_header(f, info));
    int w = 0, h = 0;
    bytes px;
    ASSERT_EQ(nevo::ldimg(e.path().string(), w, h, px), 1);
    EXPECT_EQ(w, int(info.width));
    EXPECT_EQ(h, int(info.height));
    if (nevo::dds_probe_compressed(e.path().string())) {
      ++compressed;
      nevo::dds_image kept;
      ASSERT_TRUE(nevo::dds_load(e.path().string(), true, kept));
      // Kept data must be exactly as long as the header's linear size.
      EXPECT_EQ(kept.data.size(), info.linear_size);
      EXPECT_EQ(px, expected_dxt(kept.data, kept.format, w, h));
    } else {
      EXPECT_EQ(px, expected_uncompressed(f, info));
    }
  }
  // Every file was read: at least the fifteen textures the folder first held,
  // twelve of them compressed.
  EXPECT_GE(count, 15);
  EXPECT_GE(compressed, 12);
}

TEST_F(OrbiterData, PlanetFilesReadToTheirExactEnd) {
  // Each row gives the file, the number of images in it and the DXT format they all share.
  struct {
    const char* name;
    std::size_t images;
    int format;
  } files[] = {{"Neptune.tex", 37, 1}, {"Hyperion.tex", 5, 1}, {"Saturn_ring.tex", 3, 3}};
  for (const auto& t : files) {
    SCOPED_TRACE(t.name);
    const std::string file = dir_ + "/planets/" + t.name;
    std::vector<nevo::dds_image> kept, decoded;
    ASSERT_TRUE(nevo::dds_load_all(file, true, kept));
    ASSERT_EQ(kept.size(), t.images);
    std::uintmax_t total = 0;
    for (const auto& img : kept) {
      EXPECT_EQ(img.format, t.format);
      // Every image counts with its 128 header bytes. If the sum equals the file size, no byte was
      // skipped between images or left over at the end.
      total += 128 + img.data.size();
    }
    EXPECT_EQ(total, fs::file_size(file));
    ASSERT_TRUE(nevo::dds_load_all(file, false, decoded));
    ASSERT_EQ(decoded.size(), t.images);
    for (std::size_t i = 0; i < t.images; ++i)
      EXPECT_EQ(decoded[i].data, expected_dxt(kept[i].data, t.format, kept[i].width, kept[i].height)) << i;
  }
}

}  // namespace

// A sequence read up to its first damaged image says why that one failed,
// and about how many images the file's size holds.
TEST(Dds, SequenceSaysWhyItsFirstDamagedImageFails) {
  // Red, green and blue masks without alpha; the header helper gets them for FourCC images too,
  // where the flag 0x4 is set instead of 0x40.
  const std::uint32_t masks[4] = {0xFF0000u, 0xFF00u, 0xFFu, 0};
  auto image = [&](std::uint32_t caps, int bits, const char* cc, std::uint32_t w = 4) {
    bytes f = fixtures::dds_header(w, 4, 0, cc ? 0x4 : 0x40, cc, bits, masks, caps);
    // A FourCC's linear size 0 means w x h bytes; a huge width gets no data.
    if (w <= 64) f.resize(f.size() + (cc ? 16 : 4u * w * 4 * bits / 32), 7);
    return f;
  };
  // 128 header bytes and 4 x 4 pixels of 4 bytes make 192, the unit for the offsets and estimates
  // below.
  const bytes good = image(0x1000, 32, nullptr);
  struct row {
    bytes second;
    bool tail;  // a whole image follows
    const char* fault;
  } rows[] = {
      {image(0, 32, nullptr), true, "lacks the texture flag in its header"},
      {image(0x1000, 12, nullptr), true, "has a pixel size other than 8, 16, 24 or 32 bits"},
      {image(0x1000, 32, nullptr, 0x7FFFFFFF), true, "announces a width or height out of range"},
      {image(0x1000, 0, "DXT2"), true, "is compressed in a format other than DXT1, DXT3 and DXT5"},
      {bytes(good.begin(), good.begin() + 100), false, "is cut short in its header"},
      {bytes(100, 'B'), true, "has no DDS header"},
  };
  // A good image comes first, then the damaged one, then mostly another good one, which must not
  // be read: the count stays at 1.
  for (const row& r : rows) {
    bytes f = good;
    f.insert(f.end(), r.second.begin(), r.second.end());
    if (r.tail) f.insert(f.end(), good.begin(), good.end());
    // Decoding is requested, which is what turns the DXT2 image into a fault.
    const nevo::dds_sequence s = nevo::dds_read_sequence(f, false);
    EXPECT_EQ(s.images.size(), 1u) << r.fault;
    EXPECT_TRUE(s.damaged);
    // The offset is where the damaged image starts, 192, and not where reading gave up inside it.
    EXPECT_EQ(s.damaged_at, good.size());
    EXPECT_EQ(s.fault, r.fault);
    // One image read, plus the rest of the file divided by that image's size and rounded up. With
    // DXT2 the rest is 144 + 192 = 336 bytes, which counts as 2 and gives 3; the cut header leaves
    // 100 bytes, which count as 1 and give 2.
    EXPECT_EQ(s.holds, 1 + (f.size() - good.size() + good.size() - 1) / good.size()) << r.fault;
  }
  // An unknown FourCC passes when the blocks are kept; a whole file holds what it read.
  bytes f = good;
  const bytes dxt2 = image(0x1000, 0, "DXT2");
  f.insert(f.end(), dxt2.begin(), dxt2.end());
  // The same DXT2 image that was a fault above passes here, because true keeps the blocks and
  // nothing has to decode them.
  const nevo::dds_sequence s = nevo::dds_read_sequence(f, true);
  EXPECT_FALSE(s.damaged);
  EXPECT_EQ(s.images.size(), 2u);
  EXPECT_EQ(s.holds, 2u);
}
