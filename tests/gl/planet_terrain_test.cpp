// Planets and the terrain engine with the Terrain setting on: only a planet
// with a terrain file of its own gets a terrain record, and it is configured
// and loaded once the camera comes within four radii.
#include <gtest/gtest.h>

#include <string>

#include "gl_fixture.h"
#include "planet_res_fixture.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplntutil.h"
#include "terrain/polis.h"

using namespace nevo;
using namespace planettest;

TEST(PlanetTerrain, OnlyAPlanetWithATerrainFileEntersTheEngineAndLoadsWithinFourRadii) {
  GL_TEST_CONTEXT();
  folder f;
  fs::create_directories(f.root / "Config/terrain");
  f.write("Config/terrain/Hilly.cfg", "function = 25\nseed = 7\n");
  const typocfg saved = ocfg;
  ocfg.configs = f.root.generic_string() + "/Config/terrain";
  ocfg.texres = 9;
  init_polis();
  register_terrain_builtins();
  build_tri_index();
  log_capture log;
  view v(f);
  v.scn.terrain = 1;
  planet hilly("Hilly"), bare("Bare");
  for (planet* pl : {&hilly, &bare}) {
    SCOPED_TRACE(pl == &hilly ? "with a terrain file" : "without one");
    const bool has_cfg = pl == &hilly;
    // Far away: the record only, nothing read yet.
    pl->p.rel_pos = {0, 0, 10 * pl->p.radius};
    updoplanet_grnd(v.scn, pl->p);
    EXPECT_EQ(pl->dp.has_terrain_cfg, has_cfg ? 1 : 0);
    EXPECT_EQ(pl->dp.terrain != nullptr, has_cfg);
    if (has_cfg) {
      EXPECT_EQ(pl->dp.terrain->active, 0);
    }
    // Within four radii the terrain file is read and the tree set up.
    pl->p.rel_pos = {0, 0, 3.5 * pl->p.radius};
    updoplanet_grnd(v.scn, pl->p);
    EXPECT_EQ(pl->dp.terrain != nullptr, has_cfg);
    if (has_cfg) {
      const roampl& t = *pl->dp.terrain;
      EXPECT_EQ(t.allocated, 1);
      EXPECT_EQ(t.active, 1);
      EXPECT_EQ(t.seed, 7);
      EXPECT_EQ(t.tricount, 768) << "the six roots";
    }
  }
  // With the setting off no planet enters the engine.
  planet later("Hilly");
  v.scn.terrain = 0;
  later.p.rel_pos = {0, 0, 2 * later.p.radius};
  updoplanet_grnd(v.scn, later.p);
  EXPECT_EQ(later.dp.terrain, nullptr);
  EXPECT_EQ(log.count("Error"), 0) << log.text();
  DetachWorker();
  ocfg = saved;
}
