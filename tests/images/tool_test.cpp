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

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = std::string(NEVO_BINARY_DIR) + "/bin/nevo-tool";
    if (!std::filesystem::exists(tool_)) GTEST_SKIP() << "nevo-tool is not built in " << NEVO_BINARY_DIR;
  }
  testsupport::run_result image(const std::string& args) { return testsupport::run(tool_ + " image " + args); }
  std::string tool_;
};

std::string q(const std::string& s) { return testsupport::shell_quote(s); }

TEST_F(Tool, DecodeWritesWhatLdimgLoads) {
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
    EXPECT_EQ(fixtures::magick_rgba(png).px, px) << name << " as PNG, read by ImageMagick";
  }
}

TEST_F(Tool, RefusalsExitWithOneLine) {
  const auto r = image("decode " + q(fixtures::path("jprog.jpg")) + " " + q(fixtures::path("x.pam")));
  EXPECT_EQ(r.exit_code, 1);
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
  for (const char* mode : {"", " --raw-dds"}) {
    const std::string out = fixtures::path("tool-neptune-7.pam");
    ASSERT_EQ(image("decode " + q(tex) + " " + q(out) + " --index 7" + mode).exit_code, 0) << mode;
    EXPECT_EQ(fixtures::magick_rgba(out).px, all[7].data) << mode;
  }
  EXPECT_EQ(image("decode " + q(tex) + " " + q(fixtures::path("x.pam")) + " --index 37").exit_code, 1);
}

}  // namespace
