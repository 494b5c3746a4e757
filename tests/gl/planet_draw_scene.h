// A planet to draw in the GL tests: one planet record with its drawing
// record in a scene with one sun, texture sets filled with one-colour tiles,
// a camera placed anywhere around it and the frame values derived as a frame
// derives them, a view that looks where the test says, and the projection
// of points and pixels between the window and the planet.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "core/nevodata.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "render/smobs.h"
#include "scene/nevocalc.h"
#include "scene/planetres.h"
#include "vessel_view.h"

namespace planetdraw {

using nevo::vec3;
constexpr double pi = std::numbers::pi;

using colour = std::array<std::uint8_t, 4>;

// An n x n texture of one colour (no mipmaps, clamped, nearest).
inline std::uint32_t solid_texture(colour c, int n = 8) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::copy(c.begin(), c.end(), px.begin() + static_cast<long>(i));
  std::uint32_t t = 0;
  nevo::gl_tex_rgba(t, n, n, false, false, false, false, px.data());
  return t;
}

// A planet of radius R at `pos` (global) in a scene with one sun.
struct world {
  nevo::nevoscene scn;
  nevo::drawplanetrec dp;
  nevo::planet_rec* p = nullptr;
  std::vector<std::uint32_t> textures;

  explicit world(double R = 1e6, vec3 pos = {0, 0, 0}) {
    scn.width = gltest::win_w;
    scn.height = gltest::win_h;
    scn.fov = 20 * pi / 180;
    scn.planets.push_back(std::make_unique<nevo::planet_rec>());
    p = scn.planets[0].get();
    p->pos = pos;
    p->radius = p->vis_radius = R;
    p->name = nevo::make_short_name("Testplanet", ' ');
    p->draw = &dp;
    scn.suns.push_back(std::make_unique<nevo::sun_rec>());
  }
  ~world() {
    for (std::uint32_t t : textures) nevo::gl_tex_delete(t);
    p->draw = nullptr;
  }
  world(const world&) = delete;
  world& operator=(const world&) = delete;

  std::uint32_t texture(colour c) {
    textures.push_back(solid_texture(c));
    return textures.back();
  }

  // The camera at `cam` and the sun at `sun` (global): the frame values.
  void place(const vec3& cam, const vec3& sun) {
    scn.cam.pos = cam;
    scn.suns[0]->pos = sun;
    nevo::nevoreupdatevals(scn);
  }

  // A set at a level whose tile j (of that level) shows colour_of(j); other
  // levels' tiles get no texture.
  void fill_set(nevo::opmeshrec& set, int level, const std::function<colour(int)>& colour_of) {
    set.tex.assign(static_cast<std::size_t>(nevo::level_cum(level)), -1);
    for (int j = 0; j < nevo::level_tiles(level); ++j)
      set.tex[static_cast<std::size_t>(nevo::level_cum(level - 1) + j)] = static_cast<std::int32_t>(texture(colour_of(j)));
    for (auto& s : set.levels) s = nevo::level_slot{};
    nevo::build_level_tiles(set, level);
    set.level = set.max_level = set.req_level = level;
  }

  // Every tile's flags (the night-light set's table, read for every set).
  void flags(int level, const std::function<int(int)>& flag_of) {
    dp.lights.flags.assign(static_cast<std::size_t>(nevo::level_cum(nevo::planet_levels)), nevo::tile_flags{});
    for (auto& f : dp.lights.flags) f[1] = 1;
    for (int j = 0; j < nevo::level_tiles(level); ++j)
      dp.lights.flags[static_cast<std::size_t>(nevo::level_cum(level - 1) + j)][1] = flag_of(j);
  }

  // A direction of the planet frame in the global frame.
  vec3 to_global(vec3 v) const {
    vrotz(v, -p->angles.z);
    vroty(v, -p->angles.y);
    vrotx(v, -p->angles.x);
    return v;
  }
  vec3 to_planet(vec3 v) const {
    vrotx(v, p->angles.x);
    vroty(v, p->angles.y);
    vrotz(v, p->angles.z);
    return v;
  }
};

// The drawing state of a frame, a perspective of the frame's field of view
// with these near and far distances, the camera looking along `dir` (global)
// with `up`, and light 0 from the direction `to_light` (global): white
// diffuse and specular, ambient `ambient`. Clears to black.
inline void view(const vec3& dir, const vec3& up, double znear, double zfar, const vec3& to_light,
                 float ambient = 0, float diffuse = 1) {
  glViewport(0, 0, gltest::win_w, gltest::win_h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(40, double(gltest::win_w) / gltest::win_h, znear, zfar);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The simulator's frame mirrored in z, as a frame view draws it.
  gluLookAt(0, 0, 0, dir.x, dir.y, -dir.z, up.x, up.y, -up.z);
  glScaled(1, 1, -1);
  gltest::frame_state(to_light, ambient, diffuse, GL_LESS);
  const GLfloat one[4] = {1, 1, 1, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
}

// Window position (from the top left) of a camera-relative point.
struct spot {
  double x = 0, y = 0;
  bool in_front = false;
};
inline spot project(const vec3& rel) {
  GLdouble mv[16], pr[16];
  GLint vp[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  glGetDoublev(GL_PROJECTION_MATRIX, pr);
  glGetIntegerv(GL_VIEWPORT, vp);
  GLdouble x = 0, y = 0, z = 0;
  gluProject(rel.x, rel.y, rel.z, mv, pr, vp, &x, &y, &z);
  const double ez = mv[2] * rel.x + mv[6] * rel.y + mv[10] * rel.z + mv[14];
  return {x, gltest::win_h - y, ez < 0};
}

// The view ray through the centre of window pixel (x, y) (from the top
// left): origin (the camera) and unit direction, camera-relative.
struct ray {
  vec3 o, d;
};
inline ray pixel_ray(int x, int y) {
  GLdouble mv[16], pr[16];
  GLint vp[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  glGetDoublev(GL_PROJECTION_MATRIX, pr);
  glGetIntegerv(GL_VIEWPORT, vp);
  const double wy = gltest::win_h - 1 - y + 0.5, wx = x + 0.5;
  GLdouble a[3], b[3];
  gluUnProject(wx, wy, 0, mv, pr, vp, &a[0], &a[1], &a[2]);
  gluUnProject(wx, wy, 1, mv, pr, vp, &b[0], &b[1], &b[2]);
  return {{0, 0, 0}, nevo::vnorm(vec3{b[0] - a[0], b[1] - a[1], b[2] - a[2]})};
}

// Distance along a ray to a sphere (centre c, radius r); negative when it misses.
inline double hit_sphere(const ray& r, const vec3& c, double radius) {
  const vec3 oc = nevo::vsub(r.o, c);
  const double b = nevo::vdot(oc, r.d), q = nevo::vdot(oc, oc) - radius * radius;
  const double disc = b * b - q;
  if (disc < 0) return -1;
  return -b - std::sqrt(disc);
}

// Undoes the lasting state the drawing sets, for the tests that follow.
inline void restore_state() {
  const GLfloat amb[4] = {0.2f, 0.2f, 0.2f, 1}, mat[4] = {0.2f, 0.2f, 0.2f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, mat);
  glDepthFunc(GL_LESS);
}

}  // namespace planetdraw
