// GDI access to texture-backed surfaces: a device context on a memory bitmap
// that holds a copy of the surface's texture while the host draws into it
// with GDI calls, copied back into the texture when the host releases it.
// Runs on the render thread; the context must be released there before the
// next frame uses the texture.
#pragma once

#include <cstdint>
#include <vector>

#include "nevo/boundary.h"
#include "platform/gdi.h"

namespace nevo {

struct srfrec;

// One surface's device context, made on its first GDI use.
struct gdi_rec {
  platform::gdi_dc dc = nullptr;           // memory context compatible with the window's
  platform::gdi_object bitmap = nullptr;   // width x height, 32 bits, selected into dc
  platform::gdi_bitmap_info info;          // rows top-down, 32 bits, uncompressed
  std::vector<std::uint8_t> pixels;        // exchange buffer: B, G, R, A, rows top to bottom
};
using gdirec = gdi_rec;

// Makes the device context of a surface that has a texture (once).
void gdi_open(srfrec* surface);
// Texture -> bitmap.
void gdi_tobitmap(srfrec* surface);
// Bitmap -> texture (stored as RGB: the surface is opaque afterwards).
void gdi_totexture(srfrec* surface);
// Frees the device context, bitmap and buffer of a surface (its release).
void gdi_close(srfrec& surface);

// The work of nevo_getsdc / nevo_relsdc for a non-null handle.
void* srf_getsdc(srf_handle handle);
void srf_relsdc(srf_handle handle);

}  // namespace nevo
