// nevo-tool terrain: the printed values are the library's, to 17 digits, the
// configuration command reports what the readers made of a folder, and the
// engine runs headless on a folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplntutil.h"
#include "terrain/noise.h"
#include "terrain/polis.h"

using namespace nevo;

namespace {

const std::string tool = std::string(NEVO_BINARY_DIR) + "/bin/nevo-tool";

// Seventeen significant digits give every finite double its own text, so comparing strings is as
// strict as comparing values: -0.8 prints as -0.80000000000000004. The newline is part of the
// result because the tool's whole output is compared.
std::string digits17(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g\n", v);
  return buf;
}

}  // namespace

TEST(TerrainTool, EvalNoiseAndConfig) {
  // GTEST_SKIP returns from the test, so a build without the tool reports a skip, not a failure.
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "nevo-tool is not built at " << tool;
  // The expected values are computed in this process, so the noise tables and the built-in
  // functions must be set up before CompileFn and EvalFn run below.
  init_global_noise();
  register_terrain_builtins();
  const std::string program = "1 2 0.5 6 300 perlin 40 * ax +";
  // All three coordinates are exact in binary, so the decimal text on the command line parses to
  // the very same doubles.
  const vec3 p{1234.5, -876.25, 4321.125};

  auto r = testsupport::run(tool + " terrain eval '" + program + "' --point 1234.5 -876.25 4321.125");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, digits17(EvalFn(global_noise, p, CompileFn(program))));

  // A noise record seeded like the tool's --seed; without that option the tool must match
  // global_noise, as above.
  noirec planet;
  noise_reset(planet, 3856);
  r = testsupport::run(tool + " terrain eval '" + program + "' --point 1234.5 -876.25 4321.125 --seed 3856");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, digits17(EvalFn(planet, p, CompileFn(program))));

  r = testsupport::run(tool + " terrain noise 0.5 0.25 0.75 --seed 3856");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  char buf[40];
  // The noise is compared in single precision, for which nine digits are enough to tell any two
  // values apart.
  std::snprintf(buf, sizeof buf, "%.9g\n", static_cast<double>(noise3(planet, 0.5f, 0.25f, 0.75f)));
  EXPECT_EQ(r.out, buf);

  r = testsupport::run(tool + " terrain eval '1 {'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error(12):0:3:Comment not closed."), std::string::npos) << r.err;

  testsupport::temp_dir root("terrain-tool");
  // The exponent 4 is expected back as a texres of 17, which is 2^4 + 1.
  testsupport::write_file(root / "gravik.cfg", "texture_resolution = 4\n");
  testsupport::write_file(root / "config/terrain/Moon.cfg", "seed = 42\nflat = 1, 2, 3, 4\n");
  // NAME is written with a capital and expected back in lower case.
  testsupport::write_file(root / "config/Moon/base/b.cfg", "NAME = Crisium\nSIZE = 7000\n");
  r = testsupport::run(tool + " terrain config " + root.path + " Moon 1737100");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* part : {"\"texres\": 17", "\"seed\": 42", "\"levlimit\": 15", "\"name\": \"crisium\"",
                           "\"size\": 7000", "\"name\": \"1, 2, 3, 4\""})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
}

// The engine headless on a folder: the tree refined under the focus, and the
// height and colour of the sources at a point, as the library computes them.
TEST(TerrainTool, TreeAndHeight) {
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "nevo-tool is not built at " << tool;
  testsupport::temp_dir root("terrain-tool-tree");
  testsupport::write_file(root / "gravik.cfg", "texture_resolution = 3\n");
  // The flat's longitudes run 180 ahead of the command line's: 199 to 201 takes in longitude 20,
  // and 9 to 11 takes in latitude 10, so the focus below lies on the flat.
  testsupport::write_file(root / "config/terrain/Tiny.cfg",
                          "radius = 20000\nmicrotexture = 0\nfunction = 1 1 1 5 4000 perlin 300 * -0.9 sealevel\n"
                          "flat = 9, 11, 199, 201\n");
  auto r = testsupport::run(tool + " terrain tree " + root.path + " Tiny --focus 10 20 5");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Level 1 keeps its six blocks but draws none, since each root has been split and only leaves
  // are drawn.
  for (const char* part : {"\"planet\": \"Tiny\"", "\"levlimit\": 9", "\"settled\": 1", "\"focus_level\": 9",
                           "\"focus_height\": -0.80000000000000004", "\"ready\": 1", "\"texture\": 0",
                           "{\"level\": 1, \"blocks\": 6, \"drawn\": 0, \"triangles\": 0, \"textures_complete\": 6}",
                           "{\"level\": 9, \"blocks\":"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
  // Exactly the steps asked for.
  for (const char* steps : {"1", "5"}) {
    r = testsupport::run(tool + " terrain tree " + root.path + " Tiny --focus 10 20 5 --steps " + steps);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\"settled\": 0"), std::string::npos) << r.out;
    // The comma closes the number, so a count of 1 cannot match 10 or 15.
    EXPECT_NE(r.out.find(std::string("\"steps\": ") + steps + ","), std::string::npos) << r.out;
  }
  // A planet without a terrain file is named as such, even with a radius given.
  for (const char* cmd :
       {" terrain tree ROOT Nowhere --focus 1 2 3", " terrain height ROOT Nowhere 1 2 --radius 9000"}) {
    // ROOT stands for the temporary folder, whose path is known only at run time.
    std::string c = cmd;
    c.replace(c.find("ROOT"), 4, root.path);
    r = testsupport::run(tool + c);
    EXPECT_EQ(r.exit_code, 1) << cmd;
    EXPECT_NE(r.err.find("Nowhere has no terrain file (config\\terrain\\Nowhere.cfg in"), std::string::npos)
        << cmd << ": " << r.err;
  }
  // Latitudes beyond the poles and longitudes beyond the date line are refused.
  for (const char* at : {"90.5 0", "-91 10", "0 180.01", "10 -181", "nan 0"}) {
    // Compared with any bound, nan yields false, so it needs a case of its own beside the values
    // just out of range. Refused arguments exit with 2, a missing terrain file with 1.
    r = testsupport::run(tool + " terrain height " + root.path + " Tiny " + at);
    EXPECT_EQ(r.exit_code, 2) << at;
    EXPECT_NE(r.err.find("the latitude must lie in -90 ... 90 and the longitude in -180 ... 180 degrees"),
              std::string::npos) << at << ": " << r.err;
  }
  r = testsupport::run(tool + " terrain tree " + root.path + " Tiny --focus 95 0 10");
  EXPECT_EQ(r.exit_code, 2) << r.out;

  // The height the program gives, and the flat's.
  r = testsupport::run(tool + " terrain height " + root.path + " Tiny -40 150");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string old = std::filesystem::current_path().string();
  // The configuration readers are given no folder and look in the current one, so it is switched
  // for them and put back once the height is known.
  std::filesystem::current_path(root.path);
  init_polis();
  register_terrain_builtins();
  LdGlobCfg();
  roampl pl;
  LdPlCfg(pl, "Tiny", 20000);
  const double deg = 3.14159265358979323846 / 180;
  vec3 pos;
  // sph2cart takes longitude before latitude, in radians, while the command line gives latitude
  // first in degrees: "-40 150" becomes 150 * deg, -40 * deg.
  const double h = DefGetH(pl, sph2cart(150 * deg, -40 * deg, 20000), pos);
  std::filesystem::current_path(old);
  char want[64];
  std::snprintf(want, sizeof want, "\"height\": %.17g,", h);
  EXPECT_NE(r.out.find(want), std::string::npos) << want << " in " << r.out;
  EXPECT_NE(r.out.find("\"colour\": [128, 128, 128, 255]"), std::string::npos) << "grey: no maps" << r.out;
  r = testsupport::run(tool + " terrain height " + root.path + " Tiny 10 20");
  EXPECT_NE(r.out.find("\"height\": -0.80000000000000004"), std::string::npos) << r.out;
}
