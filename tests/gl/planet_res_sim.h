// A small simulator for the planet tests: bodies with a name, type, position,
// radius, atmosphere record and planet parameters, answered through the
// library's simulator table. Header only, shared by the planet tests with
// and without a GL context.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/simtable.h"
#include "nevo/boundary.h"

namespace planetsim {

struct body {
  std::string name;
  int type = nevo::obj_planet;
  nevo::vec3 pos;
  double radius = 1;
  bool atm = false;
  std::array<double, 12> atm_record{};      // byte offset 8 k holds entry k
  std::map<int, std::array<double, 3>> params;  // doubles by code (code 6 uses all three)
  std::array<std::uint8_t, 32> bytes{};     // byte parameters by code (9, 16)
};

inline std::vector<body>& bodies() {
  static std::vector<body> b;
  return b;
}

// What the library last asked sim_atm_at: the handle and the distance.
struct atm_query {
  void* obj = nullptr;
  double distance = -1;
};
inline atm_query& last_atm_query() {
  static atm_query q;
  return q;
}
// Density sim_atm_at answers (at byte 16 of its record).
inline double& density_answer() {
  static double d = 0;
  return d;
}

inline body* body_of(void* h) {
  auto i = reinterpret_cast<std::uintptr_t>(h);
  return i >= 1 && i <= bodies().size() ? &bodies()[i - 1] : nullptr;
}

inline std::int32_t obj_count() { return static_cast<std::int32_t>(bodies().size()); }
inline void* obj_by_index(std::int32_t i) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1)); }
inline std::int32_t obj_type(void* h) { return body_of(h) ? body_of(h)->type : 0; }
inline void obj_name(void* h, char* buf, std::int32_t size) {
  std::snprintf(buf, static_cast<std::size_t>(size), "%s", body_of(h) ? body_of(h)->name.c_str() : "");
}
inline double obj_size(void* h) { return body_of(h) ? body_of(h)->radius : 0; }
inline void obj_pos(void* h, double* out) {
  const nevo::vec3 p = body_of(h) ? body_of(h)->pos : nevo::vec3{};
  out[0] = p.x, out[1] = p.y, out[2] = p.z;
}
inline std::int32_t has_atm(void* h) { return body_of(h) && body_of(h)->atm ? 1 : 0; }
inline const void* atm(void* h) { return body_of(h) && body_of(h)->atm ? body_of(h)->atm_record.data() : nullptr; }
inline void atm_at(void* h, double d, void* out) {
  last_atm_query() = {h, d};
  const double rec[3] = {250, 50000, density_answer()};
  std::memcpy(out, rec, sizeof rec);
}
inline const void* planet_param(void* h, std::int32_t code) {
  body* b = body_of(h);
  if (!b) return nullptr;
  if (code == 9 || code == 16) return &b->bytes[static_cast<std::size_t>(code)];
  auto it = b->params.find(code);
  return it == b->params.end() ? nullptr : it->second.data();
}

// Makes these bodies the simulator's objects.
inline void install(std::vector<body> list) {
  bodies() = std::move(list);
  std::array<nevo::cell_t, nevo::sim_table_size> t{};
  auto put = [&](int i, auto fn) { t[static_cast<std::size_t>(i)] = reinterpret_cast<nevo::cell_t>(fn); };
  put(nevo::sim_obj_count_i, &obj_count);
  put(nevo::sim_obj_by_index_i, &obj_by_index);
  put(nevo::sim_obj_type_i, &obj_type);
  put(nevo::sim_obj_name_i, &obj_name);
  put(nevo::sim_obj_size_i, &obj_size);
  put(nevo::sim_obj_pos_i, &obj_pos);
  put(nevo::sim_has_atm_i, &has_atm);
  put(nevo::sim_atm_i, &atm);
  put(nevo::sim_atm_at_i, &atm_at);
  put(nevo::sim_planet_param_i, &planet_param);
  nevo::copy_sim_table(t.data());
}

// Handle of body i.
inline void* handle(std::size_t i) { return obj_by_index(static_cast<std::int32_t>(i)); }

}  // namespace planetsim
