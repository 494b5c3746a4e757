// The memory device context of our own: a software 32-bit bitmap with the
// few drawing calls a client needs. Objects are tagged records reached
// through opaque handles; a host that links its own copy of this file can
// draw into a context that the library made, because nothing lives outside
// the records (stock objects are compared by content, not by address).
#include "platform/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/font8x16.h"

namespace nevo::platform {

namespace {

enum object_kind : std::uint32_t {
  kind_dc = 0x47444331u,      // "1CDG"
  kind_bitmap = 0x47444332u,
  kind_pen = 0x47444333u,
  kind_brush = 0x47444334u,
};

// A bitmap, pen or brush. Pixels are stored as 32-bit words whose bytes in
// memory are B, G, R, A (the layout of a 32-bit Windows bitmap).
struct sw_object {
  std::uint32_t kind = 0;
  bool stock = false;
  bool null_style = false;  // null pen or brush: draws nothing
  int width = 1;            // pen width, or bitmap width
  int height = 0;           // bitmap height
  std::uint32_t colour = 0; // 0x00BBGGRR
  std::vector<std::uint32_t> bits;
};

struct sw_dc {
  std::uint32_t kind = kind_dc;
  sw_object* bitmap = nullptr;
  sw_object* pen = nullptr;
  sw_object* brush = nullptr;
  int x = 0, y = 0;
  std::uint32_t text_colour = 0;
  std::uint32_t bk_colour = 0xFFFFFFu;
  bool bk_transparent = false;
};

sw_object stock_null_pen{kind_pen, true, true, 1, 0, 0, {}};
sw_object stock_null_brush{kind_brush, true, true, 0, 0, 0, {}};
sw_object stock_black_pen{kind_pen, true, false, 1, 0, 0x000000u, {}};
sw_object stock_white_pen{kind_pen, true, false, 1, 0, 0xFFFFFFu, {}};
sw_object stock_white_brush{kind_brush, true, false, 0, 0, 0xFFFFFFu, {}};
sw_object stock_black_brush{kind_brush, true, false, 0, 0, 0x000000u, {}};

// Every record starts with its kind; the tag is read before the handle is
// taken for a record of that kind.
std::uint32_t kind_of(const void* handle) {
  std::uint32_t k = 0;
  if (handle) std::memcpy(&k, handle, sizeof k);
  return k;
}

sw_dc* as_dc(gdi_dc dc) { return kind_of(dc) == kind_dc ? static_cast<sw_dc*>(dc) : nullptr; }

sw_object* as_object(gdi_object obj, std::uint32_t kind) {
  return kind_of(obj) == kind ? static_cast<sw_object*>(obj) : nullptr;
}

// GDI colour 0x00BBGGRR as a pixel word (bytes B, G, R, 0).
std::uint32_t pixel_of(std::uint32_t colour) {
  return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

void put(sw_object& bmp, int x, int y, std::uint32_t word) {
  if (x < 0 || y < 0 || x >= bmp.width || y >= bmp.height) return;
  bmp.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(bmp.width) + static_cast<std::size_t>(x)] = word;
}

void fill(sw_object& bmp, int left, int top, int right, int bottom, std::uint32_t word) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, bmp.width);
  bottom = std::min(bottom, bmp.height);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      bmp.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(bmp.width) + static_cast<std::size_t>(x)] = word;
}

// A pen dab: width x width pixels centred on (x, y).
void dab(sw_object& bmp, const sw_object& pen, int x, int y) {
  const int w = std::max(pen.width, 1);
  const int x0 = x - (w - 1) / 2, y0 = y - (w - 1) / 2;
  fill(bmp, x0, y0, x0 + w, y0 + w, pixel_of(pen.colour));
}

// Cuts a segment to a box around the bitmap (parameters t0..t1 of x0 + t (x1 - x0));
// false when nothing of it is near the bitmap. Keeps far-away coordinates
// from costing a step per pixel of their length.
bool clip(const sw_object& bmp, double x0, double y0, double x1, double y1, double& t0, double& t1) {
  const double margin = 64;
  const double lo[2] = {-margin, -margin}, hi[2] = {bmp.width + margin, bmp.height + margin};
  const double p[2] = {x0, y0}, d[2] = {x1 - x0, y1 - y0};
  t0 = 0;
  t1 = 1;
  for (int a = 0; a < 2; ++a) {
    if (d[a] == 0) {
      if (p[a] < lo[a] || p[a] > hi[a]) return false;
      continue;
    }
    double ta = (lo[a] - p[a]) / d[a], tb = (hi[a] - p[a]) / d[a];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  }
  return t0 <= t1;
}

// Bresenham from (x0, y0) towards (x1, y1); the end point is drawn only when asked.
void line(sw_object& bmp, const sw_object& pen, int x0, int y0, int x1, int y1, bool last) {
  double t0 = 0, t1 = 1;
  if (!clip(bmp, x0, y0, x1, y1, t0, t1)) return;
  if (t0 > 0 || t1 < 1) {
    // The cut ends lie outside the bitmap, where end-point rules show nowhere.
    const double dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0;
    const int cx0 = static_cast<int>(std::lround(x0 + t0 * dx)), cy0 = static_cast<int>(std::lround(y0 + t0 * dy));
    const int cx1 = static_cast<int>(std::lround(x0 + t1 * dx)), cy1 = static_cast<int>(std::lround(y0 + t1 * dy));
    if (t1 < 1) last = true;
    x0 = cx0;
    y0 = cy0;
    x1 = cx1;
    y1 = cy1;
  }
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    const bool end = x0 == x1 && y0 == y1;
    if (end && !last) break;
    dab(bmp, pen, x0, y0);
    if (end) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

bool layout_ok(const sw_object& bmp, const gdi_bitmap_info& info) {
  return info.bit_count == 32 && info.compression == 0 && info.planes == 1 && info.width == bmp.width;
}

// Row r of the caller's buffer holds bitmap row r (top-down) or height-1-r (bottom-up).
int copy_rows(sw_object& bmp, int rows, std::uint8_t* out, const std::uint8_t* in, const gdi_bitmap_info& info) {
  if (!layout_ok(bmp, info) || rows <= 0 || info.height == 0) return 0;
  const bool top_down = info.height < 0;
  const int described = top_down ? -info.height : info.height;
  const int n = std::min({rows, described, bmp.height});
  const std::size_t row_bytes = static_cast<std::size_t>(bmp.width) * 4;
  for (int r = 0; r < n; ++r) {
    const int src_row = top_down ? r : described - 1 - r;
    if (src_row < 0 || src_row >= bmp.height) continue;
    auto* row = reinterpret_cast<std::uint8_t*>(bmp.bits.data()) + static_cast<std::size_t>(src_row) * row_bytes;
    const std::size_t at = static_cast<std::size_t>(r) * row_bytes;
    if (out)
      std::memcpy(out + at, row, row_bytes);
    else
      std::memcpy(row, in + at, row_bytes);
  }
  return n;
}

}  // namespace

gdi_dc gdi_create_dc(void*) {
  auto* d = new sw_dc;
  d->pen = &stock_black_pen;
  d->brush = &stock_white_brush;
  return d;
}

void gdi_delete_dc(gdi_dc dc) {
  if (sw_dc* d = as_dc(dc)) {
    d->kind = 0;
    delete d;
  }
}

gdi_object gdi_create_bitmap(int width, int height, const void* bits) {
  if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > (1u << 28))
    return nullptr;
  auto* b = new sw_object;
  b->kind = kind_bitmap;
  b->width = width;
  b->height = height;
  b->bits.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
  if (bits) std::memcpy(b->bits.data(), bits, b->bits.size() * 4);
  return b;
}

gdi_object gdi_create_pen(int width, std::uint32_t colour) {
  auto* p = new sw_object;
  p->kind = kind_pen;
  p->width = std::max(width, 1);
  p->colour = colour & 0xFFFFFFu;
  return p;
}

gdi_object gdi_create_brush(std::uint32_t colour) {
  auto* b = new sw_object;
  b->kind = kind_brush;
  b->colour = colour & 0xFFFFFFu;
  return b;
}

gdi_object gdi_stock_object(gdi_stock which) {
  switch (which) {
    case gdi_stock::null_pen: return &stock_null_pen;
    case gdi_stock::null_brush: return &stock_null_brush;
    case gdi_stock::black_pen: return &stock_black_pen;
    case gdi_stock::white_pen: return &stock_white_pen;
    case gdi_stock::white_brush: return &stock_white_brush;
    case gdi_stock::black_brush: return &stock_black_brush;
  }
  return nullptr;
}

void gdi_delete_object(gdi_object obj) {
  const std::uint32_t k = kind_of(obj);
  if (k != kind_bitmap && k != kind_pen && k != kind_brush) return;
  auto* o = static_cast<sw_object*>(obj);
  if (o->stock) return;
  o->kind = 0;
  delete o;
}

gdi_object gdi_select(gdi_dc dc, gdi_object obj) {
  sw_dc* d = as_dc(dc);
  const std::uint32_t k = kind_of(obj);
  if (!d) return nullptr;
  sw_object** slot = k == kind_bitmap ? &d->bitmap : k == kind_pen ? &d->pen : k == kind_brush ? &d->brush : nullptr;
  if (!slot) return nullptr;
  auto* o = static_cast<sw_object*>(obj);
  sw_object* old = *slot;
  *slot = o;
  return old;
}

void gdi_set_bk_transparent(gdi_dc dc, bool transparent) {
  if (sw_dc* d = as_dc(dc)) d->bk_transparent = transparent;
}

void gdi_set_text_colour(gdi_dc dc, std::uint32_t colour) {
  if (sw_dc* d = as_dc(dc)) d->text_colour = colour & 0xFFFFFFu;
}

void gdi_move_to(gdi_dc dc, int x, int y) {
  if (sw_dc* d = as_dc(dc)) {
    d->x = x;
    d->y = y;
  }
}

void gdi_line_to(gdi_dc dc, int x, int y) {
  sw_dc* d = as_dc(dc);
  if (!d) return;
  sw_object* bmp = as_object(d->bitmap, kind_bitmap);
  sw_object* pen = as_object(d->pen, kind_pen);
  if (bmp && pen && !pen->null_style) line(*bmp, *pen, d->x, d->y, x, y, false);
  d->x = x;
  d->y = y;
}

void gdi_rectangle(gdi_dc dc, int left, int top, int right, int bottom) {
  sw_dc* d = as_dc(dc);
  if (!d) return;
  sw_object* bmp = as_object(d->bitmap, kind_bitmap);
  if (!bmp) return;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  sw_object* pen = as_object(d->pen, kind_pen);
  sw_object* brush = as_object(d->brush, kind_brush);
  const bool outline = pen && !pen->null_style;
  if (brush && !brush->null_style) {
    // Without an outline the filled area is one pixel smaller, as in GDI.
    if (outline)
      fill(*bmp, left + 1, top + 1, right - 1, bottom - 1, pixel_of(brush->colour));
    else
      fill(*bmp, left, top, right - 1, bottom - 1, pixel_of(brush->colour));
  }
  if (outline && right - left >= 1 && bottom - top >= 1) {
    const int r = right - 1, b = bottom - 1;
    line(*bmp, *pen, left, top, r, top, true);
    line(*bmp, *pen, r, top, r, b, true);
    line(*bmp, *pen, r, b, left, b, true);
    line(*bmp, *pen, left, b, left, top, true);
  }
}

void gdi_fill_rect(gdi_dc dc, int left, int top, int right, int bottom, gdi_object brush) {
  sw_dc* d = as_dc(dc);
  sw_object* b = as_object(brush, kind_brush);
  if (!d || !b || b->null_style) return;
  if (sw_object* bmp = as_object(d->bitmap, kind_bitmap)) fill(*bmp, left, top, right, bottom, pixel_of(b->colour));
}

void gdi_text_out(gdi_dc dc, int x, int y, const char* text) {
  sw_dc* d = as_dc(dc);
  if (!d || !text) return;
  sw_object* bmp = as_object(d->bitmap, kind_bitmap);
  if (!bmp) return;
  const std::uint32_t ink = pixel_of(d->text_colour), paper = pixel_of(d->bk_colour);
  for (const char* p = text; *p; ++p, x += 8) {
    auto rows = glyph_rows(static_cast<std::uint8_t>(*p));
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 8; ++c) {
        const bool set = rows[static_cast<std::size_t>(r)] & (0x80 >> c);
        if (set)
          put(*bmp, x + c, y + r, ink);
        else if (!d->bk_transparent)
          put(*bmp, x + c, y + r, paper);
      }
  }
}

int gdi_get_bits(gdi_dc, gdi_object bitmap, int rows, void* bits, const gdi_bitmap_info& info) {
  sw_object* bmp = as_object(bitmap, kind_bitmap);
  if (!bmp || !bits) return 0;
  return copy_rows(*bmp, rows, static_cast<std::uint8_t*>(bits), nullptr, info);
}

int gdi_set_bits(gdi_dc, gdi_object bitmap, int rows, const void* bits, const gdi_bitmap_info& info) {
  sw_object* bmp = as_object(bitmap, kind_bitmap);
  if (!bmp || !bits) return 0;
  return copy_rows(*bmp, rows, nullptr, static_cast<const std::uint8_t*>(bits), info);
}

}  // namespace nevo::platform
