// The terrain engine at work: start-up, the worker thread that refines the
// current planet in steps with time budgets, the hand-over of that planet,
// and block textures (the pool, row-by-row generation on the worker, the
// upload of finished textures on the render thread).
//
// Threads: the render thread makes every call here except MainCall; the
// worker runs MainCall. All GL work stays on the render thread: while the
// worker runs, a finished texture is only marked for upload (UploadHTex) and
// a released one is queued for deletion (FlushHTex).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terrain/dynplntbase.h"

namespace nevo {

// Terrain start-up (once; later calls do nothing): StartTerrain, then the
// detail textures prefix + "detail01.dds" and "detail02.dds" (needs GL).
void InitTerrain(const std::string& prefix);
// The start-up without GL: configuration defaults and gravik.cfg, the worker
// thread, the language built-ins, the triangle index table.
void StartTerrain();
// Ends the worker thread (it leaves the current planet first) and forgets
// the start-up. at_unload: the library is being unloaded.
void StopTerrain(bool at_unload);
// InitTerrain or StartTerrain has run (and StopTerrain not since).
bool terrain_started();

// The worker thread's procedure.
void MainCall();
// Takes the current planet away from the worker; returns once the worker has
// acknowledged, so nothing of that planet is touched any more.
void DetachWorker();
// Makes a planet the worker's current one, detaching the previous one first.
void AttachWorker(roampl& pl);
// Detaches the worker when it refines this planet.
void detach_if_current(roampl& pl);
// The enable flag: the worker may refine its current planet (a drawing call
// without a worker thread takes the worker's step itself only then).
bool worker_enabled();
// The worker's current planet, or null.
roampl* current_planet();
// Worker steps done since start-up (for tools and tests).
std::uint64_t worker_steps();
// Worker steps in a row, up to now, that found nothing to do on the current
// planet: its tree is settled around the focus and every texture is done.
std::uint64_t worker_idle_steps();

// One worker step on an active planet: the main queue alone while it has
// entries, else priorities, splits and unites, then textures. True when it
// changed something (a main-queue entry, a split or unite asked for, a texture row).
bool RmTessel(roampl& pl);

// Block texture set-up for a new block (a root computes its texture at once).
void MkBlkTex(roampl& pl, blocktyp* b);
// Computes rows of the block's own texture; without forced it stops after a
// row once the main timer shows more than the main-queue budget. True when
// the texture is complete.
bool BlkTexGen(roampl& pl, blocktyp* b, bool forced);
// A finished texture: uploaded now when no worker runs, else marked for upload.
void GetHTex(roampl& pl, btextyp* t);
// Releases a texture's GL texture (queued for the render thread while the worker runs).
void DefFreeHTex(roampl& pl, btextyp* t);

// The (N-1) x (N-1) RGBA image of a texture: every row but the middle one
// (N div 2), every column but the last.
std::vector<std::uint8_t> htex_image(const btextyp& t, int n);
// Render thread: makes the GL texture of a complete texture now.
void UploadHTex(roampl& pl, btextyp* t);
// Render thread: deletes the GL textures the worker released.
void FlushHTex(roampl& pl);
// Render thread: deletes every GL texture of the planet's blocks.
void htex_release_all(roampl& pl);
// GL name of detail texture 1 or 2 (0 when it could not be loaded).
std::uint32_t detail_texture(int k);

}  // namespace nevo
