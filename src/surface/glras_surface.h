// The surface registry: every texture and drawable 2D surface the host knows
// by a handle (a pointer to a 4-byte cell holding the record's index), plus
// one fixed record for the screen. Textures named by the host load lazily, on
// the first txget. Everything runs on the render thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nevo/boundary.h"

namespace nevo {

struct skp;      // drawing state of a surface (surface/glras_draw.h)
struct gdi_rec;  // emulated device context of a surface (surface/glras_gdi.h)

constexpr std::uint32_t srf_magic = 0x48567392u;
constexpr std::uint32_t no_colour_key = 0x13245567u;

struct srfrec {
  std::uint32_t magic = 0;         // srf_magic while valid; 0 after release
  std::uint8_t in_use = 0;         // registered and not released
  std::uint8_t reserved = 0;
  std::uint8_t shareable = 0;      // a later load of the same name may reuse it
  std::uint8_t load_pending = 0;   // txget still has to load the file
  std::uint8_t unsent = 0;         // the scene stream has not sent it yet
  std::uint8_t compress = 0;       // may be (for a loaded texture: is) compressed
  std::uint8_t linear = 1;         // linear filtering
  std::uint8_t mipmaps = 0;
  std::uint8_t keep_alpha = 0;     // fills keep the alpha of their colour
  std::int32_t gltex = -1;         // texture name; -1 before creation, 0 none
  std::int32_t width = 0, height = 0;
  std::uint32_t colour_key = no_colour_key;  // 24-bit transparent colour
  std::int32_t refs = 1;
  std::string name;                // file name as the host gave it; empty when created
  gdi_rec* gdi = nullptr;          // until first GDI use
  skp* sketch = nullptr;           // until first drawing use
};

// The texture folder ("Textures" from start-up on).
extern std::string tex_root;

// Registers a record in the first free slot (growing the table 0, 1, 3, 7,
// 15, ...); its index, or -1 after logging "Error in txadd".
int txadd(srfrec* rec);
// The in-use record a handle names (loading its file the first time), or null.
srfrec* txget(srf_handle handle);
// The in-use record a handle names, its file left unloaded (no GL work: for
// threads other than the render thread, which hold render_mutex), or null.
srfrec* txpeek(srf_handle handle);
// Index of the first in-use record of exactly that name, or -1.
int txfind(const std::string& name);
// A new registered record (see the registry's rules); its index.
int txnew(const std::string& name, int width, int height, bool shareable, bool compress, bool smooth,
          bool mipmaps);
// Fills and registers the screen record; its index.
int txscreen(int width, int height);
// The screen record.
srfrec& screen_surface();
// The existing file for a texture name in the texture folders, or "".
std::string txpath(const std::string& name);
// The table's capacity (for tests and the scene stream).
int tx_capacity();
// The record in a slot, or null.
srfrec* tx_slot(int index);
// Empties the table (library unload, and tests that need a fresh registry);
// records and handle cells stay allocated, as the host may still hold cells.
void tx_clear();

// The work of the entry points (the failure guard is the caller's).
srf_handle srf_loadtex(const char* name, std::int32_t flags);
bool srf_reltex(srf_handle handle);
bool srf_gsrfsiz(srf_handle handle, std::int32_t* width, std::int32_t* height);
srf_handle srf_maksrf(std::int32_t width, std::int32_t height, srf_handle templ, std::int32_t kind);

}  // namespace nevo
