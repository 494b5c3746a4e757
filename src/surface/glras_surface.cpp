/*
 * Keeps the host's surfaces in a growing table of records, reached through handle cells that hold
 * a table index. Loading by name registers a record with a placeholder size of 2 x 2 without
 * reading the file; the first txget reads it, as DXT blocks or decoded pixels, and sets the real
 * size. Records are reference counted: a shareable one is found again by name, and the last
 * release deletes the texture and frees the slot for txadd. The table, the pools and the screen
 * record are used here without a lock.
 */
#include "surface/glras_surface.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>

#include "assets/dds.h"
#include "assets/grplib.h"
#include "base/failure.h"
#include "base/strval.h"
#include "core/log.h"
#include "core/nevodata.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl/splash.h"
#include "platform/platform.h"
#include "surface/glras_draw.h"
#include "surface/glras_gdi.h"

namespace nevo {

std::string tex_root = "Textures";

namespace {

// The table: capacity slots, each null or a record. Records and handle cells
// are owned by the pools below and never freed while the library runs: a
// host may keep a cell after its record was released.
std::vector<srfrec*> table;
// Each record and cell is a separate allocation, so the pointers in the table and at the host stay
// valid when these vectors grow.
std::vector<std::unique_ptr<srfrec>> record_pool;
std::vector<std::unique_ptr<std::int32_t>> cell_pool;
srfrec screen;

constexpr const char* source_name = "src/glras_surface";

std::int32_t* new_cell(std::int32_t index) {
  cell_pool.push_back(std::make_unique<std::int32_t>(index));
  return cell_pool.back().get();
}

// The in-use record a handle names, without loading anything.
srfrec* lookup(srf_handle handle) {
  if (!handle) return nullptr;
  const std::int32_t i = *handle;
  // The sign is tested before the cast: -1, the value of a cell not yet given a record, would
  // otherwise turn into a huge index.
  if (i < 0 || static_cast<std::size_t>(i) >= table.size()) return nullptr;
  srfrec* r = table[static_cast<std::size_t>(i)];
  return r && r->in_use ? r : nullptr;
}

// Writes to the record only after the upload succeeded, so on false the caller can still decode
// the same file with the record's size untouched.
bool dxt_upload(srfrec& r, const std::string& path) {
  dds_image img;
  if (!dds_load(path, true, img) || !img.compressed || dds_gl_format(img.format) == 0) return false;
  // The upload takes the byte count as a signed 32-bit value.
  if (img.data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
  std::uint32_t name = 0;
  if (!gl_tex_dxt(name, img.width, img.height, true, r.linear != 0, static_cast<std::int32_t>(img.data.size()),
                  img.format, img.data.data()))
    return false;
  r.gltex = static_cast<std::int32_t>(name);
  r.width = img.width;
  r.height = img.height;
  return true;
}

// The first use of a record: its texture from the file, or an empty one for a created surface.
void load_texture(srfrec& r) {
  // Cleared before the work starts, so a missing or unreadable file is tried and logged once, not
  // on every txget. The texture name then stays -1.
  r.load_pending = 0;
  const std::string name = trim(r.name);
  const std::string path = txpath(name);
  if (path.empty() && !name.empty()) log_line("nevctex", "No texture \"" + name + "\"");
  // Created surfaces have no name and keep the size they were asked for, whereas a file replaces
  // width and height with its own.
  if (name.empty()) {
    std::uint32_t t = 0;
    if (gl_tex_empty(t, r.width, r.height, false, false, false)) r.gltex = static_cast<std::int32_t>(t);
    return;
  }
  if (path.empty()) return;
  // DXT blocks go up as they are; a DDS the GPU cannot take so is decoded below.
  if (r.compress && gl_comp_sup && dds_probe_compressed(path) && dxt_upload(r, path)) return;
  int w = 0, h = 0;
  std::vector<std::uint8_t> pixels;
  if (ldimg(path, w, h, pixels) == 1) {
    std::uint32_t t = 0;
    if (gl_tex_rgba(t, w, h, r.mipmaps != 0, true, r.linear != 0, r.compress != 0, pixels.data())) {
      r.gltex = static_cast<std::int32_t>(t);
      r.width = w;
      r.height = h;
    }
  } else {
    log_line("nevctex", "Unloadable texture \"" + path + "\" (" + ldimg_fault(path) + ")");
  }
}

// Start-up progress for the textures the simulator loads first.
void show_progress(const std::string& name) {
  static const struct {
    const char* name;
    const char* message;
    double bar;
  } steps[] = {{"Fcd01.dds", "Basic textures", 0.0},
               {"Fcd08_n.dds", "Basic textures", 0.25},
               {"Door01_n.dds", "Basic textures", 0.5},
               {"Runway2_n.dds", "Basic textures", 0.75},
               {"Cape23_n.dds", "Other core stuff", 1.0}};
  for (const auto& s : steps)
    if (name == s.name) render_splash(s.message, s.bar, 0, 0);
}

}  // namespace

// A released record's slot is taken first, then a null slot, and only then does the table grow.
// The value table.size() means "none found yet" and ends both searches. With 3 slots all in use,
// slot is 3, the table grows to 7, and slots 4 to 6 stay null for later calls.
int txadd(srfrec* rec) {
  try {
    if (!rec) raise_failure("no record", 0);
    check_magic(rec->magic, srf_magic, source_name, 119);
    std::size_t slot = table.size();
    for (std::size_t i = 0; i < table.size() && slot == table.size(); ++i)
      if (table[i] && !table[i]->in_use) slot = i;
    for (std::size_t i = 0; i < table.size() && slot == table.size(); ++i)
      if (!table[i]) slot = i;
    if (slot == table.size()) {
      // Keeps size * 2 + 1 within the signed 32-bit index a cell can hold.
      if (table.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2 - 1))
        raise_failure("surface table full", 0);
      table.resize(table.size() * 2 + 1, nullptr);
    }
    table[slot] = rec;
    return static_cast<int>(slot);
  } catch (const std::exception&) {
    log_error("NEVCTEX", "Error in txadd");
    return -1;
  }
}

srfrec* txget(srf_handle handle) {
  srfrec* r = lookup(handle);
  if (!r) return nullptr;
  // An error here is logged and the record is still returned, so a non-null result does not mean
  // there is a texture; callers look at gltex for that.
  try {
    check_magic(r->magic, srf_magic, source_name, 85);
    if (r->load_pending) load_texture(*r);
  } catch (const std::exception&) {
    log_error("NEVCTEX", "Error in txget");
  }
  return r;
}

srfrec* txpeek(srf_handle handle) { return lookup(handle); }

int txfind(const std::string& name) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    srfrec* r = table[i];
    if (!r || !r->in_use) continue;
    check_magic(r->magic, srf_magic, source_name, 138);
    if (r->name == name) return static_cast<int>(i);
  }
  return -1;
}

int txnew(const std::string& name, int width, int height, bool shareable, bool compress, bool, bool) {
  auto rec = std::make_unique<srfrec>();
  rec->magic = srf_magic;
  rec->in_use = 1;
  rec->shareable = shareable ? 1 : 0;
  // Leaves the texture to the first txget, for created surfaces as well as for files.
  rec->load_pending = 1;
  rec->unsent = 1;
  rec->compress = compress ? 1 : 0;
  rec->linear = 1;
  rec->mipmaps = 0;
  rec->keep_alpha = 0;
  rec->gltex = -1;
  rec->width = width;
  rec->height = height;
  rec->colour_key = no_colour_key;
  rec->refs = 1;
  rec->name = name.substr(0, 255);
  // Taken before the move below, which leaves rec empty.
  srfrec* r = rec.get();
  record_pool.push_back(std::move(rec));
  return txadd(r);
}

int txscreen(int width, int height) {
  srfrec& s = screen;
  s.magic = srf_magic;
  s.in_use = 1;
  s.load_pending = 0;
  s.unsent = 0;
  s.gltex = 0;
  s.width = width;
  s.height = height;
  s.refs = 1;
  s.name.clear();
  s.colour_key = no_colour_key;
  if (!s.sketch) s.sketch = skp_new();
  skp_reset(*s.sketch);
  // A repeated call keeps the slot the screen already has; after tx_clear it is registered anew.
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == &s) return static_cast<int>(i);
  return txadd(&s);
}

srfrec& screen_surface() { return screen; }

std::string txpath(const std::string& name) {
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  const std::string low = lower(n);
  // The name as given is tried in both folders before its lower-case form: "A\B.dds" gives
  // Textures/A/B.dds, Textures2/A/B.dds, Textures/a/b.dds, then Textures2/a/b.dds.
  for (const std::string& candidate :
       {tex_root + "/" + n, tex_root + "2/" + n, tex_root + "/" + low, tex_root + "2/" + low}) {
    // Names match as on Windows: either separator, any case.
    const std::string path = platform::resolve_path(candidate);
    // With an error code, a path that cannot be examined counts as not found instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return "";
}

int tx_capacity() { return static_cast<int>(table.size()); }

// Unlike txpeek, this also returns released records, so the caller has to look at in_use.
srfrec* tx_slot(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return nullptr;
  return table[static_cast<std::size_t>(index)];
}

void tx_clear() { table.clear(); }

srf_handle srf_loadtex(const char* name, std::int32_t flags) {
  if (!name) return nullptr;
  const std::string n = name;
  if (txpath(n).empty()) return nullptr;
  // Every successful load gets its own cell, even when two cells hold the index of one shared
  // record.
  std::int32_t* cell = new_cell(-1);
  show_progress(n);
  const int found = txfind(n);
  // A shared record keeps the settings of its first load; the flags of this call are not applied
  // to it.
  if (found >= 0 && table[static_cast<std::size_t>(found)]->shareable) {
    ++table[static_cast<std::size_t>(found)]->refs;
    *cell = found;
    return cell;
  }
  // Flag 0x2 turns compression off for this texture, and 0x8 lets later loads of the same name
  // share it.
  const nevoscene& scn = scene;
  const bool compress = !(flags & 0x2) && scn.compress_tex && gl12_sup;
  *cell = txnew(n, 2, 2, (flags & 0x8) != 0, compress, scn.smooth_tex != 0, scn.mipmaps != 0);
  return *cell >= 0 ? cell : nullptr;
}

bool srf_reltex(srf_handle handle) {
  srfrec* r = lookup(handle);
  if (!r) return false;
  // Two loads of one shareable name give refs 2: the first release only lowers it to 1, the second
  // goes on to free the texture.
  if (--r->refs > 0) return true;
  srf_drop_drawing(*r);
  gdi_close(*r);
  // Neither -1 (not created) nor 0 (none) is a texture to delete.
  if (r->gltex > 0) gl_tex_delete(static_cast<std::uint32_t>(r->gltex));
  // The name may be handed out again by GL; nothing may draw with it from here.
  r->gltex = 0;
  // From here lookup refuses the record and txadd may put another one in its slot.
  r->in_use = 0;
  r->magic = 0;
  return true;
}

bool srf_gsrfsiz(srf_handle handle, std::int32_t* width, std::int32_t* height) {
  std::int32_t w = 0, h = 0;
  if (!handle) {
    w = screen.width;
    h = screen.height;
  } else {
    // txget rather than txpeek, so that a pending file is loaded and its real size reported
    // instead of the 2 x 2 placeholder.
    srfrec* r = txget(handle);
    if (!r || r->gltex <= 0) return false;
    w = r->width;
    h = r->height;
  }
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

srf_handle srf_maksrf(std::int32_t width, std::int32_t height, srf_handle templ, std::int32_t kind) {
  switch (kind) {
    case 0:
    case 1: {
      const int index = txnew("", width, height, false, false, true, false);
      if (index < 0) return nullptr;
      std::int32_t* cell = new_cell(index);
      // The fill goes through the new cell, so the index must already be in it.
      if (kind == 1) srf_fill(cell, 0, 0, 0, 0, 0);
      return cell;
    }
    case 2:
      // Only adds a reference to the template's record; no cell is made, and the result is null
      // whether or not the template was found.
      if (srfrec* r = txget(templ)) ++r->refs;
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace nevo
