#include "scene/plntgen.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>

#include "core/log.h"
#include "gl/glgr.h"
#include "platform/thread.h"
#include "terrain/dynplntbase.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"

namespace nevo {

namespace {

// The planet the images are made from: a terrain planet of its own with
// the sources of the terrain file but no tree, so that the job never races
// the terrain worker. Kept while the same planet asks for more levels.
struct gen_source {
  const drawplanetrec* owner = nullptr;
  std::unique_ptr<roampl> pl;
  ~gen_source() {
    if (pl) ClrPls(*pl);
  }
};

struct gen_job {
  const opmeshrec* set = nullptr;
  const drawplanetrec* owner = nullptr;
  roampl* pl = nullptr;
  int level = 0;
  bool clouds = false;
  std::atomic<bool> stop{false};
  std::vector<std::vector<std::uint8_t>> images;  // written by the thread only
  std::string error;                              // idem
  platform::os_thread* thread = nullptr;
  std::vector<std::int32_t> made;  // textures made so far from the finished images
};

// Finished images made textures per call: a level of 364 tiles (95 MB) made
// at once stalled its frame; this many (4 MB) a frame spread it over 23.
constexpr int uploads_per_call = 16;

// Deletes the textures made for a job that is dropped before its level is adopted.
void drop_made(gen_job& j) {
  for (std::int32_t t : j.made)
    if (t > 0) gl_tex_delete(static_cast<std::uint32_t>(t));
  j.made.clear();
}

// Render thread only. Made when first needed and freed by the library's
// unload (gen_stop), which also ends the job: a static would be torn down
// after the unload with the thread perhaps still running.
struct gen_state {
  std::unique_ptr<gen_source> source;
  std::unique_ptr<gen_job> job;
};
gen_state* current = nullptr;
gen_state& state() {
  if (!current) current = new gen_state;
  return *current;
}

void run_job(void* arg) {
  gen_job& j = *static_cast<gen_job*>(arg);
  try {
    j.images = gen_level_images(*j.pl, j.level, j.clouds, &j.stop);
  } catch (const std::exception& e) {
    j.error = e.what();
  } catch (...) {
    j.error = "unknown fault";
  }
}

void end_job() {
  std::unique_ptr<gen_job>& job = state().job;
  if (!job) return;
  job->stop = true;
  if (job->thread) platform::thread_join(job->thread);
  job.reset();
}

roampl& source_for(const drawplanetrec& dp, const std::string& name, double radius) {
  std::unique_ptr<gen_source>& source = state().source;
  if (!source || source->owner != &dp) {
    source = std::make_unique<gen_source>();
    source->owner = &dp;
    source->pl = std::make_unique<roampl>();
    roampl& pl = *source->pl;
    LdPlCfg(pl, name, radius);
    LdSurfMaps(pl);
    RmPlInit(pl, true);
  }
  return *source->pl;
}

// A process that ends without unloading the library (exit) tears the
// library's objects down in the reverse order they were made, and only then
// unloads it: the job is ended first by a hook registered after what it reads
// was made (the tile layout's lookup tables, made here on the first use, and
// the planet's sources, made before the first job).
void hook_exit(int level) {
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  (void)tile_lnglat(level, 0, 0.5, 0.5);
  std::atexit([] { gen_stop(); });
}

// The finished images become the textures of the level's tiles, a few per
// call; true once the level is adopted (or has failed).
bool adopt(opmeshrec& set, gen_job& j) {
  const int first = level_cum(j.level - 1), n = level_tiles(j.level);
  if (!j.error.empty() || static_cast<int>(j.images.size()) != n) {
    set.gen_failed = 1;
    log_error("RIROV", "Error in applygen, " + (j.error.empty() ? std::string("no images") : j.error));
    return true;
  }
  const int size = gen_tile_size(j.level);
  for (int k = 0; k < uploads_per_call && static_cast<int>(j.made.size()) < n; ++k) {
    std::vector<std::uint8_t>& img = j.images[j.made.size()];
    std::uint32_t name = 0;
    gl_tex_rgba(name, size, size, false, true, true, false, img.data());
    img = {};
    j.made.push_back(name ? static_cast<std::int32_t>(name) : -1);
  }
  if (static_cast<int>(j.made.size()) < n) return false;
  if (static_cast<int>(set.tex.size()) < first + n) set.tex.resize(static_cast<std::size_t>(first + n), -1);
  for (int t = 0; t < n; ++t) {
    std::int32_t& slot = set.tex[static_cast<std::size_t>(first + t)];
    if (slot > 0) gl_tex_delete(static_cast<std::uint32_t>(slot));
    slot = j.made[static_cast<std::size_t>(t)];
  }
  j.made.clear();
  set.tex_count = static_cast<std::int32_t>(set.tex.size());
  set.levels[static_cast<std::size_t>(j.level - 1)] = level_slot{};
  set.level = j.level;
  return true;
}

}  // namespace

int gen_tile_size(int level) { return level <= 1 ? 64 : level == 2 ? 128 : 256; }

std::vector<std::vector<std::uint8_t>> gen_level_images(roampl& pl, int level, bool clouds,
                                                        const std::atomic<bool>* stop) {
  const colour_proc colour = pl.getcolour ? pl.getcolour : &defgetc;
  const cloud_proc cloud = pl.getcloud ? pl.getcloud : &defgetcloud;
  const int size = gen_tile_size(level), n = level_tiles(level);
  const double R = pl.radius;
  std::vector<std::vector<std::uint8_t>> out(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) {
    std::vector<std::uint8_t>& img = out[static_cast<std::size_t>(t)];
    img.resize(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
      if (stop && *stop) return {};
      for (int x = 0; x < size; ++x) {
        const vec2 ll = tile_lnglat(level, t, (x + 0.5) / size, (y + 0.5) / size);
        const double cl = std::cos(ll.y);
        const vec3 p{R * cl * std::cos(ll.x), R * std::sin(ll.y), R * cl * std::sin(ll.x)};
        // The colour of the largest blocks, which the tiles stand in for.
        const std::uint32_t c = clouds ? cloud(pl, p) : colour(pl, p, 1, 0);
        std::uint8_t* px = &img[(static_cast<std::size_t>(y) * size + x) * 4];
        for (int b = 0; b < 4; ++b) px[b] = static_cast<std::uint8_t>(c >> (8 * b));
      }
    }
  }
  return out;
}

void gen_set_level(planet_rec& p, opmeshrec& set, bool clouds, int level, const std::string& name) {
  std::unique_ptr<gen_job>& job = state().job;
  if (job && job->set == &set) {
    if (job->thread) {
      if (!platform::thread_finished(job->thread)) return;
      // The thread has returned; join it before its results are read.
      platform::thread_join(job->thread);
      job->thread = nullptr;
    }
    if (level > set.level && job->level == set.level + 1) {
      if (!adopt(set, *job)) return;  // more of its tiles next time
    } else {
      drop_made(*job);
    }
    job.reset();
    return;
  }
  if (job || set.gen_failed || level <= set.level || set.level >= planet_levels) return;
  roampl& pl = source_for(*p.draw, name, p.radius);
  auto j = std::make_unique<gen_job>();
  j->set = &set;
  j->owner = p.draw;
  j->pl = &pl;
  j->level = set.level + 1;
  j->clouds = clouds;
  hook_exit(j->level);
  j->thread = platform::thread_start(&run_job, j.get());
  if (!j->thread) {
    set.gen_failed = 1;
    log_error("RIROV", "Error in applygen, no thread for the texture generation");
    return;
  }
  job = std::move(j);
}

bool gen_busy(const opmeshrec& set) { return current && current->job && current->job->set == &set; }

int gen_pending_uploads(const opmeshrec& set) {
  if (!current || !current->job || current->job->set != &set || current->job->thread) return 0;
  const gen_job& j = *current->job;
  return static_cast<int>(j.images.size() - j.made.size());
}

void gen_forget(const drawplanetrec& dp) {
  if (!current) return;
  if (current->job && current->job->owner == &dp) {
    drop_made(*current->job);
    end_job();
  }
  if (current->source && current->source->owner == &dp) current->source.reset();
}

void gen_stop() {
  if (!current) return;
  end_job();
  delete current;
  current = nullptr;
}

}  // namespace nevo
