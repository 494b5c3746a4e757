/*
 * Sets up the drawing state and camera for OpenGL test pictures, builds meshes from square faces,
 * places them in a scene and measures the resulting pixels. view_3d loads its matrices before
 * calling frame_state, because GL transforms the light direction by the model-view matrix current
 * at that moment. project repeats view_3d's perspective in plain arithmetic, so the two must
 * change together.
 */
#include "vessel_view.h"

#include <cmath>
#include <numbers>

#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "render/smobs.h"

using namespace nevo;

namespace gltest {

void frame_state(const vec3& to_light, float ambient, float diffuse, GLenum depth_func) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(depth_func);
  glDepthMask(GL_TRUE);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LIGHTING);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (gl20_sup && glp.glUseProgram) glp.glUseProgram(0);
  setup_light_model();
  // The fourth component 0 makes the light directional. Changing the model-view matrix after this
  // call does not turn the light.
  const GLfloat pos[4] = {static_cast<float>(to_light.x), static_cast<float>(to_light.y),
                          static_cast<float>(to_light.z), 0};
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
  const GLfloat amb[4] = {ambient, ambient, ambient, 1}, dif[4] = {diffuse, diffuse, diffuse, 1},
                one[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
  glLightfv(GL_LIGHT0, GL_SPECULAR, one);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  glEnable(GL_LIGHT0);
  gl_lights_off();
}

void view_3d(const vec3& sun_dir) {
  glViewport(0, 0, win_w, win_h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(view_fovy, double(win_w) / win_h, 0.1, 1e4);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // GL's eye space looks along -z, so the flip puts points with positive z in front of the camera.
  glScaled(1, 1, -1);
  frame_state(sun_dir, 0, 1, GL_LEQUAL);
  extract_frustum();
}

// Divides by depth, so p.z must not be zero. A point with p.y = p.z * tan(20 degrees) gives ny = 1
// and y = 0, the top edge, because rows count downwards.
spot project(const vec3& p) {
  const double f = 1 / std::tan(view_fovy / 2 * std::numbers::pi / 180);
  const double aspect = double(win_w) / win_h;
  const double nx = f / aspect * p.x / p.z, ny = f * p.y / p.z;
  return {(nx + 1) / 2 * win_w, (1 - ny) / 2 * win_h};
}

typmshgrp face(const vec3& centre, const vec3& n, float half, rgba32 diffuse) {
  typmshgrp g;
  typmshgrp_init(g);
  // u x v = -n keeps the triangles clockwise seen from outside.
  vec3 u = std::fabs(n.x) > 0.5 ? vec3{0, 1, 0} : vec3{1, 0, 0};
  // u must not be parallel to n: x normals take y, y normals take z, z normals keep x. For n = (0,
  // 0, -1), v is (0, 1, 0) and the corners run bottom left, top left, top right, bottom right.
  if (std::fabs(n.y) > 0.5) u = {0, 0, 1};
  const vec3 v = vcross(u, n);
  const vec3 corners[4] = {vsub(vsub(centre, vscale(u, half)), vscale(v, half)),
                           vadd(vsub(centre, vscale(u, half)), vscale(v, half)),
                           vadd(vadd(centre, vscale(u, half)), vscale(v, half)),
                           vsub(vadd(centre, vscale(u, half)), vscale(v, half))};
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    pntyp p;
    p.x = float(corners[i].x), p.y = float(corners[i].y), p.z = float(corners[i].z);
    p.nx = float(n.x), p.ny = float(n.y), p.nz = float(n.z);
    p.u = uv[i][0], p.v = uv[i][1];
    g.verts.push_back(p);
  }
  g.idx = {0, 1, 2, 0, 2, 3};
  g.diffuse = diffuse;
  g.emissive = 0xFF000000u;
  g.radius = half * std::sqrt(2.0);
  return g;
}

typmsh cube(float half, rgba32 diffuse) {
  typmsh m;
  typmsh_init(m);
  const vec3 normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (const vec3& n : normals) m.grps.push_back(face(vscale(n, half), n, half, diffuse));
  m.grp_count = 6;
  m.radius = half * std::sqrt(3.0);
  return m;
}

typmsh facing_square(rgba32 diffuse) {
  typmsh m;
  typmsh_init(m);
  m.grps = {face({0, 0, 0}, {0, 0, -1}, 1, diffuse)};
  m.grp_count = 1;
  m.radius = std::sqrt(2.0);
  return m;
}

// The scene's record points to what t owns, so keep must outlive its use. Growing keep moves the
// unique_ptrs but not their targets, so those pointers stay valid, while a test_object reference
// returned earlier may dangle.
test_object& add_object(nevoscene& scn, std::vector<test_object>& keep, const vec3& pos, int kind,
                        std::vector<typmsh> meshes, std::vector<std::int32_t> vis) {
  keep.emplace_back();
  test_object& t = keep.back();
  double radius = 0.1;
  for (typmsh& m : meshes) {
    t.meshes.push_back(std::make_unique<typmsh>(std::move(m)));
    t.set->meshes.push_back(t.meshes.back().get());
    radius = std::max(radius, t.meshes.back()->radius);
  }
  t.set->mesh_count = static_cast<int>(t.set->meshes.size());
  if (vis.empty()) vis.assign(t.set->meshes.size(), 1);
  t.set->vis_modes = vis;
  t.set->apparent_size = 100;  // not hidden behind a planet
  auto rec = std::make_unique<object_rec>();
  rec->kind = kind;
  rec->pos = pos;
  rec->rel_pos = pos;
  rec->radius = radius;
  rec->draw = t.set.get();
  t.rec = rec.get();
  scn.objects.push_back(std::move(rec));
  return t;
}

region lit_region(const std::vector<rgba>& px, int threshold) {
  // Inverted bounds let the first lit pixel set all four; with none lit they stay inverted, and
  // mean_level over them gives 0.
  region r{win_w, win_h, -1, -1, 0};
  for (int y = 0; y < win_h; ++y)
    for (int x = 0; x < win_w; ++x) {
      const rgba& c = px[static_cast<std::size_t>(y) * win_w + x];
      if (c.r > threshold || c.g > threshold || c.b > threshold) {
        r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y);
        r.x1 = std::max(r.x1, x), r.y1 = std::max(r.y1, y);
        ++r.count;
      }
    }
  return r;
}

// Both ends count, so x0 = 2 and x1 = 4 cover three columns. A non-empty rectangle must lie inside
// the window, as nothing clips it.
double mean_level(const std::vector<rgba>& px, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const rgba& c = px[static_cast<std::size_t>(y) * win_w + x];
      sum += (c.r + c.g + c.b) / 3.0;
      ++n;
    }
  return n ? sum / n : 0;
}

}  // namespace gltest
