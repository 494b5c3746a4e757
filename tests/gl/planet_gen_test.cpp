// Planets with a terrain file but no texture file: their surface levels are
// painted from the terrain engine's colour function on a thread of their own
// and become textures when the planet asks again; a texture file wins.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assets/bmp.h"
#include "assets/grplib.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "planet_res_fixture.h"
#include "scene/plntgen.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplntbase.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"
#include "terrain/polis.h"

using namespace nevo;
using namespace planettest;

namespace {

std::string padded(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

// A colour map over the whole planet, a different colour in each of its
// 4 x 2 pixels, so that every part of the sphere has colours of its own.
void write_terrain_files(const folder& f, const std::string& planet) {
  fs::create_directories(f.root / "Config/terrain");
  const std::vector<std::uint8_t> px = {250, 0,  0,  255, 0,   250, 0,   255, 0,  0,  250, 255, 250, 250, 0,  255,
                                        0,   90, 90, 255, 200, 100, 30,  255, 30, 60, 140, 255, 255, 255, 255, 255};
  ASSERT_EQ(bmp_write((f.root / "Textures/Bands.bmp").string(), px, 4, 2, true, false), 1);
  const std::string entry = padded("Bands", 41) + padded("-90", 11) + padded("90", 11) + padded("0", 11) +
                            padded("360", 11) + "0 0";
  f.write("Config/terrain/" + planet + ".cfg", "seed = 3\ncolormap = " + entry + "\n");
}

// Lets the surface ask for its level until it has `want` or 20 s passed.
int grow(view& v, planet& pl, int want) {
  for (int i = 0; i < 4000 && pl.dp.surface.level < want; ++i) {
    updoplanet_grnd(v.scn, pl.p);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pl.dp.surface.level;
}

std::vector<std::uint8_t> read_texture(std::int32_t tex, int& size) {
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (!px.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  size = w == h ? w : -1;
  return px;
}

struct PlanetGenTextures : ::testing::Test {
  typocfg saved = ocfg;
  folder f;
  log_capture log;
  void SetUp() override {
    register_image_formats();
    ocfg.configs = f.root.generic_string() + "/Config/terrain";
    ocfg.textures = f.tex();
    init_polis();
    register_terrain_builtins();
    build_tri_index();
  }
  void TearDown() override {
    gen_stop();
    DetachWorker();
    ocfg = saved;
  }
};

TEST_F(PlanetGenTextures, LevelsArePaintedFromTheColourFunctionOneAfterTheOther) {
  GL_TEST_CONTEXT();
  write_terrain_files(f, "Hilly");
  view v(f);
  v.scn.terrain = 1;
  planet hilly("Hilly", 1e6);
  hilly.p.rel_pos = {0, 0, 10 * hilly.p.radius};  // far: no tree, only the textures
  v.look_at(hilly.p, 1000);                       // level 5 wanted

  EXPECT_EQ(updoplanet_grnd(v.scn, hilly.p), 0) << "nothing to draw until the first level is painted";
  EXPECT_EQ(hilly.dp.gen_textures, 1);
  EXPECT_TRUE(gen_busy(hilly.dp.surface));
  ASSERT_EQ(grow(v, hilly, 5), 5);
  EXPECT_FALSE(gen_busy(hilly.dp.surface));
  EXPECT_EQ(updoplanet_grnd(v.scn, hilly.p), 5);
  EXPECT_FALSE(gen_busy(hilly.dp.surface)) << "no level beyond the one wanted";
  EXPECT_EQ(updoplanet_lgts(v.scn, hilly.p), 0) << "night lights have nothing to be painted from";

  // The colour function of the same planet, set up on its own.
  auto ref_rec = std::make_unique<roampl>();  // large: not on the stack
  roampl& ref = *ref_rec;
  LdPlCfg(ref, "Hilly", hilly.p.radius);
  LdSurfMaps(ref);
  RmPlInit(ref, true);
  ASSERT_EQ(ref.cmaps.size(), 1u);

  for (int level = 1; level <= 5; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const level_slot& slot = hilly.dp.surface.levels[static_cast<std::size_t>(level - 1)];
    ASSERT_EQ(slot.count, level_tiles(level));
    std::set<std::uint32_t> colours;
    for (int j = 0; j < slot.count; ++j) {
      const std::int32_t tex = slot.tiles[static_cast<std::size_t>(j)].tex;
      ASSERT_GT(tex, 0);
      ASSERT_EQ(hilly.dp.surface.tex[static_cast<std::size_t>(level_cum(level - 1) + j)], tex);
      int size = 0;
      const std::vector<std::uint8_t> px = read_texture(tex, size);
      ASSERT_EQ(size, gen_tile_size(level));
      int bad = 0;
      for (int y = 1; y < size; y += 7)
        for (int x = 3; x < size; x += 7) {
          const vec2 ll = tile_lnglat(level, j, (x + 0.5) / size, (y + 0.5) / size);
          const double R = ref.radius, c = std::cos(ll.y);
          const std::uint32_t want = defgetc(ref, {R * c * std::cos(ll.x), R * std::sin(ll.y), R * c * std::sin(ll.x)}, 1, 0);
          const std::uint8_t* got = &px[(static_cast<std::size_t>(y) * size + x) * 4];
          for (int b = 0; b < 3; ++b)
            if (std::abs(int(got[b]) - int((want >> (8 * b)) & 0xFF)) > 1) ++bad;
          colours.insert(want & 0xFFFFFF);
        }
      EXPECT_EQ(bad, 0) << "tile " << j;
    }
    EXPECT_GT(colours.size(), 4u) << "the colour map's colours, not one flat colour";
  }
  ClrPls(ref);
  EXPECT_EQ(log.count("Error"), 0) << log.text();
  EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(PlanetGenTextures, ALargeLevelBecomesTexturesAFewTilesAtATime) {
  GL_TEST_CONTEXT();
  write_terrain_files(f, "Hilly");
  view v(f);
  v.scn.terrain = 1;
  planet hilly("Hilly", 1e6);
  hilly.p.rel_pos = {0, 0, 10 * hilly.p.radius};
  v.look_at(hilly.p, 3000);  // level 6 wanted: 24 tiles of 256 x 256
  ASSERT_EQ(grow(v, hilly, 5), 5);
  const opmeshrec& s = hilly.dp.surface;
  for (int i = 0; i < 4000 && gen_pending_uploads(s) == 0 && s.level < 6; ++i) {
    updoplanet_grnd(v.scn, hilly.p);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The first call after the painting made 16 of them textures; the level
  // waits for the rest.
  EXPECT_EQ(gen_pending_uploads(s), 8);
  EXPECT_EQ(s.level, 5);
  updoplanet_grnd(v.scn, hilly.p);
  EXPECT_EQ(gen_pending_uploads(s), 0);
  ASSERT_EQ(s.level, 6);
  std::set<std::int32_t> names;
  for (int j = 0; j < level_tiles(6); ++j) names.insert(s.tex[static_cast<std::size_t>(level_cum(5) + j)]);
  EXPECT_EQ(names.size(), 24u);
  EXPECT_GT(*names.begin(), 0);
  EXPECT_EQ(log.count("Error"), 0) << log.text();
  EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(PlanetGenTextures, ATextureFileIsUsedAndNothingIsPainted) {
  GL_TEST_CONTEXT();
  write_terrain_files(f, "Filed");
  f.write("Textures/Filed.tex", tex_file(13));
  view v(f);
  v.scn.terrain = 1;
  planet filed("Filed", 1e6);
  filed.p.rel_pos = {0, 0, 10 * filed.p.radius};
  v.look_at(filed.p, 1000);
  EXPECT_EQ(updoplanet_grnd(v.scn, filed.p), 5);
  EXPECT_EQ(filed.dp.has_terrain_cfg, 1);
  EXPECT_FALSE(gen_busy(filed.dp.surface));
  EXPECT_EQ(log.count("Filed.tex OK"), 1) << log.text();
  int size = 0;
  const std::vector<std::uint8_t> px = read_texture(filed.dp.surface.tex[12], size);
  ASSERT_EQ(size, 8);
  EXPECT_EQ(px[0], image_colour(12)[0]);
  EXPECT_EQ(px[1], image_colour(12)[1]);

  // Shrunk below a pixel, a painted set is released like a loaded one.
  write_terrain_files(f, "Hilly");
  planet hilly("Hilly", 1e6);
  hilly.p.rel_pos = filed.p.rel_pos;
  v.look_at(hilly.p, 100);  // level 1
  ASSERT_EQ(grow(v, hilly, 1), 1);
  v.look_at(hilly.p, 0);
  EXPECT_EQ(updoplanet_grnd(v.scn, hilly.p), 0);
  EXPECT_EQ(hilly.dp.surface.level, 0);
  EXPECT_EQ(log.count("Released Hilly.tex"), 1) << log.text();
}

}  // namespace
