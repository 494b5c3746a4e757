// nevo-tool image: the pixels it writes are the loaders' pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "assets/dds.h"
#include "assets/grplib.h"
#include "images/fixtures.h"
#include "support.h"

namespace {

using fixtures::bytes;

// Runs the built nevo-tool as a separate process and checks its exit codes, its messages and the
// images it writes. The pixels expected come from calling the loaders directly in the test, while
// ImageMagick reads the tool's output files back, so a fault shared by the tool's writers and the
// project's own readers cannot hide. Exit code 0 means success, 1 an input or image index that is
// refused, and 2 a wrong command line. Tests skip when the tool is not built, and those on shared
// textures skip when that data is not found.
class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = std::string(NEVO_BINARY_DIR) + "/bin/nevo-tool";
    // A skip raised in SetUp also keeps the test's body from running, so no test tries to start a
    // tool that does not exist.
    if (!std::filesystem::exists(tool_)) GTEST_SKIP() << "nevo-tool is not built in " << NEVO_BINARY_DIR;
  }
  // The arguments are pasted into the command line as they are, so callers must pass each path
  // through q().
  testsupport::run_result image(const std::string& args) { return testsupport::run(tool_ + " image " + args); }
  std::string tool_;
};

std::string q(const std::string& s) { return testsupport::shell_quote(s); }

TEST_F(Tool, DecodeWritesWhatLdimgLoads) {
  // One file for each of the four formats: BMP, JPEG, PNG and DDS.
  for (const char* name : {"bmp24.bmp", "j1x2.jpg", "p4.png", "im_dxt5.dds"}) {
    const std::string out = fixtures::path(std::string("tool-") + name + ".pam");
    const auto r = image("decode " + q(fixtures::path(name)) + " " + q(out));
    ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
    int w = 0, h = 0;
    bytes px;
    ASSERT_EQ(nevo::ldimg(fixtures::path(name), w, h, px), 1);
    const auto pam = fixtures::magick_rgba(out);
    EXPECT_EQ(pam.width, w);
    EXPECT_EQ(pam.px, px) << name;

    const std::string png = fixtures::path(std::string("tool-") + name + ".png");
    ASSERT_EQ(image("to-png " + q(fixtures::path(name)) + " " + q(png)).exit_code, 0);
    // Compares all four channels, so alpha has to survive the trip through the PNG writer too.
    EXPECT_EQ(fixtures::magick_rgba(png).px, px) << name << " as PNG, read by ImageMagick";
  }
}

TEST_F(Tool, HelpExitsZeroAndUnknownOptionsTwoWithTheUsage) {
  // Help that was asked for goes to standard output; the usage after a mistake is looked for on
  // standard error below.
  auto r = testsupport::run(tool_ + " --help");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("usage: nevo-tool GROUP ARGS...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  mesh import OBJ"), std::string::npos) << "every group's usage";
  const struct {
    const char* args;
    const char* says;
  } wrong[] = {{"--frobnicate", "nevo-tool: unknown option '--frobnicate'\nusage: nevo-tool GROUP ARGS...\n"},
               {"frobnicate", "nevo-tool: unknown command group 'frobnicate'\nusage: nevo-tool GROUP ARGS...\n"},
               {"", "usage: nevo-tool GROUP ARGS...\n"}};
  for (const auto& w : wrong) {
    r = testsupport::run(tool_ + " " + w.args);
    EXPECT_EQ(r.exit_code, 2) << w.args;
    // Position 0 means the message must open the error output, with nothing printed before it.
    EXPECT_EQ(r.err.find(w.says), 0u) << w.args << ": " << r.err;
  }
}

TEST_F(Tool, RefusalsExitWithOneLine) {
  const auto r = image("decode " + q(fixtures::path("jprog.jpg")) + " " + q(fixtures::path("x.pam")));
  EXPECT_EQ(r.exit_code, 1);
  // Counting newlines holds the refusal to a single line, without a usage text after it.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(image("info " + q(fixtures::path("make.sh"))).exit_code, 1);
}

TEST_F(Tool, MultiImageFiles) {
  const std::string dir = fixtures::orbiter_dir();
  if (dir.empty()) GTEST_SKIP() << "shared test data (orbiter) not found";
  const std::string tex = dir + "/planets/Neptune.tex";
  const auto info = image("info " + q(tex));
  ASSERT_EQ(info.exit_code, 0);
  EXPECT_NE(info.out.find("images: 37"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("DXT1"), std::string::npos) << info.out;

  std::vector<nevo::dds_image> all;
  ASSERT_TRUE(nevo::dds_load_all(tex, false, all));
  // Both ways of decoding must give the same pixels as the loader's image at the same index.
  for (const char* mode : {"", " --raw-dds"}) {
    const std::string out = fixtures::path("tool-neptune-7.pam");
    ASSERT_EQ(image("decode " + q(tex) + " " + q(out) + " --index 7" + mode).exit_code, 0) << mode;
    EXPECT_EQ(fixtures::magick_rgba(out).px, all[7].data) << mode;
  }
  // Indices count from 0, so with 37 images the last is 36 and 37 is the first to be refused.
  EXPECT_EQ(image("decode " + q(tex) + " " + q(fixtures::path("x.pam")) + " --index 37").exit_code, 1);
}

// DDS files with their mipmap levels: the images they hold, and no
// "unreadable data" after a whole chain of levels.
TEST_F(Tool, InfoCountsMipmappedImagesWhole) {
  const std::string mips = fixtures::path("tool-mips-dxt1.dds"), plain = fixtures::path("tool-mips-rgba.dds");
  for (const auto& [file, compression] : {std::pair{mips, "dxt1"}, std::pair{plain, "none"}}) {
    // Six levels below the 64x32 image (32x16, 16x8, 8x4, 4x2, 2x1, 1x1) make the 7 expected in
    // the cases.
    const auto made = testsupport::run("convert -size 64x32 gradient:red-blue -define dds:compression=" +
                                       std::string(compression) + " -define dds:mipmaps=6 " + q(file));
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  // Two images with their levels one after the other, as in a texture sequence,
  // and the first cut in its levels.
  const bytes one = fixtures::read(mips);
  bytes two = one;
  two.insert(two.end(), one.begin(), one.end());
  fixtures::write(fixtures::path("tool-mips-two.dds"), two);
  // A DXT1 block takes 8 bytes even for the 1x1 level, so this removes exactly the last level. The
  // chain is then incomplete: the first image still counts, but the level count falls to 1 and the
  // remaining bytes are reported as unreadable.
  fixtures::write(fixtures::path("tool-mips-cut.dds"), bytes(one.begin(), one.end() - 8));
  const struct {
    std::string file;
    const char* holds;
  } cases[] = {
      {mips, "mipmap levels: 7 (the engine reads the first)\nimages: 1\n"},
      {plain, "mipmap levels: 7 (the engine reads the first)\nimages: 1\n"},
      {fixtures::path("tool-mips-two.dds"), "mipmap levels: 7 (the engine reads the first)\nimages: 2\n"},
      {fixtures::path("tool-mips-cut.dds"), "mipmap levels: 1\nimages: 1 (then unreadable data)\n"},
  };
  for (const auto& c : cases) {
    const auto r = image("info " + q(c.file));
    ASSERT_EQ(r.exit_code, 0) << c.file << ": " << r.err;
    // The newline after the image count matters: without it "images: 1" would also match a line
    // that goes on with "(then unreadable data)".
    EXPECT_NE(r.out.find(c.holds), std::string::npos) << c.file << ":\n" << r.out;
  }
  // The simulator's own textures with their levels: DXT5, DXT3, uncompressed.
  const std::string dir = fixtures::orbiter_dir();
  // The skip stands after the generated files, so those are checked even where the shared textures
  // are absent.
  if (dir.empty()) GTEST_SKIP() << "shared test data (orbiter) not found";
  for (const char* name : {"Exhaust.dds", "ShuttlePB.dds", "Null.dds"}) {
    const auto r = image("info " + q(dir + "/textures/" + name));
    ASSERT_EQ(r.exit_code, 0) << name;
    EXPECT_NE(r.out.find("images: 1\n"), std::string::npos) << name << ":\n" << r.out;
    EXPECT_EQ(r.out.find("unreadable"), std::string::npos) << name << ":\n" << r.out;
  }
}

}  // namespace
