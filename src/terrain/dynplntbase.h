// Records of the terrain engine: the global configuration, one terrain planet,
// and the base, crater and flat features read from configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/maths.h"
#include "terrain/noise.h"
#include "terrain/polis.h"

namespace nevo {

// Engine-wide configuration, filled from gravik.cfg at terrain start-up.
struct typocfg {
  std::string heightmaps = "heightmaps";        // heightmap folder
  std::string textures = "textures";            // texture folder
  std::string configs = "config\\terrain";      // terrain configuration folder
  std::string basecfg = "config";               // base configuration folder (no key)
  std::int32_t maxpolycount = 128000;           // polygon budget
  std::int32_t textures_t = 50000;              // texture time budget, us
  std::int32_t balance_t = 1000;                // split/unite time budget, us
  std::int32_t main_t = 8000;                   // main-queue time budget, us
  std::int32_t pri_calt_t = 1000;               // priority time budget, us
  std::int32_t levlimit = 17;                   // level limit
  std::int32_t globalhmaplimit = 8;             // global heightmap level limit
  std::int32_t reflection = 0;                  // water rule 0..3
  std::int32_t texres = 65;                     // texture grid size N = 2^r + 1
  std::uint8_t worker_running = 1;              // 0 only when the worker thread cannot start
  std::int32_t texgen = 1;                      // texture order mode
  double rangefactor = 2.1;
};

// The one global configuration; written only by LdGlobCfg.
extern typocfg ocfg;

// A base or crater feature.
struct srbtyp {
  std::uint8_t active = 0;   // shapes the terrain
  std::uint8_t matched = 0;  // an entry of the crater file matched it
  std::string name;          // lower case, trimmed
  vec3 pos{};                // on the sphere of radius R
  double lat = 0, lon = 0;   // degrees, as read
  double size = 0;           // diameter in metres, at least 4000 from a base file
  double size_copy = 0;      // size as read from the base file
  double size2 = 0;          // size squared
  double depth = 0;
  std::int32_t mode = 0;     // bits 0-2 profile mode 0..3; bit 3 marks a flat level
};

// A flattened latitude/longitude rectangle (radians; longitude 0 at the -180 meridian).
struct flattyp {
  std::uint8_t active = 0;
  double lat0 = 0, lat1 = 0, lon0 = 0, lon1 = 0;
  std::string name;
};

struct roampl;

// The three planet procedures. Height: point on the sphere -> height above R,
// with the displaced position written to pos. Colour: point, block level and
// detail factor -> colour. Cloud: point -> ARGB colour.
using height_proc = double (*)(roampl& pl, const vec3& p, vec3& pos);
using colour_proc = std::uint32_t (*)(roampl& pl, const vec3& p, int level, double detail);
using cloud_proc = std::uint32_t (*)(roampl& pl, const vec3& p);

// One terrain planet. The quadtree, queues and maps join this record with the
// terrain engine; what is here is the configuration part.
struct roampl {
  std::uint8_t allocated = 0;
  std::uint8_t active = 0;
  std::uint8_t ready = 0;
  noirec noise{};                // planet noise record, seed = seed
  std::string name;
  double radius = 0;
  double altlimit = 0;
  std::uint8_t belowsphere = 0;
  std::uint8_t microtexture = 0;
  double specpow = 0;            // land shininess
  double ospecpow = 0;           // water shininess
  vec3 speccol{};                // land specular colour
  vec3 ospeccol{};               // water specular colour
  std::string function;          // terrain function source
  std::vector<codtyp> code;      // compiled terrain function
  std::int32_t levlimit = 0;
  std::int32_t reflection = 0;   // water rule 0..3
  double rangefactor = 0;
  double microtex_lev = 0;       // microtexture size
  double sbcrater = 0;           // feature depth
  std::int32_t glhmaplevel = 0;
  std::int32_t glhmapop = 0;
  std::int32_t glhmapflag = 0;
  std::int32_t seed = 0;
  std::int32_t deftex = 0;       // default planet texture number
  vec3 focus{};                  // written by the drawing calls
  vec3 wfocus{};                 // the worker's snapshot of focus
  double ref_colat = 0, ref_lon = 0;
  std::int64_t main_t = 0, pri_t = 0, balance_t = 0, textures_t = 0;  // budgets, us
  std::int64_t stat_total = 0, stat_main = 0, stat_pri = 0, stat_balance = 0;  // us
  std::int32_t tricount = 0;
  std::int32_t maxpolycount = 0; // triangle budget
  std::int32_t texres = 0;       // texture grid size N
  height_proc getheight = nullptr;
  colour_proc getcolour = nullptr;
  cloud_proc getcloud = nullptr;
  std::uint32_t cloudcol = 0;    // ARGB
  double cloudthr = 0;
  std::vector<srbtyp> bases;     // bases and craters
  std::vector<flattyp> flats;
  std::int32_t texgen = 0;       // texture order mode
  std::string texfolder;
  std::string hmapfolder;
};

// Fills a planet with the defaults: the global configuration's budgets, the
// function "1" compiled, an empty base list, inactive.
void SetPlDefaults(roampl& pl, const std::string& name, double radius);

// Planet set-up for planets without a terrain file; SetPlDefaults by default.
using plsetup_proc = void (*)(roampl& pl, const std::string& name, double radius);
extern plsetup_proc plsetup;

// The default cloud procedure: the cloud formula on the planet's noise record.
std::uint32_t defgetcloud(roampl& pl, const vec3& p);

}  // namespace nevo
