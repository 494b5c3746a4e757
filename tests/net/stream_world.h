// A small simulated world for running the stream server inside a test,
// benchmark or fuzz program: a star, two planets (one far away, one with an
// atmosphere), vessels with one small mesh each, a camera; and a stand-in for
// the render thread that holds render_mutex except for the 15 ms window of
// every frame, moves the vessels and copies the camera, as nevo_render does.
// No GL anywhere. Header only: the sanitizer, fuzz and bench programs each
// include it once.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/simtable.h"
#include "net/netscene.h"
#include "net/nevcnet.h"
#include "nevo/boundary.h"
#include "platform/socket.h"

namespace stream_world {

struct mesh {
  std::vector<nevo::sim_vertex> verts;
  std::vector<std::uint16_t> idx;
  nevo::sim_material_rec material{};
  nevo::sim_group_rec rec{};
};

struct object {
  int type = nevo::obj_vessel;
  std::string name;
  nevo::vec3 pos;
  double size = 1;
  bool atmosphere = false;
};

struct world_state {
  std::vector<object> objects;
  std::vector<mesh> meshes;  // one per object; used by vessels
  nevo::vec3 cam_pos;
  std::size_t target = 0;    // object index of the camera target
  double atm_record[12] = {};
  double params[32] = {};
  double haze_rgb[3] = {0.5, 0.6, 0.9};
  std::uint8_t bytes[32] = {};
  std::array<nevo::cell_t, nevo::sim_table_size> table{};
};

inline world_state& world() {
  static world_state w;
  return w;
}

// Where the camera and the vessels are: near the planet with the atmosphere.
constexpr double earth_x = 1.496e11;
constexpr double camera_x = earth_x + 7.0e6;

inline void* handle_of(std::size_t i) { return reinterpret_cast<void*>(i + 1); }

inline object* object_of(void* h) {
  auto i = reinterpret_cast<std::uintptr_t>(h);
  return i >= 1 && i <= world().objects.size() ? &world().objects[i - 1] : nullptr;
}

inline mesh* mesh_of(void* m) { return static_cast<mesh*>(m); }

inline void put3(double* out, const nevo::vec3& v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

inline void put_rot(double* out, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double m[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
  std::memcpy(out, m, sizeof m);
}

extern "C" {

inline std::int32_t sw_obj_count() { return static_cast<std::int32_t>(world().objects.size()); }
inline void* sw_obj_by_index(std::int32_t i) {
  return i >= 0 && static_cast<std::size_t>(i) < world().objects.size() ? handle_of(static_cast<std::size_t>(i)) : nullptr;
}
inline std::int32_t sw_obj_type(void* h) { return object_of(h) ? object_of(h)->type : 0; }
inline void sw_obj_name(void* h, char* buf, std::int32_t size) {
  std::snprintf(buf, static_cast<std::size_t>(size), "%s", object_of(h) ? object_of(h)->name.c_str() : "");
}
inline double sw_obj_size(void* h) { return object_of(h) ? object_of(h)->size : 0; }
inline double sw_obj_value2(void* h) { return object_of(h) ? object_of(h)->size / 2 : 0; }
inline void sw_obj_pos(void* h, double* out) { put3(out, object_of(h) ? object_of(h)->pos : nevo::vec3{}); }
inline void sw_obj_vec2(void*, double* out) { put3(out, {1, 2, 3}); }
inline void sw_obj_rot(void* h, double* out) { put_rot(out, 0.01 * static_cast<double>(reinterpret_cast<std::uintptr_t>(h))); }
inline void sw_cam_pos(double* out) { put3(out, world().cam_pos); }
inline void sw_cam_dir(double* out) { put3(out, {0, 0, 1}); }
inline void sw_cam_rot(double* out) { put_rot(out, 0.5); }
inline void* sw_cam_target() { return handle_of(world().target); }
inline double sw_cam_aperture() { return 0.35; }
inline std::int32_t sw_cam_internal() { return 0; }
inline void* sw_cockpit_object() { return nullptr; }
inline std::int32_t sw_cockpit_mode() { return 0; }
inline std::int32_t sw_has_atm(void* h) { return object_of(h) && object_of(h)->atmosphere; }
inline const void* sw_atm(void* h) { return sw_has_atm(h) ? world().atm_record : nullptr; }
inline void sw_atm_at(void*, double distance, void* out) {
  const double v[3] = {250, 1000, 1e-6 * distance};
  std::memcpy(out, v, sizeof v);
}
inline const void* sw_planet_param(void* h, std::int32_t code) {
  if (!sw_has_atm(h) || code < 0 || code >= 32) return nullptr;
  if (code == 6) return world().haze_rgb;
  if (code == 9 || code == 16) return &world().bytes[code];
  return &world().params[code];
}
inline void* sw_vessel(void* h) { return h; }
inline std::int32_t sw_mesh_count(void* v) { return sw_obj_type(v) == nevo::obj_vessel ? 1 : 0; }
inline void* sw_mesh_template(void*, std::int32_t) { return nullptr; }
inline void* sw_mesh_instance(void* v, std::int32_t i) {
  auto n = reinterpret_cast<std::uintptr_t>(v);
  return i == 0 && n >= 1 && n <= world().meshes.size() ? &world().meshes[n - 1] : nullptr;
}
inline std::uint16_t sw_mesh_visibility(void*, std::int32_t) { return 1; }
inline void sw_vessel_class(void*, char* buf) { std::snprintf(buf, 256, "Box"); }
inline std::int32_t sw_grp_count(void* m) { return m ? 1 : 0; }
inline nevo::sim_group_rec* sw_grp(void* m, std::int32_t i) {
  mesh* me = mesh_of(m);
  if (!me || i != 0) return nullptr;
  me->rec = {me->verts.data(), me->idx.data(), static_cast<std::int32_t>(me->verts.size()),
             static_cast<std::int32_t>(me->idx.size()), 0, -1};
  return &me->rec;
}
inline std::int32_t sw_tex_count(void*) { return 0; }
inline const nevo::sim_material_rec* sw_material(void* m, std::int32_t i) {
  return m && i == 0 ? &mesh_of(m)->material : nullptr;
}
inline nevo::srf_handle sw_mesh_tex(void*, std::int32_t) { return nullptr; }

}  // extern "C"

template <class F>
void put(int index, F fn) {
  world().table[static_cast<std::size_t>(index)] = reinterpret_cast<nevo::cell_t>(fn);
}

// A square of half-side `size` facing +z: four vertices, two triangles.
inline mesh quad_mesh(float size) {
  mesh m;
  for (int k = 0; k < 4; ++k) {
    const float x = (k & 1) ? size : -size, y = (k & 2) ? size : -size;
    m.verts.push_back({x, y, 0, 0, 0, 1, (k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : 0.0f});
  }
  m.idx = {0, 1, 2, 2, 1, 3};
  const float white[4] = {1, 1, 1, 1};
  std::memcpy(m.material.diffuse, white, sizeof white);
  m.material.power = 10;
  return m;
}

// The world: a star, a planet far from the camera, the planet with an
// atmosphere the camera is near, and `vessels` vessels within 1 km of the
// camera. Installs the simulator table and makes render_mutex.
inline void setup(int vessels) {
  world_state& w = world();
  w.objects.clear();
  w.objects.push_back({nevo::obj_star, "Sun", {0, 0, 0}, 6.96e8, false});
  w.objects.push_back({nevo::obj_planet, "Far", {5.0e9, 0, 0}, 2.0e6, false});
  w.objects.push_back({nevo::obj_planet, "Earth", {earth_x, 0, 0}, 6.371e6, true});
  for (int i = 0; i < vessels; ++i)
    w.objects.push_back({nevo::obj_vessel, "V" + std::to_string(i), {camera_x + 5.0 * i, 0, 50}, 10, false});
  w.meshes.assign(w.objects.size(), quad_mesh(2));
  w.cam_pos = {camera_x, 0, 0};
  w.target = w.objects.size() > 3 ? 3 : 0;
  for (int k = 0; k < 12; ++k) w.atm_record[k] = 100.0 * k;
  w.atm_record[7] = 6.571e6;  // byte 56: where the atmosphere ends
  w.atm_record[8] = 6.0e4;    // byte 64: its height
  for (int k = 0; k < 32; ++k) w.params[k] = 0.1 * k;
  w.bytes[9] = 1;
  using namespace nevo;
  w.table = {};
  put(sim_obj_count_i, &sw_obj_count);
  put(sim_obj_by_index_i, &sw_obj_by_index);
  put(sim_obj_type_i, &sw_obj_type);
  put(sim_obj_name_i, &sw_obj_name);
  put(sim_obj_size_i, &sw_obj_size);
  put(sim_obj_value2_i, &sw_obj_value2);
  put(sim_obj_pos_i, &sw_obj_pos);
  put(sim_obj_vec2_i, &sw_obj_vec2);
  put(sim_obj_rot_i, &sw_obj_rot);
  put(sim_cam_pos_i, &sw_cam_pos);
  put(sim_cam_dir_i, &sw_cam_dir);
  put(sim_cam_rot_i, &sw_cam_rot);
  put(sim_cam_target_i, &sw_cam_target);
  put(sim_cam_aperture_i, &sw_cam_aperture);
  put(sim_cam_internal_i, &sw_cam_internal);
  put(sim_cockpit_object_i, &sw_cockpit_object);
  put(sim_cockpit_mode_i, &sw_cockpit_mode);
  put(sim_has_atm_i, &sw_has_atm);
  put(sim_atm_i, &sw_atm);
  put(sim_atm_at_i, &sw_atm_at);
  put(sim_planet_param_i, &sw_planet_param);
  put(sim_vessel_i, &sw_vessel);
  put(sim_mesh_count_i, &sw_mesh_count);
  put(sim_mesh_template_i, &sw_mesh_template);
  put(sim_mesh_instance_i, &sw_mesh_instance);
  put(sim_mesh_visibility_i, &sw_mesh_visibility);
  put(sim_vessel_class_i, &sw_vessel_class);
  put(sim_grp_count_i, &sw_grp_count);
  put(sim_grp_i, &sw_grp);
  put(sim_tex_count_i, &sw_tex_count);
  put(sim_material_i, &sw_material);
  put(sim_mesh_tex_i, &sw_mesh_tex);
  copy_sim_table(w.table.data());
  net_init();
  cam_capture();
}

// Moves every vessel a little along x (frame n), as the simulator would between frames.
inline void step(int n) {
  for (object& o : world().objects)
    if (o.type == nevo::obj_vessel) o.pos.x += (n % 2 ? 0.5 : -0.5);
}

// Plays the render thread: holds render_mutex, and per frame moves the
// world, copies the camera at most every 10 ms and opens the 15 ms window.
struct render_loop {
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread thread;

  void start() {
    stop = false;
    thread = std::thread([this] {
      nevo::mutex_wait(nevo::render_mutex);
      auto last_capture = std::chrono::steady_clock::now();
      for (int n = 1; !stop; ++n) {
        step(n);
        nevo::stream_rate_update();
        if (std::chrono::steady_clock::now() - last_capture > std::chrono::milliseconds(10)) {
          nevo::cam_capture();
          last_capture = std::chrono::steady_clock::now();
        }
        nevo::mutex_release(nevo::render_mutex);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        nevo::mutex_wait(nevo::render_mutex);
        ++frames;
      }
      nevo::mutex_release(nevo::render_mutex);
    });
  }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  ~render_loop() { finish(); }
};

// The server running in this process on a free port of 127.0.0.1, over the
// world above, with the render thread's stand-in cycling frames.
struct in_process_server {
  render_loop render;
  int port = 0;

  void start(int vessels, int max_clients) {
    setup(vessels);
    port = 0;
    // A free port: bound and let go again just before the server takes it.
    nevo::platform::socket_id probe = nevo::platform::tcp_listen("127.0.0.1", 0, -1);
    std::string address;
    nevo::platform::socket_local(probe, address, port);
    nevo::platform::socket_close(probe, false);
    nevo::stream_settings s;
    s.address = "127.0.0.1";
    s.port = port;
    s.max_clients = max_clients;
    render.start();
    nevo::net_start(s);
  }
  void stop() {
    nevo::net_stop();
    render.finish();
  }
  ~in_process_server() { stop(); }
};

}  // namespace stream_world
