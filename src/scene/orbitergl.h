// Vessels and surface bases from the simulator: the simulator's meshes turned
// into engine meshes, the mesh set of every vessel and base (kept a while
// after its object leaves, so a vessel that returns soon finds its meshes
// again), and the per-frame synchronisation of the scene's object list.
// Everything runs on the client module's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "assets/grph.h"
#include "core/nevodata.h"
#include "nevo/boundary.h"

namespace nevo {

// One converted simulator mesh.
struct msmrec {
  typmsh* mesh = nullptr;  // owned by the library-wide mesh pool
  void* handle = nullptr;  // the simulator mesh it came from
};

// Loading messages of vessel and base loading ("Loading Vessel (...)");
// the library installs the loading-dialog routine at load. Null: none.
using progress_hook = void (*)(const std::string& message);
extern progress_hook vessel_progress;

// Called for every mesh about to be freed with its mesh set (the renderer
// drops its buffers); the library installs it at load. Null: none.
using mesh_release_fn = void (*)(const typmsh& mesh);
extern mesh_release_fn mesh_release_hook;

// A mesh set that no object record has used for this many synchronisations
// is released with the meshes only it holds; so are the longest idle ones
// while more than max_idle_mesh_sets are idle. A vessel that returns before
// then gets its old set back; one that returns later is converted anew.
constexpr int mesh_set_keep_frames = 600;
constexpr std::size_t max_idle_mesh_sets = 32;

// Converts a simulator mesh into an engine mesh; keep = 1 registers it for
// find_mesh; fix applies the deltaglider display-surface correction. A null
// simulator mesh gives an empty mesh (loaded 0). Null (logged) on failure.
// Without load_textures, texture files not loaded yet stay so (no GL work:
// the stream server converts on its own threads).
typmsh* ldmsh(void* sim_mesh, int keep, bool fix, bool load_textures = true);
// The kept engine mesh converted from that simulator mesh, or null.
typmsh* find_mesh(void* sim_mesh);
// Fills mesh slot index of a vessel's mesh set from the simulator.
void load_vessel_mesh(draw_rec& set, int index, bool fix);
// The mesh set of a vessel or base handle, made (and its meshes converted) the first time.
draw_rec* prcsmobmsh(void* handle, const std::string& name, const std::string& cls, bool is_base);
// Brings scn.objects in line with the simulator: removal, update, new
// records; then releases the mesh sets idle beyond the bounds above.
void sync_objects(nevoscene& scn);
// Whether a mesh is one of the engine meshes made here and not yet freed.
bool mesh_alive(const typmsh* mesh);
// The number of mesh sets kept.
std::size_t mesh_set_count();
// Releases the geometry of a mesh converted with keep = 0.
void free_temp_mesh(typmsh* mesh);

// Whether the vessel class gets the deltaglider correction ("deltaglider", "dg-s", any case).
bool dg_class(const std::string& cls);
// The mesh set of a handle, or null (no simulator calls).
draw_rec* find_mesh_set(void* handle);

// The work of nevo_meshop (the failure guard is the caller's): op 0 hands out
// a vessel's engine mesh, 1 edits a group, 2 rebinds a texture, 3 handles a
// mesh event of a vessel, 4 changes a material.
void meshop_work(std::int32_t op, void** mesh_ptr, std::int32_t vessel_slot, cell_t a4, std::int32_t a5,
                 void* group_edit);

// Forgets every converted mesh and mesh set (tests start from nothing).
void reset_vessel_state();

}  // namespace nevo
