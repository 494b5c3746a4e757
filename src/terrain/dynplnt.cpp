#include "terrain/dynplnt.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "assets/grplib.h"
#include "base/asys.h"
#include "base/tim.h"
#include "core/log.h"
#include "gl/glgr.h"
#include "platform/platform.h"
#include "terrain/dynplntblock.h"
#include "terrain/dynplntfiles.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"

namespace nevo {

namespace {

constexpr const char* here = "src/terrain/dynplnt.cpp";

// Engine-wide state. The thread, timers and detail textures belong to the
// start-up and unload path; the flags and the current planet are shared with
// the worker and read and written atomically.
struct engine_state {
  std::thread worker;
  std::atomic<roampl*> current{nullptr};
  std::atomic<std::uint8_t> enable{0};     // the worker may refine the current planet
  std::atomic<std::uint8_t> stopreq{0};    // DetachWorker waits until the worker clears it
  std::atomic<bool> quit{false};           // StopTerrain asks the worker to end
  std::atomic<bool> alive{false};          // the worker is inside MainCall
  std::atomic<std::uint64_t> steps{0};
  std::atomic<std::uint64_t> idle{0};      // steps in a row without work
  bool started = false;
  std::uint32_t detail[2] = {};
  // The detail pick's own generator (the formula of rnd), so the worker never
  // touches the generator the render thread draws from.
  std::uint32_t pick_state = 65774;
  bool exit_hook = false;
  // A thread still running here is let go rather than ending the process.
  ~engine_state() {
    if (worker.joinable()) worker.detach();
  }
};

engine_state eng;

// total, main queue, priority, split/unite and textures
enum { tm_total, tm_main, tm_pri, tm_bal };
int timers[4];
std::once_flag timers_once;

void alloc_timers() {
  std::call_once(timers_once, [] {
    for (int& t : timers) t = timer_alloc();
  });
}

int pick_detail() {
  eng.pick_state = eng.pick_state * 1103515245u + 12345u;
  return static_cast<int>(round_even(eng.pick_state / 4294967296.0));
}

bool is_earth(const std::string& name) {
  if (name.size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i)
    if ((name[i] | 0x20) != "earth"[i]) return false;
  return true;
}

// Holds of the planet lock by this thread, given up for a wait and taken back.
struct lock_release {
  int depth = 0;
  lock_release() {
    os_mutex* m = planet_lock();
    while (m->owner.load() == std::this_thread::get_id() && mutex_release(m)) ++depth;
  }
  ~lock_release() {
    for (int i = 0; i < depth; ++i) mutex_wait(planet_lock());
  }
};

}  // namespace

roampl::~roampl() {
  if (eng.current.load() == this) DetachWorker();
  if (eng.current.load() == this) eng.current.store(nullptr);
}

void StartTerrain() {
  if (eng.started) return;
  ocfg = typocfg{};
  rnd_state = 65774;
  LdGlobCfg();
  alloc_timers();
  eng.pick_state = 65774;
  eng.quit = false;
  eng.enable = 0;
  eng.stopreq = 0;
  eng.current = nullptr;
  set_worker_runs(true);
  mutex_wait(planet_lock());
  try {
    eng.alive = true;
    eng.worker = std::thread(MainCall);
  } catch (const std::system_error&) {
    eng.alive = false;
    set_worker_runs(false);
  }
  mutex_release(planet_lock());
  // A process that ends without unloading the library (exit) runs this before
  // the library's own objects go, while the worker could still use them.
  if (!eng.exit_hook) {
    eng.exit_hook = true;
    std::atexit([] { StopTerrain(false); });
  }
  register_image_formats();  // loaded with the library; here for headless use
  init_polis();
  register_terrain_builtins();
  eng.enable = 1;
  eng.stopreq = 0;
  build_tri_index();
  eng.started = true;
}

void InitTerrain(const std::string& prefix) {
  if (eng.started) return;
  StartTerrain();
  for (int k = 1; k <= 2; ++k) {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    eng.detail[k - 1] = 0;
    if (ldimg(platform::resolve_path(prefix + "detail0" + std::to_string(k) + ".dds"), w, h, px))
      gl_tex_rgba(eng.detail[k - 1], w, h, true, true, true, false, px.data());
  }
}

void StopTerrain(bool at_unload) {
  if (!eng.started) return;
  eng.current = nullptr;
  eng.quit = true;
  if (eng.worker.joinable()) {
    if (at_unload && platform::process_ending()) {
      eng.worker.detach();  // the system has already stopped it
    } else {
      // A worker that cannot leave (stopped on the fatal path, or waiting for
      // a lock the exiting thread holds) is not waited for longer than this.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (eng.alive && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!eng.alive && (!at_unload || platform::unload_may_join_threads())) {
        eng.worker.join();
      } else {
        // Time for the thread's last instructions in the library, then let go.
        if (!eng.alive) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        eng.worker.detach();
      }
    }
  }
  set_worker_runs(false);
  eng.started = false;
}

bool terrain_started() { return eng.started; }

void MainCall() {
  mark_worker_thread();
  try {
    while (!eng.quit.load()) {
      // The enable flag first: DetachWorker clears the current planet before
      // it sets the flag again, so a set flag comes with the new planet.
      if (eng.enable.load() == 1) {
        if (roampl* pl = eng.current.load()) {
          if (RmTessel(*pl))
            eng.idle = 0;
          else
            eng.idle.fetch_add(1);
          eng.steps.fetch_add(1);
        }
      }
      if (eng.stopreq.load() == 1) {
        eng.enable = 0;
        eng.stopreq = 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } catch (...) {
    log_error("MainCall", "Undefined error, thr-1");
    // From here on the engine runs single-threaded.
    set_worker_runs(false);
    eng.stopreq = 0;
  }
  eng.alive = false;
}

void DetachWorker() {
  if (!worker_runs()) {
    eng.current = nullptr;
    return;
  }
  // The worker may be waiting for the planet lock; let it have it meanwhile.
  lock_release released;
  eng.stopreq = 1;
  while (eng.stopreq.load() == 1 && eng.alive.load()) std::this_thread::yield();
  eng.current = nullptr;
  eng.enable = 1;
}

void AttachWorker(roampl& pl) {
  if (eng.current.load() == &pl) return;
  DetachWorker();
  eng.idle = 0;
  eng.current = &pl;
}

void detach_if_current(roampl& pl) {
  if (eng.current.load() == &pl) DetachWorker();
}

bool worker_enabled() { return eng.enable.load() == 1; }

roampl* current_planet() { return eng.current.load(); }

std::uint64_t worker_steps() { return eng.steps.load(); }

std::uint64_t worker_idle_steps() { return eng.idle.load(); }

bool RmTessel(roampl& pl) {
  return fault_guard("RmTessel", [](const std::string&) { return std::string("Undefined tesselation error"); }, [&] {
    if (!pl.active) return false;
    alloc_timers();
    {
      plock hold;
      pl.wfocus = pl.focus;
    }
    timer_start(timers[tm_total]);
    if (!worker_runs()) pl.stat_total = pl.stat_main = pl.stat_pri = pl.stat_balance = 0;

    if (pl.maq_count > 0) {
      timer_start(timers[tm_main]);
      while (pl.maq_count > 0 && timer_us(timers[tm_main]) < pl.main_t) rmdomaq(pl);
      pl.stat_main += timer_us(timers[tm_main]);
      pl.stat_total += timer_us(timers[tm_total]);
      return true;
    }

    // Priorities, resuming where the last walk stopped.
    timer_start(timers[tm_pri]);
    bool walked_all = false;
    lnodetyp* n = pl.pricursor ? pl.pricursor : pl.blocklist;
    for (;;) {
      if (!n) {
        walked_all = true;
        pl.pricursor = pl.blocklist;
        break;
      }
      lnodetyp* next = n->next;
      blocktyp* b = n->block;
      if (b->qnode[q_split] || b->qnode[q_unite]) {
        ClPri(pl, b);
        if (timer_us(timers[tm_pri]) >= pl.pri_t) {
          pl.pricursor = next;
          break;
        }
      }
      n = next;
    }
    pl.stat_pri += timer_us(timers[tm_pri]);

    // Splits below the triangle budget, unites at it.
    timer_start(timers[tm_bal]);
    auto top_bucket = [&](int q, int empty) {
      const qnodetyp* t = pl.queues[q].top;
      return t ? t->bucket : empty;
    };
    int d = top_bucket(q_split, 0), f = top_bucket(q_unite, q_buckets - 1);
    for (;;) {
      const bool under = pl.tricount < pl.maxpolycount;
      if ((!under || d <= 0) && (under || f >= q_buckets - 1)) break;
      if (timer_us(timers[tm_bal]) >= pl.balance_t) break;
      if (under && d != 0) {
        blocktyp* b = queue_top(pl, q_split);
        if (!b || maq_room(pl) < 6) break;
        RmSplit(pl, b);
      } else {
        blocktyp* b = queue_top(pl, q_unite);
        if (!b || maq_room(pl) < unite_entries(b)) break;
        RmUnite(pl, b);
      }
      d = top_bucket(q_split, 0);
      f = top_bucket(q_unite, q_buckets - 1);
    }
    pl.stat_balance += timer_us(timers[tm_bal]);
    pl.stat_total += timer_us(timers[tm_total]);
    if (walked_all) pl.pricursor = nullptr;
    bool worked = pl.maq_count > 0;

    // Textures, nearest first.
    timer_start(timers[tm_bal]);
    while (timer_us(timers[tm_bal]) < pl.textures_t) {
      blocktyp* b = queue_top(pl, q_tex);
      if (!b) break;
      BlkTexGen(pl, b, false);
      worked = true;
    }
    return worked;
  });
}

void MkBlkTex(roampl& pl, blocktyp* b) {
  fault_guard("MkBlkTex", [](const std::string&) { return std::string("Texture init error"); }, [&] {
    check_block(b, here, __LINE__);
    const int N = pl.texres;
    const std::size_t texels = static_cast<std::size_t>(N) * N;
    btextyp* t = nullptr;
    for (auto& slot : pl.texpool)
      if (slot && !slot->inuse) {
        t = slot.get();
        break;
      }
    if (!t) {
      std::size_t k = 0;
      while (k < pl.texpool.size() && pl.texpool[k]) ++k;
      if (k == pl.texpool.size()) pl.texpool.resize(2 * pl.texpool.size() + 1);
      pl.texpool[k] = std::make_unique<btextyp>();
      t = pl.texpool[k].get();
    }
    t->texels.resize(texels);
    t->inuse = 1;
    t->glcreated = 0;
    t->complete = 0;
    t->centre = b->ccopy;
    t->rowstart = b->corner;
    t->nextrow = 0;
    t->refs = 0;
    t->level = b->level;
    t->glname = 0;
    t->detail = -1;
    if (!is_earth(pl.name)) t->detail = static_cast<std::int32_t>(eng.detail[pick_detail()]);
    b->owntex = t;
    En_Q(pl, q_tex, b, false, b->tbucket);
    if (!b->parent) {
      b->usedtex = t;
      t->refs = 1;
      BlkTexGen(pl, b, true);
    } else {
      b->usedtex = b->parent->usedtex;
      if (b->usedtex) ++b->usedtex->refs;
    }
    b->toffu = b->toffv = 0;
  });
}

bool BlkTexGen(roampl& pl, blocktyp* b, bool forced) {
  check_block(b, here, __LINE__);
  btextyp* t = b->owntex;
  if (!t || !t->inuse || t->complete) {
    Del_Q(pl, q_tex, b);  // nothing left to compute for it
    return true;
  }
  alloc_timers();
  const int N = pl.texres;
  const double R = pl.radius;
  const colour_proc colour = pl.getcolour ? pl.getcolour : &defgetc;
  const blocktyp* par = b->parent;
  const btextyp* ptex = par && par->owntex && par->owntex->complete ? par->owntex : nullptr;
  const int q = b->quadrant & 3;
  const int coff = q == 0 || q == 1 ? N / 2 : 0, roff = q == 1 || q == 2 ? N / 2 : 0;
  vec3 p = t->rowstart;
  for (int r = t->nextrow; r < N; ++r) {
    std::uint32_t* row = &t->texels[static_cast<std::size_t>(r) * N];
    for (int i = 0; i < N; ++i) {
      if (ptex && i % 2 == 0 && r % 2 == 0)
        row[i] = ptex->texels[static_cast<std::size_t>(r / 2 + roff) * N + i / 2 + coff];
      else
        row[i] = colour(pl, vscale(vnorm(p), R), b->level, b->detail);
      p = vadd(p, b->tcolstep);
    }
    p = vadd(p, b->trowstep);
    if (!forced && timer_us(timers[tm_main]) > pl.main_t && r != N - 1) {
      t->rowstart = p;
      t->nextrow = r + 1;
      return false;
    }
  }
  // Complete: the block takes it over from the texture it borrowed.
  plock hold;
  if (par && b->usedtex && b->usedtex != t) {
    btextyp* old = b->usedtex;
    if (--old->refs <= 0) DefFreeHTex(pl, old);
  }
  t->nextrow = N;
  t->complete = 1;
  GetHTex(pl, t);
  b->usedtex = t;
  t->refs = 1;
  Del_Q(pl, q_tex, b);
  BlkTxCoord(pl, b, 0, 0, 1);
  BlkTrn(pl, b, true);
  return true;
}

void GetHTex(roampl& pl, btextyp* t) {
  try {
    if (worker_runs())
      t->glcreated = 0;  // the render thread uploads it
    else
      UploadHTex(pl, t);
  } catch (const std::exception&) {
    terrain_notice_error("GetHTex", "Texture aquisition error");
  }
}

void DefFreeHTex(roampl& pl, btextyp* t) {
  int step = 0;
  try {
    t->glcreated = 0;
    step = 1;
    if (t->glname) {
      if (worker_runs())
        pl.gltrash.push_back(t->glname);
      else
        gl_tex_delete(t->glname);
    }
    step = 2;
    t->glname = 0;
    t->refs = 0;
  } catch (const std::exception&) {
    terrain_notice_error("DefFreeHTex", "Texture release error, Code=" + std::to_string(step) + ", gl_dbg_var=0");
  }
}

std::vector<std::uint8_t> htex_image(const btextyp& t, int n) {
  std::vector<std::uint8_t> img;
  if (n < 2 || t.texels.size() < static_cast<std::size_t>(n) * n) return img;
  img.reserve(static_cast<std::size_t>(n - 1) * (n - 1) * 4);
  for (int r = 0; r < n; ++r) {
    if (r == n / 2) continue;
    for (int i = 0; i < n - 1; ++i) {
      const std::uint32_t c = t.texels[static_cast<std::size_t>(r) * n + i];
      for (int k = 0; k < 4; ++k) img.push_back(static_cast<std::uint8_t>(c >> (8 * k)));
    }
  }
  return img;
}

void UploadHTex(roampl& pl, btextyp* t) {
  if (!t || !t->complete) return;
  const std::vector<std::uint8_t> img = htex_image(*t, pl.texres);
  if (img.empty()) return;
  if (t->glname) gl_tex_delete(t->glname);
  t->glname = 0;
  gl_tex_rgba(t->glname, pl.texres - 1, pl.texres - 1, true, false, true, false, img.data());
  t->glcreated = 1;
}

void FlushHTex(roampl& pl) {
  for (std::uint32_t name : pl.gltrash) gl_tex_delete(name);
  pl.gltrash.clear();
}

void htex_release_all(roampl& pl) {
  FlushHTex(pl);
  for (auto& t : pl.texpool)
    if (t) {
      if (t->glname) gl_tex_delete(t->glname);
      t->glname = 0;
      t->glcreated = 0;
    }
}

std::uint32_t detail_texture(int k) { return k == 1 || k == 2 ? eng.detail[k - 1] : 0; }

}  // namespace nevo
