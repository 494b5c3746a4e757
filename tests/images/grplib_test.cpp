// The loader registry, ldimg and alpha_smooth.
#include <gtest/gtest.h>

#include <filesystem>

#include "assets/bmp.h"
#include "assets/dds.h"
#include "assets/grplib.h"
#include "assets/jpg.h"
#include "assets/png.h"
#include "images/fixtures.h"
#include "support.h"

namespace {

using fixtures::bytes;

// The order is part of the contract: the JPEG tests take entry 2 of this list directly.
TEST(Registry, FormatsInOrderOnce) {
  nevo::register_image_formats();  // again: no second set of entries
  const auto& f = nevo::image_formats();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].detect, &nevo::dds_probe);
  // DDS has no in-memory hooks, so code that walks the list must check these pointers for null.
  EXPECT_EQ(f[0].detect_mem, nullptr);
  EXPECT_EQ(f[0].load_mem, nullptr);
  EXPECT_EQ(f[1].detect, &nevo::bmp_probe);
  EXPECT_EQ(f[1].detect_pal, &nevo::bmp_probe_pal);
  EXPECT_EQ(f[1].load, &nevo::bmp_load);
  EXPECT_EQ(f[2].detect, &nevo::jpg_probe);
  EXPECT_EQ(f[2].detect_mem, &nevo::jpg_probe_mem);
  EXPECT_EQ(f[3].detect, &nevo::png_probe);
  EXPECT_EQ(f[3].load_mem, &nevo::png_decode);
  // The OR is zero only when both fields are.
  for (const auto& e : f) EXPECT_EQ(e.reserved1 | e.reserved2, 0);
}

// The content decides, not the name: a BMP called .dds loads as a BMP.
TEST(Registry, LdimgFindsTheFormatByContent) {
  const std::string disguised = fixtures::path("really-a-bmp.dds");
  // The fixture folder outlives the run, so without overwriting a second run would throw on the
  // existing copy.
  std::filesystem::copy_file(fixtures::path("bmp24.bmp"), disguised, std::filesystem::copy_options::overwrite_existing);
  int w = 0, h = 0, bw = 0, bh = 0;
  bytes px;
  ASSERT_EQ(nevo::ldimg(disguised, w, h, px), 1);
  // Equality with the BMP loader's own output shows which loader ran, not merely that one did.
  EXPECT_EQ(px, nevo::bmp_load(disguised, true, true, 0, bw, bh));

  for (const char* name : {"j2x2.jpg", "rgba8.png", "im_dxt5.dds", "bmp8.bmp"}) {
    EXPECT_EQ(nevo::ldimg(fixtures::path(name), w, h, px), 1) << name;
    EXPECT_EQ(px.size(), std::size_t(w) * h * 4) << name;
  }

  // Stale values go in first, so the checks below prove that a failed load clears them.
  px.assign(3, 1);
  w = h = 5;
  EXPECT_EQ(nevo::ldimg(fixtures::path("no-such-file.png"), w, h, px), 0);
  EXPECT_TRUE(px.empty());
  // The build script itself, which stays in the fixture folder.
  EXPECT_EQ(nevo::ldimg(fixtures::path("make.sh"), w, h, px), 0) << "a text file";
  EXPECT_TRUE(px.empty());
  EXPECT_EQ(nevo::ldimg(fixtures::path("jprog.jpg"), w, h, px), 0) << "detected but not decodable";
  EXPECT_TRUE(px.empty());
  EXPECT_EQ(w, 0);

  // What is wrong, for the log lines of the loaders that use ldimg.
  const std::string cut = fixtures::path("im-dxt5-cut.dds");
  std::string dds = testsupport::read_file(fixtures::path("im_dxt5.dds"));
  // Losing five bytes at the end leaves the header intact and only the pixel data short.
  testsupport::write_file(cut, dds.substr(0, dds.size() - 5));
  EXPECT_EQ(nevo::ldimg_fault(fixtures::path("no-such-file.png")), "not found");
  EXPECT_EQ(nevo::ldimg_fault(fixtures::path("make.sh")), "no DDS, BMP, JPEG or PNG image");
  EXPECT_EQ(nevo::ldimg_fault(fixtures::path("jprog.jpg")), "an image that does not decode (damaged or cut short)");
  // rfind from position 0 is a starts-with test; the figures in the brackets are left open.
  EXPECT_EQ(nevo::ldimg_fault(cut).rfind("a DDS file whose image is cut short (", 0), 0u) << nevo::ldimg_fault(cut);
  EXPECT_EQ(nevo::ldimg_fault(fixtures::path("bmp8.bmp")), "");
}

TEST(AlphaSmooth, MeanOfTheNeighbourhood) {
  bytes px(9 * 4);
  for (int i = 0; i < 9; ++i) {
    // Distinct red values reveal a smoothing pass that touches colour.
    px[4 * i] = static_cast<std::uint8_t>(i);
    px[4 * i + 3] = static_cast<std::uint8_t>(i * 30 + (i == 8 ? 4 : 0));  // sum 1084: mean 120.4
  }
  bytes want = px;
  want[4 * 4 + 3] = 120;
  nevo::alpha_smooth(px, 3, 3);
  EXPECT_EQ(px, want) << "only the centre alpha changes";

  // 4 x 3: two interior pixels, each from the alphas before the pass; 5/9 rounds up.
  bytes row(4 * 3 * 4, 0);
  // Pixel (x, y) has its alpha at (y * width + x) * 4 + 3, here byte 23.
  row[(1 * 4 + 1) * 4 + 3] = 9;  // interior (1,1)
  row[(0 * 4 + 3) * 4 + 3] = 5;  // border (3,0)
  nevo::alpha_smooth(row, 4, 3);
  EXPECT_EQ(row[(1 * 4 + 1) * 4 + 3], 1);
  // Pixel (2,1) sees both values: 14 / 9 = 1.56 gives 2. Had it read the already smoothed 1 at
  // (1,1), 6 / 9 would give 1, so the value tells the two apart.
  EXPECT_EQ(row[(1 * 4 + 2) * 4 + 3], 2) << "(9 + 5) / 9 rounded, from the original alphas";
  EXPECT_EQ(row[(0 * 4 + 3) * 4 + 3], 5);

  // At width 2 each pixel lies on the border.
  bytes thin(2 * 5 * 4, 77);
  nevo::alpha_smooth(thin, 2, 5);
  EXPECT_EQ(thin, bytes(40, 77)) << "no interior pixels";
}

}  // namespace
