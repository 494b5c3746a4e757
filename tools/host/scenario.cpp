/*
 * Reads a scenario file into the world description. Entries are handled in file order: until the
 * first object they set global values, afterwards they belong to the object begun last. Keys not
 * known here are offered in turn to the path, planet and vessel readers, and vessel copies are
 * expanded once all entries are in.
 */
#include "scenario.h"

#include <cmath>
#include <numbers>
#include <cstdlib>

#include "paths.h"
#include "planets.h"
#include "vessels.h"
#include "terrain/parser.h"

namespace host {

namespace {

vec3 triple_of(const nevo::parserectyp& e) { return {e.triple.x, e.triple.y, e.triple.z}; }

int type_of(const std::string& v) {
  if (v == "star") return type_star;
  if (v == "planet") return type_planet;
  if (v == "base") return type_base;
  // Any other word, misspelled ones included, makes a vessel.
  return type_vessel;
}

}  // namespace

mat3 rotation_of(const vec3& a) {
  // Angles (90, 0, 0) turn y into z: the second column becomes (0, 0, 1).
  const double d = std::numbers::pi / 180;
  double cx = std::cos(a[0] * d), sx = std::sin(a[0] * d);
  double cy = std::cos(a[1] * d), sy = std::sin(a[1] * d);
  double cz = std::cos(a[2] * d), sz = std::sin(a[2] * d);
  // Rz * Ry * Rx
  return {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx,
          sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx,
          -sy,     cy * sx,                cy * cx};
}

bool load_scenario(const std::string& file, scenario& out, std::string& reason) {
  auto entries = nevo::ReadCfg(file, true, '=');
  // A file that yields no entries is refused just like an unreadable one.
  if (entries.empty()) {
    reason = "cannot read scenario " + file;
    return false;
  }
  object* cur = nullptr;
  for (const auto& e : entries) {
    std::string key = e.name;
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!key.empty() && key.front() == ' ') key.erase(key.begin());
    std::string value = e.value;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();

    if (key == "object") {
      out.objects.push_back({});
      // Adding an object may move the vector's storage, so cur is set anew after each push_back
      // and must not be kept across one.
      cur = &out.objects.back();
      cur->name = value;
      continue;
    }
    // There is no way back to the global keys: a camera_pos after an object line is offered to
    // that object's readers.
    if (cur) {
      if (key == "type") cur->type = type_of(value);
      else if (key == "pos") cur->pos = triple_of(e);
      else if (key == "angles") cur->angles = triple_of(e);
      else if (key == "size") cur->size = e.real;
      else if (key == "value2") cur->value2 = e.real;
      else if (key == "vec2") cur->vec2 = triple_of(e);
      else if (!path_key(cur->motion, key, e) && !planet_key(*cur, key, e)) vessel_key(*cur, key, e);
      continue;
    }
    if (key == "paused") out.paused = e.flag;
    else if (key == "camera_target") out.camera_target = value;
    else if (key == "camera_pos") out.camera_pos = triple_of(e);
    else if (key == "camera_dir") out.camera_dir = triple_of(e);
    else if (key == "camera_angles") out.camera_angles = triple_of(e);
    else if (key == "camera_aperture") out.camera_aperture = e.real;
    else if (key == "camera_internal") out.camera_internal = e.flag;
    else if (key == "cockpit_mode") out.cockpit_mode = e.ival;
    else if (key == "star_params") out.star_params = triple_of(e);
    else if (key == "star_log") out.star_log = e.flag;
    else if (key.rfind("config", 0) == 0 && key.size() > 6 &&
             key.find_first_not_of("0123456789", 6) == std::string::npos)
      out.config[std::atoi(key.c_str() + 6)] = e.real;
    else if (!path_global_key(out, key, e)) vessel_global_key(key, e);
  }
  // Has to wait for the end of the loop, when the object list is complete and cur is no longer
  // used.
  expand_vessel_copies(out);
  return true;
}

}  // namespace host
