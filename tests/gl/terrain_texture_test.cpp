// Block textures in GL: the (N-1) x (N-1) image of a finished texture made
// at once when no worker runs, the hand-over to the render thread when one
// does, and the deletion of released textures on the render thread.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"

using namespace gltest;
using namespace nevo;

namespace {

struct tex_size {
  GLint w = 0, h = 0;
};

tex_size size_of(std::uint32_t name) {
  tex_size s;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &s.w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &s.h);
  glBindTexture(GL_TEXTURE_2D, 0);
  return s;
}

std::vector<std::uint8_t> contents(std::uint32_t name, int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return px;
}

// A planet whose colours change across every block: a gradient on x and z.
std::uint32_t gradient(roampl& pl, const vec3& p, int, double) {
  const auto c = [&](double v) { return static_cast<std::uint32_t>((v / pl.radius + 1) * 127.5); };
  return c(p.x) | c(p.z) << 8 | 0x40u << 16 | 0xFFu << 24;
}

class TerrainTextures : public ::testing::Test {
 protected:
  bool was_running = true;
  void SetUp() override {
    GL_TEST_CONTEXT();
    was_running = worker_runs();
    init_polis();
    register_terrain_builtins();
    build_tri_index();
    ocfg = typocfg{};
    ocfg.texres = 65;
  }
  void TearDown() override {
    set_worker_runs(was_running);
    ocfg = typocfg{};
  }
  std::unique_ptr<roampl> planet() {
    auto pl = std::make_unique<roampl>();
    SetPlDefaults(*pl, "Texgl", 10000);
    pl->getcolour = &gradient;
    LdSurfList(*pl);
    return pl;
  }
};

}  // namespace

TEST_F(TerrainTextures, WithoutAWorkerARootTextureIsMadeAtOnce) {
  set_worker_runs(false);
  auto pl = planet();
  for (const blocktyp* r : pl->roots) {
    const btextyp* t = r->owntex;
    ASSERT_TRUE(t->complete);
    ASSERT_TRUE(t->glcreated);
    ASSERT_NE(t->glname, 0u);
    EXPECT_TRUE(glIsTexture(t->glname));
    const tex_size s = size_of(t->glname);
    EXPECT_EQ(s.w, 64);
    EXPECT_EQ(s.h, 64);
    // Row 32 of the texels is left out, and the last column of each row.
    const std::vector<std::uint8_t> px = contents(t->glname, 64, 64);
    auto texel = [&](int row, int col) { return t->texels[static_cast<std::size_t>(row) * 65 + col]; };
    auto pixel = [&](int row, int col) {
      const std::uint8_t* p = &px[(static_cast<std::size_t>(row) * 64 + col) * 4];
      return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
    };
    for (int row = 0; row < 64; ++row)
      for (int col = 0; col < 64; ++col)
        ASSERT_EQ(pixel(row, col), texel(row < 32 ? row : row + 1, col)) << "face " << r->face << " " << row << "," << col;
  }
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  ClrPls(*pl);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(TerrainTextures, WithAWorkerTheRenderThreadUploadsAndDeletes) {
  set_worker_runs(true);  // no thread here: the engine only behaves as if one ran
  auto pl = planet();
  blocktyp* root = pl->roots[0];
  btextyp* t = root->owntex;
  ASSERT_TRUE(t->complete);
  EXPECT_FALSE(t->glcreated);
  EXPECT_EQ(t->glname, 0u);
  UploadHTex(*pl, t);
  ASSERT_TRUE(t->glcreated);
  const std::uint32_t name = t->glname;
  EXPECT_TRUE(glIsTexture(name));
  EXPECT_EQ(size_of(name).w, 64);
  // Released while the worker runs: queued, and deleted by the render thread.
  DefFreeHTex(*pl, t);
  EXPECT_EQ(t->glname, 0u);
  EXPECT_FALSE(t->glcreated);
  EXPECT_TRUE(glIsTexture(name)) << "no GL call off the render thread";
  ASSERT_EQ(pl->gltrash.size(), 1u);
  FlushHTex(*pl);
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_TRUE(pl->gltrash.empty());
  // Complete again, it is uploaded anew.
  UploadHTex(*pl, t);
  EXPECT_TRUE(t->glcreated);
  EXPECT_TRUE(glIsTexture(t->glname));
  const std::uint32_t again = t->glname;
  ClrPls(*pl);
  EXPECT_FALSE(glIsTexture(again));
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}
