// nevo-tool terrain: evaluate terrain functions, sample the noise, and show
// what the terrain configuration readers make of a folder.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "command.h"
#include "json_text.h"
#include "terrain/dynplntfiles.h"
#include "terrain/noise.h"
#include "terrain/polis.h"

namespace {

using namespace nevo;

// The tool reports language failures on stderr and carries on to its own exit.
void tool_fail(int, const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool parse_double(const char* s, double& v) {
  char* end = nullptr;
  v = std::strtod(s, &end);
  return end != s && *end == 0;
}

// Parses the options shared by eval and noise; positional arguments go to `rest`.
bool parse_options(int argc, char** argv, std::vector<std::string>& rest, vec3& point, bool& seeded,
                   int& seed) {
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--point")) {
      if (i + 3 >= argc || !parse_double(argv[i + 1], point.x) || !parse_double(argv[i + 2], point.y) ||
          !parse_double(argv[i + 3], point.z))
        return false;
      i += 3;
    } else if (!std::strcmp(argv[i], "--seed")) {
      double s = 0;
      if (i + 1 >= argc || !parse_double(argv[i + 1], s)) return false;
      seeded = true;
      seed = static_cast<int>(s);
      ++i;
    } else {
      rest.emplace_back(argv[i]);
    }
  }
  return true;
}

void setup() {
  set_polis_fail_handler(&tool_fail);
  init_polis();
  init_global_noise();
  register_terrain_builtins();
}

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
  noise_reset(planet, seed);
  try {
    const std::vector<codtyp> code = CompileFn(rest[0]);
    std::printf("%.17g\n", EvalFn(seeded ? planet : global_noise, point, code));
  } catch (const failure&) {
    return 1;
  }
  return 0;
}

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
  std::printf("%.9g\n", static_cast<double>(noise3(seeded ? planet : global_noise, static_cast<float>(x),
                                                   static_cast<float>(y), static_cast<float>(z))));
  return 0;
}

// --- JSON output ---


std::string jvec(const vec3& v) { return "[" + host::json_number(v.x) + ", " + host::json_number(v.y) + ", " + host::json_number(v.z) + "]"; }

struct json_object {
  std::string text;
  void field(const char* key, const std::string& raw) {
    text += text.empty() ? "{" : ", ";
    text += host::json_string(key) + ": " + raw;
  }
  void num(const char* key, double v) { field(key, host::json_number(v)); }
  void str(const char* key, const std::string& v) { field(key, host::json_string(v)); }
  std::string close() const { return text.empty() ? "{}" : text + "}"; }
};

int cmd_config(int argc, char** argv) {
  double radius = 0;
  if (argc != 3 || !parse_double(argv[2], radius)) {
    std::fprintf(stderr, "usage: nevo-tool terrain config ROOT PLANET RADIUS\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::current_path(argv[0], ec);
  if (ec) {
    std::fprintf(stderr, "nevo-tool: cannot enter %s\n", argv[0]);
    return 1;
  }
  setup();
  roampl pl;
  try {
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

int run_terrain(int argc, char** argv) {
  if (argc >= 1 && !std::strcmp(argv[0], "eval")) return cmd_eval(argc - 1, argv + 1);
  if (argc >= 1 && !std::strcmp(argv[0], "noise")) return cmd_noise(argc - 1, argv + 1);
  if (argc >= 1 && !std::strcmp(argv[0], "config")) return cmd_config(argc - 1, argv + 1);
  std::fprintf(stderr,
               "usage: nevo-tool terrain eval \"PROGRAM\" [--point X Y Z] [--seed S]\n"
               "       nevo-tool terrain noise X Y Z [--seed S]\n"
               "       nevo-tool terrain config ROOT PLANET RADIUS\n");
  return 2;
}

}  // namespace

NEVO_TOOL_COMMAND("terrain",
                  "  terrain eval \"PROGRAM\" [--point X Y Z] [--seed S]  evaluate a terrain function\n"
                  "  terrain noise X Y Z [--seed S]                     noise3 at a point\n"
                  "  terrain config ROOT PLANET RADIUS                  terrain configuration as JSON",
                  run_terrain);
