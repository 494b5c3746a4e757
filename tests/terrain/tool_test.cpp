// nevo-tool terrain: the printed values are the library's, to 17 digits, and
// the configuration command reports what the readers made of a folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support.h"
#include "terrain/noise.h"
#include "terrain/polis.h"

using namespace nevo;

namespace {

const std::string tool = std::string(NEVO_BINARY_DIR) + "/bin/nevo-tool";

std::string digits17(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g\n", v);
  return buf;
}

}  // namespace

TEST(TerrainTool, EvalNoiseAndConfig) {
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "nevo-tool is not built at " << tool;
  init_global_noise();
  register_terrain_builtins();
  const std::string program = "1 2 0.5 6 300 perlin 40 * ax +";
  const vec3 p{1234.5, -876.25, 4321.125};

  auto r = testsupport::run(tool + " terrain eval '" + program + "' --point 1234.5 -876.25 4321.125");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, digits17(EvalFn(global_noise, p, CompileFn(program))));

  noirec planet;
  noise_reset(planet, 3856);
  r = testsupport::run(tool + " terrain eval '" + program + "' --point 1234.5 -876.25 4321.125 --seed 3856");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, digits17(EvalFn(planet, p, CompileFn(program))));

  r = testsupport::run(tool + " terrain noise 0.5 0.25 0.75 --seed 3856");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g\n", static_cast<double>(noise3(planet, 0.5f, 0.25f, 0.75f)));
  EXPECT_EQ(r.out, buf);

  r = testsupport::run(tool + " terrain eval '1 {'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Error(12):0:3:Comment not closed."), std::string::npos) << r.err;

  testsupport::temp_dir root("terrain-tool");
  testsupport::write_file(root / "gravik.cfg", "texture_resolution = 4\n");
  testsupport::write_file(root / "config/terrain/Moon.cfg", "seed = 42\nflat = 1, 2, 3, 4\n");
  testsupport::write_file(root / "config/Moon/base/b.cfg", "NAME = Crisium\nSIZE = 7000\n");
  r = testsupport::run(tool + " terrain config " + root.path + " Moon 1737100");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* part : {"\"texres\": 17", "\"seed\": 42", "\"levlimit\": 15", "\"name\": \"crisium\"",
                           "\"size\": 7000", "\"name\": \"1, 2, 3, 4\""})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
}
