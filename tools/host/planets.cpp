/*
 * Answers the library's questions about planets from a table of prepared records. planet_key
 * collects the settings while the scenario is read; install_planet_functions then copies them into
 * one state per object and enters the four answering functions in the simulator table. Those
 * functions find the state through the object handle and hand out pointers into it, so such
 * pointers hold only until the next install.
 */
#include "planets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace host {

namespace {

// What the library reads of one object, at addresses that stay put while it runs.
struct planet_state {
  bool planet = false;
  double radius = 0;
  planet_cfg cfg;
  double atm_record[12] = {};   // byte offset 8 k holds entry k
  double params[32] = {};       // doubles by code
  double haze_rgb[3] = {};      // code 6
  std::uint8_t bytes[32] = {};  // bytes by code (9, 16)
};

std::vector<planet_state> states;

// A handle is the object's index plus one, so handle 1 means states[0] and null means no object.
// Objects that are not planets give null as well, which lets the callers below treat both cases
// alike.
planet_state* state_of(void* obj) {
  auto i = reinterpret_cast<std::uintptr_t>(obj);
  if (i == 0 || i > states.size() || !states[i - 1].planet) return nullptr;
  return &states[i - 1];
}

vec3 triple_of(const nevo::parserectyp& e) { return {e.triple.x, e.triple.y, e.triple.z}; }

extern "C" {

std::int32_t has_atm(void* obj) {
  const planet_state* s = state_of(obj);
  return s && s->cfg.atmosphere ? 1 : 0;
}

const void* atm(void* obj) {
  const planet_state* s = state_of(obj);
  return s && s->cfg.atmosphere ? s->atm_record : nullptr;
}

// Temperature, pressure and density (three doubles) at a distance from the
// planet's centre, which is what the library passes for a planet.
void atm_at(void* obj, double distance, void* out) {
  // Without an atmosphere, or for an unknown object, the three zeros are still written, so the
  // caller never reads stale values.
  if (!out) return;
  double v[3] = {0, 0, 0};
  if (const planet_state* s = state_of(obj); s && s->cfg.atmosphere) {
    // Distances below the surface count as height 0.
    const double h = std::max(distance - s->radius, 0.0);
    // Pressure and density fall off together and are cut to zero from atm_top up. With a scale of
    // 8000 m, a height of 8000 m gives f = 0.368, so about 37275 Pa.
    const double f = h < s->cfg.atm_top ? std::exp(-h / s->cfg.atm_scale) : 0.0;
    // The temperature falls 6.5 degrees per kilometre up to 11 km and stays at 216.65 K above
    // that, even where the pressure is zero.
    v[0] = 288.15 - std::min(h, 11000.0) * 0.0065;
    v[1] = 101325 * f;
    v[2] = s->cfg.atm_density * f;
  }
  std::memcpy(out, v, sizeof v);
}

// The code decides what the pointer leads to: one double, three doubles for code 6, or a single
// byte for 9 and 16. The caller has to read it as that type.
const void* planet_param(void* obj, std::int32_t code) {
  const planet_state* s = state_of(obj);
  if (!s) return nullptr;
  switch (code) {
    case 3: case 4: case 5: case 10: case 11: case 17: case 18: return &s->params[code];
    case 6: return s->haze_rgb;
    case 9: case 16: return &s->bytes[code];
    default: return nullptr;
  }
}

}  // extern "C"

}  // namespace

bool planet_key(object& obj, const std::string& key, const nevo::parserectyp& e) {
  static const char* const keys[] = {"atmosphere", "atm_density", "atm_top", "atm_height", "atm_scale",
                                     "atm_colour", "haze_colour", "haze_density", "haze_ring", "clouds",
                                     "cloud_shift", "cloud_alt", "cloud_rotation", "rings", "ring_inner",
                                     "ring_outer"};
  // This list decides whether a key is taken, so a new key needs an entry here and a branch below.
  if (std::none_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; })) return false;
  // Created at the first planet key, so an object without such keys keeps a null pointer and gets
  // the defaults at install.
  if (!obj.planet) obj.planet = std::make_shared<planet_cfg>();
  planet_cfg& c = *obj.planet;
  if (key == "atmosphere") c.atmosphere = e.flag;
  else if (key == "atm_density") c.atm_density = e.real;
  else if (key == "atm_top") c.atm_top = e.real;
  else if (key == "atm_height") c.atm_height = e.real;
  else if (key == "atm_scale") c.atm_scale = std::max(e.real, 1.0);
  else if (key == "atm_colour") c.atm_colour = triple_of(e);
  else if (key == "haze_colour") c.haze_colour = triple_of(e);
  else if (key == "haze_density") c.haze_density = e.real;
  else if (key == "haze_ring") c.haze_ring = e.real;
  else if (key == "clouds") c.clouds = e.flag;
  else if (key == "cloud_shift") c.cloud_shift = e.real;
  else if (key == "cloud_alt") c.cloud_alt = e.real;
  else if (key == "cloud_rotation") c.cloud_rotation = e.real;
  else if (key == "rings") c.rings = e.flag;
  else if (key == "ring_inner") c.ring_inner = e.real;
  else if (key == "ring_outer") c.ring_outer = e.real;
  return true;
}

void install_planet_functions(nevo::cell_t* table, const scenario& world) {
  // Every object gets a slot, planet or not, so that handles index this vector directly. Its size
  // stays fixed until the next install, which keeps the addresses handed out valid.
  states.assign(world.objects.size(), planet_state{});
  for (std::size_t i = 0; i < world.objects.size(); ++i) {
    const object& o = world.objects[i];
    planet_state& s = states[i];
    if (o.type != type_planet) continue;
    s.planet = true;
    s.radius = o.size;
    if (o.planet) s.cfg = *o.planet;
    const planet_cfg& c = s.cfg;
    s.atm_record[0] = 101325;                 // surface pressure
    s.atm_record[1] = c.atm_density;          // byte 8
    s.atm_record[2] = 286.91;                 // gas constant of dry air
    s.atm_record[3] = 1.4;                    // ratio of specific heats
    // Measured from the centre, unlike atm_top: a radius of 6371000 and a top of 200000 give
    // 6571000.
    s.atm_record[7] = o.size + c.atm_top;     // byte 56: radius where the atmosphere ends
    s.atm_record[8] = c.atm_height;           // byte 64
    s.atm_record[9] = c.atm_colour[0];        // bytes 72..95
    s.atm_record[10] = c.atm_colour[1];
    s.atm_record[11] = c.atm_colour[2];
    s.params[3] = c.haze_ring;
    s.params[4] = c.haze_density;
    s.params[5] = c.cloud_shift;
    s.params[10] = c.cloud_alt;
    s.params[11] = c.cloud_rotation;
    s.params[17] = c.ring_inner;
    s.params[18] = c.ring_outer;
    for (int k = 0; k < 3; ++k) s.haze_rgb[k] = c.haze_colour[static_cast<std::size_t>(k)];
    s.bytes[9] = c.clouds ? 1 : 0;
    s.bytes[16] = c.rings ? 1 : 0;
  }
  using namespace nevo;
  table[sim_has_atm_i] = reinterpret_cast<cell_t>(&has_atm);
  table[sim_atm_i] = reinterpret_cast<cell_t>(&atm);
  table[sim_atm_at_i] = reinterpret_cast<cell_t>(&atm_at);
  table[sim_planet_param_i] = reinterpret_cast<cell_t>(&planet_param);
}

}  // namespace host
