// Frame composition: one view of the 3D scene. Sets the projection and the GL
// state, clears, and calls the drawing modules in a fixed order: sky and suns,
// planets from far to near each with its own depth range, vessels and bases,
// exhaust flames. Also the planet loop and the daytime sky overlay.
#pragma once

#include <array>
#include <cstdint>

#include "core/nevodata.h"

namespace nevo {

// A viewport: lower-left corner and size in pixels.
struct view_rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The viewport of sub-view view_index (0 ... 2) of screen layout `projection`
// (0 ... 4) in a w x h window; views a layout lacks get the whole window.
view_rect screen_layout(int projection, int view_index, int w, int h);

// Vertical field of view of the frame in degrees: twice the aperture, doubled
// again with projection 1.
double frame_fovy(const nevoscene& scn);

// Brightness of a sky colour: its alpha / 255, or 0 when red, green and blue are all 0.
double sky_brightness(const std::array<std::uint8_t, 4>& sky_colour);

// The colour a view clears to (RGBA, 0 ... 1): black with the ray-traced haze
// and for a sky brightness of 0.6 and above, else the sky colour.
vec4f frame_clear_colour(const nevoscene& scn);

// Frame set-up of one view for an eye: 0 normal or left, 1 right, 2 full colour.
// Decides the sky colour and brightness, clears, sets the projection, the
// stereo colour mask and the fixed drawing state.
void setup_frame(nevoscene& scn, int eye);

// Draws one view of the scene into the current framebuffer, or into the
// second camera's texture while scn.target_tex names it. Faults are logged
// ("Error in Renderscn") and end the view.
void Renderscn(nevoscene& scn);

// The planet loop: every planet from far to near with its own near and far
// distances and a depth clear before each; tiny ones as points. depth_only
// draws only the nearest planet into the depth buffer.
void Renderplanets(nevoscene& scn, bool second_camera, bool depth_only, bool cube_face, bool no_colour_mask);

// The full-window overlay in the sky colour that makes a daytime sky.
void sky_overlay(nevoscene& scn);

// Points and glare farther than this from the camera are drawn nearer along
// the same direction, scaled down with the distance: the frame's far plane
// (10^7 m) would clip them at their true distance, and with depth testing off
// the picture is the same.
constexpr double far_point_distance = 1e6;

// A point object of the given size (pixels) and colour at a camera-relative
// position, however far away.
void draw_far_point(const vec3& rel, double size, const vec4f& colour = {1, 1, 1, 1});

// Near and far distances of the planet being drawn, for the planet renderer.
extern double planet_near, planet_far;
// The model-view matrix kept by the depth-only planet pass (column-major, as GL gives it).
extern double planet_depth_modelview[16];

// How the planet loop asks for a planet to be drawn.
struct planet_draw_mode {
  bool depth_only = false;
  bool shadow_map = false;   // depth-only into the shadow map
};

// Draws one planet (surface, clouds, lights, rings, haze) with the projection
// the planet loop set; the planet renderer (render/nevoplanet.cpp) defines it.
void draw_planet(nevoscene& scn, planet_rec& p, const planet_draw_mode& mode);

}  // namespace nevo
