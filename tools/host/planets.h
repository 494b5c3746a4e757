// Planets as nevo-host simulates them: the atmosphere record, the planet
// parameters the library asks for by code, rings.
#pragma once

#include <string>

#include "nevo/boundary.h"
#include "scenario.h"
#include "terrain/parser.h"

namespace host {

// What a planet object of the scenario says beyond position, size and angles.
struct planet_cfg {
  // Atmosphere: the record the library reads (surface density at byte 8,
  // the radius it ends at, R + top, at 56, the haze height at 64, a colour
  // at 72..95) and the scale height its density falls off with.
  bool atmosphere = false;
  double atm_density = 1.225;       // kg/m^3 at the surface
  double atm_top = 200000;          // metres above the surface
  double atm_height = 60000;        // haze height, metres
  double atm_scale = 8000;          // scale height, metres
  vec3 atm_colour{0.4, 0.6, 1.0};   // sky colour
  // Planet parameters by code: 6 haze colour, 4 haze density, 3 third haze
  // ring (1 - factor), 9 clouds, 5 cloud haze shift, 10 cloud altitude,
  // 11 cloud rotation (radians), 16 rings, 17 and 18 ring radii (planet radii).
  vec3 haze_colour{0.6, 0.75, 1.0};
  double haze_density = 1.0;
  double haze_ring = 0.3;
  bool clouds = false;
  double cloud_shift = 0.0;
  double cloud_alt = 4000;
  double cloud_rotation = 0;
  bool rings = false;
  double ring_inner = 1.2, ring_outer = 2.3;
};

// Takes one key of a planet object ("atmosphere = 1", "rings = 1", ...);
// false when the key is none of these.
bool planet_key(object& obj, const std::string& key, const nevo::parserectyp& e);

// Puts the planet functions of the simulator table (has_atm, atm, atm_at,
// planet_param) into the table, answered from the world's planets.
void install_planet_functions(nevo::cell_t* table, const scenario& world);

}  // namespace host
