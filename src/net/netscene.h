// The scene as the stream sends it: the camera copy the render thread takes,
// and the payloads of the lists, meshes, texture answers and snapshots, read
// from the simulator, the scene record and the surface registry.
//
// WARNING: every function here reads host or scene state; the caller holds
// render_mutex (the render thread always does while it calls cam_capture).
// None of them does GL work or sends anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/maths.h"

namespace nevo {

// The camera as cam_capture last copied it from the simulator.
struct stream_camera {
  vec3 pos;           // global camera position
  vec3 dir;           // view direction
  mat3 rot;           // camera rotation
  vec3 target_pos;    // position of the camera target
  vec3 target_vec2;   // the camera target's second vector
  double aperture = 0;
  std::uint8_t cockpit3 = 0;  // 1 in the 3D cockpit (cockpit mode 3)
};
extern stream_camera stream_cam;

// Periodic snapshots leave out planets and vessels farther than these from the camera.
constexpr double planet_cull_distance = 1e9;
constexpr double vessel_cull_distance = 1e6;

// Copies the camera from the simulator (the render thread, at most every
// 10 ms). A simulator table without the camera functions leaves the copy as it was.
void cam_capture();

// The payload of 's': count, then per star the name (int32 length, bytes),
// handle, position, size and the colour (255, 242, 161, 255).
std::vector<std::uint8_t> star_list();
// The payload of 'p': count, then 421-byte planet records.
std::vector<std::uint8_t> planet_list();
// The payload of 'i': count, then 396-byte vessel records.
std::vector<std::uint8_t> vessel_list();
// The payload of 'T': count, then a 273-byte record per surface in use, in
// table order. Clears the `unsent` flag of every surface it lists.
std::vector<std::uint8_t> surface_table();

// Where the 'm' answer has got to: the object index and the mesh index of
// the next vessel mesh.
struct mesh_cursor {
  int object = 0;
  int mesh = 0;
};
// The 'm' payload of the next vessel mesh from the cursor on, which then
// moves past it; nullopt when no vessel mesh is left. The cursor survives
// releases of render_mutex between meshes: objects are found by index again.
std::optional<std::vector<std::uint8_t>> next_vessel_mesh(mesh_cursor& cursor);

// The texture file of registry slot index for a 't' request: nullopt when
// nothing is to be answered (no slot, an empty slot, a record not in use or
// without a name); "" when the name names no file in either texture folder.
std::optional<std::string> texture_file(std::int32_t index);

// The payload of 'v': full, or periodic (no stars; far planets and vessels
// left out while the ordinals still count them).
std::vector<std::uint8_t> snapshot(bool full);

}  // namespace nevo
