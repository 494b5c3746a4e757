// The surface registry on a real context: textures loaded from the texture
// folder (compressed blocks kept on the GPU), reference counts against the
// texture's life, sizes, the log lines of files that cannot be used, the
// splash progress of the start-up textures, and failures inside the entry points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host_window.h"
#include "surface/glras_gdi.h"
#include "surface_fixture.h"

using namespace surftest;
using namespace nevo;

namespace {

// 8 x 8: blocks red, green / blue, white.
std::string quad_dds() {
  // dxt1_dds calls this with block coordinates, so one call decides 4 x 4 texels: bx 1, by 0 gives
  // index 1, green, for the top right quarter as stored.
  return dxt1_dds(8, 8, [](int bx, int by) {
    static const rgb c[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    return c[by * 2 + bx];
  });
}

// Counts matches that do not overlap, since the search goes on behind the last one. The text
// sought must not be empty, or the position would stop advancing.
int lines_with(const std::string& log, const std::string& what) {
  int n = 0;
  for (std::size_t p = 0; (p = log.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

}  // namespace

TEST_F(surfaces, DdsStaysCompressedUntilADrawingCommand) {
  ASSERT_TRUE(gl_comp_sup && gl12_sup && gl_fbo_sup) << "the context lacks compressed textures or framebuffers";
  write_bytes(root / "Textures" / "Quad.dds", quad_dds());
  // Flags 0 and 0x8 keep the DXT1 blocks, 0x2 asks for a plain texture. The handles are not
  // released between cases, so if the 0x8 load got the record of the first case it would fail:
  // drawing has turned that texture into RGBA8 by then.
  const struct {
    std::int32_t flags;
    bool compressed;
  } cases[] = {{0, true}, {0x8, true}, {0x2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    srf_handle h = slot<fn_loadtex>(slot_loadtex)("Quad.dds", c.flags);
    ASSERT_NE(h, nullptr);
    srfrec* r = txget(h);
    ASSERT_NE(r, nullptr);
    // gltex is signed, so it has to be positive before it is cast to a GL name.
    ASSERT_GT(r->gltex, 0);
    EXPECT_EQ(r->width, 8);
    EXPECT_EQ(r->height, 8);
    const auto tex = static_cast<std::uint32_t>(r->gltex);
    // The driver's own answer comes first, then the record's compress field; the two must agree.
    EXPECT_EQ(internal_format(tex) == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, c.compressed) << internal_format(tex);
    EXPECT_EQ(r->compress != 0, c.compressed);

    // Beginning to draw uncompresses it in place, keeping every texel.
    slot<fn_sketch>(slot_sketch)(99, h, 0, 0, 0, 0, nullptr, 0);
    // No shape is drawn between the two commands, so the change of format comes from them alone.
    slot<fn_sketch>(slot_sketch)(98, h, 0, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(r->gltex, static_cast<std::int32_t>(tex));
    EXPECT_EQ(internal_format(tex), GL_RGBA8);
    // The GPU widens 5 and 6 bits to 255, the library's own decoder to 248 and 252.
    auto near = [](gltest::rgba got, int r, int g, int b) {
      // The tolerance of 7 is the wider of the two gaps, 255 - 248 for 5 bits; 6 bits need only 3.
      // Alpha has to be exact.
      return std::abs(got.r - r) <= 7 && std::abs(got.g - g) <= 7 && std::abs(got.b - b) <= 7 && got.a == 255;
    };
    auto px = texels(tex);
    ASSERT_EQ(px.size(), 64u);
    // One texel from a corner of each block, in rows of 8: index 7 ends row 0, 7 * 8 = 56 starts
    // row 7 and 63 ends it. A flipped picture would swap red with blue.
    EXPECT_TRUE(near(px[0], 255, 0, 0)) << px[0];
    EXPECT_TRUE(near(px[7], 0, 255, 0)) << px[7];
    EXPECT_TRUE(near(px[7 * 8], 0, 0, 255)) << px[7 * 8];
    EXPECT_TRUE(near(px[63], 255, 255, 255)) << px[63];
  }
  EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(surfaces, SharedLoadsShareOneRecordAndOneTexture) {
  write_bytes(root / "Textures" / "Quad.dds", quad_dds());
  auto loadtex = slot<fn_loadtex>(slot_loadtex);
  auto reltex = slot<fn_reltex>(slot_reltex);
  srf_handle a = loadtex("Quad.dds", 0x8), b = loadtex("Quad.dds", 0x8);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b) << "every load hands out a cell of its own";
  EXPECT_EQ(*a, *b);
  // The name is taken after txget, because a loaded file gets its texture on first use and not in
  // loadtex.
  srfrec* r = txget(a);
  EXPECT_EQ(r->refs, 2);
  const auto tex = static_cast<GLuint>(r->gltex);
  // The first release takes the count from 2 to 1 and must leave the texture alone; the second
  // reaches 0 and deletes it. GL itself is asked, not the record.
  EXPECT_TRUE(reltex(a));
  EXPECT_TRUE(glIsTexture(tex));
  EXPECT_TRUE(reltex(b));
  EXPECT_FALSE(glIsTexture(tex));
  EXPECT_FALSE(reltex(b)) << "the cell names a released record";
}

TEST_F(surfaces, TemplateReferenceKeepsTheTextureUntilTheLastRelease) {
  auto maksrf = slot<fn_maksrf>(slot_maksrf);
  auto reltex = slot<fn_reltex>(slot_reltex);
  srf_handle s = maksrf(16, 16, nullptr, 1);
  ASSERT_NE(s, nullptr);
  // With a template and flag 2 no new handle comes back: null is the expected result, and the
  // effect is one more reference on s, from 1 to 2.
  EXPECT_EQ(maksrf(0, 0, s, 2), nullptr);
  srfrec* r = txget(s);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->refs, 2);
  const auto tex = static_cast<GLuint>(r->gltex);
  ASSERT_TRUE(glIsTexture(tex));
  EXPECT_TRUE(reltex(s));
  EXPECT_TRUE(glIsTexture(tex));
  EXPECT_EQ(txget(s), r);
  EXPECT_TRUE(reltex(s));
  EXPECT_FALSE(glIsTexture(tex));
  EXPECT_EQ(txget(s), nullptr);
  // r is read after the last release, so this relies on the record's memory staying in place with
  // its magic wiped.
  EXPECT_EQ(r->magic, 0u);
}

TEST_F(surfaces, SizesOfScreenCreatedAndLoadedSurfaces) {
  auto gsrfsiz = slot<fn_gsrfsiz>(slot_gsrfsiz);
  std::int32_t w = -1, h = -1;
  EXPECT_TRUE(gsrfsiz(nullptr, &w, &h));
  EXPECT_EQ(w, gltest::win_w);
  EXPECT_EQ(h, gltest::win_h);

  // A created 0 x 0 surface gets a texture of that size on first use.
  srf_handle empty = slot<fn_maksrf>(slot_maksrf)(0, 0, nullptr, 0);
  EXPECT_TRUE(gsrfsiz(empty, &w, &h));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_GT(txget(empty)->gltex, 0);

  write_bytes(root / "Textures" / "Quad.dds", quad_dds());
  srf_handle loaded = slot<fn_loadtex>(slot_loadtex)("Quad.dds", 0);
  EXPECT_TRUE(gsrfsiz(loaded, &w, &h));
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);

  // A handle is a pointer to a cell holding a record number; this one names a record the test has
  // not made, and the lookup must refuse it.
  std::int32_t nowhere = 1000;
  EXPECT_FALSE(gsrfsiz(&nowhere, &w, &h));
}

TEST_F(surfaces, FilesThatCannotBeUsedLeaveOneWarningEach) {
  auto loadtex = slot<fn_loadtex>(slot_loadtex);
  auto gsrfsiz = slot<fn_gsrfsiz>(slot_gsrfsiz);
  EXPECT_EQ(loadtex("Missing.dds", 0), nullptr);

  // These 27 bytes start with the DDS signature but end well inside the 128-byte header, which is
  // why the log speaks of a header cut short.
  write_bytes(root / "Textures" / "Broken.dds", "DDS but not really an image");
  srf_handle broken = loadtex("Broken.dds", 0);
  ASSERT_NE(broken, nullptr) << "the file exists, so a handle is made";
  std::int32_t w = 0, h = 0;
  EXPECT_FALSE(gsrfsiz(broken, &w, &h));
  EXPECT_FALSE(gsrfsiz(broken, &w, &h)) << "the load is tried once";

  // A file that goes away between the load and the first use.
  write_bytes(root / "Textures" / "Gone.dds", quad_dds());
  srf_handle gone = loadtex("Gone.dds", 0);
  fs::remove(root / "Textures" / "Gone.dds");
  EXPECT_FALSE(gsrfsiz(gone, &w, &h));

  // Read once, after all the calls, so the counts below also show that the second gsrfsiz on the
  // broken file added no line.
  const std::string log = log_text();
  EXPECT_EQ(lines_with(log, ":[nevctex   ]:Unloadable texture \""), 1) << log;
  // The line says what is wrong with the file.
  EXPECT_NE(log.find("Broken.dds\" (a DDS file whose image is cut short in its header)\r\n"), std::string::npos) << log;
  EXPECT_EQ(lines_with(log, ":[nevctex   ]:No texture \"Gone.dds\"\r\n"), 1) << log;
  EXPECT_EQ(lines_with(log, "Error"), 0) << log;
}

TEST_F(surfaces, AFailureInsideBlitIsOneLogLineAndFalse) {
  srf_handle target = make_surface(8, 8), source = make_surface(8, 8);
  srfrec* src = txget(source);
  // Only the source is spoilt; the target stays valid, so the failure can be put down to the
  // source record.
  src->magic = 0xDEAD;  // a record that is no longer what it claims
  EXPECT_EQ(slot<fn_blit>(slot_blit)(0, target, 0, 0, 8, 8, source, 0, 0, 8, 8, 0), 0);
  src->magic = srf_magic;
  const std::string log = log_text();
  EXPECT_EQ(lines_with(log, ":[OGLTEX    ]:"), 1) << log;
  // The line number is part of the expected text, so this string has to follow if that number
  // changes.
  EXPECT_NE(log.find(":[OGLTEX    ]:Error: (nevo_blit) Assertion failure (src/glras_draw, line 384) (hc=0)\r\n"),
            std::string::npos)
      << log;
}

TEST_F(surfaces, DeviceContextsOnlyWithTheSettingAndATexture) {
  auto getsdc = slot<fn_getsdc>(slot_getsdc);
  srf_handle s = make_surface(8, 8);
  // The surface was made while the setting was on, so getsdc has to look at it on each call.
  gdi_emulation = false;
  EXPECT_EQ(getsdc(s), nullptr);
  EXPECT_EQ(txget(s)->gdi, nullptr);
  gdi_emulation = true;
  EXPECT_EQ(getsdc(nullptr), nullptr) << "the screen has no device context";
  write_bytes(root / "Textures" / "Broken.dds", "not an image");
  // The file exists, so loadtex gives a handle, but no texture can be made from it.
  EXPECT_EQ(getsdc(slot<fn_loadtex>(slot_loadtex)("Broken.dds", 0)), nullptr);
  EXPECT_NE(getsdc(s), nullptr);
  slot<fn_relsdc>(slot_relsdc)(s, nullptr);
}

// The textures the simulator loads first move the splash's first bar.
TEST_F(surfaces, StartUpTexturesDrawTheSplashProgress) {
  if (!host::display_available()) GTEST_SKIP() << "no display";
  const int W = gltest::win_w, H = gltest::win_h;
  // The bar is 398 pixels wide from here. A fraction of 0.25 gives 99.5, cut to 99, so that bar
  // ends at bar_left + 99.
  const int bar_left = W / 2 - 199, bar_y = H - 50;
  const struct {
    const char* name;
    double fraction;
  } cases[] = {{"Fcd01.dds", 0}, {"Fcd08_n.dds", 0.25}, {"Door01_n.dds", 0.5}, {"Runway2_n.dds", 0.75},
               {"Cape23_n.dds", 1.0}};
  // The fractions rise from case to case on the same window, and the files differ only in name, so
  // the name alone sets the progress.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(root / "Textures" / c.name, quad_dds());
    ASSERT_NE(slot<fn_loadtex>(slot_loadtex)(c.name, 0), nullptr);
    std::vector<unsigned char> shot = host::window_capture(glwin_main.window, W, H);
    ASSERT_EQ(shot.size(), static_cast<std::size_t>(W) * H * 4);
    auto red_at = [&](int x, int y) { return shot[(static_cast<std::size_t>(y) * W + x) * 4]; };
    // Inside the progress box the red bar tints the picture; above the bars the box alone.
    const int end = bar_left + static_cast<int>(c.fraction * 398);
    // The reference lies 20 rows from the bar's row, so the checks compare against the box's own
    // red and need no fixed colour value.
    const unsigned char outside = red_at(W / 2 - 196, H - 70);
    auto red_bar = [&](int x) { return red_at(x, bar_y); };
    // At fraction 0 there is no bar to find left of its end, and at 1 nothing is left to its
    // right, so each end case skips one check. The 4 pixels keep both samples off the edge itself.
    if (c.fraction > 0) {
      EXPECT_NE(red_bar(end - 4), outside) << "bar missing before " << end;
    }
    if (c.fraction < 1) {
      EXPECT_EQ(red_bar(end + 4), outside) << "bar running past " << end;
    }
  }
}
