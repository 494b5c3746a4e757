// Planet texture sets in a real GL context: files read level by level in
// their search order, tiles laid out with their textures, night lights
// handed to the tiles their flag file marks, release when the planet shrinks
// below a pixel, rings with their colour profile, the simulator's own
// planet files, whole-sphere meshes and the set-up of every planet.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "assets/dds.h"
#include "assets/grplib.h"
#include "assets/procgenlib.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "planet_res_fixture.h"
#include "planet_res_sim.h"
#include "scene/nevoutil.h"

using namespace nevo;
using namespace planettest;

namespace {

std::array<std::uint8_t, 4> texel(std::int32_t tex) {
  std::array<std::uint8_t, 4> c{};
  std::vector<std::uint8_t> px(8 * 8 * 4);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  std::copy_n(px.begin(), 4, c.begin());
  return c;
}

bool is_texture(std::int32_t t) { return t > 0 && glIsTexture(static_cast<GLuint>(t)) == GL_TRUE; }

TEST(PlanetTextures, ThirteenImagesGiveLevelFiveAndNoMore) {
  GL_TEST_CONTEXT();
  folder f;
  f.write("Textures/Earth.tex", tex_file(13));
  log_capture log;
  view v(f);
  planet e("Earth");
  v.look_at(e.p, 5000);  // asks for level 7
  ASSERT_EQ(plres(v.scn, e.p), 7);

  EXPECT_EQ(transopmesh(v.scn, e.p, e.dp.surface, "", "Earth"), 5);
  const opmeshrec& s = e.dp.surface;
  EXPECT_EQ(s.level, 5);
  EXPECT_EQ(s.max_level, 5);
  ASSERT_EQ(s.tex.size(), 13u);
  EXPECT_EQ(s.tex_count, 13);
  // Image k is the texture of tile k in level order.
  for (int k = 0; k < 13; ++k) {
    ASSERT_TRUE(is_texture(s.tex[static_cast<size_t>(k)])) << k;
    EXPECT_EQ(texel(s.tex[static_cast<size_t>(k)]), image_colour(k)) << k;
  }
  for (int l = 1; l <= 5; ++l) {
    const level_slot& slot = s.levels[static_cast<size_t>(l - 1)];
    ASSERT_EQ(slot.built, 1) << l;
    ASSERT_EQ(slot.count, level_tiles(l));
    for (int j = 0; j < slot.count; ++j) {
      const planet_tile& t = slot.tiles[static_cast<size_t>(j)];
      EXPECT_EQ(t.tex, s.tex[static_cast<size_t>(level_cum(l - 1) + j)]);
      EXPECT_EQ(t.flag_index, level_cum(l - 1) + j);
      EXPECT_EQ(t.grp, &sphere_template(l)->grps[static_cast<size_t>(tile_layout(l, j).group)]);
      EXPECT_GT(t.radius, 0);
    }
  }
  EXPECT_EQ(s.levels[5].built, 0);
  // A level-5 tile's bounds: the quarter of the northern hemisphere it covers.
  const planet_tile& t5 = s.levels[4].tiles[0];
  EXPECT_NEAR(t5.bb_max.y, 1, 1e-6);
  EXPECT_NEAR(t5.bb_min.y, 0, 1e-6);
  EXPECT_NEAR(t5.radius, vdist(t5.centre, t5.bb_max), 1e-12);

  // The file is read once: asking for level 7 again loads nothing more.
  EXPECT_EQ(transopmesh(v.scn, e.p, e.dp.surface, "", "Earth"), 5);
  EXPECT_EQ(log.count("]:Loading " + f.tex() + "/Earth.tex OK"), 1) << log.text();
  EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
}

TEST(PlanetTextures, ReleasedBelowAPixelAndLoadedAgain) {
  GL_TEST_CONTEXT();
  folder f;
  f.write("Textures/Moon.tex", tex_file(5));
  log_capture log;
  view v(f);
  planet m("Moon");
  v.look_at(m.p, 300);  // level 3
  EXPECT_EQ(transopmesh(v.scn, m.p, m.dp.surface, "", "Moon"), 3);
  const std::vector<std::int32_t> names = m.dp.surface.tex;
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(m.dp.surface.level, 4);

  v.look_at(m.p, 5);  // under a pixel in radius
  EXPECT_EQ(transopmesh(v.scn, m.p, m.dp.surface, "", "Moon"), 0);
  for (std::int32_t t : names) EXPECT_FALSE(is_texture(t)) << t;
  EXPECT_EQ(m.dp.surface.level, 0);
  EXPECT_TRUE(m.dp.surface.tex.empty());
  for (const level_slot& s : m.dp.surface.levels) EXPECT_EQ(s.built, 0);
  EXPECT_EQ(log.count("]:Released Moon.tex \r\n"), 1) << log.text();
  EXPECT_EQ(m.dp.surface.max_level, 4);  // what the file holds stays known

  v.look_at(m.p, 1000);  // level 5, capped at the file's 4
  EXPECT_EQ(transopmesh(v.scn, m.p, m.dp.surface, "", "Moon"), 4);
  EXPECT_EQ(log.count("]:Loading " + f.tex() + "/Moon.tex OK"), 2) << log.text();
  EXPECT_EQ(texel(m.dp.surface.levels[3].tiles[1].tex), image_colour(4));
}

TEST(PlanetTextures, LevelLimitAndSearchOrder) {
  GL_TEST_CONTEXT();
  folder f;
  f.write("Textures2/Earth.tex", tex_file(37, 100));
  f.write("Textures/Earth.tex", tex_file(37));
  f.write("Textures/plntdefault_3.tex", tex_file(2, 50));
  f.write("Textures/plntdefault_3_cloud.tex", tex_file(1, 60));
  view v(f);
  v.scn.cfg1 = 4;
  planet e("Earth"), x("Xanadu");
  x.dp.default_class = 3;
  v.look_at(e.p, 3000);
  v.look_at(x.p, 3000);
  // The folder with "2" comes first; the level limit caps the request.
  EXPECT_EQ(transopmesh(v.scn, e.p, e.dp.surface, "", "Earth"), 4);
  EXPECT_EQ(texel(e.dp.surface.tex[0]), image_colour(100));
  EXPECT_EQ(e.dp.surface.level, 6);
  EXPECT_EQ(e.dp.surface.levels[4].built, 0);
  // No file of its own: the default of its class, per kind.
  EXPECT_EQ(transopmesh(v.scn, x.p, x.dp.surface, "", "Xanadu"), 2);
  EXPECT_EQ(texel(x.dp.surface.tex[1]), image_colour(51));
  EXPECT_EQ(transopmesh(v.scn, x.p, x.dp.clouds, "_cloud", "Xanadu"), 1);
  EXPECT_EQ(texel(x.dp.clouds.tex[0]), image_colour(60));
  // No file at all: level 0, nothing loaded, no error.
  EXPECT_EQ(transopmesh(v.scn, x.p, x.dp.lights, "_lmask", "Xanadu"), 0);
  EXPECT_TRUE(x.dp.lights.tex.empty());
}

TEST(PlanetTextures, NightLightsGoToTheTilesTheFlagFileMarks) {
  GL_TEST_CONTEXT();
  folder f;
  // Levels 4..6 without the magic: 34 one-byte entries.
  std::vector<int> flags(34, 2);
  const std::vector<int> lit_at = {0, 3, 9, 20, 33};  // tiles 3, 6, 12, 23, 36
  flags[0] = 7, flags[3] = 3, flags[9] = 6, flags[20] = 5, flags[33] = 4;
  flags[1] = 1, flags[2] = 0;
  std::string bin = {4, 6};
  for (int x : flags) bin.push_back(static_cast<char>(x));
  f.write("Textures/Earth_lmask.bin", bin);
  f.write("Textures/Earth_lmask.tex", tex_file(5));
  view v(f);
  planet e("Earth");
  v.look_at(e.p, 3000);  // level 6

  EXPECT_EQ(transopmesh(v.scn, e.p, e.dp.lights, "_lmask", "Earth"), 6);
  const opmeshrec& s = e.dp.lights;
  ASSERT_EQ(s.flags.size(), 501u);
  ASSERT_EQ(s.tex.size(), 501u);
  EXPECT_EQ(s.tex_count, 501);
  EXPECT_EQ(s.level, 6);
  int next = 0;
  for (std::size_t i = 0; i < s.tex.size(); ++i) {
    const bool lit = i >= 3 && i < 37 && std::find(lit_at.begin(), lit_at.end(), static_cast<int>(i) - 3) != lit_at.end();
    if (lit) {
      ASSERT_TRUE(is_texture(s.tex[i])) << i;
      EXPECT_EQ(texel(s.tex[i]), image_colour(next++)) << i;
    } else {
      EXPECT_EQ(s.tex[i], -1) << i;
    }
  }
  EXPECT_EQ(s.levels[5].tiles[23].tex, s.tex[36]);
  EXPECT_EQ(s.flags[3][1], 7);
  EXPECT_EQ(s.flags[0][1], 1);  // below the file's first level
  // The lit tile 12 (flags 6) at level 6 and at level 5: a smaller planet asks
  // for level 5, where the renderer keeps city lights dark; nothing is reloaded.
  EXPECT_EQ(s.levels[4].tiles[7].tex, s.tex[12]);
  EXPECT_EQ(s.flags[12][1], 6);
  EXPECT_EQ(s.req_level, 6);
  v.look_at(e.p, 1000);
  EXPECT_EQ(transopmesh(v.scn, e.p, e.dp.lights, "_lmask", "Earth"), 5);
  EXPECT_EQ(s.req_level, 5);
  EXPECT_EQ(s.level, 6);
  EXPECT_TRUE(is_texture(s.levels[4].tiles[7].tex));

  // The level limit also limits the flag table.
  planet g("Earth");
  view w(f);
  w.scn.cfg1 = 4;
  w.look_at(g.p, 3000);
  EXPECT_EQ(transopmesh(w.scn, g.p, g.dp.lights, "_lmask", "Earth"), 4);
  EXPECT_EQ(g.dp.lights.flags.size(), 5u);
  EXPECT_TRUE(is_texture(g.dp.lights.tex[3]));
  EXPECT_EQ(g.dp.lights.tex[4], -1);

  // The other sets never read the flag file: every tile is plain land.
  planet h("Earth");
  f.write("Textures/Earth.tex", tex_file(37));
  transopmesh(v.scn, h.p, h.dp.surface, "", "Earth");
  ASSERT_EQ(h.dp.surface.flags.size(), 501u);
  EXPECT_EQ(h.dp.surface.flags[3][1], 1);
}

TEST(PlanetTextures, WholeSphereMeshReplacesTheTiles) {
  GL_TEST_CONTEXT();
  folder f;
  f.write("Meshes/Ball_cloud.msh",
          "MSHX1\nGROUPS 1\nMATERIAL 0\nTEXTURE 0\nGEOM 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n"
          "MATERIALS 0\nTEXTURES 0\n");
  f.write("Textures/Ball_cloud.tex", tex_file(37));
  view v(f);
  planet b("Ball");
  v.look_at(b.p, 3000);
  EXPECT_EQ(transopmesh(v.scn, b.p, b.dp.clouds, "_cloud", "Ball"), 0);
  EXPECT_EQ(b.dp.clouds.mesh_loaded, 1);
  EXPECT_EQ(b.dp.clouds.sphere_mesh.grps.size(), 1u);
  EXPECT_EQ(b.dp.clouds.req_level, 6);  // big enough on screen to draw it
  EXPECT_TRUE(b.dp.clouds.tex.empty());  // the tile file is never read
  // A surface without a mesh file of its own loads its tiles.
  EXPECT_EQ(b.dp.surface.mesh_loaded, 0);
}

TEST(PlanetTextures, TheSimulatorsOwnPlanetFiles) {
  GL_TEST_CONTEXT();
  const std::string data = std::string(NEVO_TESTDATA_DIR) + "/orbiter/planets";
  if (!std::filesystem::exists(data + "/Neptune.tex")) GTEST_SKIP() << "the shared test data is not there: " << data;
  folder f;
  for (const char* n : {"Neptune.tex", "Hyperion.tex", "Saturn_ring.tex"})
    std::filesystem::copy_file(data + "/" + n, f.root / "Textures" / n);
  log_capture log;
  view v(f);

  planet n("Neptune", 24764000);
  v.look_at(n.p, 20000);  // level 8 asked
  EXPECT_EQ(transopmesh(v.scn, n.p, n.dp.surface, "", "Neptune"), 6);
  EXPECT_EQ(n.dp.surface.tex.size(), 37u);
  EXPECT_EQ(n.dp.surface.max_level, 6);
  GLint compressed = 0;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(n.dp.surface.tex[36]));
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(compressed != 0, gl_comp_sup);

  planet h("Hyperion", 135000);
  v.look_at(h.p, 1000);  // level 5 asked
  EXPECT_EQ(transopmesh(v.scn, h.p, h.dp.surface, "", "Hyperion"), 4);
  EXPECT_EQ(h.dp.surface.tex.size(), 5u);
  EXPECT_EQ(h.dp.surface.levels[3].count, 2);

  planet s("Saturn", 58232000);
  s.dp.has_rings = 1;
  s.dp.ring_inner = 1.24;
  s.dp.ring_outer = 2.27;
  updoplanetring(v.scn, s.p);
  for (std::int32_t t : s.dp.ring_tex) EXPECT_TRUE(is_texture(t));
  // The colour profile: the middle column of the third image, bottom row first.
  std::vector<dds_image> imgs;
  ASSERT_TRUE(dds_load_all((f.root / "Textures" / "Saturn_ring.tex").string(), false, imgs));
  ASSERT_EQ(imgs.size(), 3u);
  ASSERT_EQ(imgs[2].width, 256);
  ASSERT_EQ(s.dp.ring_colours.size(), 256u);
  for (int row : {0, 100, 255}) {
    const std::uint8_t* px = &imgs[2].data[(static_cast<std::size_t>(255 - row) * 256 + 128) * 4];
    const vec4f& c = s.dp.ring_colours[static_cast<size_t>(row)];
    EXPECT_FLOAT_EQ(c.x, px[0] / 255.0f) << row;
    EXPECT_FLOAT_EQ(c.w, px[3] / 255.0f) << row;
  }
  const typmsh& m = s.dp.ring_mesh;
  ASSERT_EQ(m.grps.size(), 1u);
  EXPECT_EQ(m.loaded, 1);
  EXPECT_EQ(m.grps[0].verts.size(), 32u);
  EXPECT_EQ(m.grps[0].diffuse_slot.tex, s.dp.ring_tex[2]);
  EXPECT_NEAR(m.grps[0].verts[1].x, 1.24, 1e-6);  // inner edge, planet radii
  // Loaded once: the first texture is set from now on.
  updoplanetring(v.scn, s.p);
  for (const char* line : {":[PLNT      ]:Loading " , ":[PLNTR     ]:Loading "}) EXPECT_NE(log.text().find(line), std::string::npos);
  EXPECT_EQ(log.count("]:Loading " + f.tex() + "/Neptune.tex OK"), 1);
  EXPECT_EQ(log.count("]:Loading " + f.tex() + "/Hyperion.tex OK"), 1);
  EXPECT_EQ(log.count("]:Loading " + f.tex() + "/Saturn_ring.tex OK"), 1);
}

TEST(PlanetTextures, RingFileSearchAndShortRingFiles) {
  GL_TEST_CONTEXT();
  folder f;
  f.write("Textures/default_ring.tex", tex_file(1, 30));
  view v(f);
  planet s("Ringo");
  s.dp.has_rings = 1;
  s.dp.ring_inner = 1.5;
  s.dp.ring_outer = 2;
  updoplanetring(v.scn, s.p);
  // One image only: it stands in for the third.
  EXPECT_TRUE(is_texture(s.dp.ring_tex[0]));
  EXPECT_EQ(s.dp.ring_tex[1], -1);
  EXPECT_EQ(s.dp.ring_tex[2], s.dp.ring_tex[0]);
  EXPECT_EQ(s.dp.ring_colours.size(), 8u);
  EXPECT_FLOAT_EQ(s.dp.ring_colours[0].x, image_colour(30)[0] / 255.0f);

  // No ring file anywhere and no generated textures: an untextured ring.
  folder empty;
  view w(empty);
  planet r("Ringo");
  r.dp.has_rings = 1;
  r.dp.ring_outer = 2;
  updoplanetring(w.scn, r.p);
  EXPECT_EQ(r.dp.ring_tex[2], -1);
  EXPECT_TRUE(r.dp.ring_colours.empty());
  EXPECT_EQ(r.dp.ring_mesh.loaded, 1);
  gl_tex_delete(static_cast<std::uint32_t>(s.dp.ring_tex[0]));
}

// Damaged files: a texture file keeps the images before the first damaged
// one and takes the level they complete; a file without a usable image, a
// flag file that cannot describe the tiles and a ring file cut short each get
// one log line and are not read again; a flag file holding fewer entries
// than it announces keeps those it holds.
TEST(PlanetTextures, DamagedFilesKeepWhatReadsWholeWithOneLineEach) {
  GL_TEST_CONTEXT();
  folder f;
  const std::string whole = tex_file(13);
  const std::size_t image = whole.size() / 13;
  f.write("Textures/Earth.tex", whole.substr(0, 4 * image + 228));  // image 5 loses 100 of its 256 data bytes
  f.write("Textures/Earth_cloud.tex", std::string(3000, 'x'));
  std::string bin = "PLTA0100";
  bin += std::string(8, '\0') + std::string("\xFF\xFF\xFF\xFF\x04\x06", 6);
  for (int i = 0; i < 34; ++i) bin += std::string(i % 2 ? "\x07" : "\x02", 1) + std::string(1, '\0');
  f.write("Textures/Earth_lmask.bin", bin);
  f.write("Textures/Earth_lmask.tex", tex_file(5));
  f.write("Textures/Mars_lmask.bin", std::string("\xC8\x0D", 2) + std::string(40, '\x07'));
  f.write("Textures/Mars_lmask.tex", tex_file(13));
  f.write("Textures/default_ring.tex", tex_file(3).substr(0, 2 * image - 1));
  log_capture log;
  view v(f);
  planet e("Earth"), m("Mars");
  v.look_at(e.p, 3000);  // level 6 asked
  v.look_at(m.p, 3000);
  const std::string tex = f.tex();

  EXPECT_EQ(transopmesh(v.scn, e.p, e.dp.surface, "", "Earth"), 3);
  ASSERT_EQ(e.dp.surface.tex.size(), 4u);
  EXPECT_EQ(e.dp.surface.max_level, 3);
  EXPECT_EQ(texel(e.dp.surface.levels[2].tiles[0].tex), image_colour(2));
  EXPECT_EQ(log.count("]:" + tex +
                      "/Earth.tex: 4 of about 5 images read whole (image 5 is cut short (256 data bytes announced, "
                      "100 there)); level 3 used\r\n"),
            1)
      << log.text();

  EXPECT_EQ(transopmesh(v.scn, e.p, e.dp.clouds, "_cloud", "Earth"), 0);
  EXPECT_EQ(transopmesh(v.scn, e.p, e.dp.clouds, "_cloud", "Earth"), 0);  // not read again
  EXPECT_EQ(log.count("]:" + tex +
                      "/Earth_cloud.tex: 0 of about 1 images read whole (image 1 has no DDS header); the file is "
                      "not used\r\n"),
            1)
      << log.text();

  // Announces 2^32 - 1 entries, holds 34: lit are the odd ones of levels 4..6;
  // the five images reach the lit tiles of level 5.
  EXPECT_EQ(transopmesh(v.scn, e.p, e.dp.lights, "_lmask", "Earth"), 5);
  EXPECT_EQ(log.count("]:" + tex + "/Earth_lmask.bin: announces 4294967295 entries but holds 34; the tiles after "
                                   "them have no lights\r\n"),
            1)
      << log.text();
  EXPECT_EQ(e.dp.lights.tex[3], -1);
  EXPECT_TRUE(is_texture(e.dp.lights.tex[4]));

  // Levels 200 ... 13: the flag file is not used, the images go in tile order.
  EXPECT_EQ(transopmesh(v.scn, m.p, m.dp.lights, "_lmask", "Mars"), 5);
  EXPECT_EQ(log.count("]:" + tex + "/Mars_lmask.bin: levels 200 ... 13 are not within 1 ... 8; the file is not used\r\n"),
            1)
      << log.text();
  EXPECT_TRUE(m.dp.lights.flags.empty());
  EXPECT_EQ(texel(m.dp.lights.tex[12]), image_colour(12));

  planet r("Ringo");
  r.dp.has_rings = 1;
  r.dp.ring_outer = 2;
  updoplanetring(v.scn, r.p);
  EXPECT_TRUE(is_texture(r.dp.ring_tex[0]));
  EXPECT_EQ(r.dp.ring_tex[2], r.dp.ring_tex[0]);
  EXPECT_EQ(log.count("]:" + tex + "/default_ring.tex: 1 of about 2 images read whole (image 2 is cut short (256 data "
                                   "bytes announced, 255 there)); 1 used\r\n"),
            1)
      << log.text();
  gl_tex_delete(static_cast<std::uint32_t>(r.dp.ring_tex[0]));
  EXPECT_EQ(log.count("]:Error"), 0);
  EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
}

TEST(PlanetTextures, AMissingFileIsLookedForOnceUntilTheRecordIsMadeAgain) {
  GL_TEST_CONTEXT();
  folder f;
  view v(f);
  auto ringed = [](planet& p) {
    p.dp.has_rings = 1;
    p.dp.ring_inner = 1.5;
    p.dp.ring_outer = 2;
  };
  planet m("Moon");
  ringed(m);
  v.look_at(m.p, 1000);
  EXPECT_EQ(transopmesh(v.scn, m.p, m.dp.surface, "", "Moon"), 0);
  updoplanetring(v.scn, m.p);
  EXPECT_EQ(m.dp.ring_tex[0], -1);

  // The files appear: this record does not look for them again ...
  f.write("Textures/Moon.tex", tex_file(13));
  f.write("Textures/Moon_ring.tex", tex_file(3));
  EXPECT_EQ(transopmesh(v.scn, m.p, m.dp.surface, "", "Moon"), 0);
  updoplanetring(v.scn, m.p);
  EXPECT_EQ(m.dp.ring_tex[0], -1);

  // ... a record made anew, as loading the scene makes them, finds them.
  planet again("Moon");
  ringed(again);
  EXPECT_EQ(transopmesh(v.scn, again.p, again.dp.surface, "", "Moon"), 5);
  updoplanetring(v.scn, again.p);
  EXPECT_TRUE(is_texture(again.dp.ring_tex[0]));
  for (std::int32_t t : {again.dp.ring_tex[0], again.dp.ring_tex[1], again.dp.ring_tex[2]})
    gl_tex_delete(static_cast<std::uint32_t>(t));
}

TEST(PlanetSetUp, EveryPlanetGetsItsRecords) {
  GL_TEST_CONTEXT();
  register_image_formats();  // as the library's load does
  folder f;
  // A horizon texture for the first planet only.
  f.write("Textures/Terra_Horizon.dds", dds_rgba(4, {9, 8, 7, 255}));
  f.write("Textures/Terra.tex", tex_file(13));
  planetsim::body sun, terra, ringo, rock;
  sun.name = "Sol";
  sun.type = obj_star;
  terra.name = "Terra";
  terra.radius = 6e6;
  terra.pos = {1e11, 0, 0};
  terra.atm = true;
  terra.atm_record[8] = 6e4;
  terra.params[6] = {0.5, 0.6, 0.7};
  terra.bytes[9] = 1;
  ringo.name = "Ringo";
  ringo.radius = 5e7;
  ringo.pos = {1e12, 0, 0};
  ringo.bytes[16] = 1;
  ringo.params[17] = {1.2};
  ringo.params[18] = {2.5};
  rock.name = "Rock";
  rock.radius = 1e5;
  rock.pos = {1e11, 1e9, 0};
  planetsim::install({sun, terra, ringo, rock});
  view v(f);
  v.scn.cam.pos = {1e11, 0, -1.2e7};  // close to Terra

  initplanets(v.scn);
  ASSERT_EQ(v.scn.planets.size(), 3u);
  planet_rec& t = *v.scn.planets[0];
  planet_rec& r = *v.scn.planets[1];
  EXPECT_EQ(short_name_text(t.name), "Terra");
  EXPECT_EQ(t.name.text[10], ' ');
  EXPECT_EQ(t.handle, planetsim::handle(1));
  EXPECT_EQ(t.pos.x, 1e11);
  ASSERT_NE(t.draw, nullptr);
  EXPECT_EQ(t.draw->has_atm, 1);
  ASSERT_TRUE(t.draw->haze);
  EXPECT_DOUBLE_EQ(t.draw->haze->radius, 6e6);
  EXPECT_NE(t.draw->haze->tex, 0u);
  EXPECT_NE(t.draw->haze->tex, haze_default_tex);  // its own horizon texture
  EXPECT_FLOAT_EQ(t.draw->haze->colour.y, 0.6f);
  EXPECT_DOUBLE_EQ(t.draw->near_limit, 6e6 + 10000);
  EXPECT_EQ(t.draw->haze_mesh.grps.size(), 3u);
  // The first texture choice happened at set-up: Terra is large on screen.
  EXPECT_EQ(t.draw->surface.level, 5);

  EXPECT_EQ(r.draw->has_atm, 0);
  EXPECT_FALSE(r.draw->haze);
  EXPECT_EQ(r.draw->has_rings, 1);
  EXPECT_DOUBLE_EQ(r.draw->ring_outer, 2.5);
  EXPECT_DOUBLE_EQ(r.vis_radius, 2.5 * 5e7);
  EXPECT_DOUBLE_EQ(r.radius, 5e7);
  EXPECT_DOUBLE_EQ(r.draw->near_limit, 5e7 + 10000);
  EXPECT_EQ(r.draw->ring_mesh.loaded, 1);
  EXPECT_DOUBLE_EQ(v.scn.planets[2]->draw->near_limit, 900000);

  // A second set-up replaces the records.
  planetsim::install({rock});
  initplanets(v.scn);
  ASSERT_EQ(v.scn.planets.size(), 1u);
  EXPECT_EQ(short_name_text(v.scn.planets[0]->name), "Rock");
  EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
}

}  // namespace
