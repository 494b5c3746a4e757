// A 3D view for the vessel and exhaust pictures: the camera at the origin
// looking along +z (the simulator's left-handed frame drawn as a frame view
// draws it), simple meshes made of square faces, and pixel measurements.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "assets/grph.h"
#include "base/maths.h"
#include "core/nevodata.h"
#include "gl_fixture.h"

namespace gltest {

constexpr double view_fovy = 40;  // degrees

// The drawing state of a frame (depth test with depth_func, lighting, back
// faces culled with clockwise fronts, blending, texturing), the light model,
// and light 0 as a directional light from to_light (global frame) with white
// specular and grey ambient and diffuse levels. Clears to black; leaves the
// matrices alone.
void frame_state(const nevo::vec3& to_light, float ambient, float diffuse, GLenum depth_func);

// Perspective over the window, model-view scaled (1, 1, -1), the drawing
// state of a frame (depth test, lighting, back faces culled with clockwise
// fronts, blending, texturing), the light model, and light 0 as a
// directional light from sun_dir (global frame) with ambient 0. Clears to black.
void view_3d(const nevo::vec3& sun_dir = {0, 0, -1});

// Window pixel (from the top left) where a camera-relative point appears.
struct spot {
  double x = 0, y = 0;
};
spot project(const nevo::vec3& p);

// One square face of half-size `half` around centre with outward normal n
// (a coordinate axis), its two triangles facing outwards.
nevo::typmshgrp face(const nevo::vec3& centre, const nevo::vec3& n, float half, nevo::rgba32 diffuse);
// A cube of half-size `half` at the origin, one group per face (-x, +x, -y, +y, -z, +z).
nevo::typmsh cube(float half, nevo::rgba32 diffuse);
// One square of half-size 1 at the origin facing the camera (-z).
nevo::typmsh facing_square(nevo::rgba32 diffuse);

// An object with a mesh set in scn, at a camera-relative position (the camera sits at the origin).
struct test_object {
  std::unique_ptr<nevo::draw_rec> set = std::make_unique<nevo::draw_rec>();
  std::vector<std::unique_ptr<nevo::typmsh>> meshes;
  nevo::object_rec* rec = nullptr;
};
test_object& add_object(nevo::nevoscene& scn, std::vector<test_object>& keep, const nevo::vec3& pos, int kind,
                        std::vector<nevo::typmsh> meshes, std::vector<std::int32_t> vis = {});

// Measurements over the window.
struct region {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive bounds of the lit pixels; x1 < x0 when none
  int count = 0;
};
// Pixels whose red, green or blue exceeds the threshold.
region lit_region(const std::vector<rgba>& px, int threshold = 8);
// Mean of (r + g + b) / 3 over a rectangle (inclusive).
double mean_level(const std::vector<rgba>& px, int x0, int y0, int x1, int y1);

}  // namespace gltest
