// A small simulator for the synchronisation tests: objects, vessels with
// meshes, exhausts, thrusters and animations, and surface bases of planets,
// answered through the library's simulator table and host callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/maths.h"
#include "nevo/boundary.h"

namespace fake {

struct group {
  std::vector<nevo::sim_vertex> verts;
  std::vector<std::uint16_t> idx;
  std::int32_t material = -1;
  std::int32_t texture = 0;
  nevo::sim_group_rec rec{};
};

struct mesh {
  std::vector<group> groups;
  std::vector<nevo::sim_material_rec> materials;
  std::vector<nevo::srf_handle> textures;  // by texture index + 1
  int tex_count = 0;
};

struct exhaust {
  double level = 0, length = 1, width = 1;
  nevo::vec3 pos, dir{0, 0, -1};
  nevo::srf_handle tex = nullptr;
};

struct object {
  int type = nevo::obj_vessel;
  std::string name;
  std::string cls;
  nevo::vec3 pos;
  double size = 1;
  std::vector<mesh*> meshes;          // instances
  std::vector<mesh*> templates;       // template handles (or null)
  std::vector<std::uint16_t> vis;
  std::vector<nevo::vec3> ofs;
  std::vector<exhaust> exhausts;
  std::vector<double> thrusters;
  std::vector<nevo::sim_anim_rec> anims;
  void* base_planet = nullptr;        // bases: the planet they belong to
  bool present = true;                // false: not enumerated
};

struct world {
  std::vector<object> objects;        // enumerated through sim_obj_by_index
  std::vector<object> bases;          // enumerated through sim_base of their planet
  void* ref_body = nullptr;
  bool cam_internal = false;
  void* cockpit_object = nullptr;
  int cockpit_mode = 0;
  nevo::vec3 cam_pos;
  // Animation transform records by identifier.
  std::vector<nevo::sim_anim_transform> transforms;
  // sim_obj_by_index and sim_base calls so far.
  int list_calls = 0;
  // What host_objectadded received: (object handle, slot).
  std::vector<std::pair<void*, int>> added;
  // host_basemeshes lists, per base index.
  std::vector<std::vector<void*>> base_meshes;
  // host_vcsurface answers: kind 0 first, then kind 1 by index, with (mesh, group).
  std::vector<std::pair<nevo::srf_handle, std::pair<int, int>>> vc;
};

extern world w;

// Handles the fake hands out.
void* object_handle(std::size_t i);   // objects[i]
void* vessel_handle(std::size_t i);   // the vessel of objects[i]
void* base_handle(std::size_t i);     // bases[i]

// Installs the table entries and the callbacks; clears the world.
void install();
// Removes them again.
void uninstall();

// A square of two triangles in the plane z, with a material.
group square(float z, float size, std::int32_t material);

}  // namespace fake
