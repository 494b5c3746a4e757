// Texture creation and update: what ends up in the texture, its parameters,
// and the promise that texture 0 is bound afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "assets/grph.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"

using namespace gltest;

namespace {

// Level 0 size and format together with the sampling parameters of one texture, as GL reports
// them. Fields start at 0, which is no valid filter or wrap value for the comparisons below, so a
// query that fails shows up as a mismatch.
struct tex_info {
  GLint width = 0, height = 0, internal = 0, compressed = 0, min = 0, mag = 0, wrap_s = 0, wrap_t = 0;
};

// Width, height, internal format and compression belong to the mipmap level asked for; filters and
// wrap modes belong to the whole texture. The queries work on the bound texture, so this binds
// `name` and leaves 0 bound. A test that checks the binding left by a nevo call has to do so
// before calling this or contents(), or it would only see their own unbinding.
tex_info info(std::uint32_t name, int level = 0) {
  tex_info t;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &t.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &t.height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &t.internal);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_ARB, &t.compressed);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &t.min);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &t.mag);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &t.wrap_s);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t.wrap_t);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

// Reads one mipmap level back as tightly packed RGBA bytes, top-left index 0 being the first pixel
// uploaded. GL writes the whole level whatever w and h say, so they must be the size of that
// level: level 1 of a 4 x 4 texture needs 2, 2. Compressed textures come back decompressed.
std::vector<std::uint8_t> contents(std::uint32_t name, int w, int h, int level = 0) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return px;
}

// Starts from -1 so that a failed query cannot pass for texture 0.
GLint bound_texture() {
  GLint t = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &t);
  return t;
}

// 4 x 2 RGBA pixels, all different.
std::vector<std::uint8_t> sample_image() {
  // Pixel i is (10 + 30i, 200 - 20i, 7i, 255 - i); the last one, i = 7, is (220, 60, 49, 248), so
  // nothing wraps around a byte. Red and blue differ in every pixel, which exposes a swapped
  // channel order, and alpha varies, which exposes lost alpha.
  std::vector<std::uint8_t> px;
  for (int i = 0; i < 8; ++i) {
    px.push_back(static_cast<std::uint8_t>(10 + i * 30));
    px.push_back(static_cast<std::uint8_t>(200 - i * 20));
    px.push_back(static_cast<std::uint8_t>(i * 7));
    px.push_back(static_cast<std::uint8_t>(255 - i));
  }
  return px;
}

// There is no TearDown check here, so each test asks gl_error() itself.
class Textures : public ::testing::Test {
 protected:
  void SetUp() override { GL_TEST_CONTEXT(); }
};

}  // namespace

TEST_F(Textures, RgbaWithNullPixelsCreatesNothing) {
  GLuint before = 0, after = 0;
  // A probe name taken before and after the calls: if nothing else is generated in between, the
  // second is the next number. This relies on the driver handing out names in sequence.
  glGenTextures(1, &before);
  std::uint32_t name = 0;
  EXPECT_FALSE(nevo::gl_tex_rgba(name, 4, 4, false, false, false, false, nullptr));
  EXPECT_FALSE(nevo::gl_tex_rgba(name, 4, 4, true, true, true, true, nullptr));
  glGenTextures(1, &after);
  EXPECT_EQ(name, 0u);
  EXPECT_EQ(after, before + 1) << "no texture name was taken in between";
  glDeleteTextures(1, &before);
  glDeleteTextures(1, &after);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(Textures, RgbaKeepsThePixelsWithTheAskedParameters) {
  auto img = sample_image();
  std::uint32_t a = 0, b = 0;
  ASSERT_TRUE(nevo::gl_tex_rgba(a, 4, 2, false, false, false, false, img.data()));
  EXPECT_EQ(bound_texture(), 0);
  // The two middle flags switch on linear filtering and repeat wrapping; with both off, as for
  // `a`, the texture gets nearest filtering and clamps to the edge.
  ASSERT_TRUE(nevo::gl_tex_rgba(b, 4, 2, false, true, true, false, img.data()));
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(contents(a, 4, 2), img);
  tex_info ia = info(a), ib = info(b);
  EXPECT_EQ(ia.width, 4);
  EXPECT_EQ(ia.height, 2);
  EXPECT_EQ(ia.internal, GL_RGBA8);
  EXPECT_EQ(ia.compressed, 0);
  EXPECT_EQ(ia.min, GL_NEAREST);
  EXPECT_EQ(ia.mag, GL_NEAREST);
  EXPECT_EQ(ia.wrap_s, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(ia.wrap_t, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(ib.min, GL_LINEAR);
  EXPECT_EQ(ib.mag, GL_LINEAR);
  EXPECT_EQ(ib.wrap_s, GL_REPEAT);
  EXPECT_EQ(ib.wrap_t, GL_REPEAT);
  GLint env = 0;
  // The environment mode is state of the texture unit, not of a texture, so it can be read with
  // texture 0 bound.
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
  EXPECT_EQ(env, GL_MODULATE);
  nevo::gl_tex_delete(a);
  nevo::gl_tex_delete(b);
}

TEST_F(Textures, RgbaCompressesOnlyWhenAskedAndSupported) {
  std::vector<std::uint8_t> img(16 * 16 * 4, 200);
  std::uint32_t t = 0;
  // Compression depends on this global flag; without it the first half of the test would have
  // nothing to show.
  ASSERT_TRUE(nevo::gl12_sup);
  ASSERT_TRUE(nevo::gl_tex_rgba(t, 16, 16, false, false, true, true, img.data()));
  EXPECT_EQ(info(t).compressed, 1);
  nevo::gl_tex_delete(t);
  // The same request with the flag off still succeeds, but falls back to plain RGBA8.
  nevo::gl12_sup = false;
  ASSERT_TRUE(nevo::gl_tex_rgba(t, 16, 16, false, false, true, true, img.data()));
  // Put back at once, because the flag is shared with the other tests that expect compressed
  // textures.
  nevo::gl12_sup = true;
  EXPECT_EQ(info(t).compressed, 0);
  EXPECT_EQ(info(t).internal, GL_RGBA8);
  nevo::gl_tex_delete(t);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(Textures, RgbaMipmapsComeFromGlu) {
  // 4 x 4: left half white, right half black; level 1 averages 2 x 2 blocks.
  std::vector<std::uint8_t> img(4 * 4 * 4);
  // The colour edge lies between columns 1 and 2, which is also a border of the 2 x 2 blocks. No
  // block mixes both colours, so level 1 holds exact 255s and 0s. Alpha is 255 on both sides.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) img[static_cast<std::size_t>((y * 4 + x) * 4 + c)] = x < 2 ? 255 : (c == 3 ? 255 : 0);
  std::uint32_t t = 0;
  ASSERT_TRUE(nevo::gl_tex_rgba(t, 4, 4, true, true, true, false, img.data()));
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  // The chain halves down to one pixel: 4, 2, 1.
  tex_info i0 = info(t), i1 = info(t, 1), i2 = info(t, 2);
  EXPECT_EQ(i0.min, GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(i0.mag, GL_LINEAR);
  EXPECT_EQ(i0.wrap_s, GL_REPEAT);
  EXPECT_EQ(i1.width, 2);
  EXPECT_EQ(i2.width, 1);
  // Four bytes per pixel: l1[0] is the red of the left pixel, l1[4] the red of the right one and
  // l1[7] its alpha.
  auto l1 = contents(t, 2, 2, 1);
  EXPECT_EQ(l1[0], 255);  // left column white
  EXPECT_EQ(l1[4], 0);    // right column black
  EXPECT_EQ(l1[7], 255);
  nevo::gl_tex_delete(t);
}

TEST_F(Textures, EmptyMakesASizedTextureWithClampWrap) {
  std::uint32_t t = 0;
  ASSERT_TRUE(nevo::gl_tex_empty(t, 64, 32, false, true, false));
  EXPECT_EQ(bound_texture(), 0);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  tex_info i = info(t);
  EXPECT_EQ(i.width, 64);
  EXPECT_EQ(i.height, 32);
  EXPECT_EQ(i.internal, GL_RGBA8);
  // GL_CLAMP here, where gl_tex_rgba gives GL_CLAMP_TO_EDGE.
  EXPECT_EQ(i.wrap_s, GL_CLAMP);
  EXPECT_EQ(i.min, GL_LINEAR);
  nevo::gl_tex_delete(t);
  // Every flag is the opposite of the first call; the middle one selects linear filtering.
  ASSERT_TRUE(nevo::gl_tex_empty(t, 16, 16, true, false, true));
  i = info(t);
  EXPECT_EQ(i.compressed, 1);
  EXPECT_EQ(i.wrap_t, GL_REPEAT);
  EXPECT_EQ(i.mag, GL_NEAREST);
  nevo::gl_tex_delete(t);
}

TEST_F(Textures, UpdatesReplaceTheContents) {
  std::uint32_t t = 0;
  ASSERT_TRUE(nevo::gl_tex_empty(t, 4, 2, false, false, false));
  auto img = sample_image();
  nevo::gl_tex_update_rgba(t, 4, 2, true, true, false, img.data());
  EXPECT_EQ(bound_texture(), 0);
  EXPECT_EQ(contents(t, 4, 2), img);
  EXPECT_EQ(info(t).wrap_s, GL_REPEAT);

  // The same picture as B, G, R, A bytes gives the same colours, stored without alpha.
  std::vector<std::uint8_t> bgra = img;
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  nevo::gl_tex_update_bgra(t, 4, 2, false, false, false, bgra.data());
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  // The internal format changes from RGBA8 to RGB8, so an update respecifies the image and does
  // not just copy pixels into the old storage.
  EXPECT_EQ(info(t).internal, GL_RGB8);
  EXPECT_EQ(info(t).wrap_s, GL_CLAMP);
  auto back = contents(t, 4, 2);
  for (std::size_t i = 0; i < img.size(); i += 4) {
    EXPECT_EQ(back[i], img[i]);
    EXPECT_EQ(back[i + 1], img[i + 1]);
    EXPECT_EQ(back[i + 2], img[i + 2]);
    // A format without alpha reads back as fully opaque.
    EXPECT_EQ(back[i + 3], 255);
  }
  // The size may change as well, from 4 x 2 to 16 x 16. The temporary vector lives until the end
  // of the statement, long enough for the upload.
  nevo::gl_tex_update_bgra(t, 16, 16, false, false, true, std::vector<std::uint8_t>(16 * 16 * 4, 90).data());
  EXPECT_EQ(info(t).compressed, 1);
  nevo::gl_tex_delete(t);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(Textures, DxtBlocksAreUploadedAsTheyAre) {
  // One 4 x 4 block each. DXT1: both colours pure red (RGB565 0xF800), every index 0.
  const std::uint8_t dxt1[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  // DXT5: alpha endpoints 255 and 0 with every alpha index 1 (= 0), colour pure blue (0x001F).
  const std::uint8_t dxt5[16] = {255, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
  // DXT3: explicit alpha 8 (nibbles 0x8) everywhere, colour pure green (0x07E0).
  std::uint8_t dxt3[16] = {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
  // Each block has a single colour and alpha, so all 16 pixels must match `want`. `size` is the
  // byte count of one block: 8 for DXT1, 16 for the others. The 4-bit alpha 8 of DXT3 expands to 8
  // * 17 = 136.
  struct {
    int type;
    const std::uint8_t* data;
    int size;
    GLint format;
    std::uint8_t want[4];
  } cases[] = {
      {1, dxt1, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, {255, 0, 0, 255}},
      {3, dxt3, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, {0, 255, 0, 136}},
      {5, dxt5, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, {0, 0, 255, 0}},
  };
  for (const auto& c : cases) {
    std::uint32_t t = 0;
    ASSERT_TRUE(nevo::gl_tex_dxt(t, 4, 4, true, false, c.size, c.type, c.data));
    EXPECT_EQ(bound_texture(), 0);
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR)) << "type " << c.type;
    tex_info i = info(t);
    EXPECT_EQ(i.internal, c.format);
    EXPECT_EQ(i.wrap_s, GL_REPEAT);
    auto px = contents(t, 4, 4);
    for (int p = 0; p < 16; ++p)
      for (int k = 0; k < 4; ++k) ASSERT_EQ(px[static_cast<std::size_t>(p * 4 + k)], c.want[k]) << "type " << c.type;
    nevo::gl_tex_delete(t);
  }
  // A nonzero start value shows that a failed call writes 0 to the name.
  std::uint32_t t = 77;
  EXPECT_FALSE(nevo::gl_tex_dxt(t, 4, 4, false, false, 8, 1, nullptr));
  EXPECT_EQ(t, 0u);
  // Valid data with a type other than 1, 3 or 5 is refused too.
  EXPECT_FALSE(nevo::gl_tex_dxt(t, 4, 4, false, false, 8, 2, dxt1));
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(Textures, DeleteUnbindsAndFreesTheName) {
  auto img = sample_image();
  std::uint32_t t = 0;
  ASSERT_TRUE(nevo::gl_tex_rgba(t, 4, 2, false, false, false, false, img.data()));
  // gl_tex_rgba leaves 0 bound, so the texture is bound again; otherwise the binding check below
  // would pass without the delete doing anything.
  glBindTexture(GL_TEXTURE_2D, t);
  nevo::gl_tex_delete(t);
  EXPECT_EQ(bound_texture(), 0);
  EXPECT_FALSE(glIsTexture(t));
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(Textures, MeshTexturesAreUploadedOncePerIndex) {
  // Mesh textures are uploaded compressed: pictures whose colours survive that exactly.
  auto img1 = std::make_shared<std::vector<std::uint8_t>>();
  // Columns 0 and 1 are red, 2 and 3 blue. Two colours per block, with channels of only 0 or 255,
  // fit the two RGB565 endpoints exactly.
  for (int i = 0; i < 16; ++i) img1->insert(img1->end(), {std::uint8_t(i % 4 < 2 ? 255 : 0), 0, std::uint8_t(i % 4 < 2 ? 0 : 255), 255});
  auto img2 = std::make_shared<std::vector<std::uint8_t>>();
  for (int i = 0; i < 4; ++i) img2->insert(img2->end(), {0, 255, 0, 255});
  nevo::typmsh mesh;
  // The upload runs only while this is set, and clears it.
  mesh.tex_pending = 1;
  mesh.grps.resize(3);
  mesh.grp_count = 3;
  // Before the upload `tex` is an index into the mesh's textures; afterwards it holds the GL name,
  // or -1 where there is no texture.
  auto slot = [](nevo::texslot& s, int index, int w, int h, const nevo::pixel_buffer& px) {
    s.tex = index;
    s.width = w;
    s.height = h;
    s.pixels = px;
  };
  // Texture 1 is used by two groups' colour slots and a light slot; texture 2 by a
  // normal map; texture 3 failed to decode; the rest name nothing.
  slot(mesh.grps[0].diffuse_slot, 1, 4, 4, img1);
  slot(mesh.grps[1].diffuse_slot, 1, 4, 4, img1);
  slot(mesh.grps[1].nmlspec_slot, 2, 2, 2, img2);
  slot(mesh.grps[2].light_slot, 1, 4, 4, img1);
  slot(mesh.grps[2].diffuse_slot, 3, 0, 0, nullptr);

  GLuint probe_before = 0, probe_after = 0;
  glGenTextures(1, &probe_before);
  nevo::upload_mesh_textures(mesh, false);
  glGenTextures(1, &probe_after);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound_texture(), 0);
  // Four slots carry pixels but name only two indices. Names before + 1 and before + 2 go to the
  // textures, so the probe gets before + 3; one upload per slot would give before + 5.
  EXPECT_EQ(probe_after, probe_before + 3) << "exactly two textures made";
  glDeleteTextures(1, &probe_before);
  glDeleteTextures(1, &probe_after);

  EXPECT_EQ(mesh.tex_pending, 0);
  std::int32_t t1 = mesh.grps[0].diffuse_slot.tex, t2 = mesh.grps[1].nmlspec_slot.tex;
  EXPECT_TRUE(glIsTexture(static_cast<GLuint>(t1)));
  EXPECT_TRUE(glIsTexture(static_cast<GLuint>(t2)));
  EXPECT_NE(t1, t2);
  EXPECT_EQ(mesh.grps[1].diffuse_slot.tex, t1);
  EXPECT_EQ(mesh.grps[2].light_slot.tex, t1);
  EXPECT_EQ(mesh.grps[2].diffuse_slot.tex, -1);
  EXPECT_EQ(mesh.grps[0].nmlspec_slot.tex, -1);
  EXPECT_EQ(mesh.grps[0].light_slot.tex, -1);
  EXPECT_EQ(contents(static_cast<std::uint32_t>(t1), 4, 4), *img1);
  EXPECT_EQ(contents(static_cast<std::uint32_t>(t2), 2, 2), *img2);
  EXPECT_EQ(info(static_cast<std::uint32_t>(t1)).wrap_s, GL_REPEAT);
  EXPECT_EQ(info(static_cast<std::uint32_t>(t1)).mag, GL_LINEAR);
  EXPECT_EQ(info(static_cast<std::uint32_t>(t1)).compressed, 1);
  for (auto& g : mesh.grps) {
    EXPECT_FALSE(g.diffuse_slot.pixels);
    EXPECT_FALSE(g.nmlspec_slot.pixels);
    EXPECT_FALSE(g.light_slot.pixels);
  }
  // Three slots shared img1 with this variable, so a count of 1 means all three dropped it.
  EXPECT_EQ(img1.use_count(), 1) << "the mesh let go of its images";

  // Not pending: nothing happens.
  mesh.grps[0].diffuse_slot.tex = 1;
  // With tex_pending at 0, the 1 in the slot is not taken for an index again.
  nevo::upload_mesh_textures(mesh, false);
  EXPECT_EQ(mesh.grps[0].diffuse_slot.tex, 1);
  // Deleted through the saved names, since the first slot no longer holds t1.
  nevo::gl_tex_delete(static_cast<std::uint32_t>(t1));
  nevo::gl_tex_delete(static_cast<std::uint32_t>(t2));
}
