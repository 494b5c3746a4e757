/*
 * Holds the engine's single configuration record and gives a new planet its starting values.
 * SetPlDefaults copies budgets, limits and folders out of ocfg when it runs, so a later change to
 * ocfg does not reach a planet already set up. The set-up routine and the planet's height, colour
 * and cloud procedures are pointers that start at defaults and can be replaced.
 */
#include "terrain/dynplntbase.h"

#include <cmath>

#include "terrain/dynplntutil.h"

namespace nevo {

typocfg ocfg;
plsetup_proc plsetup = &SetPlDefaults;

namespace {

// min(global limit, round(log2(R / 50))); a radius with no finite logarithm gives 0.
std::int32_t level_limit_for(double radius) {
  // R = 1,600,000 gives log2(32000) = 14.97, rounded to 15, which the default limit of 17 leaves
  // alone. R = 0 gives minus infinity, caught below before the cast.
  const double v = round_even(std::log2(radius / 50));
  if (!std::isfinite(v)) return 0;
  return v < ocfg.levlimit ? static_cast<std::int32_t>(v) : ocfg.levlimit;
}

}  // namespace

void SetPlDefaults(roampl& pl, const std::string& name, double radius) {
  pl.allocated = 1;
  pl.active = 0;
  pl.ready = 0;
  pl.seed = 3856;
  // Reads pl.seed, so the seed must be assigned first.
  noise_reset(pl.noise, pl.seed);
  pl.name = name;
  pl.radius = radius;
  pl.altlimit = 4 * radius;
  pl.belowsphere = 0;
  pl.microtexture = 1;
  pl.specpow = 0;
  pl.ospecpow = 0;
  pl.speccol = vec3{};
  pl.ospeccol = vec3{};
  pl.hcolours.clear();
  pl.function.assign(1, '1');
  pl.code = CompileFn(pl.function);
  pl.levlimit = level_limit_for(radius);
  pl.reflection = ocfg.reflection < 0 ? 0 : (ocfg.reflection > 3 ? 3 : ocfg.reflection);
  pl.rangefactor = ocfg.rangefactor;
  pl.microtex_lev = radius / 50;
  pl.sbcrater = 500;
  pl.glhmaplevel = 0;
  pl.glhmapop = 3;
  pl.glhmapflag = 0;
  pl.deftex = 0;
  pl.focus = vec3{};
  pl.wfocus = vec3{};
  pl.ref_colat = 0;
  pl.ref_lon = 0;
  pl.main_t = ocfg.main_t;
  pl.pri_t = ocfg.pri_calt_t;
  pl.balance_t = ocfg.balance_t;
  pl.textures_t = ocfg.textures_t;
  pl.stat_total = pl.stat_main = pl.stat_pri = pl.stat_balance = 0;
  pl.tricount = 0;
  pl.maxpolycount = ocfg.maxpolycount;
  pl.texres = ocfg.texres;
  pl.getheight = &DefGetH;
  pl.getcolour = &defgetc;
  pl.getcloud = &defgetcloud;
  pl.cloudcol = 0;
  pl.cloudthr = 0;
  pl.bases.clear();
  pl.texgen = ocfg.texgen;
  pl.texfolder = ocfg.textures;
  pl.hmapfolder = ocfg.heightmaps;
}

std::uint32_t defgetcloud(roampl& pl, const vec3& p) {
  return cloud_colour(pl.noise, p, pl.radius, pl.cloudcol, pl.cloudthr);
}

}  // namespace nevo
