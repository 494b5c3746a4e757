// Terrain configuration: gravik.cfg, planet files, flats, bases and craters,
// and the directory listing behind them. Each test works in a fresh folder
// that it makes the current directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "base/failure.h"
#include "base/maths.h"
#include "support.h"
#include "terrain/dynplntfiles.h"

using namespace nevo;
using testsupport::write_file;

namespace {

constexpr double pi = 3.14159265358979323846;

// The engine looks for its files relative to the current directory, so each test moves into an
// empty folder. The global record ocfg and the replaceable plsetup are put back afterwards, so no
// test sees another's settings.
class TerrainConfig : public ::testing::Test {
 protected:
  testsupport::temp_dir dir{"terrain-cfg"};
  std::string old_cwd;

  void SetUp() override {
    old_cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path);
    ocfg = typocfg{};
  }
  void TearDown() override {
    // Leaves the folder before the dir member is destroyed.
    std::filesystem::current_path(old_cwd);
    ocfg = typocfg{};
    plsetup = &SetPlDefaults;
  }
  void write(const std::string& name, const std::string& text) { write_file(dir / name, text); }
  roampl load(const std::string& name, double radius) {
    roampl pl;
    LdPlCfg(pl, name, radius);
    return pl;
  }
};

// The failure handler is a plain function without an object to write to, so its reports go into
// this shared list. A test clears it before use.
std::vector<std::pair<int, std::string>> reports;
void record_failure(int code, const std::string& line) { reports.emplace_back(code, line); }

}  // namespace

TEST_F(TerrainConfig, GlobalFileKeysAndDefaults) {
  // Pins the values that the rows below fall back to when a key is absent or refused.
  const typocfg d;  // defaults of the global record
  EXPECT_EQ(d.heightmaps, "heightmaps");
  EXPECT_EQ(d.textures, "textures");
  EXPECT_EQ(d.configs, "config\\terrain");
  EXPECT_EQ(d.basecfg, "config");
  EXPECT_EQ(std::vector<int>({d.maxpolycount, d.textures_t, d.balance_t, d.main_t, d.pri_calt_t, d.levlimit,
                              d.globalhmaplimit, d.reflection, d.texres, d.worker_running, d.texgen}),
            std::vector<int>({128000, 50000, 1000, 8000, 1000, 17, 8, 0, 65, 1, 1}));
  EXPECT_EQ(d.rangefactor, 2.1);

  // Each row checks just the fields its text touches. Resolution n becomes 2^n + 1, so 5 gives 33,
  // while 2 and 9 are pulled to the results for 3 and 7, which are 9 and 129. Reflection words are
  // read in either case, and when a key is repeated the last line wins.
  struct row {
    const char* text;
    std::function<void(const typocfg&)> check;
  } rows[] = {
      {nullptr, [](const typocfg& c) {  // no file: everything at its default
         EXPECT_EQ(c.maxpolycount, 128000);
         EXPECT_EQ(c.texres, 65);
         EXPECT_EQ(c.configs, "config\\terrain");
       }},
      {"maxpolycount = 5000\nbalance_t = 11\ntextures_t = 22\nmain_t = 33\npri_calt_t = 44\n"
       "texgen = 2\nrangefactor = 3.25\nlevlimit = 12\nglobalhmaplimit = 5\n"
       "configs = cfg\\ter\ntextures = tex\nheightmaps = hm\nUnknownKey = 7\n",
       [](const typocfg& c) {
         EXPECT_EQ(std::vector<int>({c.maxpolycount, c.balance_t, c.textures_t, c.main_t, c.pri_calt_t, c.texgen,
                                     c.levlimit, c.globalhmaplimit}),
                   std::vector<int>({5000, 11, 22, 33, 44, 2, 12, 5}));
         EXPECT_EQ(c.rangefactor, 3.25);
         EXPECT_EQ(c.configs, "cfg\\ter");
         EXPECT_EQ(c.textures, "tex");
         EXPECT_EQ(c.heightmaps, "hm");
       }},
      {"texture_resolution = 2\n", [](const typocfg& c) { EXPECT_EQ(c.texres, 9); }},
      {"texture_resolution = 9\n", [](const typocfg& c) { EXPECT_EQ(c.texres, 129); }},
      {"texture_resolution = 5\n", [](const typocfg& c) { EXPECT_EQ(c.texres, 33); }},
      {"reflection = B\n", [](const typocfg& c) { EXPECT_EQ(c.reflection, 1); }},
      {"reflection = a\nreflection = none\n", [](const typocfg& c) { EXPECT_EQ(c.reflection, 2); }},
      {"reflection = OFF\n", [](const typocfg& c) { EXPECT_EQ(c.reflection, 3); }},
      {"reflection = off\nreflection = c\n", [](const typocfg& c) { EXPECT_EQ(c.reflection, 0); }},
      // Budgets of 0 or less, and limits out of range, would stop the engine
      // without a word: they keep their defaults (with a log line).
      {"MaxPolyCount = lots\n", [](const typocfg& c) { EXPECT_EQ(c.maxpolycount, 128000); }},
      {"maxpolycount = -5\nmain_t = 0\ntextures_t = -1\nrangefactor = -2\nlevlimit = 99\nglobalhmaplimit = -3\n",
       [](const typocfg& c) {
         // Each bad value is dropped on its own and is not clamped: levlimit 99 gives the default
         // 17, not some upper bound.
         EXPECT_EQ(std::vector<int>({c.maxpolycount, c.main_t, c.textures_t, c.levlimit, c.globalhmaplimit}),
                   std::vector<int>({128000, 8000, 50000, 17, 8}));
         EXPECT_EQ(c.rangefactor, 2.1);
       }},
      {"levlimit = 10\nlevlimit = 14\n", [](const typocfg& c) { EXPECT_EQ(c.levlimit, 14); }},
  };
  for (const row& r : rows) {
    // Without this the row with no file would read what an earlier row left behind if the rows
    // were reordered.
    std::filesystem::remove(dir / "gravik.cfg");
    if (r.text) write("gravik.cfg", r.text);
    // A value no row expects, so a load that only overwrote the keys it found would show up as -1.
    ocfg.maxpolycount = -1;  // LdGlobCfg starts from the defaults
    LdGlobCfg();
    SCOPED_TRACE(r.text ? r.text : "(no file)");
    r.check(ocfg);
  }
}

TEST_F(TerrainConfig, DefaultsFollowTheRadiusAndTheGlobalRecord) {
  ocfg.reflection = 7;  // clamped into the planet
  ocfg.maxpolycount = 9000;
  ocfg.texres = 33;
  ocfg.main_t = 1234;
  // levlimit is log2(radius / 50) rounded to the nearest whole number. 50 * 256 gives exactly 8.
  // The last two rows sit on either side of the rounding point: log2(362) is just under 8.5 and
  // gives 8, log2(363) is just over and gives 9.
  struct row {
    double radius;
    int levlimit;
  } rows[] = {{6371000, 17}, {1737100, 15}, {50 * 256, 8}, {50 * 362, 8}, {50 * 363, 9}};
  for (const row& r : rows) {
    roampl pl;
    SetPlDefaults(pl, "Somewhere", r.radius);
    EXPECT_EQ(pl.levlimit, r.levlimit) << r.radius;
    EXPECT_EQ(pl.altlimit, 4 * r.radius);
    EXPECT_EQ(pl.microtex_lev, r.radius / 50);
  }
  roampl pl;
  SetPlDefaults(pl, "Somewhere", 6371000);
  EXPECT_EQ(pl.allocated, 1);
  EXPECT_EQ(pl.active, 0);
  EXPECT_EQ(pl.seed, 3856);
  // The noise record carries its own copy of the seed, and the two must agree.
  EXPECT_EQ(pl.noise.seed, 3856);
  EXPECT_EQ(pl.sbcrater, 500);
  EXPECT_EQ(pl.glhmapop, 3);
  EXPECT_EQ(pl.microtexture, 1);
  // The 7 set above comes down to 3, the value that "off" has in gravik.cfg.
  EXPECT_EQ(pl.reflection, 3);
  EXPECT_EQ(pl.maxpolycount, 9000);
  EXPECT_EQ(pl.texres, 33);
  EXPECT_EQ(pl.main_t, 1234);
  EXPECT_EQ(pl.function, "1");
  // The default function text is also compiled, so a planet without a file can be evaluated at
  // once.
  EXPECT_EQ(EvalFn(pl.noise, vec3{}, pl.code), 1);
  EXPECT_TRUE(pl.getcloud != nullptr);
}

TEST_F(TerrainConfig, PlanetFileKeys) {
  // Lower than the glhmaplevel of 12 in the file below, so that the cap is seen to act.
  ocfg.globalhmaplimit = 8;
  write("config/terrain/Earth.cfg",
        "seed = 1234\n"
        "radius = 7000000\n"
        "function = 2 3 *\n"
        "belowsphere = 1\n"
        "sbcrater = 42.5\n"
        "speccol = 0.1, 0.2, 0.3\n"
        "specpow = 12\n"
        "ospeccol = 0.4 0.5 0.6\n"
        "ospecpow = 34\n"
        "microtexture = 0\n"
        "microtex_lev = 99.5\n"
        "maxpolycount = 777\n"
        "altlimit = 5e6\n"
        "glhmaplevel = 12\n"
        "glhmapop = 1\n"
        "glhmapflag = 2\n"
        "heightmap = anything at all\n");
  // A known start value. Reading a planet file changes it, while the test for a missing file
  // starts from the same 5 and expects it untouched.
  rnd_state = 5;
  const roampl pl = load("Earth", 6371000);
  EXPECT_EQ(rnd_state, 177u);
  EXPECT_EQ(pl.name, "Earth");
  EXPECT_EQ(pl.seed, 1234);
  // The seed key has to reach the noise record too, not just the planet.
  EXPECT_EQ(pl.noise.seed, 1234);
  EXPECT_EQ(pl.radius, 7000000);
  EXPECT_EQ(pl.microtex_lev, 99.5);
  EXPECT_EQ(pl.belowsphere, 1);
  EXPECT_EQ(pl.sbcrater, 42.5);
  // speccol is written with commas and ospeccol with blanks; both separators are accepted.
  EXPECT_EQ(pl.speccol.x, 0.1);
  EXPECT_EQ(pl.speccol.z, 0.3);
  EXPECT_EQ(pl.specpow, 12);
  EXPECT_EQ(pl.ospeccol.y, 0.5);
  EXPECT_EQ(pl.ospecpow, 34);
  EXPECT_EQ(pl.microtexture, 0);
  EXPECT_EQ(pl.maxpolycount, 777);
  EXPECT_EQ(pl.altlimit, 5e6);
  EXPECT_EQ(pl.glhmaplevel, 8);  // capped by the global limit
  EXPECT_EQ(pl.glhmapop, 1);
  EXPECT_EQ(pl.glhmapflag, 2);
  noirec rec;
  // The function is in postfix form: 2 3 * pushes 2 and 3 and multiplies them to 6. It uses no
  // noise, so an unseeded record will do.
  EXPECT_EQ(EvalFn(rec, vec3{}, pl.code), 6);

  // The radius key leaves the defaults derived from the caller's radius.
  write("config/terrain/Moon.cfg", "radius = 2000000\n");
  const roampl moon = load("Moon", 1737100);
  EXPECT_EQ(moon.radius, 2000000);
  // 6948400 from the caller's radius; the radius in the file would give 8000000.
  EXPECT_EQ(moon.altlimit, 4 * 1737100.0);
  EXPECT_EQ(moon.microtex_lev, 1737100.0 / 50);
  // Both radii round to 15 here (log2 of 34742 is about 15.1, of 40000 about 15.3), so the two
  // checks above are what tell them apart.
  EXPECT_EQ(moon.levlimit, 15);
}

TEST_F(TerrainConfig, PlanetFileEdgeCases) {
  struct row {
    const char* text;
    std::function<void(const roampl&)> check;
  } rows[] = {
      {"seed = 1.5\n", [](const roampl& p) { EXPECT_EQ(p.seed, 1); }},
      {"seed = -7.5\n", [](const roampl& p) { EXPECT_EQ(p.seed, 7); }},  // the sign goes with the fraction
      {"seed = -12\n", [](const roampl& p) { EXPECT_EQ(p.seed, -12); }},
      // A line whose last character closes a brace comment is skipped ...
      {"levlimit = 12 {deepest}\n", [](const roampl& p) { EXPECT_EQ(p.levlimit, 17); }},
      // ... and read when a blank follows the brace.
      {"levlimit = 12 {deepest} \n", [](const roampl& p) { EXPECT_EQ(p.levlimit, 12); }},
      // Nothing inside the surface-tile section changes the planet.
      {"begin_surftilelist\nseed = 99\nlevlimit = 3\nfunction = 5\n10 5 3 = x\nEND_SURFTILELIST\nsbcrater = 42\n",
       [](const roampl& p) {
         // Still the default, although the section holds seed = 99. The closing marker is in
         // capitals and is recognised all the same, so sbcrater after it is read again.
         EXPECT_EQ(p.seed, 3856);
         EXPECT_EQ(p.levlimit, 17);
         EXPECT_EQ(p.function, "1");
         EXPECT_EQ(p.sbcrater, 42);
       }},
      {"flat = 10, 20, 30, 40\nflat = -5 5 175 185\n",
       [](const roampl& p) {
         // An ASSERT, because the lines below index the list.
         ASSERT_EQ(p.flats.size(), 2u);
         // The file gives degrees in the order lat0, lat1, lon0, lon1, and the planet stores
         // radians.
         EXPECT_NEAR(p.flats[0].lat0, 10 * pi / 180, 1e-15);
         EXPECT_NEAR(p.flats[0].lat1, 20 * pi / 180, 1e-15);
         EXPECT_NEAR(p.flats[0].lon0, 30 * pi / 180, 1e-15);
         EXPECT_NEAR(p.flats[0].lon1, 40 * pi / 180, 1e-15);
         // The flat has no name of its own in the file, so the text of the value serves as one.
         EXPECT_EQ(p.flats[0].name, "10, 20, 30, 40");
         EXPECT_EQ(p.flats[0].active, 1);
         EXPECT_NEAR(p.flats[1].lat0, -5 * pi / 180, 1e-15);
         // A longitude beyond 180 degrees is kept as it is and not wrapped to -175, so lon1 stays
         // above lon0.
         EXPECT_NEAR(p.flats[1].lon1, 185 * pi / 180, 1e-15);
       }},
  };
  for (const row& r : rows) {
    write("config/terrain/Earth.cfg", r.text);
    SCOPED_TRACE(r.text);
    r.check(load("Earth", 6371000));
  }
}

TEST_F(TerrainConfig, FlatsReuseInactiveSlots) {
  roampl pl;
  GetFlat(pl, 1, 2, 3, 4, "a");
  GetFlat(pl, 5, 6, 7, 8, "b");
  // Marks the first slot as free. The next flat must go there instead of lengthening the list, and
  // "b" must keep its index.
  pl.flats[0].active = 0;
  GetFlat(pl, 9, 10, 11, 12, "c");
  ASSERT_EQ(pl.flats.size(), 2u);
  EXPECT_EQ(pl.flats[0].name, "c");
  EXPECT_NEAR(pl.flats[0].lat0, 9 * pi / 180, 1e-15);
  EXPECT_EQ(pl.flats[1].name, "b");
}

TEST_F(TerrainConfig, MissingPlanetFileUsesTheReplaceableSetUp) {
  // Static, so that the lambda below can write to them without a capture; a lambda with captures
  // would not convert to a plain function pointer.
  static std::string seen_name;
  static double seen_radius;
  plsetup = [](roampl& pl, const std::string& name, double radius) {
    seen_name = name;
    seen_radius = radius;
    pl.name = name;
    pl.radius = radius;
  };
  rnd_state = 5;
  const roampl pl = load("Mars", 3389500);
  EXPECT_EQ(seen_name, "Mars");
  EXPECT_EQ(seen_radius, 3389500);
  EXPECT_EQ(rnd_state, 5u);  // only the file path reseeds the generator
  EXPECT_EQ(pl.allocated, 0);  // SetPlDefaults did not run

  plsetup = &SetPlDefaults;
  // With the standard set-up back, the same missing file gives the computed limit: log2(3389500 /
  // 50) is about 16.05, so 16.
  EXPECT_EQ(load("Mars", 3389500).levlimit, 16);
}

TEST_F(TerrainConfig, FunctionThatDoesNotCompileGoesThroughTheHandler) {
  write("config/terrain/Earth.cfg", "function = 1 2 ?\n");
  reports.clear();
  const polis_fail_fn old = set_polis_fail_handler(&record_failure);
  roampl pl;
  // The handler is told first and returns, and the load still ends with an exception.
  EXPECT_THROW(LdPlCfg(pl, "Earth", 6371000), failure);
  // Put back before the checks, since a failing ASSERT leaves the test at once.
  set_polis_fail_handler(old);
  ASSERT_EQ(reports.size(), 1u);
  // The 4 matches the position of the question mark in "1 2 ?", counted from 0.
  EXPECT_EQ(reports[0].second, "Error(11):0:4:Undefined symbol \"?\"");
}

TEST_F(TerrainConfig, BasesAndCraters) {
  // Folder and file names differ in case from what the engine asks for.
  write("Config/Earth/Base/KSC.cfg", "BASE-V2.0\nLOCATION = -80.675 +28.52\nSIZE = 2500\nNAME = KSC \n");
  // LOCATION is longitude first, then latitude, with either a comma or a blank between them.
  write("Config/Earth/Base/habana.cfg", "NAME = Habana\nLOCATION = -82.4, 23.1\nSIZE = 9000\n");
  write("Config/Earth/Base/plain.cfg", "NAME = Plain\n");
  // Has a NAME but not the .cfg extension, so it must not become a fourth base.
  write("Config/Earth/Base/notes.txt", "NAME = Ignored\n");
  // Names are compared without regard to case or surrounding blanks. A line may stop early, as the
  // second habana line does, and a name that fits no base, such as nobody, adds none.
  write("Config/Terrain/earth.CRATER",
        "// name, depth, mode, size\n"
        "\n"
        "ksc, 0, 0, 0\n"
        " HABANA , 120, 10, 5000\n"
        "habana,0,2\n"
        "nobody, 5, 1, 1\n");
  // Becomes the depth of a base whose crater line gives none, as the check on ksc shows.
  write("Config/Terrain/Earth.cfg", "sbcrater = 250\n");
  const double R = 6371000;
  const roampl pl = load("Earth", R);
  ASSERT_EQ(pl.bases.size(), 3u);
  // Compares exactly, so finding "ksc" also shows that the name "KSC " from the file was trimmed
  // and put in lower case.
  auto find = [&](const std::string& n) -> const srbtyp& {
    for (const srbtyp& b : pl.bases)
      if (b.name == n) return b;
    ADD_FAILURE() << "no base " << n;
    // The lambda has to return a reference even after a failure; the size check above guarantees
    // that there is a first element.
    return pl.bases[0];
  };

  // Size raised to 4000; the crater line with depth, mode and size 0 only deactivates it.
  const srbtyp& ksc = find("ksc");
  EXPECT_EQ(ksc.active, 0);
  EXPECT_EQ(ksc.matched, 1);
  EXPECT_EQ(ksc.size, 4000);
  EXPECT_EQ(ksc.size_copy, 4000);
  // The square of the size in use: 4000 * 4000.
  EXPECT_EQ(ksc.size2, 16e6);
  EXPECT_EQ(ksc.depth, 250);
  EXPECT_EQ(ksc.lon, -80.675);
  EXPECT_EQ(ksc.lat, 28.52);
  const double lat = 28.52 * pi / 180, lon = -80.675 * pi / 180;
  // The y axis runs through the poles, and longitude turns from +x towards +z. The base lies on
  // the sphere of radius R.
  EXPECT_NEAR(ksc.pos.x, R * std::cos(lat) * std::cos(lon), 1e-6);
  EXPECT_NEAR(ksc.pos.y, R * std::sin(lat), 1e-6);
  EXPECT_NEAR(ksc.pos.z, R * std::cos(lat) * std::sin(lon), 1e-6);

  // Two lines apply in order: the second keeps the depth and size (0) and sets the mode.
  const srbtyp& hab = find("habana");
  EXPECT_EQ(hab.active, 1);
  EXPECT_EQ(hab.matched, 1);
  EXPECT_EQ(hab.depth, 120);
  EXPECT_EQ(hab.mode, 2);
  EXPECT_EQ(hab.size, 5000);
  // The square follows the crater line's size, 5000 * 5000, while size_copy keeps the 9000 from
  // the base file.
  EXPECT_EQ(hab.size2, 25e6);
  EXPECT_EQ(hab.size_copy, 9000);

  const srbtyp& plain = find("plain");
  EXPECT_EQ(plain.active, 1);
  // No crater line names this base. It stays active all the same, with mode 3 and a size of 4000.
  EXPECT_EQ(plain.matched, 0);
  EXPECT_EQ(plain.mode, 3);
  EXPECT_EQ(plain.size, 4000);
  EXPECT_EQ(plain.lat, 0);
  // Without a LOCATION the base sits at latitude 0 and longitude 0, which is the point (R, 0, 0).
  EXPECT_NEAR(plain.pos.x, R, 1e-6);
}

TEST_F(TerrainConfig, BlankCraterLinesDoNotNameUnnamedBases) {
  // Has no NAME, so the base's name stays empty. A blank crater line read as an empty name would
  // match it.
  write("Config/Earth/Base/anon.cfg", "LOCATION = 1 2\n");
  write("Config/terrain/Earth.crater", "\n   \n");
  roampl pl;
  SetPlDefaults(pl, "Earth", 6371000);
  // Called directly after the defaults, so no planet file is involved; the crater file is the only
  // thing that could change the base.
  LdBaseList(pl);
  ASSERT_EQ(pl.bases.size(), 1u);
  EXPECT_EQ(pl.bases[0].name, "");
  EXPECT_EQ(pl.bases[0].active, 1);
  EXPECT_EQ(pl.bases[0].matched, 0);
}

TEST_F(TerrainConfig, ListDirMatchesNamesAndAttributes) {
  write("Data/a.cfg", "x");
  write("Data/B.CFG", "x");
  write("Data/noext", "x");
  // A folder with a .cfg ending, so that the name pattern and the attribute filter can be told
  // apart.
  std::filesystem::create_directories(dir / "Data/Sub.cfg");
  // The order in which a directory is listed is not fixed. Sorting goes by character code, so
  // capitals come before small letters in the expected lists.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  using names = std::vector<std::string>;
  // The pattern *.* also matches a name without a dot, and the folder Data is found as data.
  EXPECT_EQ(sorted(ListDir("data\\*.*", 63)), (names{"B.CFG", "Sub.cfg", "a.cfg", "noext"}));
  EXPECT_EQ(sorted(ListDir("DATA/*.cfg", 63)), (names{"B.CFG", "Sub.cfg", "a.cfg"}));
  // Attribute 16 leaves only the folder, though the pattern matches all four entries.
  EXPECT_EQ(sorted(ListDir("data\\*.*", 16)), (names{"Sub.cfg"}));
  // The question mark stands for exactly one character, so Sub.cfg would fail on its name alone.
  EXPECT_EQ(sorted(ListDir("data\\?.cfg", 32)), (names{"B.CFG", "a.cfg"}));
  // A folder that does not exist gives an empty list, the same as one without matches.
  EXPECT_TRUE(ListDir("missing\\*.*", 63).empty());
}
