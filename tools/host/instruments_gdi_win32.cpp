// The GDI display drawn the way an add-on draws it: Win32 GDI calls on the
// device context the library handed out.
#include <windows.h>

#include "instruments.h"

namespace host {

void draw_gdi_display(void* dc_handle) {
  HDC dc = static_cast<HDC>(dc_handle);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));

  HGDIOBJ old_pen = SelectObject(dc, red);
  MoveToEx(dc, 4, 4, nullptr);
  LineTo(dc, 120, 4);
  SelectObject(dc, white);
  HGDIOBJ old_brush = SelectObject(dc, green);
  Rectangle(dc, 10, 20, 60, 60);
  RECT r{70, 20, 120, 60};
  FillRect(dc, &r, blue);
  SetTextColor(dc, RGB(255, 255, 0));
  TextOutA(dc, 10, 70, "GDI", 3);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);

  DeleteObject(red);
  DeleteObject(white);
  DeleteObject(green);
  DeleteObject(blue);
}

}  // namespace host
