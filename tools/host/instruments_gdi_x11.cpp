// The GDI display on Linux: the same picture drawn with the library's own
// memory device context, whose calls follow GDI's.
#include "instruments.h"
#include "platform/gdi.h"

namespace host {

void draw_gdi_display(void* dc) {
  namespace gdi = nevo::platform;
  gdi::gdi_object red = gdi::gdi_create_pen(1, 0x0000FF);
  gdi::gdi_object white = gdi::gdi_create_pen(1, 0xFFFFFF);
  gdi::gdi_object green = gdi::gdi_create_brush(0x00FF00);
  gdi::gdi_object blue = gdi::gdi_create_brush(0xFF0000);

  gdi::gdi_object old_pen = gdi::gdi_select(dc, red);
  gdi::gdi_move_to(dc, 4, 4);
  gdi::gdi_line_to(dc, 120, 4);
  gdi::gdi_select(dc, white);
  gdi::gdi_object old_brush = gdi::gdi_select(dc, green);
  gdi::gdi_rectangle(dc, 10, 20, 60, 60);
  gdi::gdi_fill_rect(dc, 70, 20, 120, 60, blue);
  gdi::gdi_set_text_colour(dc, 0x00FFFF);
  gdi::gdi_text_out(dc, 10, 70, "GDI");
  gdi::gdi_select(dc, old_pen);
  gdi::gdi_select(dc, old_brush);

  gdi::gdi_delete_object(red);
  gdi::gdi_delete_object(white);
  gdi::gdi_delete_object(green);
  gdi::gdi_delete_object(blue);
}

}  // namespace host
