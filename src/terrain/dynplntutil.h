// Shared pieces of the terrain engine: the triangle index table of every
// block, point angles, the planet lock, the fault path, and the default
// height and colour functions over the planet's sources.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "base/asys.h"
#include "base/maths.h"
#include "terrain/dynplntbase.h"

namespace nevo {

// ---- the triangle index table ----

// Two triangles per grid cell (row i, column j, a = 9i + j): (a, a+1, a+10)
// and (a, a+10, a+9), cells row-major. Filled at start-up; never changes.
extern std::uint16_t tri_index[blk_indices];
// The skirt strips hung from the four sides, facing out of the block (strip
// s's vertex m is skirt vertex blk_verts + 9s + m, under border vertex
// skirt_border[9s + m]; the strips are rows 0 and 8, then columns 0 and 8).
extern std::uint16_t skirt_index[skirt_indices];
extern std::uint8_t skirt_border[skirt_verts];
// Fills tri_index and the skirt tables (idempotent).
void build_tri_index();

// ---- angles ----

// Latitude (atan(y / sqrt(x^2 + z^2)), pi/2 on the axis) and longitude
// (atan2(z, x) + pi in 0..2pi, 3pi/2 on the axis) of a planet-frame point.
void point_latlon(const vec3& p, double& lat, double& lon);

// ---- the worker flag and the planet lock ----

// The worker thread runs (ocfg.worker_running, read and written atomically).
bool worker_runs();
void set_worker_runs(bool on);

// The one planet lock shared by every terrain planet; re-entrant.
os_mutex* planet_lock();

// Marks the calling thread as the worker: when it takes the planet lock
// while another thread waits for it, it lets that thread have it first.
void mark_worker_thread();

// Holds the planet lock for a scope while the worker thread runs.
struct plock {
  bool held = false;
  plock();
  ~plock();
  plock(const plock&) = delete;
  plock& operator=(const plock&) = delete;
};

// ---- the fault path ----

// Receives every fault of the engine after its log line: the routine's tag,
// the text and the fatal message index. The default takes the fatal path and
// never returns; when a handler returns, the faulting call raises terrain_abort.
using terrain_fatal_fn = void (*)(int code, const std::string& tag, const std::string& text);
// Replaces the handler; nullptr restores the default. Returns the previous one.
terrain_fatal_fn set_terrain_fatal_handler(terrain_fatal_fn fn);

// Raised once a fault has been reported, so that the callers above do not
// report it again.
struct terrain_abort : std::exception {
  const char* what() const noexcept override { return "terrain fault"; }
};

// Logs "Error: " + text under tag and takes the fatal path with code.
[[noreturn]] void terrain_fatal(std::string_view tag, const std::string& text, int code);
// The same with the usual message index: 1 while the worker thread runs, else 0.
[[noreturn]] void terrain_fault(std::string_view tag, const std::string& text);
// Logs without taking the fatal path (faults that are not fatal).
void terrain_notice_error(std::string_view tag, const std::string& text);

// Runs work; any error other than an already reported one is reported under
// tag with the text that text_of gives for it (called with the error's own
// message) and takes the fatal path.
template <class F, class T>
auto fault_guard(std::string_view tag, T&& text_of, F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const terrain_abort&) {
    throw;
  } catch (const std::exception& e) {
    terrain_fault(tag, text_of(std::string(e.what())));
  }
}

// Raises "Assertion failure" with this file and line when the block is not alive.
void check_block(const blocktyp* b, const char* file, int line);

// ---- default sources ----

// Height of the surface over the point's direction (flats, the terrain
// function, global and local heightmaps, bases and craters); pos receives the
// displaced position.
double DefGetH(roampl& pl, const vec3& p, vec3& pos);
// Colour at a point of the sphere for a block level and detail factor (tiles,
// planet texture or the colour by height, colour maps, microtexture).
std::uint32_t defgetc(roampl& pl, const vec3& p, int level, double detail);

// Water height, base floor, marked base floor and flat rectangle heights.
constexpr double h_water = -0.9, h_base = -0.1, h_marked = -0.19, h_flat = -0.8;
// True when a height marks water (within 0.00005 of -0.9).
bool is_water_height(double h);

}  // namespace nevo
