// A copy of the demo root damaged on purpose, one way per run, as a user's
// installation may be: planet texture, ring and flag files cut short, filled
// with garbage or announcing huge counts; a vessel mesh and its texture the
// same; a star catalogue cut short, of garbage or missing; a missing texture
// or mesh folder; settings out of range. Each run renders all its frames
// without GL errors, writes one line naming the file and the damage, and
// changes the picture only where the damaged object is drawn: wherever the
// undamaged root and one without that object agree, the damaged run agrees
// with them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "host_runner.h"
#include "picture.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr int frames = 3;

const fs::path demo = fs::path(NEVO_BINARY_DIR) / "demo-root";

// The default scene without its second vessel (it joins at frame 100).
std::string scene_text() {
  const std::string s = default_scenario();
  return s.substr(0, s.find("; A second vessel"));
}

// The files of the demo root the scene uses.
const char* const planet_files[] = {"Earth.tex",  "Earth_cloud.tex", "Earth_lmask.tex", "Earth_lmask.bin",
                                    "Moon.tex",   "Kronos.tex",      "Kronos_ring.tex"};

void cut(const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size); }

// Bytes of a seeded generator in place of the file's, as many as it had.
void garbage(const fs::path& file, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(fs::file_size(file), '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  write_file(file.string(), bytes);
}

// A folder where the file was.
void folder(const fs::path& file) {
  fs::remove(file);
  fs::create_directories(file);
}

// A file that cannot be read whatever the user's rights (the tests may run
// as root): a link to itself. A Unix notion: the rows that use it run natively only.
void unreadable(const fs::path& file) {
  fs::remove(file);
  fs::create_symlink(file.filename(), file);
}

// What the readers say of a file that unreadable() made.
const std::string cannot_read = R"(cannot be (examined|opened|read) \([^)]*\))";

void put_u32(const fs::path& file, std::size_t at, std::uint32_t v) {
  std::string bytes = read_file(file.string());
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  write_file(file.string(), bytes);
}

struct outcome {
  std::string log;     // nevo.log
  std::string err;     // the host's standard error (its own lines about the files it reads)
  std::string report;
  int exit_code = -1;
  int frames = 0;      // frames asked for
  picture frame;       // the last frame
};

// Frames rendered with primitives, GL errors, error lines: as a clean run has them.
void expect_clean_frames(const outcome& o, int log_errors = 0) {
  EXPECT_EQ(o.exit_code, 0) << o.err;
  const std::regex frame_re(R"(\{"frame": (\d+), "primitives": (\d+),)");
  int n = 0;
  for (auto it = std::sregex_iterator(o.report.begin(), o.report.end(), frame_re); it != std::sregex_iterator();
       ++it, ++n)
    EXPECT_GT(std::stoi((*it)[2]), 0) << "frame " << (*it)[1];
  EXPECT_EQ(n, o.frames) << o.report;
  EXPECT_NE(o.report.find("\"gl_errors\": 0,"), std::string::npos) << o.report;
  EXPECT_NE(o.report.find("\"log_errors\": " + std::to_string(log_errors) + ","), std::string::npos)
      << o.report << o.log;
}

// Pixels the damage changed outside its object: where the undamaged run and
// the run without the object agree, the damaged run must agree too.
void expect_rest_unchanged(const outcome& damaged, const outcome& whole, const outcome& without) {
  const picture &d = damaged.frame, &u = whole.frame, &w = without.frame;
  ASSERT_TRUE(d.w == u.w && d.h == u.h && w.w == u.w && w.h == u.h && u.w > 0);
  int outside = 0, inside = 0;
  std::string first;
  for (int y = 0; y < u.h; ++y)
    for (int x = 0; x < u.w; ++x) {
      const bool object = !std::equal(u.at(x, y), u.at(x, y) + 3, w.at(x, y));
      inside += object;
      if (object || std::equal(d.at(x, y), d.at(x, y) + 3, u.at(x, y))) continue;
      if (!outside++) first = std::to_string(x) + "," + std::to_string(y);
    }
  EXPECT_GT(inside, 0) << "the object is drawn somewhere";
  EXPECT_EQ(outside, 0) << "pixels changed outside the damaged object, the first at " << first;
}

class DamagedRoot : public ::testing::TestWithParam<std::string> {
 protected:
  host_build build = find_host_build(GetParam());

  void SetUp() override {
    NEVO_REQUIRE_BUILD(build);
    for (const char* f : {"Textures/Earth.tex", "Textures/Earth_lmask.bin", "Textures/spaceplane.bmp",
                          "Meshes/spaceplane.msh", "Star.bin", "gravik.cfg", "Config/terrain/Moon.cfg"})
      if (!fs::exists(demo / f)) GTEST_SKIP() << "the build makes " << (demo / f) << " (demo-root)";
  }

  // The scene (the default one, or the text given) in a fresh copy of the
  // demo root's files after damage changed them.
  outcome run_with(const std::function<void(const fs::path& root)>& damage,
                   const std::string& settings = "Check_for_NG = 0\n", const std::string& scene = scene_text(),
                   int frames = ::frames) {
    temp_dir dir("damaged-root");
    const fs::path root = fs::path(dir.path) / "root";
    fs::create_directories(root / "Textures");
    fs::create_directories(root / "Meshes");
    for (const char* f : planet_files) fs::copy_file(demo / "Textures" / f, root / "Textures" / f);
    fs::copy_file(demo / "Textures/spaceplane.bmp", root / "Textures/spaceplane.bmp");
    fs::copy_file(demo / "Meshes/spaceplane.msh", root / "Meshes/spaceplane.msh");
    fs::copy_file(demo / "Star.bin", root / "Star.bin");
    // The terrain files (used only with Terrain = 1).
    fs::copy_file(demo / "gravik.cfg", root / "gravik.cfg");
    fs::copy(demo / "Config", root / "Config", fs::copy_options::recursive);
    write_file((root / "NEVOClient.cfg").string(), settings);
    damage(root);
    host_run r = run_host(build, dir, scene,
                          "--frames " + std::to_string(frames) + " --shots " + std::to_string(frames) +
                              " --size 320x240");
    outcome o;
    o.frames = frames;
    o.exit_code = r.result.exit_code;
    o.err = r.result.err;
    o.log = read_file(r.root + "/nevo.log");
    o.report = read_file(r.out + "/report.json");
    std::string number = std::to_string(frames);
    o.frame = load_png(r.out + "/frame-" + std::string(4 - number.size(), '0') + number + ".png");
    return o;
  }
};

struct damage_case {
  const char* what;
  std::function<void(const fs::path&)> damage;
  std::string line;  // a regular expression the one line matches (ECMAScript, whole line after the tag)
  bool host_line;    // the host's line (the files it reads itself), else nevo.log's
  bool native_only = false;
};

// Runs each case and checks it against the undamaged run and the one without the object.
void check_cases(DamagedRoot& t, const outcome& whole, const outcome& without, const std::vector<damage_case>& cases,
                 const std::function<outcome(const std::function<void(const fs::path&)>&)>& run) {
  for (const damage_case& c : cases) {
    if (c.native_only && t.GetParam() != "native") continue;
    SCOPED_TRACE(c.what);
    const outcome d = run(c.damage);
    expect_clean_frames(d);
    const std::string& text = c.host_line ? d.err : d.log;
    const std::regex line(std::string(c.host_line ? "nevo-host: " : R"(\]:)") + c.line + "\r?\n");
    const auto n = std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
    EXPECT_EQ(n, 1) << text;
    expect_rest_unchanged(d, whole, without);
  }
  (void)t;
}

}  // namespace

TEST_P(DamagedRoot, PlanetAndFlagFiles) {
  auto run = [&](const std::function<void(const fs::path&)>& damage) { return run_with(damage); };
  const outcome whole = run([](const fs::path&) {});
  expect_clean_frames(whole);
  const outcome no_earth = run([](const fs::path& r) {
    for (const char* f : {"Earth.tex", "Earth_cloud.tex", "Earth_lmask.tex", "Earth_lmask.bin"})
      fs::remove(r / "Textures" / f);
  });
  const outcome no_kronos = run([](const fs::path& r) {
    fs::remove(r / "Textures/Kronos.tex");
    fs::remove(r / "Textures/Kronos_ring.tex");
  });
  check_cases(*this, whole, no_earth,
              {
                  {"a planet file cut to 9 %: its first four images stay",
                   [](const fs::path& r) { cut(r / "Textures/Earth.tex", fs::file_size(r / "Textures/Earth.tex") * 9 / 100); },
                   R"(Textures/Earth\.tex: 4 of about 5 images read whole \(image 5 is cut short \(32768 data bytes announced, \d+ there\)\); level 3 used)",
                   false},
                  {"a planet file that is a folder", [](const fs::path& r) { folder(r / "Textures/Earth.tex"); },
                   R"(Textures/Earth\.tex: is a folder; the file is not used)", false},
                  {"a planet file that cannot be read", [](const fs::path& r) { unreadable(r / "Textures/Earth.tex"); },
                   R"(Textures/Earth\.tex: )" + cannot_read + "; the file is not used", false, true},
                  {"a flag file that is a folder", [](const fs::path& r) { folder(r / "Textures/Earth_lmask.bin"); },
                   R"(Textures/Earth_lmask\.bin: is a folder; the file is not used)", false},
                  {"a cloud file of garbage",
                   [](const fs::path& r) { garbage(r / "Textures/Earth_cloud.tex", 1); },
                   R"(Textures/Earth_cloud\.tex: 0 of about 1 images read whole \(image 1 has no DDS header\); the file is not used)",
                   false},
                  {"a flag file announcing 2^32 - 1 entries",
                   [](const fs::path& r) { put_u32(r / "Textures/Earth_lmask.bin", 16, 0xFFFFFFFFu); },
                   R"(Textures/Earth_lmask\.bin: announces 4294967295 entries but holds 34; the tiles after them have no lights)",
                   false},
                  {"a flag file cut short",
                   [](const fs::path& r) { cut(r / "Textures/Earth_lmask.bin", 40); },
                   R"(Textures/Earth_lmask\.bin: announces 34 entries but holds 9; the tiles after them have no lights)",
                   false},
                  {"a flag file of garbage",
                   [](const fs::path& r) { garbage(r / "Textures/Earth_lmask.bin", 2); },
                   R"(Textures/Earth_lmask\.bin: levels \d+ \.\.\. \d+ are not within 1 \.\.\. 8; the file is not used)",
                   false},
              },
              run);
  check_cases(*this, whole, no_kronos,
              {
                  {"a ring file whose first image announces a huge size",
                   [](const fs::path& r) { put_u32(r / "Textures/Kronos_ring.tex", 16, 0x7FFFFFFFu); },
                   R"(Textures/Kronos_ring\.tex: 0 of about \d+ images read whole \(image 1 announces a width or height out of range\); the file is not used)",
                   false},
              },
              run);
}

TEST_P(DamagedRoot, VesselMeshAndTexture) {
  auto run = [&](const std::function<void(const fs::path&)>& damage) { return run_with(damage); };
  const outcome whole = run([](const fs::path&) {});
  const outcome no_vessel = run([](const fs::path& r) {
    fs::remove(r / "Meshes/spaceplane.msh");
    fs::remove(r / "Textures/spaceplane.bmp");
  });
  check_cases(
      *this, whole, no_vessel,
      {
          // The simulator reads the vessels' meshes (here the host, with the library's reader).
          {"a mesh cut in half",
           [](const fs::path& r) { cut(r / "Meshes/spaceplane.msh", fs::file_size(r / "Meshes/spaceplane.msh") / 2); },
           R"(Meshes/spaceplane\.msh: group \d+ announces \d+ vertices and \d+ triangles, the file holds \d+ more lines; ends after \d+ of its \d+ groups; the rest is used)",
           true},
          {"a mesh of garbage", [](const fs::path& r) { garbage(r / "Meshes/spaceplane.msh", 3); },
           R"(Meshes/spaceplane\.msh: has no GROUPS line; no mesh)", true},
          {"a mesh whose first group announces two billion vertices",
           [](const fs::path& r) {
             std::string m = read_file((r / "Meshes/spaceplane.msh").string());
             const std::size_t at = m.find("GEOM");
             m.replace(at, m.find('\n', at) - at, "GEOM 2000000000 2000000000");
             write_file((r / "Meshes/spaceplane.msh").string(), m);
           },
           R"(Meshes/spaceplane\.msh: group 0 announces 2000000000 vertices and 2000000000 triangles, the file holds \d+ more lines; ends after 1 of its \d+ groups; the rest is used)",
           true},
          // Its texture the library loads.
          {"a texture cut short",
           [](const fs::path& r) { cut(r / "Textures/spaceplane.bmp", fs::file_size(r / "Textures/spaceplane.bmp") / 3); },
           R"(Unloadable texture "[^"]*spaceplane\.bmp" \(an image that does not decode \(damaged or cut short\)\))", false},
          {"a texture of garbage", [](const fs::path& r) { garbage(r / "Textures/spaceplane.bmp", 4); },
           R"(Unloadable texture "[^"]*spaceplane\.bmp" \(no DDS, BMP, JPEG or PNG image\))", false},
          {"no mesh folder", [](const fs::path& r) { fs::remove_all(r / "Meshes"); },
           R"(Folder Meshes is missing: nothing the scene names in it can be loaded)", false},
      },
      run);
}

TEST_P(DamagedRoot, StarsFoldersAndSettings) {
  auto run = [&](const std::function<void(const fs::path&)>& damage) { return run_with(damage); };
  const outcome whole = run([](const fs::path&) {});
  const outcome no_stars = run([](const fs::path& r) { write_file((r / "Star.bin").string(), ""); });
  check_cases(*this, whole, no_stars,
              {
                  {"a star catalogue cut short",
                   [](const fs::path& r) { cut(r / "Star.bin", fs::file_size(r / "Star.bin") - 5); },
                   R"(Star\.bin: its last 7 bytes are no whole record of 12 and are ignored \(\d+ stars drawn\))", false},
                  {"a star catalogue of no numbers",
                   [](const fs::path& r) { write_file((r / "Star.bin").string(), std::string(12000, '\xFF')); },
                   R"(Star\.bin: 1000 of its 1000 records are no star \(not numbers, angles off the sphere or a magnitude beyond 30\) and are skipped \(0 stars drawn\))",
                   false},
              },
              run);

  // No star catalogue that can be read (a folder where it belongs): the
  // start-up error names it; the rest is drawn.
  const outcome missing = run([](const fs::path& r) {
    fs::remove(r / "Star.bin");
    fs::create_directories(r / "Star.bin");
  });
  expect_clean_frames(missing, 1);
  EXPECT_EQ(occurrences(missing.log, "]:Error: Error in initgraph: cannot read Star.bin\r\n"), 1) << missing.log;
  expect_rest_unchanged(missing, whole, no_stars);

  // A planet mesh file (it would replace the planet's tiles) of garbage, or a
  // folder in its place: one line, and the tiles are drawn as without one.
  for (const auto& [what, damage, line] :
       std::vector<std::tuple<const char*, std::function<void(const fs::path&)>, std::string>>{
           {"garbage", [](const fs::path& r) { write_file((r / "Meshes/Moon.msh").string(), std::string(3000, '\x9c')); },
            R"(Meshes\\Moon\.msh: has no GROUPS line; the texture tiles are drawn instead)"},
           {"a folder", [](const fs::path& r) { fs::create_directories(r / "Meshes/Moon.msh"); },
            R"(Meshes\\Moon\.msh: is a folder; the texture tiles are drawn instead)"}}) {
    SCOPED_TRACE(what);
    const outcome d = run(damage);
    expect_clean_frames(d);
    const std::regex re(R"(\]:)" + line + "\r?\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(d.log.begin(), d.log.end(), re), std::sregex_iterator()), 1) << d.log;
    EXPECT_TRUE(d.frame.w == whole.frame.w && d.frame.rgba == whole.frame.rgba) << "the tiles' picture";
  }

  // No texture folder: one line for it (and the texture warnings of the
  // files the scene names in it); the stars and the sun are drawn as before.
  const outcome no_textures = run([](const fs::path& r) { fs::remove_all(r / "Textures"); });
  expect_clean_frames(no_textures);
  EXPECT_EQ(occurrences(no_textures.log, "]:Folder Textures is missing: nothing the scene names in it can be loaded\r\n"),
            1)
      << no_textures.log;

  // Settings out of range take their defaults, held within the setting's own
  // limits (the window's 240 rows for the second camera): one line each, the same picture.
  const outcome odd = run_with([](const fs::path&) {},
                               "Check_for_NG = 0\nShadow_Maps_Resolution = -5\nSecond_Camera_Resolution = -7\n"
                               "Stereo_distance = 1e308\nProjection = 9\n");
  expect_clean_frames(odd);
  for (const char* line : {"Setting Shadow_Maps_Resolution = -5 is outside 1 ... 4096; 512 is used",
                           "Setting Second_Camera_Resolution = -7 is outside 1 ... 240; 240 is used",
                           "Setting Stereo_distance = 1e308 is outside -10000 ... 10000; 10000 is used",
                           "Setting Projection = 9 is outside 0 ... 4; 0 is used"})
    EXPECT_EQ(occurrences(odd.log, line), 1) << line << "\n" << odd.log;
  EXPECT_TRUE(odd.frame.w == whole.frame.w && odd.frame.rgba == whole.frame.rgba) << "the defaults' picture";

  // Stereo with a distance no scene can use, and a second camera larger than
  // the window: held in range, and no GL error in any frame.
  const outcome stereo = run_with([](const fs::path&) {},
                                  "Check_for_NG = 0\nStereo = 1\nStereo_distance = 1e308\nCamera-2 = 1\n"
                                  "Second_Camera_Resolution = 16384\n");
  expect_clean_frames(stereo);
  EXPECT_EQ(occurrences(stereo.log, "Setting Stereo_distance = 1e308 is outside -10000 ... 10000; 10000 is used"), 1);
  EXPECT_EQ(occurrences(stereo.log, "Setting Second_Camera_Resolution = 16384 is outside 1 ... 240; 240 is used"), 1)
      << stereo.log;

  // A shadow map far beyond what any scene needs is held to the memory
  // budget (64 MB: 4096 x 4096 texels of 4 bytes); the shadows are drawn.
  const outcome huge_map = run_with([](const fs::path&) {},
                                    "Check_for_NG = 0\nShadows_Mode = Mapped\nShadow_Maps_Resolution = 99999999\n");
  expect_clean_frames(huge_map);
  EXPECT_EQ(occurrences(huge_map.log, "Setting Shadow_Maps_Resolution = 99999999 is outside 1 ... 4096; 4096 is used"),
            1)
      << huge_map.log;

  // A settings file that is mostly random bytes (a damaged disk, another
  // file saved over it): one line, the setting it still names applies, the
  // built-in defaults for the rest: the same picture.
  const outcome noise = run_with([](const fs::path&) {}, [] {
    std::mt19937 gen(7);
    std::string text = "Check_for_NG = 0\n";
    for (int i = 0; i < 3000; ++i) text += static_cast<char>(gen());
    return text;
  }());
  expect_clean_frames(noise);
  const std::regex noise_line(
      R"(\]:Settings file NEVOClient\.cfg is not text \(byte \d+ at offset \d+\); \d+ settings read from it, the built-in defaults for the rest\r\n)");
  EXPECT_EQ(std::distance(std::sregex_iterator(noise.log.begin(), noise.log.end(), noise_line), std::sregex_iterator()),
            1)
      << noise.log;
  EXPECT_TRUE(noise.frame.w == whole.frame.w && noise.frame.rgba == whole.frame.rgba) << "the defaults' picture";
}

// The landing scenario's camera at its end from the first frame: 2 m over
// the pad on the demo Moon, the terrain refined around it.
std::string at_the_pad() {
  std::string s = read_file(std::string(NEVO_SOURCE_DIR) + "/tools/host/scenarios/landing.cfg");
  const std::regex end_re(R"(camera_path_end = ([^\n]*)\n)");
  std::smatch end;
  if (!std::regex_search(s, end, end_re)) return {};
  const std::string at = end[1];
  s = std::regex_replace(s, std::regex(R"(camera_pos = [^\n]*\n)"), "camera_pos = " + at + "\n",
                         std::regex_constants::format_first_only);
  return std::regex_replace(s, std::regex(R"(camera_path_(end|frames) = [^\n]*\n)"), "");
}

// The primitives of the run's last frame.
long last_primitives(const outcome& o) {
  const std::regex frame_re(R"(\{"frame": (\d+), "primitives": (\d+),)");
  long last = -1;
  for (auto it = std::sregex_iterator(o.report.begin(), o.report.end(), frame_re); it != std::sregex_iterator(); ++it)
    last = std::stol((*it)[2]);
  return last;
}

TEST_P(DamagedRoot, TerrainFiles) {
  const std::string scene = at_the_pad();
  ASSERT_FALSE(scene.empty());
  const std::string settings = "Check_for_NG = 0\nTerrain = 1\n";
  // 120 frames: the worker has refined the ground around the pad by then.
  // Without its texture file the Moon's surface is the terrain's alone.
  auto run = [&](const std::function<void(const fs::path&)>& damage) {
    return run_with(
        [&](const fs::path& r) {
          fs::remove(r / "Textures/Moon.tex");
          damage(r);
        },
        settings, scene, 120);
  };
  const outcome whole = run([](const fs::path&) {});
  expect_clean_frames(whole);
  const outcome no_terrain = run([](const fs::path& r) { fs::remove(r / "Config/terrain/Moon.cfg"); });
  const long tiles = last_primitives(no_terrain);
  ASSERT_GT(tiles, 0);
  // The terrain draws at least its six root blocks (128 triangles each) in
  // place of the Moon's tiles; how much more depends on how far the worker got.
  const long terrain_least = tiles + 6 * 128 - 8;
  ASSERT_GT(last_primitives(whole), terrain_least) << "the terrain is drawn at the pad";

  auto moon_cfg = [](const fs::path& r) { return r / "Config/terrain/Moon.cfg"; };
  auto global_map_at_level_2 = [&](const fs::path& r) {
    std::string cfg = read_file(moon_cfg(r).string());
    write_file(moon_cfg(r).string(), cfg + "\nglhmaplevel = 2\n");
    fs::create_directories(r / "heightmaps");
    return r / "heightmaps/Moon-lv2.hei";
  };
  struct terrain_case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    std::string line;
    bool terrain_kept;
    bool native_only = false;
  };
  const std::vector<terrain_case> cases = {
      {"the Moon's terrain file is a folder", [&](const fs::path& r) { folder(moon_cfg(r)); },
       R"(File "config\\terrain\\Moon\.cfg" is a folder; Moon is drawn without terrain)", false},
      {"the Moon's terrain file cannot be read", [&](const fs::path& r) { unreadable(moon_cfg(r)); },
       R"(File "config\\terrain\\Moon\.cfg" )" + cannot_read + "; Moon is drawn without terrain", false, true},
      {"a negative polygon budget in gravik.cfg",
       [](const fs::path& r) { write_file((r / "gravik.cfg").string(), "maxpolycount = -5\n"); },
       R"(gravik\.cfg: maxpolycount = -5 is outside 1 \.\.\. 100000000; 128000 is used)", true},
      {"a folder in place of the global heightmap", [&](const fs::path& r) { folder(global_map_at_level_2(r)); },
       R"(Notice: File "heightmaps\\Moon-lv2\.hei" is a folder; the level below is tried)", true},
      {"a global heightmap that cannot be read", [&](const fs::path& r) { unreadable(global_map_at_level_2(r)); },
       R"(Notice: File "heightmaps\\Moon-lv2\.hei" )" + cannot_read + "; the level below is tried", true, true},
  };
  for (const terrain_case& c : cases) {
    if (c.native_only && GetParam() != "native") continue;
    SCOPED_TRACE(c.what);
    const outcome d = run(c.damage);
    expect_clean_frames(d);
    const std::regex line(R"(\]:)" + c.line + "\r?\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(d.log.begin(), d.log.end(), line), std::sregex_iterator()), 1)
        << d.log;
    if (c.terrain_kept) {
      EXPECT_GT(last_primitives(d), terrain_least) << "the terrain is still drawn";
    } else {
      // The Moon as a planet without a terrain file, and all else as it was.
      EXPECT_TRUE(d.frame.rgba == no_terrain.frame.rgba) << "the picture without terrain";
      expect_rest_unchanged(d, whole, no_terrain);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, DamagedRoot, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });
