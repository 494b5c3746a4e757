#include "surface/glras_gdi.h"

#include <algorithm>
#include <memory>

#include "assets/grplib.h"
#include "base/failure.h"
#include "gl/dogl.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "surface/glras_draw.h"
#include "surface/glras_surface.h"

namespace nevo {

namespace {

constexpr const char* source_name = "src/glras_gdi";


int rows_of(const gdi_rec& g) { return -g.info.height; }

// The record is usable for this surface: buffer and bitmap of the surface's size.
gdi_rec* usable(srfrec& s) {
  gdi_rec* g = s.gdi;
  if (!g || g->pixels.empty() || s.gltex <= 0) return nullptr;
  if (g->info.width != s.width || rows_of(*g) != s.height) return nullptr;
  return g;
}

void destroy(gdi_rec& g) {
  if (g.dc) platform::gdi_delete_dc(g.dc);
  if (g.bitmap) platform::gdi_delete_object(g.bitmap);
  g.dc = nullptr;
  g.bitmap = nullptr;
}

// The records live until their surface is released or the library unloads.
// Their device contexts and bitmaps are the platform's objects, not memory
// the vector frees: the pool gives them back when it ends with the library,
// whenever in the unload that happens.
struct gdi_record_pool {
  std::vector<std::unique_ptr<gdi_rec>> records;
  ~gdi_record_pool() {
    for (auto& g : records) destroy(*g);
  }
};
gdi_record_pool pool;

}  // namespace

void gdi_open(srfrec* surface) {
  if (!surface) return;
  srfrec& s = *surface;
  check_magic(s.magic, srf_magic, source_name, 87);
  if (s.gdi || s.gltex <= 0 || !image_size_ok(s.width, s.height)) return;
  auto g = std::make_unique<gdi_rec>();
  g->pixels.assign(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 4, 255);
  g->dc = platform::gdi_create_dc(glwin_main.dc);
  g->bitmap = platform::gdi_create_bitmap(s.width, s.height, g->pixels.data());
  if (!g->dc || !g->bitmap) {
    destroy(*g);
    return;
  }
  platform::gdi_select(g->dc, g->bitmap);
  g->info = platform::gdi_bitmap_info{};
  g->info.width = s.width;
  g->info.height = -s.height;
  // Shapes draw nothing until the caller selects its own pen and brush.
  platform::gdi_set_bk_transparent(g->dc, true);
  platform::gdi_select(g->dc, platform::gdi_stock_object(platform::gdi_stock::null_brush));
  platform::gdi_select(g->dc, platform::gdi_stock_object(platform::gdi_stock::null_pen));
  s.gdi = g.get();
  pool.records.push_back(std::move(g));
}

void gdi_tobitmap(srfrec* surface) {
  if (!surface) return;
  srfrec& s = *surface;
  check_magic(s.magic, srf_magic, source_name, 55);
  gdi_rec* g = usable(s);
  if (!g) return;
  platform::gdi_select(g->dc, g->bitmap);
  std::vector<std::uint8_t> px = tex_readback(static_cast<std::uint32_t>(s.gltex), s.width, s.height, true);
  if (px.size() != g->pixels.size()) return;
  g->pixels = std::move(px);
  platform::gdi_set_bits(g->dc, g->bitmap, s.height, g->pixels.data(), g->info);
}

void gdi_totexture(srfrec* surface) {
  if (!surface) return;
  srfrec& s = *surface;
  check_magic(s.magic, srf_magic, source_name, 31);
  gdi_rec* g = usable(s);
  if (!g) return;
  platform::gdi_select(g->dc, g->bitmap);
  if (gl_fbo_sup && s.sketch && s.sketch->fbo) {
    s.sketch->drawing = 0;
    srf_unbind(s.sketch->fbo);
  }
  platform::gdi_get_bits(g->dc, g->bitmap, s.height, g->pixels.data(), g->info);
  gl_tex_update_bgra(static_cast<std::uint32_t>(s.gltex), s.width, s.height, false, false, false, g->pixels.data());
}

void gdi_close(srfrec& s) {
  if (!s.gdi) return;
  gdi_rec* g = s.gdi;
  s.gdi = nullptr;
  destroy(*g);
  auto it = std::find_if(pool.records.begin(), pool.records.end(), [g](const auto& p) { return p.get() == g; });
  if (it != pool.records.end()) pool.records.erase(it);
}

void* srf_getsdc(srf_handle handle) {
  srfrec* s = txget(handle);
  if (!s) return nullptr;
  gdi_open(s);
  gdi_tobitmap(s);
  return s->gdi ? s->gdi->dc : nullptr;
}

void srf_relsdc(srf_handle handle) {
  if (srfrec* s = txget(handle)) gdi_totexture(s);
}

}  // namespace nevo
