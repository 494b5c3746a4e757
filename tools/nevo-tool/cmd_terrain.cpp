// nevo-tool terrain: evaluate terrain functions, sample the noise, show what
// the terrain configuration readers make of a folder, run the engine headless
// on a planet of a folder (worker thread on) and report its tree, and give
// the height and colour the sources make at a point.
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "command.h"
#include "core/log.h"
#include "json_text.h"
#include "platform/platform.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"
#include "terrain/parser.h"
#include "terrain/noise.h"
#include "terrain/polis.h"

namespace {

using namespace nevo;

// The tool reports language failures on stderr and carries on to its own exit.
void tool_fail(int, const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Accepts the text only when strtod consumes all of it: "12x" and an empty string both fail. v is
// overwritten even when the result is false, so callers must test the result before using the
// value.
bool parse_double(const char* s, double& v) {
  char* end = nullptr;
  v = std::strtod(s, &end);
  return end != s && *end == 0;
}

// Parses the options shared by eval and noise; positional arguments go to `rest`.
bool parse_options(int argc, char** argv, std::vector<std::string>& rest, vec3& point, bool& seeded,
                   int& seed) {
  // Options are taken by position, so a value such as -1 after --point is read as a number.
  // Anything unrecognised, a misspelt option included, lands in rest, where the callers' checks on
  // the number of positional arguments turn it away.
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--point")) {
      // Three more arguments must follow: with i = 0 the call needs argc of at least 4. The bound
      // is tested first, so argv is not read past its end.
      if (i + 3 >= argc || !parse_double(argv[i + 1], point.x) || !parse_double(argv[i + 2], point.y) ||
          !parse_double(argv[i + 3], point.z))
        return false;
      i += 3;
    } else if (!std::strcmp(argv[i], "--seed")) {
      double s = 0;
      if (i + 1 >= argc || !parse_double(argv[i + 1], s)) return false;
      seeded = true;
      // The fraction is dropped, so --seed 3.9 gives seed 3.
      seed = static_cast<int>(s);
      ++i;
    } else {
      rest.emplace_back(argv[i]);
    }
  }
  return true;
}

// Must run before a program is compiled, a configuration is read or noise is sampled; cmd_eval,
// cmd_noise and cmd_config call it directly, cmd_tree and cmd_height through load_planet. The
// failure handler goes in first so that the steps after it already report through tool_fail.
void setup() {
  set_polis_fail_handler(&tool_fail);
  init_polis();
  init_global_noise();
  register_terrain_builtins();
}

// Exit codes: 2 for wrong usage, 1 when the program fails to compile or evaluate, 0 after printing
// the value.
int cmd_eval(int argc, char** argv) {
  std::vector<std::string> rest;
  vec3 point{};
  bool seeded = false;
  int seed = 0;
  if (!parse_options(argc, argv, rest, point, seeded, seed) || rest.size() != 1) {
    std::fprintf(stderr, "usage: nevo-tool terrain eval \"PROGRAM\" [--point X Y Z] [--seed S]\n");
    return 2;
  }
  setup();
  noirec planet;
  // Done even without --seed, with seed 0, but the table is then ignored: the seeded flag picks
  // between it and global_noise. So --seed 0 is not the same request as leaving the option out.
  noise_reset(planet, seed);
  try {
    const std::vector<codtyp> code = CompileFn(rest[0]);
    // 17 significant digits let the printed text be read back as exactly the same double.
    std::printf("%.17g\n", EvalFn(seeded ? planet : global_noise, point, code));
  } catch (const failure&) {
    // No message of its own here, since tool_fail is installed to print language failures.
    return 1;
  }
  return 0;
}

// Unlike eval, the coordinates are the three positional arguments; negative ones need no escaping
// because parse_options treats just its two option names specially.
int cmd_noise(int argc, char** argv) {
  std::vector<std::string> rest;
  vec3 point{};
  bool seeded = false;
  int seed = 0;
  double x, y, z;
  if (!parse_options(argc, argv, rest, point, seeded, seed) || rest.size() != 3 ||
      !parse_double(rest[0].c_str(), x) || !parse_double(rest[1].c_str(), y) ||
      !parse_double(rest[2].c_str(), z)) {
    std::fprintf(stderr, "usage: nevo-tool terrain noise X Y Z [--seed S]\n");
    return 2;
  }
  setup();
  noirec planet;
  noise_reset(planet, seed);
  // noise3 works in float, so the coordinates are narrowed first; nine digits are enough to read a
  // float back unchanged.
  std::printf("%.9g\n", static_cast<double>(noise3(seeded ? planet : global_noise, static_cast<float>(x),
                                                   static_cast<float>(y), static_cast<float>(z))));
  return 0;
}

// --- JSON output ---


std::string jvec(const vec3& v) { return "[" + host::json_number(v.x) + ", " + host::json_number(v.y) + ", " + host::json_number(v.z) + "]"; }

// Builds an object as text, in the order the fields are added. The opening brace comes with the
// first field and the closing one just from close(), which leaves text unchanged; cmd_tree relies
// on this to append a further member to the still open text.
struct json_object {
  std::string text;
  // raw is inserted as it stands and must already be valid JSON: an array, a nested object or a
  // finished number. Plain strings go through str(), which quotes them.
  void field(const char* key, const std::string& raw) {
    text += text.empty() ? "{" : ", ";
    text += host::json_string(key) + ": " + raw;
  }
  void num(const char* key, double v) { field(key, host::json_number(v)); }
  void str(const char* key, const std::string& v) { field(key, host::json_string(v)); }
  std::string close() const { return text.empty() ? "{}" : text + "}"; }
};

// Nothing is written to stdout until both readers have succeeded, so a failed load leaves the
// output empty and gives exit code 1.
int cmd_config(int argc, char** argv) {
  double radius = 0;
  if (argc != 3 || !parse_double(argv[2], radius)) {
    std::fprintf(stderr, "usage: nevo-tool terrain config ROOT PLANET RADIUS\n");
    return 2;
  }
  std::error_code ec;
  // The working directory changes for the whole process, so a relative path used after this is
  // taken from ROOT. The error_code overload reports a bad folder without throwing.
  std::filesystem::current_path(argv[0], ec);
  if (ec) {
    std::fprintf(stderr, "nevo-tool: cannot enter %s\n", argv[0]);
    return 1;
  }
  setup();
  roampl pl;
  try {
    // Global settings come before the planet's; load_planet keeps the same order.
    LdGlobCfg();
    LdPlCfg(pl, argv[1], radius);
  } catch (const failure& f) {
    std::fprintf(stderr, "nevo-tool: %s\n", f.message.c_str());
    return 1;
  }

  json_object g;
  g.str("heightmaps", ocfg.heightmaps);
  g.str("textures", ocfg.textures);
  g.str("configs", ocfg.configs);
  g.str("basecfg", ocfg.basecfg);
  g.num("maxpolycount", ocfg.maxpolycount);
  g.num("textures_t", ocfg.textures_t);
  g.num("balance_t", ocfg.balance_t);
  g.num("main_t", ocfg.main_t);
  g.num("pri_calt_t", ocfg.pri_calt_t);
  g.num("levlimit", ocfg.levlimit);
  g.num("globalhmaplimit", ocfg.globalhmaplimit);
  g.num("reflection", ocfg.reflection);
  g.num("texres", ocfg.texres);
  g.num("texgen", ocfg.texgen);
  g.num("rangefactor", ocfg.rangefactor);

  json_object p;
  p.str("name", pl.name);
  p.num("radius", pl.radius);
  p.num("altlimit", pl.altlimit);
  p.num("belowsphere", pl.belowsphere);
  p.num("microtexture", pl.microtexture);
  p.num("specpow", pl.specpow);
  p.num("ospecpow", pl.ospecpow);
  p.field("speccol", jvec(pl.speccol));
  p.field("ospeccol", jvec(pl.ospeccol));
  p.str("function", pl.function);
  // The size of the compiled function, next to its source text in the field above.
  p.num("instructions", static_cast<double>(pl.code.size()));
  p.num("levlimit", pl.levlimit);
  p.num("reflection", pl.reflection);
  p.num("rangefactor", pl.rangefactor);
  p.num("microtex_lev", pl.microtex_lev);
  p.num("sbcrater", pl.sbcrater);
  p.num("glhmaplevel", pl.glhmaplevel);
  p.num("glhmapop", pl.glhmapop);
  p.num("glhmapflag", pl.glhmapflag);
  p.num("seed", pl.seed);
  p.num("deftex", pl.deftex);
  p.num("main_t", static_cast<double>(pl.main_t));
  p.num("pri_t", static_cast<double>(pl.pri_t));
  p.num("balance_t", static_cast<double>(pl.balance_t));
  p.num("textures_t", static_cast<double>(pl.textures_t));
  p.num("maxpolycount", pl.maxpolycount);
  p.num("texres", pl.texres);
  p.num("texgen", pl.texgen);
  p.str("texfolder", pl.texfolder);
  p.str("hmapfolder", pl.hmapfolder);

  // The string starts as "[", so a size above 1 means an element is already there and a comma is
  // due. With no flats the result is "[]".
  std::string flats = "[";
  for (const flattyp& f : pl.flats) {
    json_object o;
    o.str("name", f.name);
    o.num("active", f.active);
    o.num("lat0", f.lat0);
    o.num("lat1", f.lat1);
    o.num("lon0", f.lon0);
    o.num("lon1", f.lon1);
    flats += (flats.size() > 1 ? ", " : "") + o.close();
  }
  flats += "]";

  // Same comma rule as for flats.
  std::string features = "[";
  for (const srbtyp& b : pl.bases) {
    json_object o;
    o.str("name", b.name);
    o.num("active", b.active);
    o.num("matched", b.matched);
    o.num("lat", b.lat);
    o.num("lon", b.lon);
    o.field("pos", jvec(b.pos));
    o.num("size", b.size);
    o.num("size_copy", b.size_copy);
    o.num("size2", b.size2);
    o.num("depth", b.depth);
    o.num("mode", b.mode);
    features += (features.size() > 1 ? ", " : "") + o.close();
  }
  features += "]";

  std::printf("{\"global\": %s,\n \"planet\": %s,\n \"flats\": %s,\n \"features\": %s}\n", g.close().c_str(),
              p.close().c_str(), flats.c_str(), features.c_str());
  return 0;
}

// ---- the engine on a folder ----

// Engine faults end the tool with the engine's message (from either thread).
void engine_fail(int, const std::string& tag, const std::string& text) {
  std::fprintf(stderr, "nevo-tool: %s: %s\n", tag.c_str(), text.c_str());
  // _Exit need not flush streams, so the message is pushed out by hand. It also skips destructors
  // and exit handlers, which must not tear down shared state while the other thread may still be
  // using it.
  std::fflush(stderr);
  std::_Exit(1);
}

// Degrees to radians: 90 * deg is about 1.5708.
constexpr double deg = 3.14159265358979323846 / 180;

// The planet's radius: --radius, else the `radius` key of its terrain file.
bool planet_radius(const std::string& planet, double given, double& radius) {
  // A positive given value wins and the file is not read; zero or less means not given.
  radius = given;
  if (radius > 0) return true;
  // Needs ocfg.configs, so the global configuration has to be loaded first.
  const std::string file = platform::resolve_path(ocfg.configs + "\\" + planet + ".cfg");
  // Keys are compared without spaces and in lower case, so "Radius " matches. There is no break:
  // if the key occurs twice, the last positive value counts, and zero or negative ones are passed
  // over.
  for (const parserectyp& e : ReadCfg(file, true, '=')) {
    std::string key;
    for (char c : e.name)
      if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "radius" && e.real > 0) radius = e.real;
  }
  return radius > 0;
}

// The defaults stand for "not given": steps -1 leaves the refining to the worker, level -1 means
// the planet's levlimit, and radius 0 means the value from the terrain file. lat and lon are in
// degrees, alt is counted from the ground.
struct engine_args {
  std::string root, planet;
  double lat = 0, lon = 0, alt = 0, radius = 0;
  bool focus = false;
  long steps = -1;
  int level = -1;
};

// Shared by tree (positional 2: root and planet) and height (positional 4: latitude and longitude
// as well). Options of both are accepted here; cmd_tree itself insists on --focus.
bool parse_engine_args(int argc, char** argv, int positional, engine_args& a) {
  std::vector<std::string> pos;
  for (int i = 0; i < argc; ++i) {
    // Moves i onto the value it reads, so the loop continues after it. The bound is checked before
    // the increment, so an option at the very end fails without touching argv.
    auto num = [&](double& v) { return i + 1 < argc && parse_double(argv[++i], v); };
    if (!std::strcmp(argv[i], "--focus")) {
      if (!num(a.lat) || !num(a.lon) || !num(a.alt)) return false;
      a.focus = true;
    } else if (!std::strcmp(argv[i], "--steps")) {
      double v = 0;
      // Negative counts are refused, which keeps -1 free to mean that the option was absent.
      if (!num(v) || v < 0) return false;
      a.steps = static_cast<long>(v);
    } else if (!std::strcmp(argv[i], "--radius")) {
      if (!num(a.radius)) return false;
    } else if (!std::strcmp(argv[i], "--level")) {
      double v = 0;
      if (!num(v)) return false;
      a.level = static_cast<int>(v);
    } else {
      pos.emplace_back(argv[i]);
    }
  }
  // Must precede the reads of pos below, which index up to positional - 1.
  if (static_cast<int>(pos.size()) != positional) return false;
  a.root = pos[0];
  a.planet = pos[1];
  if (positional == 4 && (!parse_double(pos[2].c_str(), a.lat) || !parse_double(pos[3].c_str(), a.lon))) return false;
  return true;
}

// Latitude and longitude in degrees, within [-90, 90] and [-180, 180].
bool check_lat_lon(const engine_args& a) {
  // Stated as what is allowed rather than what is refused, so that a NaN, which strtod accepts,
  // fails the test too.
  if (a.lat >= -90 && a.lat <= 90 && a.lon >= -180 && a.lon <= 180) return true;
  std::fprintf(stderr, "nevo-tool: latitude %g, longitude %g: the latitude must lie in -90 ... 90 and the "
               "longitude in -180 ... 180 degrees\n", a.lat, a.lon);
  return false;
}

// Enters the folder and sets the planet up; no worker thread yet.
bool load_planet(const engine_args& a, roampl& pl) {
  // The order matters: the folder is entered first so that relative paths resolve inside it, then
  // the terrain code is set up, then the global settings are read, because the lookup of the
  // planet's file and of its radius depends on them.
  std::error_code ec;
  std::filesystem::current_path(a.root, ec);
  if (ec) {
    std::fprintf(stderr, "nevo-tool: cannot enter %s\n", a.root.c_str());
    return false;
  }
  setup();
  log_file_name.clear();  // the engine's notices are not written into the folder
  // From here on an engine fault ends the process inside engine_fail instead of returning to this
  // function.
  set_terrain_fatal_handler(&engine_fail);
  LdGlobCfg();
  // The library gives a planet terrain only when it has a terrain file.
  if (!HasPlCfg(a.planet)) {
    std::fprintf(stderr, "nevo-tool: %s has no terrain file (%s\\%s.cfg in %s)\n", a.planet.c_str(),
                 ocfg.configs.c_str(), a.planet.c_str(), a.root.c_str());
    return false;
  }
  double radius = 0;
  if (!planet_radius(a.planet, a.radius, radius)) {
    std::fprintf(stderr, "nevo-tool: no radius for %s (its terrain file has none; give --radius)\n",
                 a.planet.c_str());
    return false;
  }
  try {
    // The planet's own settings are read before its surface list, which is loaded into the same
    // object.
    LdPlCfg(pl, a.planet, radius);
    LdSurfList(pl);
  } catch (const failure& f) {
    std::fprintf(stderr, "nevo-tool: %s\n", f.message.c_str());
    return false;
  }
  return true;
}

// Point on the surface under a latitude and longitude (degrees), and its height.
vec3 ground_point(roampl& pl, double lat, double lon, double& height) {
  vec3 pos;
  // sph2cart takes longitude before latitude, the reverse of this function's parameters, and both
  // in radians. getheight returns the height and fills pos.
  height = pl.getheight(pl, sph2cart(lon * deg, lat * deg, pl.radius), pos);
  return pos;
}

// Nothing left to do: no main-queue entry, no wanted split below the budget, no texture.
bool settled(const roampl& pl) {
  // A top entry in bucket 0 counts as no wanted split. A wanted one is also disregarded once
  // tricount has reached maxpolycount, since the budget leaves no room for it.
  const qnodetyp* split = pl.queues[q_split].top;
  return pl.maq_count == 0 && (!split || split->bucket == 0 || pl.tricount >= pl.maxpolycount) &&
         !pl.queues[q_tex].top;
}

// Loads the planet, places the focus, refines the tree by one of two routes, then walks the block
// list for the report. The result goes to stdout as one JSON object.
int cmd_tree(int argc, char** argv) {
  engine_args a;
  if (!parse_engine_args(argc, argv, 2, a) || !a.focus) {
    std::fprintf(stderr, "usage: nevo-tool terrain tree ROOT PLANET --focus LAT LON ALT [--steps N] [--radius R]\n");
    return 2;
  }
  if (!check_lat_lon(a)) return 2;
  auto pl = std::make_unique<roampl>();
  if (!load_planet(a, *pl)) return 1;
  // Started for both routes, but with --steps the planet is never attached to the worker.
  StartTerrain();
  if (!worker_runs()) {
    std::fprintf(stderr, "nevo-tool: the worker thread could not be started\n");
    return 1;
  }
  double h = 0;
  const vec3 ground = ground_point(*pl, a.lat, a.lon, h);
  {
    // The focus lies on the ray through the ground point, at alt above the ground: radius 1000,
    // height 20 and alt 300 put it 1320 from the centre. The braces end the hold before any
    // refining begins.
    plock hold;
    pl->focus = vscale(vnorm(ground), pl->radius + h + a.alt);
  }
  // The worker refines until it finds nothing more to do. N steps are taken
  // here instead, one by one: the worker would go on for a step or so
  // between the count and its detaching.
  const auto t0 = std::chrono::steady_clock::now();
  long steps = 0;
  if (a.steps >= 0) {
    for (; steps < a.steps; ++steps) RmTessel(*pl);
  } else {
    // Read before attaching, so that the difference taken later counts this run's steps and
    // nothing from before it.
    const std::uint64_t first = worker_steps();
    AttachWorker(*pl);
    // Ends at three idle steps, which is the normal finish, or at a million steps, or when the
    // worker stops running. The last two can leave work undone; the settled field in the report
    // shows it.
    while (worker_runs() && worker_steps() - first < 1000000 && worker_idle_steps() < 3)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Detached before the count is read again, so steps finished after the loop's last check are
    // included, and before the walk below, which reads the tree without a hold.
    DetachWorker();
    steps = static_cast<long>(worker_steps() - first);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  struct per_level {
    int blocks = 0, drawn = 0, complete = 0;
  };
  // Indexed by level itself, hence one more entry than levlimit: a limit of 12 gives 13 entries, 0
  // to 12. The max keeps the size positive for a limit below 1.
  std::vector<per_level> levels(static_cast<std::size_t>(std::max(pl->levlimit, 1) + 1));
  int focus_level = 0;
  double best = 1e300;
  // One pass gathers the counts for each level and finds the drawn block nearest the focus; its
  // level becomes focus_level, which stays 0 when no block is drawn.
  for (const lnodetyp* n = pl->blocklist; n; n = n->next) {
    const blocktyp* b = n->block;
    // A block deeper than the limit enlarges the table instead of indexing past its end.
    if (b->level >= static_cast<int>(levels.size())) levels.resize(static_cast<std::size_t>(b->level) + 1);
    per_level& l = levels[static_cast<std::size_t>(b->level)];
    ++l.blocks;
    if (b->drnode) {
      ++l.drawn;
      const double d = vdist(b->csphere, pl->focus);
      if (d < best) {
        best = d;
        focus_level = b->level;
      }
    }
    // Counts blocks with a finished texture of their own; those without one are left out.
    if (b->owntex && b->owntex->complete) ++l.complete;
  }
  std::string rows;
  // Starts at 1, so level 0 gets no row, and levels without blocks are skipped.
  for (std::size_t k = 1; k < levels.size(); ++k) {
    const per_level& l = levels[k];
    if (!l.blocks) continue;
    json_object o;
    o.num("level", static_cast<double>(k));
    o.num("blocks", l.blocks);
    o.num("drawn", l.drawn);
    o.num("triangles", l.drawn * blk_tris);
    o.num("textures_complete", l.complete);
    rows += (rows.empty() ? "  " : ",\n  ") + o.close();
  }
  json_object q;
  q.num("split", pl->queues[q_split].count);
  q.num("unite", pl->queues[q_unite].count);
  q.num("texture", pl->queues[q_tex].count);
  q.num("main", pl->maq_count);
  json_object top;
  top.str("planet", pl->name);
  top.num("radius", pl->radius);
  top.num("levlimit", pl->levlimit);
  top.num("steps", static_cast<double>(steps));
  top.num("seconds", seconds);
  // Judged after refining has stopped: 0 tells the reader that --steps or the step limit cut the
  // work short.
  top.num("settled", settled(*pl) ? 1 : 0);
  top.num("ready", pl->ready);
  top.num("blocks", pl->blockcount);
  top.num("triangles", pl->tricount);
  top.num("budget", pl->maxpolycount);
  top.num("focus_level", focus_level);
  top.num("focus_height", h);
  top.field("queues", q.close());
  // top.text is used without close() so that the levels array can follow as the last member; the
  // format string supplies the final brace.
  std::printf("%s,\n \"levels\": [\n%s]}\n", top.text.c_str(), rows.c_str());
  // Comes after the report, which still reads the planet and its blocks.
  ClrPls(*pl);
  StopTerrain(false);
  return 0;
}

// Asks the height and colour sources directly: no worker is started and no tree is refined.
int cmd_height(int argc, char** argv) {
  engine_args a;
  if (!parse_engine_args(argc, argv, 4, a)) {
    std::fprintf(stderr, "usage: nevo-tool terrain height ROOT PLANET LAT LON [--level L] [--radius R]\n");
    return 2;
  }
  if (!check_lat_lon(a)) return 2;
  auto pl = std::make_unique<roampl>();
  if (!load_planet(a, *pl)) return 1;
  double h = 0;
  const vec3 pos = ground_point(*pl, a.lat, a.lon, h);
  // The colour a texel of a block of that level gets (its detail factor included).
  const int level = a.level > 0 ? a.level : pl->levlimit;
  // The size halves with each level. Radius 1000 at level 3 gives 1000 / 4 * 1.414 = 353.5; with
  // microtex_lev 707 the detail is then 0.5. A size above microtex_lev makes the detail negative.
  const double size = pl->radius / std::ldexp(1.0, level - 1) * 1.414;
  const double detail = 1 - size / pl->microtex_lev;
  // Sampled at the point on the sphere of the planet's radius, not at pos, which getheight
  // supplied.
  const std::uint32_t c = pl->getcolour(*pl, sph2cart(a.lon * deg, a.lat * deg, pl->radius), level, detail);
  json_object o;
  o.str("planet", pl->name);
  o.num("height", h);
  o.num("water", is_water_height(h) ? 1 : 0);
  o.field("position", jvec(pos));
  o.num("level", level);
  // Lowest byte first: 0xFF302010 prints as [16, 32, 48, 255].
  o.field("colour", "[" + std::to_string(c & 0xFF) + ", " + std::to_string((c >> 8) & 0xFF) + ", " +
                        std::to_string((c >> 16) & 0xFF) + ", " + std::to_string(c >> 24) + "]");
  std::printf("%s\n", o.close().c_str());
  ClrPls(*pl);
  return 0;
}

// ---- detail textures ----

constexpr int detail_size = 1024;

// Value noise over the detail texture's square that wraps at its edges:
// `cells` lattice cells across, values from the seed, -1 ... 1.
double wrapping_noise(int x, int y, int cells, std::uint32_t seed) {
  // Texels per cell: 32 cells make cells of 32 texels. At 1024 cells each texel falls on a lattice
  // point, so it gets that point's value with no blending.
  const double size = static_cast<double>(detail_size) / cells;
  const double fx = x / size, fy = y / size;
  // Truncation equals floor here because x and y are not negative.
  const int i0 = static_cast<int>(fx), j0 = static_cast<int>(fy);
  auto at = [&](int i, int j) {
    // The modulo makes the tile wrap: with 32 cells the point right of column 31 is column 0
    // again, so the right edge blends into the left. cells is hashed too, so scales sharing a seed
    // still differ. The unsigned products overflow by design, modulo 2^32.
    std::uint32_t h = seed * 0x9E3779B1u ^ static_cast<std::uint32_t>(i % cells) * 73856093u ^
                      static_cast<std::uint32_t>(j % cells) * 19349663u ^ static_cast<std::uint32_t>(cells) * 83492791u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // The low 16 bits map 0 to -1 and 65535 to 1.
    return (h & 0xFFFF) / 32767.5 - 1;
  };
  // Has zero slope at 0 and 1, so no crease shows along the cell borders; 0.25 becomes 0.15625.
  auto smooth = [](double t) { return t * t * (3 - 2 * t); };
  const double sx = smooth(fx - i0), sy = smooth(fy - j0);
  // Blends along x on the upper and lower lattice rows, then between the two along y.
  const double a = at(i0, j0) + (at(i0 + 1, j0) - at(i0, j0)) * sx;
  const double b = at(i0, j0 + 1) + (at(i0 + 1, j0 + 1) - at(i0, j0 + 1)) * sx;
  return a + (b - a) * sy;
}

// A regolith detail texture: 1024 x 1024 texels that tile (a block of the
// finest levels is some 100 to 200 m across, so a texel is 10 to 20 cm), a
// grey close to the lunar ground's own mottled at a few scales and sprinkled
// with grains, with an alpha of 0.4 (the share of it in the ground's colour
// where it is drawn), written as an uncompressed 32-bit DDS file.
int cmd_detail(int argc, char** argv) {
  // An empty name doubles as the error mark: the check after the loop prints the usage when no
  // single file name is left.
  std::string out;
  double seed = 1;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) {
      if (!parse_double(argv[++i], seed)) out.clear();
    } else if (out.empty()) {
      out = argv[i];
    } else {
      // A second file name is an error; the break keeps later arguments from filling the name
      // again.
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: nevo-tool terrain detail OUT.dds [--seed S]\n");
    return 2;
  }
  constexpr int n = detail_size;
  // 128 bytes of header (4 of magic, 124 of fields) and 4 per texel, 4194432 in all. The zero fill
  // supplies the header fields that are not set below.
  std::vector<std::uint8_t> file(128 + n * n * 4, 0);
  // Writes the low byte first, as DDS requires, whatever the byte order of the host. Offsets count
  // from the start of the file, magic included.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) file[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  std::memcpy(file.data(), "DDS ", 4);
  put32(4, 124);
  put32(8, 0x100F);  // caps, height, width, pitch, pixel format
  put32(12, n);
  put32(16, n);
  put32(20, n * 4);
  put32(76, 32);
  put32(80, 0x41);  // RGB with alpha
  put32(88, 32);
  // Channel masks for red, green, blue and alpha. Stored low byte first, they give the order blue,
  // green, red, alpha, which the texel writes below must match.
  put32(92, 0x00FF0000);
  put32(96, 0x0000FF00);
  put32(100, 0x000000FF);
  put32(104, 0xFF000000);
  put32(108, 0x1000);  // texture
  const auto s = static_cast<std::uint32_t>(seed);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Sums four scales, 32 to 256 cells, weighted 1, 1/2, 1/4 and 1/8, so v stays within -1.875
      // ... 1.875. Each scale has its own seed, s to s + 3.
      double v = 0;
      // Mottles of a few metres at most: larger ones would show as patches of
      // another shade across a level pad.
      for (int cells = 32, k = 0; cells <= 256; cells *= 2, ++k) v += wrapping_noise(x, y, cells, s + k) / (1 << k);
      // Cells of two texels and of one, with seeds apart from those of the mottles; the sum lies
      // in -2 ... 2.
      const double grain = wrapping_noise(x, y, 512, s + 9) + wrapping_noise(x, y, 1024, s + 10);
      // Centred on 80. The extremes are 80 - 67.5 - 48 = -35.5 and 80 + 67.5 + 48 = 195.5, so the
      // clamp in byte is needed at the dark end.
      const double g = 80 * (1 + 0.45 * v) + 24 * grain;
      // Clamps before converting, since casting a negative double to an unsigned byte is
      // undefined; 0.5 is added to round to nearest.
      auto byte = [](double c) { return static_cast<std::uint8_t>(c < 0 ? 0 : (c > 255 ? 255 : c + 0.5)); };
      const std::size_t at = 128 + (static_cast<std::size_t>(y) * n + x) * 4;
      file[at] = byte(g - 3);      // blue
      file[at + 1] = byte(g);      // green
      file[at + 2] = byte(g + 3);  // red
      // 102 / 255 = 0.4, the alpha named above.
      file[at + 3] = 102;
    }
  // Binary mode, so that no byte of the image is translated as a line ending.
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size()) {
    if (f) std::fclose(f);
    std::fprintf(stderr, "nevo-tool: cannot write %s\n", out.c_str());
    return 1;
  }
  std::fclose(f);
  return 0;
}

// Each command gets the arguments after its own name, so its argv[0] is its first real argument.
// No name or an unknown one prints the usage and returns 2, as the commands do for wrong
// arguments.
int run_terrain(int argc, char** argv) {
  if (argc >= 1 && !std::strcmp(argv[0], "eval")) return cmd_eval(argc - 1, argv + 1);
  if (argc >= 1 && !std::strcmp(argv[0], "noise")) return cmd_noise(argc - 1, argv + 1);
  if (argc >= 1 && !std::strcmp(argv[0], "config")) return cmd_config(argc - 1, argv + 1);
  if (argc >= 1 && !std::strcmp(argv[0], "tree")) return cmd_tree(argc - 1, argv + 1);
  if (argc >= 1 && !std::strcmp(argv[0], "height")) return cmd_height(argc - 1, argv + 1);
  if (argc >= 1 && !std::strcmp(argv[0], "detail")) return cmd_detail(argc - 1, argv + 1);
  std::fprintf(stderr,
               "usage: nevo-tool terrain eval \"PROGRAM\" [--point X Y Z] [--seed S]\n"
               "       nevo-tool terrain noise X Y Z [--seed S]\n"
               "       nevo-tool terrain config ROOT PLANET RADIUS\n"
               "       nevo-tool terrain tree ROOT PLANET --focus LAT LON ALT [--steps N] [--radius R]\n"
               "       nevo-tool terrain height ROOT PLANET LAT LON [--level L] [--radius R]\n"
               "       nevo-tool terrain detail OUT.dds [--seed S]\n");
  return 2;
}

}  // namespace

// Ties the name "terrain" to run_terrain, with the help text; the option lists here repeat the
// usage strings above and have to be changed together with them.
NEVO_TOOL_COMMAND("terrain",
                  "  terrain eval \"PROGRAM\" [--point X Y Z] [--seed S]  evaluate a terrain function\n"
                  "  terrain noise X Y Z [--seed S]                     noise3 at a point\n"
                  "  terrain config ROOT PLANET RADIUS                  terrain configuration as JSON\n"
                  "  terrain tree ROOT PLANET --focus LAT LON ALT [--steps N] [--radius R]\n"
                  "                                                     refine the tree headless; per level as JSON\n"
                  "  terrain height ROOT PLANET LAT LON [--level L] [--radius R]\n"
                  "                                                     height and colour of the sources\n"
                  "  terrain detail OUT.dds [--seed S]                  a regolith detail texture (1024 x 1024, tiles)",
                  run_terrain);
