// Memory device contexts on Windows: the real GDI objects and calls.
#include <windows.h>

#include <cstring>

#include "platform/gdi.h"

namespace nevo::platform {

namespace {

static_assert(sizeof(BITMAPINFOHEADER) == 40);
// windows_info copies the structure byte for byte, so both must stay the same size: a 40-byte
// header and one 4-byte colour entry, 44 in all.
static_assert(sizeof(BITMAPINFO) == sizeof(gdi_bitmap_info));

HDC as_hdc(gdi_dc dc) { return static_cast<HDC>(dc); }
HGDIOBJ as_obj(gdi_object obj) { return static_cast<HGDIOBJ>(obj); }

// Gives each call a copy of its own: GetDIBits wants a BITMAPINFO it may write to, while the
// caller's info is const.
BITMAPINFO windows_info(const gdi_bitmap_info& info) {
  BITMAPINFO bi;
  std::memcpy(&bi, &info, sizeof bi);
  return bi;
}

}  // namespace

gdi_dc gdi_create_dc(void* window_dc) { return CreateCompatibleDC(as_hdc(window_dc)); }

void gdi_delete_dc(gdi_dc dc) {
  if (dc) DeleteDC(as_hdc(dc));
}

gdi_object gdi_create_bitmap(int width, int height, const void* bits) {
  // Refused here because CreateBitmap answers a zero width or height with a 1 x 1 monochrome
  // bitmap instead of failing.
  if (width <= 0 || height <= 0) return nullptr;
  return CreateBitmap(width, height, 1, 32, bits);
}

gdi_object gdi_create_pen(int width, std::uint32_t colour) {
  // A width of 0 or -3 becomes 1. The mask clears the top byte, which in a COLORREF can select a
  // palette form: 0xFF0000FF turns into plain red, 0x000000FF.
  return CreatePen(PS_SOLID, width < 1 ? 1 : width, static_cast<COLORREF>(colour & 0xFFFFFFu));
}

gdi_object gdi_create_brush(std::uint32_t colour) {
  return CreateSolidBrush(static_cast<COLORREF>(colour & 0xFFFFFFu));
}

gdi_object gdi_stock_object(gdi_stock which) {
  switch (which) {
    case gdi_stock::null_pen: return GetStockObject(NULL_PEN);
    case gdi_stock::null_brush: return GetStockObject(NULL_BRUSH);
    case gdi_stock::black_pen: return GetStockObject(BLACK_PEN);
    case gdi_stock::white_pen: return GetStockObject(WHITE_PEN);
    case gdi_stock::white_brush: return GetStockObject(WHITE_BRUSH);
    case gdi_stock::black_brush: return GetStockObject(BLACK_BRUSH);
  }
  // Reached only by a value outside the enumeration.
  return nullptr;
}

void gdi_delete_object(gdi_object obj) {
  if (obj) DeleteObject(as_obj(obj));
}

gdi_object gdi_select(gdi_dc dc, gdi_object obj) {
  // Callers should keep the returned object and select it back before deleting their own, since
  // GDI objects must not be deleted while selected.
  if (!dc || !obj) return nullptr;
  return SelectObject(as_hdc(dc), as_obj(obj));
}

void gdi_set_bk_transparent(gdi_dc dc, bool transparent) { SetBkMode(as_hdc(dc), transparent ? TRANSPARENT : OPAQUE); }

void gdi_set_text_colour(gdi_dc dc, std::uint32_t colour) {
  SetTextColor(as_hdc(dc), static_cast<COLORREF>(colour & 0xFFFFFFu));
}

void gdi_move_to(gdi_dc dc, int x, int y) { MoveToEx(as_hdc(dc), x, y, nullptr); }

void gdi_line_to(gdi_dc dc, int x, int y) { LineTo(as_hdc(dc), x, y); }

void gdi_rectangle(gdi_dc dc, int left, int top, int right, int bottom) {
  Rectangle(as_hdc(dc), left, top, right, bottom);
}

void gdi_fill_rect(gdi_dc dc, int left, int top, int right, int bottom, gdi_object brush) {
  RECT r{left, top, right, bottom};
  FillRect(as_hdc(dc), &r, static_cast<HBRUSH>(brush));
}

void gdi_text_out(gdi_dc dc, int x, int y, const char* text) {
  if (!text) return;
  // TextOutA takes a byte count and not a terminator, hence strlen.
  TextOutA(as_hdc(dc), x, y, text, static_cast<int>(std::strlen(text)));
}

int gdi_get_bits(gdi_dc dc, gdi_object bitmap, int rows, void* bits, const gdi_bitmap_info& info) {
  // Null bits must not reach GetDIBits: it would then only fill in the header and still report
  // success, though no row was copied.
  if (!dc || !bitmap || !bits || rows <= 0) return 0;
  BITMAPINFO bi = windows_info(info);
  return GetDIBits(as_hdc(dc), static_cast<HBITMAP>(bitmap), 0, static_cast<UINT>(rows), bits, &bi, DIB_RGB_COLORS);
}

int gdi_set_bits(gdi_dc dc, gdi_object bitmap, int rows, const void* bits, const gdi_bitmap_info& info) {
  if (!dc || !bitmap || !bits || rows <= 0) return 0;
  BITMAPINFO bi = windows_info(info);
  return SetDIBits(as_hdc(dc), static_cast<HBITMAP>(bitmap), 0, static_cast<UINT>(rows), bits, &bi, DIB_RGB_COLORS);
}

}  // namespace nevo::platform
