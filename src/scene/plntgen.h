// Texture levels for planets that have no texture files but a terrain file:
// one job at a time renders the tile images of a set's next level from the
// terrain engine's colour function (the cloud function for the cloud layer)
// on a thread of its own, and the render thread turns the finished images
// into the set's textures when the set asks again.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/planetres.h"

namespace nevo {

// Texels along the side of a generated tile image: 64 for level 1, 128 for
// level 2, 256 above.
int gen_tile_size(int level);

// The tile images of one level (level_tiles(level) of them, RGBA rows from
// the top, the texel centres sampled) from a planet's colour function, or
// its cloud function. A stop request, checked once per row, leaves the
// result empty.
std::vector<std::vector<std::uint8_t>> gen_level_images(roampl& pl, int level, bool clouds,
                                                        const std::atomic<bool>* stop = nullptr);

// For a set without a texture file that wants `level`: makes the finished
// images of its next level textures, a few per call, and adopts them when all
// are made (its level rises by one), or starts that level when no job runs; a
// finished job the set no longer wants is dropped. Does nothing while the job
// runs or belongs to another set.
void gen_set_level(planet_rec& p, opmeshrec& set, bool clouds, int level, const std::string& name);

// A job runs for the set, or holds its finished images.
bool gen_busy(const opmeshrec& set);
// Finished images of the set's job not yet made textures (0 while it runs).
int gen_pending_uploads(const opmeshrec& set);
// Ends the work for a planet's drawing record (its sets are going away).
void gen_forget(const drawplanetrec& dp);
// Ends all of it, waiting for the thread (library unload).
void gen_stop();

}  // namespace nevo
