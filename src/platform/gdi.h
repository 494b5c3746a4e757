// Memory device contexts for the emulated GDI: a 32-bit bitmap selected into
// a device context that a client draws into with pen, brush, lines,
// rectangles and text, and whose bits are copied in and out.
//
// On Windows every handle is the real GDI object (HDC, HBITMAP, HPEN,
// HBRUSH) and every call the GDI call of the same name. On X11 the handles
// are records of our own drawing software: a small memory DC that follows
// GDI's rules where a client can see them (end points and the right and
// bottom edges of rectangles excluded; a null pen makes a rectangle one pixel
// smaller; drawn pixels carry 0 in their fourth byte). Those records keep no
// state outside themselves, so the copy of this code in a host program can
// draw into a device context that the library made.
//
// Colours are GDI colour values 0x00BBGGRR. Everything runs on one thread.
#pragma once

#include <cstdint>

namespace nevo::platform {

using gdi_dc = void*;      // a device context
using gdi_object = void*;  // a bitmap, pen or brush

// The description of a 32-bit bitmap's rows for gdi_get_bits / gdi_set_bits,
// laid out as the Windows bitmap-info header followed by one colour entry.
struct gdi_bitmap_info {
  std::uint32_t header_size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: rows top-down
  std::uint16_t planes = 1;
  std::uint16_t bit_count = 32;
  std::uint32_t compression = 0;  // uncompressed
  std::uint32_t image_size = 0;
  std::int32_t x_per_metre = 0;
  std::int32_t y_per_metre = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t colours_important = 0;
  std::uint32_t colours[1] = {0};
};
static_assert(sizeof(gdi_bitmap_info) == 44);

// The stock objects a client may select.
enum class gdi_stock { null_pen, null_brush, black_pen, white_pen, white_brush, black_brush };

// A memory device context compatible with a window's device context (null:
// with the screen); null on failure. A new context has the black pen, the
// white brush, opaque background and black text.
gdi_dc gdi_create_dc(void* window_dc);
// Deletes a memory device context (its selected objects are not deleted).
void gdi_delete_dc(gdi_dc dc);

// A width x height bitmap of 1 plane and 32 bits per pixel, its rows top-down
// from bits (B, G, R, A per pixel; null leaves them undefined); null on failure.
gdi_object gdi_create_bitmap(int width, int height, const void* bits);
// A solid pen of the width in pixels (at least 1), a solid brush.
gdi_object gdi_create_pen(int width, std::uint32_t colour);
gdi_object gdi_create_brush(std::uint32_t colour);
gdi_object gdi_stock_object(gdi_stock which);
// Deletes a bitmap, pen or brush that is selected nowhere; stock objects stay.
void gdi_delete_object(gdi_object obj);
// Selects a bitmap, pen or brush; returns the one of its kind selected before.
gdi_object gdi_select(gdi_dc dc, gdi_object obj);

// Background mode for text: transparent leaves the pixels between the
// strokes as they are.
void gdi_set_bk_transparent(gdi_dc dc, bool transparent);
void gdi_set_text_colour(gdi_dc dc, std::uint32_t colour);

// Pen position, and a line in the pen from it to (x, y), (x, y) excluded.
void gdi_move_to(gdi_dc dc, int x, int y);
void gdi_line_to(gdi_dc dc, int x, int y);
// Rectangle outlined in the pen and filled with the brush, right and bottom excluded.
void gdi_rectangle(gdi_dc dc, int left, int top, int right, int bottom);
// Fills left..right-1 x top..bottom-1 with a brush, pen and selected brush untouched.
void gdi_fill_rect(gdi_dc dc, int left, int top, int right, int bottom, gdi_object brush);
// Text with its cell's top-left corner at (x, y) in the text colour.
void gdi_text_out(gdi_dc dc, int x, int y, const char* text);

// The bitmap's first rows into bits / from bits as info describes them; the
// count of rows copied (0 on failure). The bitmap may be selected into dc.
int gdi_get_bits(gdi_dc dc, gdi_object bitmap, int rows, void* bits, const gdi_bitmap_info& info);
int gdi_set_bits(gdi_dc dc, gdi_object bitmap, int rows, const void* bits, const gdi_bitmap_info& info);

}  // namespace nevo::platform
