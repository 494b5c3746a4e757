// The renderer's shared resources made in a real context: the off-screen
// frame target only with framebuffer objects, the texture sizes, the glare
// mesh of the suns, the default exhaust texture from the texture folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "scene/nevoutil.h"
#include "sky_scene.h"

namespace fs = std::filesystem;
using namespace gltest;
using namespace nevo;

namespace {

// Starts at -1 x -1, which no real texture has, so a query that writes nothing cannot pass for a
// size. The equality and the stream operator let EXPECT_EQ compare sizes and print them as "w x
// h".
struct tex_size {
  int w = -1, h = -1;
  bool operator==(const tex_size&) const = default;
};
std::ostream& operator<<(std::ostream& os, const tex_size& s) { return os << s.w << " x " << s.h; }

// Reads the size of mipmap level 0. It leaves no 2D texture bound, so a caller that needs a
// binding afterwards has to make it again.
tex_size size_of(std::uint32_t tex) {
  tex_size s;
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &s.w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &s.h);
  glBindTexture(GL_TEXTURE_2D, 0);
  return s;
}

class SkyResources : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_TEST_CONTEXT();
    skytest::prepare_resources();
    // The random suffix keeps test runs at the same time out of each other's folders.
    folder = fs::temp_directory_path() / ("nevo-res-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    info.tex_dir = folder.string();
  }
  void TearDown() override {
    // Checked before the baseline is restored, so an error found here comes from the test or its
    // set-up.
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
    std::error_code ec;
    // With the error code a folder that cannot be removed does not throw.
    fs::remove_all(folder, ec);
    skytest::restore_baseline();
  }
  // Keeps the shared resources other tests use: theirs are restored after each make.
  void make(nevoscene& scn) {
    // The order here fixes what made[0] to made[4] mean in the tests, and the restoring lines
    // below rely on it too.
    const auto keep = std::array{camera2_tex, noise_tex, haze_default_tex, ring_proc_tex, exhaust_default_tex};
    // Cleared first, so that a nonzero made[4] can only come from this call.
    exhaust_default_tex = 0;
    scn.inf = &info;
    init_render_resources(scn);
    made = std::array{camera2_tex, noise_tex, haze_default_tex, ring_proc_tex, exhaust_default_tex};
    camera2_tex = keep[0];
    noise_tex = keep[1];
    haze_default_tex = keep[2];
    ring_proc_tex = keep[3];
    exhaust_default_tex = keep[4];
  }
  fs::path folder;
  nevoinf info;
  std::array<std::uint32_t, 5> made{};
};

TEST_F(SkyResources, MadeForTheWindowSize) {
  nevoscene scn;
  // Neither side divides by four: the stencil shadow texture is a quarter of each, rounded down,
  // so 1022 / 4 = 255.5 gives 255 and 766 / 4 = 191.5 gives 191.
  scn.width = 1022;
  scn.height = 766;
  scn.camera2_size = 128;
  // This and the highlight count start at values the call has to replace.
  scn.draw_sky = 0;
  scn.hilite_count = 3;
  make(scn);
  EXPECT_EQ(scn.draw_sky, 1);
  EXPECT_EQ(scn.hilite_count, 0);
  EXPECT_EQ(size_of(stencil_shadow_tex), (tex_size{255, 191}));
  EXPECT_EQ(size_of(made[0]), (tex_size{128, 128}));
  EXPECT_EQ(size_of(made[1]), (tex_size{256, 256}));
  EXPECT_EQ(size_of(made[2]), (tex_size{128, 128}));
  EXPECT_EQ(size_of(made[3]), (tex_size{256, 256}));
  EXPECT_EQ(size_of(scn.hilite_tex), (tex_size{2048, 2048}));
  // No Exhaust.dds in the texture folder: no texture, and nothing failed.
  EXPECT_EQ(made[4], 0u);
  if (gl20_sup) {
    EXPECT_EQ(size_of(shadow_map_tex), (tex_size{512, 512}));
    EXPECT_EQ(size_of(screen_depth_tex), (tex_size{1022, 766}));
    GLint format = 0;
    // Bound again because size_of left nothing bound.
    glBindTexture(GL_TEXTURE_2D, screen_depth_tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(format, GL_DEPTH_COMPONENT24);
  }
  ASSERT_TRUE(gl_fbo_sup);
  EXPECT_NE(scn.fbo_main, 0u);
  EXPECT_NE(scn.fbo_aux, 0u);
  EXPECT_EQ(size_of(scn.fbo_tex), (tex_size{1022, 766}));
  // The frame target is complete: colour texture and 24-bit depth.
  glp.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, scn.fbo_main);
  // This query and the depth bits below answer for the bound framebuffer, so both must come before
  // the unbinding.
  EXPECT_EQ(glp.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
  GLint depth_bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
  EXPECT_EQ(depth_bits, 24);
  glp.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

  // The suns' glare mesh: two 16 x 16 quads, white, each with its own 256 x 256 texture.
  ASSERT_EQ(sun_mesh.grps.size(), 2u);
  EXPECT_EQ(sun_mesh.loaded, 1);
  for (const auto& g : sun_mesh.grps) {
    EXPECT_EQ(g.verts.size(), 4u);
    EXPECT_EQ(g.verts[2].x - g.verts[0].x, 16.0f);
    EXPECT_EQ(g.diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(g.host_flag, 1);
    EXPECT_EQ(size_of(static_cast<std::uint32_t>(g.diffuse_slot.tex)), (tex_size{256, 256}));
  }
  EXPECT_NE(sun_mesh.grps[0].diffuse_slot.tex, sun_mesh.grps[1].diffuse_slot.tex);
}

TEST_F(SkyResources, NoFramebufferObjectsWithoutSupport) {
  nevoscene scn;
  scn.width = 64;
  scn.height = 48;
  // A stale name: the zero expected below shows that the call clears it even without support.
  scn.fbo_main = 77;
  const bool had = gl_fbo_sup;
  gl_fbo_sup = false;
  make(scn);
  // The switch is global, so it goes back before the checks.
  gl_fbo_sup = had;
  EXPECT_EQ(scn.fbo_main, 0u);
  EXPECT_EQ(scn.fbo_aux, 0u);
  EXPECT_EQ(scn.fbo_tex, 0u);
  EXPECT_EQ(scn.fbo_depth, 0u);
  // The stencil shadow texture does not depend on framebuffer objects: 64 / 4 = 16 and 48 / 4 =
  // 12.
  EXPECT_EQ(size_of(stencil_shadow_tex), (tex_size{16, 12}));
}

TEST_F(SkyResources, ExhaustTextureFromTheTextureFolder) {
  const fs::path real = fs::path(NEVO_TESTDATA_DIR) / "orbiter/textures/Exhaust.dds";
  if (!fs::exists(real)) GTEST_SKIP() << "the shared test data is not there: " << real.string();
  // The copy has to be in place before make, which is when the folder is searched.
  fs::copy_file(real, folder / "Exhaust.dds");
  nevoscene scn;
  scn.width = 64;
  scn.height = 48;
  make(scn);
  ASSERT_NE(made[4], 0u);
  const tex_size s = size_of(made[4]);
  EXPECT_GT(s.w, 0);
  EXPECT_GT(s.h, 0);
}

}  // namespace
