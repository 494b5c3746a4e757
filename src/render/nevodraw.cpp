/*
 * Renderscn runs once per eye: it lets setup_frame decide the sky values, clear and load the frame
 * projection, then draws everything under a modelview that holds only the camera's rotation.
 * Positions are therefore camera-relative throughout. Renderplanets temporarily replaces the
 * projection for each large planet and publishes its range in planet_near and planet_far, which
 * the planet renderer reads. The sky colour, sky_bright and raytraced_now are passed through the
 * scene record, so setup_frame has to run before the sky and the planets are drawn.
 */
#include "render/nevodraw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/failure.h"
#include "core/log.h"
#include "gl/dogl.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "platform/gl_context.h"
#include "render/exhaust.h"
#include "render/nevosky.h"
#include "render/planet_point.h"
#include "render/shadows.h"
#include "render/smobs.h"
#include "scene/nevocalc.h"
#include "scene/planetres.h"
#include "terrain/dynplntbase.h"

namespace nevo {

double planet_near = 0.1, planet_far = 10000000;
double planet_depth_modelview[16] = {};

namespace {

constexpr double frame_near = 0.1;
constexpr double frame_far = 10000000;

// Index of the planet nearest to the camera, or -1.
int nearest_planet(const nevoscene& scn) {
  int best = -1;
  double best_d = 0;
  // Distances are to planet centres, not surfaces. The first planet wins a tie, and an empty list
  // leaves -1.
  for (size_t i = 0; i < scn.planets.size(); ++i) {
    const double d = vdist(scn.planets[i]->pos, scn.cam.pos);
    if (best < 0 || d < best_d) {
      best = static_cast<int>(i);
      best_d = d;
    }
  }
  return best;
}

// Byte 0 lands in the lowest bits: {1, 2, 3, 4} becomes 0x04030201. The casts come before the
// shifts so that a fourth byte of 128 or more does not shift into the sign bit of an int.
rgba32 pack(const std::array<std::uint8_t, 4>& c) {
  return static_cast<rgba32>(c[0]) | static_cast<rgba32>(c[1]) << 8 | static_cast<rgba32>(c[2]) << 16 |
         static_cast<rgba32>(c[3]) << 24;
}

std::array<std::uint8_t, 4> unpack(rgba32 c) {
  return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
          static_cast<std::uint8_t>(c >> 24)};
}

bool drawing_second_camera(const nevoscene& scn) { return scn.target_tex != 0; }

// Width over height of the viewport of the view being drawn: each view of a
// layout of several keeps its own, or a third of the window would show the
// whole window's picture squeezed.
double view_aspect(const nevoscene& scn, int w, int h) {
  const view_rect v = screen_layout(scn.projection, scn.view_index, w, h);
  // The middle view of layout 3 in a 1920 x 1080 window is 640 x 1080, an aspect of about 0.59. A
  // zero height gives 1 instead of a division by zero.
  return v.h != 0 ? static_cast<double>(v.w) / v.h : 1.0;
}

// The window's own framebuffer, with the colour attachment taken off an
// off-screen target that was left bound (detaching from the window's
// framebuffer itself would be a GL error).
void bind_window_framebuffer() {
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
  if (bound != 0) {
    glp.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    glp.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  }
}

// Replaces the projection and leaves GL_MODELVIEW as the current matrix mode; setup_frame counts
// on that when it calls glLoadIdentity straight afterwards.
void perspective(double fovy, double aspect, double znear, double zfar) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(fovy, aspect, znear, zfar);
  glMatrixMode(GL_MODELVIEW);
}

// The surface texture level the planet renderer will use, chosen for this
// frame. A whole-sphere mesh has no tile level (its update gives 0); it draws
// at the level its size on screen asks for.
int choose_planet_levels(nevoscene& scn, planet_rec& p) {
  // Level 0 without rings makes the planet loop fall back to a point.
  if (!p.draw) return 0;
  const int level = updoplanet_grnd(scn, p);
  updoplanet_clds(scn, p);
  updoplanet_lgts(scn, p);
  return p.draw->surface.mesh_loaded ? p.draw->surface.req_level : level;
}

// GL multiplies the light's ambient by the material's, so both values shape the result. The planet
// loop calls this just before the nearest planet; those farther away are drawn with the ambient
// set earlier.
void set_nearest_ambient() {
  const GLfloat amb[4] = {global_ambient.x, global_ambient.y, global_ambient.z, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, amb);
}

// Lives for one pass of the planet loop. p is borrowed from scn.planets, and index keeps the
// planet's place there, since sorting the list loses it.
struct collected_planet {
  planet_rec* p = nullptr;
  int index = 0;
  double dist = 0;
  double apr = 0;
  int level = 0;
};

// Own near and far distances for a planet large on screen.
void planet_projection(const nevoscene& scn, const collected_planet& c, bool second_camera, bool cube_face) {
  const planet_rec& p = *c.p;
  const vec3 rel = vsub(p.pos, scn.cam.pos);
  // Distance along the view direction; the absolute value keeps it positive for a planet behind
  // the camera.
  const double depth = std::fabs(vdot(scn.cam.dir, rel));
  const double d = c.dist, R = p.radius;
  double zfar = std::max(1.2 * R + depth, 1000.0);
  // Looking straight at a planet with R = 6.4e6 from d = 7.4e6, depth / d is 1 and the height is
  // 1e6, so znear is 900 m. Looking sideways, or from below the radius, the product is zero or
  // negative and the floor of 1 m applies.
  double znear = std::max(depth / d * (d - R) * 0.9 / 1000, 1.0);
  // A planet whose terrain is loaded draws with a near plane of 100 m for
  // depth precision, but never beyond half the camera's height above the
  // ground, so that the ground under a landing vessel is not cut away.
  const roampl* t = p.draw ? p.draw->terrain.get() : nullptr;
  // At a camalt of 60 the terrain limit is 30 m, at 200 or more it is 100 m. The outer max means
  // this step can only push the near plane outwards.
  if (t && t->allocated && t->active && znear < 100 && std::fabs(depth - 1.2 * R) > 100)
    znear = std::max(znear, std::min(100.0, 0.5 * t->camalt));
  if (p.draw && p.draw->has_rings) {
    znear /= 1.1;
    zfar *= 1.1;
  }
  const double aspect = view_aspect(scn, scn.width, scn.height);
  if (cube_face)
    perspective(90, 1, znear, 1.5 * zfar);
  else if (second_camera)
    perspective(frame_fovy(scn), 1, znear, 1.5 * zfar);
  else
    perspective(frame_fovy(scn), aspect, znear, 1.1 * zfar);
  // draw_planet passes this range to the ray-traced haze together with a copy of the depth buffer,
  // so it has to match the window view's projection. That haze is off for the second camera, whose
  // far plane is 1.5 * zfar.
  planet_near = znear;
  planet_far = 1.1 * zfar;
}

}  // namespace

void draw_far_point(const vec3& rel, double size, const vec4f& colour) {
  const double dist = vlen(rel);
  // At a distance of 4e6 m, s is 0.25 and the point is drawn at 1e6 m. The size is passed on
  // unscaled because it is in pixels.
  const double s = dist > far_point_distance ? far_point_distance / dist : 1.0;
  draw_point_object(vscale(rel, s), vec3{}, size, false, colour);
}

view_rect screen_layout(int projection, int view_index, int w, int h) {
  switch (projection) {
    case 2:
      if (view_index == 0) return {0, 0, w / 2, h};
      if (view_index == 1) return {w / 2, 0, w / 2, h};
      break;
    // The side views overlap the middle one by a few pixels so that integer division leaves no
    // gap. For w = 1000 they cover 0 to 334, 333 to 666 and 664 to 1000.
    case 3:
      if (view_index == 0) return {0, 0, w / 3 + 1, h};
      if (view_index == 1) return {w / 3, 0, w / 3, h};
      if (view_index == 2) return {2 * w / 3 - 2, 0, w / 3 + 3, h};
      break;
    // The same three areas as layout 3, but view 0 is the middle one and view 2 the left.
    case 4:
      if (view_index == 0) return {w / 3, 0, w / 3, h};
      if (view_index == 1) return {2 * w / 3 - 2, 0, w / 3 + 3, h};
      if (view_index == 2) return {0, 0, w / 3 + 1, h};
      break;
  }
  return {0, 0, w, h};
}

double frame_fovy(const nevoscene& scn) {
  // A fov of pi / 8 gives 45 degrees, or 90 with projection 1. gluPerspective needs less than 180,
  // so with projection 1 fov has to stay below pi / 4.
  double f = 2 * scn.fov * 180 / std::numbers::pi;
  if (scn.projection == 1) f *= 2;
  return f;
}

double sky_brightness(const std::array<std::uint8_t, 4>& c) {
  return (c[0] == 0 && c[1] == 0 && c[2] == 0) ? 0.0 : c[3] / 255.0;
}

vec4f frame_clear_colour(const nevoscene& scn) {
  // Reads raytraced_now and sky_bright, so both must be decided for this frame before the call.
  if (scn.raytraced_now || scn.sky_bright >= 0.6) return {0, 0, 0, 1};
  const auto& c = scn.sky_colour;
  return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1};
}

void setup_frame(nevoscene& scn, int eye) {
  if (scn.gl_reset) {
    scn.gl_reset = 0;
    setup_light_model();
  }

  // glClear obeys the colour mask, and an earlier eye may have left channels switched off.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const int near_i = nearest_planet(scn);
  if (near_i >= 0) {
    const planet_rec& p = *scn.planets[static_cast<size_t>(near_i)];
    scn.sky_colour = unpack(getskycolor(scn, p, 0));
    scn.haze_colour = unpack(getskycolor(scn, p, 1));
  } else {
    scn.sky_colour = {0, 0, 0, 0};
    scn.haze_colour = {0, 0, 0, 0};
  }
  scn.sky_bright = sky_brightness(scn.sky_colour);
  scn.raytraced_now = near_i >= 0 && short_name_text(scn.planets[static_cast<size_t>(near_i)]->name) == "Earth" &&
                              scn.raytraced_atm && scn.adv_graphics && !scn.adv_atmosphere && gl20_sup &&
                              !drawing_second_camera(scn)
                          ? 1
                          : 0;

  const vec4f clear = frame_clear_colour(scn);
  glClearColor(clear.x, clear.y, clear.z, clear.w);
  // Zero brightness keeps sky_overlay from running and lets the star sky be drawn, leaving the
  // daytime sky to the haze.
  if (scn.raytraced_now) scn.sky_bright = 0;

  if (gl_fbo_sup) bind_window_framebuffer();

  // The right eye keeps the left eye's red channel: its mask goes on first and
  // its clear only reaches green, blue, depth and stencil.
  if (eye == 1) glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
  // glClear ignores the viewport, so clearing for a later view of a layout would erase the views
  // already drawn.
  if (scn.view_index == 0 || drawing_second_camera(scn))
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

  const double fovy = frame_fovy(scn);
  if (drawing_second_camera(scn)) {
    perspective(fovy, 1, frame_near, frame_far);
    glLoadIdentity();
    glViewport(0, 0, scn.camera2_size, scn.camera2_size);
  } else {
    const view_rect v = screen_layout(scn.projection, scn.view_index, glwin_main.width, glwin_main.height);
    perspective(fovy, view_aspect(scn, glwin_main.width, glwin_main.height), frame_near, frame_far);
    glLoadIdentity();
    glViewport(v.x, v.y, v.w, v.h);
  }

  if (eye == 0)
    glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
  else if (eye == 1)
    glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
  else
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  glEnable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LIGHTING);
  glPointSize(1);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // The z flip below makes +z point into the screen and mirrors the scene, which reverses the
  // winding seen on screen. This setting and the glScaled call must change together.
  glFrontFace(GL_CW);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glScaled(1, 1, -1);
  if (gl20_sup && glp.glUseProgram) glp.glUseProgram(0);
  glPolygonMode(GL_FRONT_AND_BACK, scn.wireframe ? GL_LINE : GL_FILL);
}

void sky_overlay(nevoscene& scn) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, 1, 1, 0, 1, -1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // The result is sky * alpha + dst * dst: over black only the sky term remains, while a star of
  // 0.5 fades to 0.25 before the sky is added.
  glBlendFunc(GL_SRC_ALPHA, GL_DST_COLOR);
  draw_frame_rect(pack(scn.sky_colour), 0, 1, 1, 0, 0);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void Renderplanets(nevoscene& scn, bool second_camera, bool depth_only, bool cube_face, bool no_colour_mask) {
  const int near_i = nearest_planet(scn);
  // The flags must be set before any drawing, because the planet renderer uses terrain only on the
  // planet marked nearest.
  for (size_t i = 0; i < scn.planets.size(); ++i)
    if (scn.planets[i]->draw) scn.planets[i]->draw->nearest = static_cast<int>(i) == near_i ? 1 : 0;

  if (depth_only) {
    // Returns before anything is pushed, so the matrix and attribute stacks stay balanced.
    if (near_i < 0) return;
    int i = near_i;
    glPushMatrix();
    // A depth-only pass writes depth and nothing else: whatever state the
    // planet's drawing changes comes back as it was, and colour writes stay
    // off in every mode (the caller has them off already with no_colour_mask).
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT |
                 GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    try {
      glGetDoublev(GL_MODELVIEW_MATRIX, planet_depth_modelview);
      const bool mapped = scn.shadows_on && scn.shadows_mode == 5;
      if (!no_colour_mask) {
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      }
      // This pass keeps the frame's own projection, so its depths can be compared with those of
      // the vessels drawn afterwards.
      planet_near = frame_near;
      planet_far = frame_far;
      draw_planet(scn, *scn.planets[static_cast<size_t>(i)], planet_draw_mode{true, mapped});
    } catch (const failure&) {
      log_error("Graph", "Error in Renderplanets (i=" + std::to_string(i) + ")");
    }
    glPopClientAttrib();
    glPopAttrib();
    // The current program is not part of the pushed attributes and has to be reset by hand.
    if (gl20_sup && glp.glUseProgram) glp.glUseProgram(0);
    glPopMatrix();
    return;
  }

  int i = 0;
  std::vector<collected_planet> list;
  bool pushed = false;
  try {
    for (i = 0; i < static_cast<int>(scn.planets.size()); ++i) {
      planet_rec& p = *scn.planets[static_cast<size_t>(i)];
      const int level = choose_planet_levels(scn, p);
      const double apr = getobapr(scn, p.pos, p.radius);
      if (p.draw) p.draw->apparent_size = apr;
      // Tiny planets are drawn at once, with the projection still untouched, and so end up behind
      // every planet in the list.
      if (apr <= 0.01) {
        draw_planet_point(scn, p, apr + 0.5);
        continue;
      }
      list.push_back({&p, i, vdist(p.pos, scn.cam.pos), apr, level});
    }
    // Sorted near to far and then walked backwards, so the farthest is drawn first and k == 0 is
    // the nearest.
    std::stable_sort(list.begin(), list.end(),
                     [](const collected_planet& a, const collected_planet& b) { return a.dist < b.dist; });

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    pushed = true;
    for (size_t k = list.size(); k-- > 0;) {
      const collected_planet& c = list[k];
      i = c.index;
      // Each planet has its own depth range, so values left by the previous one mean nothing here;
      // the drawing order alone makes nearer planets cover farther ones.
      glClear(GL_DEPTH_BUFFER_BIT);
      if (k == 0) set_nearest_ambient();
      // With a single planet the sky goes on before it. With several, a bright sky is laid after
      // the second nearest: for three planets the order is k = 2, k = 1, overlay, k = 0.
      if (scn.sky_bright != 0 && list.size() == 1) sky_overlay(scn);
      const bool rings = c.p->draw && c.p->draw->has_rings;
      if (c.apr > 1 && (c.level > 0 || rings)) {
        planet_projection(scn, c, second_camera, cube_face);
        draw_planet(scn, *c.p, planet_draw_mode{});
      } else {
        draw_planet_point(scn, *c.p, c.apr + 0.5);
      }
      if (scn.sky_bright > 0.6 && k == 1) sky_overlay(scn);
    }
  } catch (const failure&) {
    log_error("Graph", "Error in Renderplanets (i=" + std::to_string(i) + ")");
  }
  glEnable(GL_DEPTH_TEST);
  // Also reached after a failure; pushed tells whether there are saved matrices to take back.
  if (pushed) {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
  }
}

void Renderscn(nevoscene& scn) {
  const int eyes = scn.stereo ? 2 : 1;
  for (int e = 0; e < eyes; ++e) {
    const int eye = scn.stereo ? e : 2;
    bool pushed = false;
    try {
      if (scn.stereo) {
        const vec3 right = vnorm(vcross(scn.cam.dir, scn.cam.up));
        // The second shift starts from the already moved camera: a stereo_dist of 0.06 gives +0.03
        // and then -0.03 from the centre.
        const double shift = eye == 0 ? scn.stereo_dist / 2 : -scn.stereo_dist;
        scn.cam.pos = vadd(scn.cam.pos, vscale(right, shift));
        nevoreupdatevals(scn);
      }
      shadow_prepass(scn);
      // A set-up for eye 0 clears every colour channel, so the right eye skips it to keep the left
      // eye's red picture.
      if (eye != 1) setup_frame(scn, 0);
      setup_frame(scn, eye);

      gl_lights_off();
      const GLfloat none[4] = {0, 0, 0, 0};
      glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
      // The light is set at the origin before the camera's rotation is applied. It is switched off
      // at once and enabled only around smobs_render, so the sky and planets do not receive it.
      if (scn.camera_light) {
        gl_marker_light(vec3{}, false, 1, 0);
        glDisable(GL_LIGHT1);
      }

      glPushMatrix();
      pushed = true;
      gl_rotate_euler(scn.cam.angles, 1);
      extract_frustum();
      if (scn.draw_sky && scn.sky_bright < 0.9) sky_render(scn);
      collect_lights(scn);
      Renderplanets(scn, drawing_second_camera(scn), false, false, false);
      // The planets' depths came from their own ranges and would hide vessels wrongly. With
      // shadows_mode above 1 the next pass puts the nearest planet back in the frame's range.
      glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      if (scn.shadows_on && scn.shadows_mode > 1) Renderplanets(scn, drawing_second_camera(scn), true, false, false);

      if (scn.camera_light) glEnable(GL_LIGHT1);
      smobs_render(scn, false);
      if (scn.camera_light) glDisable(GL_LIGHT1);
      // Flames are blended without depth writes, so the vessels must already be in the picture and
      // in the depth buffer.
      renderpars(scn);
      shadow_onscreen(scn);
      glPopMatrix();
      // Cleared right after the pop so that a failure further down does not pop a second time.
      pushed = false;
      shadow_compose(scn);

      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      if (gl_fbo_sup) {
        glFlush();
        glp.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        set_ortho2d(glwin_main);
      }
      // The second camera's view was drawn into the lower-left corner of the window's framebuffer.
      // It is copied from there, so the size must match the viewport set in setup_frame.
      if (drawing_second_camera(scn)) {
        glFlush();
        glBindTexture(GL_TEXTURE_2D, scn.target_tex);
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, scn.camera2_size, scn.camera2_size, 0);
      }
      glBindTexture(GL_TEXTURE_2D, 0);
    } catch (const failure&) {
      if (pushed) glPopMatrix();
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      glBindTexture(GL_TEXTURE_2D, 0);
      log_error("Graph", "Error in Renderscn");
      break;
    }
  }
  // Runs after a failure too, since a stereo pass may have left some channels masked.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

}  // namespace nevo
