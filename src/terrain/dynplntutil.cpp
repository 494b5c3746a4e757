/*
 * Supplies what the rest of the terrain engine leans on: index tables for drawing a block, the
 * lock between the worker and other threads, the way faults are reported, and the default height
 * and colour of a point. The tables have to be filled by build_tri_index before use. Errors inside
 * the height and colour functions go through fault_guard to terrain_fatal, which logs, calls the
 * handler and throws. defgetc asks the planet's height function when the planet is coloured by
 * height.
 */
#include "terrain/dynplntutil.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "core/log.h"
#include "terrain/dynplntfiles.h"

namespace nevo {

std::uint16_t tri_index[blk_indices];
std::uint16_t skirt_index[skirt_indices];
std::uint8_t skirt_border[skirt_verts];

namespace {

constexpr double pi = 3.14159265358979323846;

// Drops the tag and text, which terrain_fatal has logged by then.
void default_fatal(int code, const std::string&, const std::string&) { fatal_stop(code, ""); }

std::atomic<terrain_fatal_fn> fatal_handler{&default_fatal};

// Threads other than the worker waiting for the planet lock. The lock is not
// fair: the worker, which takes it for every tree change in a row, would
// otherwise take it back the moment it lets go, and a drawing call could wait
// out a whole main-queue budget.
std::atomic<int> lock_waiters{0};
thread_local bool on_worker = false;

// Byte k counted from the lowest, so 0 is red: for 0xFF804020 it gives 0x20.
std::uint8_t channel(std::uint32_t c, int k) { return static_cast<std::uint8_t>(c >> (8 * k)); }

// Replaces one byte and keeps the other three. The value is rounded with ties to even and limited
// to a byte: 254.5 gives 254, 300 gives 255 and -3 gives 0.
std::uint32_t with_channel(std::uint32_t c, int k, double v) {
  const double r = round_even(v);
  const std::uint32_t b = r <= 0 ? 0u : (r >= 255 ? 255u : static_cast<std::uint32_t>(r));
  return (c & ~(0xFFu << (8 * k))) | (b << (8 * k));
}

// Bilinear on the first three bytes of a band of the planet texture.
std::uint32_t band_sample(const pltexband& b, double x, double y) {
  // A band without enough pixels gives opaque mid grey instead of reading past its end.
  if (b.w <= 0 || b.h <= 0 || b.pixels.size() < static_cast<std::size_t>(b.w) * b.h) return 0xFF808080u;
  // The negated test also turns NaN into 0, so the casts to int below are defined.
  if (!(x >= 0)) x = 0;
  if (!(y >= 0)) y = 0;
  if (x > b.w - 1) x = b.w - 1;
  if (y > b.h - 1) y = b.h - 1;
  const int c0 = static_cast<int>(x), r0 = static_cast<int>(y);
  // At the last column or row the neighbour is the pixel itself; the sample does not wrap round to
  // the other side.
  const int c1 = c0 + 1 < b.w ? c0 + 1 : b.w - 1, r1 = r0 + 1 < b.h ? r0 + 1 : b.h - 1;
  const double fx = x - c0, fy = y - r0;
  auto px = [&](int c, int r) { return b.pixels[static_cast<std::size_t>(r) * b.w + c]; };
  std::uint32_t out = 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const double v = (1 - fx) * (1 - fy) * channel(px(c0, r0), k) + fx * (1 - fy) * channel(px(c1, r0), k) +
                     (1 - fx) * fy * channel(px(c0, r1), k) + fx * fy * channel(px(c1, r1), k);
    out = with_channel(out, k, v);
  }
  return out;
}

// The colour of the ground at height h from the planet's colour steps:
// linear between two steps, the end steps' colours beyond them.
std::uint32_t colour_at_height(const std::vector<height_colour>& steps, double h) {
  // Counts the steps at or below h, which needs a non-empty list in rising order of height.
  std::size_t k = 0;
  while (k < steps.size() && steps[k].height <= h) ++k;
  vec3 c;
  if (k == 0) {
    c = steps.front().rgb;
  } else if (k == steps.size()) {
    c = steps.back().rgb;
  } else {
    const height_colour &a = steps[k - 1], &b = steps[k];
    // Never divides by zero, since a.height <= h < b.height here. With steps at 0 and 100 and h =
    // 25, f is 0.25 and the lower step's colour weighs three quarters.
    const double f = (h - a.height) / (b.height - a.height);
    c = vadd(vscale(a.rgb, 1 - f), vscale(b.rgb, f));
  }
  std::uint32_t out = 0xFF000000u;
  out = with_channel(out, 0, c.x);
  out = with_channel(out, 1, c.y);
  return with_channel(out, 2, c.z);
}

bool rgb_is(std::uint32_t c, int r, int g, int b) {
  return channel(c, 0) == r && channel(c, 1) == g && channel(c, 2) == b;
}

}  // namespace

void build_tri_index() {
  int k = 0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      // Nine vertices make a row, so a + 9 lies one row further. Cell (1, 2) has a = 11 and gives
      // 11, 12, 21 and 11, 21, 20.
      const int a = 9 * i + j;
      const int t[6] = {a, a + 1, a + 10, a, a + 10, a + 9};
      for (int v : t) tri_index[k++] = static_cast<std::uint16_t>(v);
    }
  // The sides in the order rows 0 and 8, columns 0 and 8.
  for (int m = 0; m < 9; ++m) {
    // Each strip has nine vertices of its own, so a corner of the block appears in two strips.
    // Vertex 3 of strip 1 hangs under border vertex 75.
    skirt_border[m] = static_cast<std::uint8_t>(m);
    skirt_border[9 + m] = static_cast<std::uint8_t>(72 + m);
    skirt_border[18 + m] = static_cast<std::uint8_t>(9 * m);
    skirt_border[27 + m] = static_cast<std::uint8_t>(9 * m + 8);
  }
  // Each strip faces out of its block, the way the grid's triangles face
  // up: a gap at the border shows the outer face of the block beyond's skirt.
  k = 0;
  for (int s = 0; s < 4; ++s)
    for (int m = 0; m < 8; ++m) {
      int e0 = skirt_border[9 * s + m], e1 = skirt_border[9 * s + m + 1];
      int s0 = blk_verts + 9 * s + m, s1 = s0 + 1;
      if (s == 0 || s == 3) {  // row 0 and column 8 run the other way round
        std::swap(e0, e1);
        std::swap(s0, s1);
      }
      // Two triangles per border edge. The first edge of strip 1 joins 72 and 73 to blk_verts + 9
      // and blk_verts + 10.
      const int t[6] = {e0, e1, s1, e0, s1, s0};
      for (int v : t) skirt_index[k++] = static_cast<std::uint16_t>(v);
    }
}

void point_latlon(const vec3& p, double& lat, double& lon) {
  const double q = std::sqrt(p.x * p.x + p.z * p.z);
  // On the axis q is 0 and the division has to be avoided. Only the direction of p counts, not its
  // length.
  lat = q == 0 ? (p.y < 0 ? -pi / 2 : pi / 2) : std::atan(p.y / q);
  // atan2 is continuous across x = 0 on both sides of the axis: only the
  // axis itself (x = z = 0) needs a longitude of its own.
  lon = q == 0 ? 3 * pi / 2 : std::atan2(p.z, p.x) + pi;
}

// The flag is a plain byte in the configuration, so access from several threads has to go through
// this pair of functions.
bool worker_runs() { return std::atomic_ref<std::uint8_t>(ocfg.worker_running).load() != 0; }

void set_worker_runs(bool on) { std::atomic_ref<std::uint8_t>(ocfg.worker_running).store(on ? 1 : 0); }

os_mutex* planet_lock() {
  static os_mutex* const lock = [] {
    os_mutex* m = mutex_create();  // created owned by this thread
    // Without this the thread that happened to ask first would hold the lock from then on.
    mutex_release(m);
    return m;
  }();
  return lock;
}

void mark_worker_thread() { on_worker = true; }

plock::plock() {
  if (!worker_runs()) return;
  os_mutex* m = planet_lock();
  // Tested before anything else: a worker that already holds the lock would otherwise sit out the
  // delay below for threads that cannot get it until the worker lets go.
  if (m->owner.load() == std::this_thread::get_id()) {
    mutex_wait(m);  // again, by its holder
  } else if (on_worker) {
    // The worker steps back while others wait, but for 5 ms at most, so a steady stream of drawing
    // calls cannot stop it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (lock_waiters.load() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    mutex_wait(m);
  } else {
    // Counted before the wait begins, so the worker can see that someone is waiting.
    lock_waiters.fetch_add(1);
    mutex_wait(m);
    lock_waiters.fetch_sub(1);
  }
  held = true;
}

plock::~plock() {
  // Goes by what this scope did, not by the worker flag, which may have changed since the
  // constructor ran.
  if (held) mutex_release(planet_lock());
}

terrain_fatal_fn set_terrain_fatal_handler(terrain_fatal_fn fn) {
  return fatal_handler.exchange(fn ? fn : &default_fatal);
}

void terrain_fatal(std::string_view tag, const std::string& text, int code) {
  // Logged first, because the handler need not return.
  log_error(tag, text);
  fatal_handler.load()(code, std::string(tag), text);
  throw terrain_abort{};
}

void terrain_fault(std::string_view tag, const std::string& text) { terrain_fatal(tag, text, worker_runs() ? 1 : 0); }

void terrain_notice_error(std::string_view tag, const std::string& text) { log_error(tag, text); }

void check_block(const blocktyp* b, const char* file, int line) {
  // A null block is checked as mark 0, so it takes the same failure path as a dead one instead of
  // being read.
  check_magic(b ? b->magic : 0u, magic_terrain_block, file, line);
}

// 0.00005: a height of -0.89998 still marks water (0.00001 would leave it land).
bool is_water_height(double h) { return std::fabs(h - h_water) <= 0.00005; }

double DefGetH(roampl& pl, const vec3& p, vec3& pos) {
  return fault_guard("DefGetH", [](const std::string&) { return std::string("Undefined function error"); },
                     [&] {
                       const vec3 n = vnorm(p);
                       const double R = pl.radius;
                       const vec3 q = vscale(n, R);
                       double lat, lon;
                       point_latlon(n, lat, lon);
                       // Flat rectangles come first and end the search: neither terrain, maps nor
                       // bases change them.
                       for (const flattyp& f : pl.flats)
                         if (f.active && lat > f.lat0 && lat < f.lat1 && lon > f.lon0 && lon < f.lon1) {
                           pos = vscale(n, R + h_flat);
                           return h_flat;
                         }
                       double h = EvalFn(global_noise, q, pl.code);
                       if (pl.ghmap.active) {
                         const double s = InterHmap(pl.ghmap, lat, lon);
                         if (pl.ghmap.mode == 0) {
                           if (s > 0) h += s * pl.ghmap.scale;
                         } else if (pl.ghmap.mode == 3) {
                           h += s * pl.ghmap.scale;
                           // Low samples fade the whole height so far by the root of s / 100: at s
                           // = 25 a height of 40 becomes 20, and at s <= 0 the point is water.
                           if (!pl.belowsphere && s <= 100) h = s > 0 ? h * std::sqrt(s / 100) : h_water;
                         }
                       }
                       // Local maps work in list order on the height left by the one before: mode
                       // 0 adds, 1 multiplies and 2 replaces it.
                       for (const hmaptyp& m : pl.hmaps) {
                         if (!m.active || lat < m.lat0 || lat > m.lat1 || lon < m.lon0 || lon > m.lon1) continue;
                         const double s = InterHmap(m, lat, lon);
                         if (m.mode == 0)
                           h += s * m.scale;
                         else if (m.mode == 1)
                           h *= s * m.scale;
                         else if (m.mode == 2)
                           h = s * m.scale;
                         // Overrides whatever the mode has just worked out.
                         if ((m.flags & 1) && s < 0) h = h_water;
                       }
                       if (pl.sbcrater > 0)
                         for (const srbtyp& b : pl.bases) {
                           if (!b.active) continue;
                           // Measured on the undisplaced sphere, so the relief does not alter a
                           // base's outline.
                           const double d2 = vdist2(b.pos, q);
                           if (d2 > b.size2) continue;
                           const double d = std::sqrt(d2);
                           // The low three bits choose the shape and the bit of value 8 marks the
                           // floor: 10 is shape 2 with a marked floor.
                           const int mode = b.mode & 7;
                           double v = h;
                           if (mode == 2 || mode == 3) {
                             v = crater_profile(h, b.depth, b.size, d);
                             if (mode == 3)
                               v += (1 - d2 / b.size2) * noise_sum(pl.noise, q, 3, vec3{1, 1, 1}, 1000) * v * 5;
                           } else if (mode == 1) {
                             // A ramp from 0 at half the size up to the natural height at the rim:
                             // with size 200, a distance of 150 gives half of h.
                             v = (d - b.size / 2) / (b.size / 2) * h;
                           }
                           // Comparing with a quarter of size2 means within half the size, where
                           // the shapes 1 to 3 have a level floor.
                           if (mode >= 1 && mode <= 3 && d2 <= b.size2 / 4) v = h_base;
                           if ((b.mode & 8) && std::fabs(v - h_base) <= 0.00001) v = h_marked;
                           h = v;
                         }
                       pos = vscale(n, R + h);
                       return h;
                     });
}

std::uint32_t defgetc(roampl& pl, const vec3& p, int level, double detail) {
  return fault_guard("defgetc", [](const std::string&) { return std::string("Undefined color error"); }, [&] {
    double lat, lon;
    point_latlon(p, lat, lon);
    std::uint32_t c = 0xFF808080u;
    std::uint32_t tile = 0;
    if (pl.tilelevel == 9 && level >= 7 && intertilex(pl, lat, lon, tile)) {
      c = tile;
    } else if (pl.teximages > 0 && pl.texrows > 0 && !pl.bands.empty()) {
      // Rows count down from the north pole: with 180 rows the equator is at 90.
      const double v = (pi / 2 - lat) / pi * pl.texrows;
      const pltexband* band = &pl.bands.front();
      // Takes the last band that starts at or above this row, which relies on the bands being in
      // order of row0.
      for (const pltexband& b : pl.bands)
        if (b.row0 <= v) band = &b;
      c = band_sample(*band, lon / (2 * pi) * band->w, v - band->row0);
    }
    // A planet coloured by height takes its ground's colour from the height
    // under the texel (sea, beach, lowland, mountain), whatever the planet's
    // own texture shows there.
    if (!pl.hcolours.empty()) {
      vec3 pos;
      c = colour_at_height(pl.hcolours, (pl.getheight ? pl.getheight : &DefGetH)(pl, p, pos));
    }
    // Maps of pass 1 lie over those of pass 0 wherever they stand in the list; within a pass the
    // later one wins.
    for (int pass = 0; pass < 2; ++pass)
      for (const cmaptyp& m : pl.cmaps) {
        if (!m.active || m.pass != pass || !(lat > m.lat0 && lat < m.lat1 && lon > m.lon0 && lon < m.lon1))
          continue;
        const std::uint32_t k = InterCMap(m, lat, lon);
        // Mode 0 covers everything in its rectangle. Modes 1 and 2 let the colour below show where
        // the map has one of the listed colours.
        if (m.mode == 0 || (m.mode == 1 && !rgb_is(k, 165, 168, 165) && !rgb_is(k, 0, 0, 5)) ||
            (m.mode == 2 && !rgb_is(k, 0, 0, 0)))
          c = k;
      }
    if (pl.microtexture && detail > 0.2) {
      // Darkens the three colours alike: detail 1 and noise 0.5 give w = 0.35, so 200 becomes 130.
      const double w = microtex_noise(p) * (0.9 * detail - 0.2);
      for (int k = 0; k < 3; ++k) c = with_channel(c, k, (1 - w) * channel(c, k));
    }
    return c;
  });
}

}  // namespace nevo
