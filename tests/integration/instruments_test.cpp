// The instrument scenario: nevo-host draws a drawing-pad display (shapes,
// text, blits of a colour-keyed DDS in three modes) and a GDI display every
// frame and blits both to the screen; the saved frame must show them,
// natively and as the Windows build under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host_runner.h"
#include "picture.h"

using namespace testsupport;

namespace {

struct colour {
  int r, g, b;
};

bool near(const unsigned char* px, colour c) {
  return std::abs(px[0] - c.r) <= 3 && std::abs(px[1] - c.g) <= 3 && std::abs(px[2] - c.b) <= 3;
}

// Pixels of the colour within the box [x0, x1] x [y0, y1]; with `other`,
// pixels of any other colour.
int count(const picture& p, int x0, int y0, int x1, int y1, colour c, bool other = false) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += near(p.at(x, y), c) != other;
  return n;
}

// The card: a 32 x 32 DXT1 DDS with red, green / blue, magenta quarters.
std::string card_dds() {
  std::string f(128, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  f.replace(0, 4, "DDS ");
  put32(4, 124);
  put32(8, 0x81007);
  put32(12, 32);
  put32(16, 32);
  put32(20, 512);
  put32(76, 32);
  put32(80, 0x4);
  f.replace(84, 4, "DXT1");
  put32(108, 0x1000);
  const unsigned quarter[4] = {0xF800, 0x07E0, 0x001F, 0xF81F};
  for (int by = 0; by < 8; ++by)
    for (int bx = 0; bx < 8; ++bx) {
      unsigned c = quarter[(by >= 4 ? 2 : 0) + (bx >= 4 ? 1 : 0)];
      const char block[8] = {char(c & 0xFF), char(c >> 8), char(c & 0xFF), char(c >> 8), 0, 0, 0, 0};
      f.append(block, 8);
    }
  return f;
}

const colour red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0}, white{255, 255, 255},
    orange{255, 128, 0}, navy{0, 32, 64}, grey{48, 48, 48};

// Where the scenario puts the two displays on the screen.
constexpr int sketch_x = 24, sketch_y = 24, gdi_x = 216, gdi_y = 24;

class Instruments : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());
};

}  // namespace

TEST_P(Instruments, BothDisplaysShowOnTheScreen) {
  NEVO_REQUIRE_BUILD(build);
  temp_dir dir("instruments");
  write_file(dir / "root/NEVOClient.cfg", "Check_for_NG = 0\n");
  write_file(dir / "root/Textures/nevo-host/instrument_card.dds", card_dds());
  const std::string scenario = read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/instruments.cfg");
  host_run r = run_host(build, dir, scenario, "--frames 3 --shots 3 --size 640x480");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  picture shot = decode_png(read_file(r.out + "/frame-0003.png"));
  ASSERT_EQ(shot.w, 640);
  ASSERT_EQ(shot.h, 480);

  // Display pixel (x, y) shows at screen (X + x, Y + y). Slanted strokes are
  // looked for in a small box, as the renderer's line smoothing spreads them.
  struct spot {
    const char* what;
    int x0, y0, x1, y1;  // display pixels
    colour c;
    int at_least;
    bool other = false;  // count pixels not of colour c (strokes the renderer may smooth)
  };
  auto check = [&](int X, int Y, const std::vector<spot>& spots) {
    for (const spot& s : spots)
      EXPECT_GE(count(shot, X + s.x0, Y + s.y0, X + s.x1, Y + s.y1, s.c, s.other), s.at_least) << s.what;
  };
  check(sketch_x, sketch_y,
        {
            {"background", 150, 80, 150, 80, navy, 1},
            {"line", 120, 11, 122, 11, green, 3},
            {"rectangle fill", 30, 35, 30, 35, yellow, 1},
            {"rectangle outline", 10, 30, 10, 40, white, 11},
            {"ellipse", 98, 33, 102, 37, navy, 3, true},
            {"polygon", 130, 30, 130, 30, orange, 1},
            {"polyline", 108, 106, 112, 110, navy, 3, true},
            {"pixel", 150, 100, 150, 100, red, 1},
            {"text", 8, 92, 76, 114, white, 40},
            {"whole card, red", 17, 65, 17, 65, red, 1},
            {"whole card, green", 33, 65, 33, 65, green, 1},
            {"whole card, blue", 17, 81, 17, 81, blue, 1},
            {"whole card, keyed magenta", 33, 81, 33, 81, navy, 1},
            {"card quarter", 57, 65, 57, 65, green, 1},
            {"scaled card, red", 95, 69, 95, 69, red, 1},
            {"scaled card, green", 127, 69, 127, 69, green, 1},
            {"scaled card, blue", 95, 93, 95, 93, blue, 1},
            {"scaled card, keyed magenta", 127, 93, 127, 93, navy, 1},
        });
  check(gdi_x, gdi_y,
        {
            {"background", 100, 85, 100, 85, grey, 1},
            {"line", 60, 3, 62, 5, red, 3},
            {"rectangle outline", 9, 30, 11, 40, white, 11},
            {"rectangle fill", 35, 40, 35, 40, green, 1},
            {"filled rectangle", 95, 40, 95, 40, blue, 1},
            {"text", 8, 66, 60, 95, yellow, 10},
        });
  // Each display covers exactly its own size: black space right after its last column and row.
  const colour space{0, 0, 0};
  EXPECT_EQ(count(shot, sketch_x, sketch_y + 120, sketch_x + 159, sketch_y + 125, space), 160 * 6);
  EXPECT_EQ(count(shot, sketch_x + 160, sketch_y, sketch_x + 165, sketch_y + 119, space), 6 * 120);
  EXPECT_EQ(count(shot, gdi_x, gdi_y + 96, gdi_x + 127, gdi_y + 101, space), 128 * 6);
  EXPECT_EQ(count(shot, gdi_x + 128, gdi_y, gdi_x + 133, gdi_y + 95, space), 6 * 96);
  EXPECT_EQ(count(shot, sketch_x, sketch_y - 1, gdi_x + 127, sketch_y - 1, space), gdi_x + 128 - sketch_x);

  // The surface modules logged nothing.
  const std::string log = read_file(r.root + "/nevo.log");
  for (const char* tag : {"[OGLTEX", "[OGLGDI", "[NEVCTEX", "[nevctex", "[nevc_blit", "[NEVOUX"})
    EXPECT_EQ(log.find(tag), std::string::npos) << tag << "\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Builds, Instruments, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
