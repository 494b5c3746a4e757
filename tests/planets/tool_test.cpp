// nevo-tool planet: maps cut into tiles where the renderer draws them, night
// lights with their tile-flag file, and rings from a radial profile.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "assets/bmp.h"
#include "assets/dds.h"
#include "assets/grplib.h"
#include "scene/planetres.h"
#include "support.h"

using namespace nevo;
namespace fs = std::filesystem;

namespace {

constexpr double pi = std::numbers::pi;

class PlanetTool : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = std::string(NEVO_BINARY_DIR) + "/bin/nevo-tool";
    if (!fs::exists(tool_)) GTEST_SKIP() << "nevo-tool is not built in " << NEVO_BINARY_DIR;
  }
  testsupport::run_result planet(const std::string& args) { return testsupport::run(tool_ + " planet " + args); }
  std::string tool_;
  testsupport::temp_dir dir{"planet-tool"};
};

std::string q(const std::string& s) { return testsupport::shell_quote(s); }

// An equirectangular map whose red grows with the longitude from the left
// edge and whose green falls with the latitude from the north pole.
std::vector<std::uint8_t> gradient_map(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(255.0 * (x + 0.5) / w);
      p[1] = static_cast<std::uint8_t>(255.0 * (y + 0.5) / h);
      p[2] = 0;
      p[3] = 255;
    }
  return px;
}

TEST_F(PlanetTool, EveryTexelComesFromWhereItIsDrawn) {
  const std::string map = dir / "map.bmp", tex = dir / "map.tex";
  ASSERT_EQ(bmp_write(map, gradient_map(1024, 512), 1024, 512, true, false), 1);
  const auto r = planet("build " + q(map) + " " + q(tex));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<dds_image> images;
  ASSERT_TRUE(dds_load_all(tex, true, images));
  ASSERT_EQ(images.size(), 13u);  // a 1024-texel map: levels 1..5
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i].format, dds_fmt_dxt1);
    EXPECT_EQ(images[i].width, i == 0 ? 64 : i == 1 ? 128 : 256);
  }
  images.clear();
  ASSERT_TRUE(dds_load_all(tex, false, images));

  int checked = 0;
  for (int level = 1; level <= 5; ++level)
    for (int j = 0; j < level_tiles(level); ++j) {
      const dds_image& img = images[static_cast<std::size_t>(level_cum(level - 1) + j)];
      for (int y = 3; y < img.height; y += 9)
        for (int x = 3; x < img.width; x += 9) {
          const vec2 c = tile_lnglat(level, j, (x + 0.5) / img.width, (y + 0.5) / img.height);
          // Away from the map's seam, where the red wraps from 255 to 0, and
          // from the poles, where the fans of the coarse spheres turn the
          // longitudes fast enough for DXT blocks to blur them.
          if (std::fabs(c.x) > pi - 0.2 || std::fabs(c.y) > 1.2) continue;
          const std::uint8_t* p = &img.data[(static_cast<std::size_t>(y) * img.width + x) * 4];
          EXPECT_NEAR(p[0], 255 * (c.x + pi) / (2 * pi), 12) << level << ":" << j << " at " << x << "," << y;
          EXPECT_NEAR(p[1], 255 * (pi / 2 - c.y) / pi, 12) << level << ":" << j << " at " << x << "," << y;
          ++checked;
        }
    }
  EXPECT_GT(checked, 5000);
}

TEST_F(PlanetTool, NightLightsAndTheirFlags) {
  // An ocean world with one lit island at 20..40 degrees east, 30..50 north.
  const int w = 512, h = 256;
  std::vector<std::uint8_t> day(static_cast<std::size_t>(w) * h * 4), night(day.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double lng = (x + 0.5) / w * 360 - 180, lat = 90 - (y + 0.5) / h * 180;
      const bool island = lng > 20 && lng < 40 && lat > 30 && lat < 50;
      std::uint8_t* d = &day[(static_cast<std::size_t>(y) * w + x) * 4];
      std::uint8_t* n = &night[(static_cast<std::size_t>(y) * w + x) * 4];
      d[0] = island ? 90 : 5, d[1] = island ? 110 : 20, d[2] = island ? 40 : 90, d[3] = 255;
      n[0] = n[1] = n[2] = island ? 220 : 0, n[3] = 255;
    }
  const std::string dn = dir / "day.bmp", nn = dir / "night.bmp", base = dir / "World";
  ASSERT_EQ(bmp_write(dn, day, w, h, true, false), 1);
  ASSERT_EQ(bmp_write(nn, night, w, h, true, false), 1);
  const auto r = planet("lights " + q(nn) + " " + q(dn) + " " + q(base) + " --levels 6");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  std::vector<std::uint8_t> bin;
  ASSERT_TRUE(read_image_file(base + "_lmask.bin", bin));
  ASSERT_EQ(bin.size(), 22u + 2 * 34);
  EXPECT_EQ(std::string(bin.begin(), bin.begin() + 8), "PLTA0100");
  EXPECT_EQ(bin[16], 34);
  EXPECT_EQ(bin[20], 4);
  EXPECT_EQ(bin[21], 6);
  int last = 0;
  const std::vector<tile_flags> flags = parse_flag_file(bin, 14, last);
  // The island's tiles: water with city lights; the others plain water.
  int lit = 0;
  for (int level = 4; level <= 6; ++level) {
    const int island = tile_at(level, 30 * pi / 180, 40 * pi / 180).j;
    for (int j = 0; j < level_tiles(level); ++j) {
      const int f = flags[static_cast<std::size_t>(level_cum(level - 1) + j)][1];
      const vec2 c = tile_lnglat(level, j, 0.5, 0.5);
      if (j == island) {
        EXPECT_EQ(f, 7) << level << ":" << j;
      } else if (std::fabs(c.x - 30 * pi / 180) > 1.2 || std::fabs(c.y - 40 * pi / 180) > 1.2) {
        EXPECT_EQ(f, 2) << level << ":" << j;
      }
      lit += tile_lit(f);
    }
  }
  std::vector<dds_image> images;
  ASSERT_TRUE(dds_load_all(base + "_lmask.tex", false, images));
  EXPECT_EQ(static_cast<int>(images.size()), lit);
  // The island's level-6 night image: its lights, opaque over land.
  int k = 0;
  const int island6 = tile_at(6, 30 * pi / 180, 40 * pi / 180).j;
  for (int i = 3; i < 13 + island6; ++i) k += tile_lit(flags[static_cast<std::size_t>(i)][1]);
  const tile_point t = tile_at(6, 30 * pi / 180, 40 * pi / 180);
  const dds_image& img = images[static_cast<std::size_t>(k)];
  const std::uint8_t* p = &img.data[(static_cast<std::size_t>(t.v * img.height) * img.width +
                                     static_cast<std::size_t>(t.u * img.width)) * 4];
  EXPECT_GT(p[0], 180);
  EXPECT_EQ(p[3], 255);
}

TEST_F(PlanetTool, ProceduralSetsAndRings) {
  const std::string clouds = dir / "c.tex", ring = dir / "r_ring.tex";
  ASSERT_EQ(planet("make clouds " + q(clouds) + " --levels 3 --width 256").exit_code, 0);
  std::vector<dds_image> images;
  ASSERT_TRUE(dds_load_all(clouds, true, images));
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[2].format, dds_fmt_dxt5);
  ASSERT_EQ(planet("ring " + q(ring)).exit_code, 0);
  images.clear();
  ASSERT_TRUE(dds_load_all(ring, true, images));
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].width, 64);
  EXPECT_EQ(images[2].width, 256);
  EXPECT_EQ(images[2].format, dds_fmt_dxt3);
  const auto info = planet("info " + q(clouds));
  EXPECT_NE(info.out.find("images: 3\nlevel: 3\n"), std::string::npos) << info.out;
  EXPECT_EQ(planet("make plasma " + q(clouds)).exit_code, 1);
}

TEST_F(PlanetTool, RingsFromARadialProfile) {
  // A profile as measured rings come: a palette image whose transparency is
  // in the palette, two rows, the inner edge on the left. Red grows outwards;
  // the inner quarter is a transparent gap.
  const int n = 64;
  std::vector<std::uint8_t> palette(4 * n), indices(2 * n);
  for (int i = 0; i < n; ++i) {
    palette[4 * i] = static_cast<std::uint8_t>(4 * i);
    palette[4 * i + 1] = 100;
    palette[4 * i + 2] = static_cast<std::uint8_t>(255 - 4 * i);
    palette[4 * i + 3] = i < n / 4 ? 0 : 255;
    indices[i] = indices[n + i] = static_cast<std::uint8_t>(i);
  }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = n;
  img.height = 2;
  img.format = PNG_FORMAT_RGBA_COLORMAP;
  img.colormap_entries = n;
  const std::string profile = dir / "profile.png", ring = dir / "p_ring.tex";
  ASSERT_TRUE(png_image_write_to_file(&img, profile.c_str(), 0, indices.data(), n, palette.data()));

  const auto r = planet("ring " + q(ring) + " --profile " + q(profile));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<dds_image> images;
  ASSERT_TRUE(dds_load_all(ring, false, images));
  ASSERT_EQ(images.size(), 3u);
  // The largest image: rows from the outer edge (top) to the inner (bottom).
  const dds_image& big = images[2];
  ASSERT_EQ(big.width, 256);
  for (int y = 4; y < big.height; y += 8) {
    const std::uint8_t* px = &big.data[(static_cast<std::size_t>(y) * big.width + big.width / 2) * 4];
    const double at = 1 - (y + 0.5) / big.height;  // 0 inner, 1 outer
    EXPECT_NEAR(px[0], 4 * (at * n - 0.5), 12) << y;
    if (at < 0.23) {
      EXPECT_LT(px[3], 20) << y;
    } else if (at > 0.27) {
      EXPECT_GT(px[3], 235) << y;
    }
  }
}

}  // namespace
