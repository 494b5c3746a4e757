#include "render/shadows.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_map>

#include "base/failure.h"
#include "core/log.h"
#include "gl/dogl.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "platform/gl_context.h"
#include "render/nevodraw.h"
#include "render/smobs.h"
#include "scene/nevoutil.h"

namespace nevo {

namespace {

constexpr double deg = 180.0 / std::numbers::pi;

// The index list 0, 1, 2, ... that draws any volume.
std::vector<GLuint> volume_indices;

void grow_indices(std::size_t needed) {
  if (volume_indices.size() >= needed) return;
  const std::size_t n = needed + 100;
  const std::size_t old = volume_indices.size();
  volume_indices.resize(n);
  for (std::size_t i = old; i < n; ++i) volume_indices[i] = static_cast<GLuint>(i);
}

vec3 position(const typmshgrp& g, std::int32_t i) {
  const pntyp& v = g.verts[static_cast<std::size_t>(i)];
  return {v.x, v.y, v.z};
}

// Planes (a, b, c, d through the three vertices, not normalised) and areas;
// the arrays sized for the neighbours. False when the group cannot be used.
bool prepare_connectivity(typmshgrp& g) {
  if (g.idx.empty() || g.idx.size() % 3 != 0 || !group_indices_ok(g)) return false;
  const std::size_t n = g.idx.size() / 3;
  g.planes.assign(n, quat{});
  g.areas.assign(n, 0);
  g.facing.assign(n, 0);
  g.neighbours.assign(3 * n, 0);
  for (std::size_t t = 0; t < n; ++t) {
    const vec3 p0 = position(g, g.idx[3 * t]), p1 = position(g, g.idx[3 * t + 1]), p2 = position(g, g.idx[3 * t + 2]);
    const vec3 nrm = vcross(vsub(p1, p0), vsub(p2, p0));
    g.planes[t] = quat{nrm.x, nrm.y, nrm.z, -vdot(nrm, p0)};
    g.areas[t] = static_cast<float>(vlen(nrm) / 2);
  }
  return true;
}

// The two vertex indices of edge e (0: v0-v1, 1: v1-v2, 2: v2-v0) of triangle t.
void edge_ends(const typmshgrp& g, std::size_t t, int e, std::int32_t& a, std::int32_t& b) {
  a = g.idx[3 * t + static_cast<std::size_t>(e)];
  b = g.idx[3 * t + static_cast<std::size_t>((e + 1) % 3)];
}

std::uint64_t edge_key(std::int32_t a, std::int32_t b) {
  const auto lo = static_cast<std::uint32_t>(std::min(a, b)), hi = static_cast<std::uint32_t>(std::max(a, b));
  return static_cast<std::uint64_t>(lo) << 32 | hi;
}

// Whether the sun at L lies in front of a triangle's plane.
bool plane_faces(const quat& p, const vec3& L) { return p.x * L.x + p.y * L.y + p.z * L.z + p.w > 0; }

vec3 into_object(vec3 v, const vec3& angles) {
  vrotx(v, angles.x);
  vroty(v, angles.y);
  vrotz(v, angles.z);
  return v;
}

void perspective(double fovy, double aspect, double znear, double zfar) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(fovy, aspect, znear, zfar);
  glMatrixMode(GL_MODELVIEW);
}

// Row-major product of two GL (column-major) matrices a x b.
mat4f gl_product(const GLdouble* a, const GLdouble* b) {
  mat4f r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
      r.m[row * 4 + col] = static_cast<float>(s);
    }
  return r;
}

// Draws the depth of the nearest planet and of every object: what shadows fall on.
void draw_receivers(nevoscene& scn, bool mapped) {
  Renderplanets(scn, scn.target_tex != 0, true, false, !mapped);
  smobs_render(scn, true);
}

// The volumes of every caster, both passes; returns the number of casters.
std::size_t draw_caster_volumes(nevoscene& scn) {
  const shadow_casters casters = collect_casters(scn);
  for (int pass = 0; pass <= 1; ++pass)
    for (std::size_t c = 0; c < casters.objects.size(); ++c) {
      const object_rec& obj = *scn.objects[static_cast<std::size_t>(casters.objects[c])];
      typmsh& mesh = *obj.draw->meshes[static_cast<std::size_t>(casters.meshes[c])];
      const quat& light = obj.draw->light;
      if (light.x == 0 && light.y == 0 && light.z == 0) continue;
      glPushMatrix();
      glTranslated(obj.rel_pos.x, obj.rel_pos.y, obj.rel_pos.z);
      gl_rotate_euler(obj.angles, -1);
      glTranslated(mesh.ofs.x, mesh.ofs.y, mesh.ofs.z);
      // The sun sits at the global origin.
      const vec3 L = into_object(vscale(obj.pos, -1), obj.angles);
      mesh_volumes(mesh, pass, L);
      glPopMatrix();
    }
  return casters.objects.size();
}

// The stencil work of modes 2 ... 4; the off-screen modes first draw the
// receivers' depth at the reduced size into the back buffer and copy the result.
void stencil_pass(nevoscene& scn, int mode) {
  const bool offscreen = mode != shadows_high_stencil;
  const stencil_extent ext = offscreen_extent(mode, scn.width, scn.height);
  if (offscreen) {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const double aspect = scn.height != 0 ? static_cast<double>(scn.width) / scn.height : 1.0;
    perspective(frame_fovy(scn), aspect, 0.01, 10000000);
    glViewport(0, 0, ext.width, ext.height);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScaled(1, 1, -1);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glPushMatrix();
    gl_rotate_euler(scn.cam.angles, 1);
    extract_frustum();
    draw_receivers(scn, false);
  }
  stencil_state(0);
  const std::size_t casters = draw_caster_volumes(scn);
  stencil_state(casters > 0 ? 1 : 2);
  if (offscreen) {
    glPopMatrix();
    glFlush();
    glBindTexture(GL_TEXTURE_2D, stencil_shadow_tex);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, stencil_copy_size, stencil_copy_size, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

// The nearest vessel with meshes: the one the shadow map is made around.
const object_rec* nearest_map_caster(const nevoscene& scn) {
  const object_rec* best = nullptr;
  double best_d = 0;
  for (const auto& o : scn.objects) {
    if (!o || o->kind != 0 || !o->draw || o->draw->mesh_count <= 0) continue;
    const double d = vlen(o->rel_pos);
    if (!best || d < best_d) {
      best = o.get();
      best_d = d;
    }
  }
  return best;
}

void shadow_map_pass(nevoscene& scn) {
  if (!gl_fbo_sup || shadow_map_tex == 0) return;
  const object_rec* caster = nearest_map_caster(scn);
  if (!caster) return;
  // The map is drawn in the window's back buffer: a window smaller than the
  // map fills its lower-left n x n texels, and the matrix maps into those.
  const int res = scn.shadowmap_size;
  const int n = std::min({res, scn.width, scn.height});
  if (n < 2) return;
  const double k = static_cast<double>(n) / res;
  const shadow_map_view v = shadow_map_frame(scn.cam.pos, std::max(caster->radius, 0.1));

  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_LIGHTING_BIT |
               GL_CURRENT_BIT | GL_VIEWPORT_BIT | GL_TEXTURE_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-v.half, v.half, -v.half, v.half, v.znear, v.zfar);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The whole n x n square: the matrix maps the view onto all of it.
  glViewport(0, 0, n, n);
  glClearColor(0, 0, 0, 1);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glShadeModel(GL_FLAT);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glPolygonOffset(2, 2);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);
  glScaled(1, 1, -1);
  glColor4f(0.5f, 0, 0, 1);
  glPushMatrix();
  glRotated(v.turn_x, 1, 0, 0);
  glRotated(v.turn_y, 0, 1, 0);
  glTranslated(-caster->rel_pos.x, -caster->rel_pos.y, -caster->rel_pos.z);
  // The light's eye b before the caster towards the sun (b = |camera| / 10^8 unless moved back).
  const vec3 eye = vscale(vnorm(scn.cam.pos), v.b);
  glTranslated(eye.x, eye.y, eye.z);

  // Texture space of the map (bias x projection x model-view), from camera-relative positions.
  GLdouble proj[16], view[16];
  glGetDoublev(GL_PROJECTION_MATRIX, proj);
  glGetDoublev(GL_MODELVIEW_MATRIX, view);
  const GLdouble bias[16] = {0.5 * k, 0, 0, 0, 0, 0.5 * k, 0, 0, 0, 0, 0.5, 0, 0.5 * k, 0.5 * k, 0.5, 1};
  const mat4f pv = gl_product(proj, view);
  GLdouble pv_gl[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) pv_gl[c * 4 + r] = pv.m[r * 4 + c];
  shadow_matrix = gl_product(bias, pv_gl);

  extract_frustum();
  draw_receivers(scn, true);
  glPopMatrix();
  glColor4f(0, 0, 0, 1);
  glFlush();
  glBindTexture(GL_TEXTURE_2D, shadow_map_tex);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, n, n);
  if (n < res) {
    // Beyond the drawn square the map reads as far away: nothing shadowed.
    // Filled in bands of rows, so that the fill costs a small fraction of
    // the map's own memory whatever its size.
    const int rows = std::max(1, (1 << 18) / res);
    const std::vector<GLfloat> far_depth(static_cast<std::size_t>(rows) * res, 1.0f);
    for (int y = 0; y < res; y += rows)
      glTexSubImage2D(GL_TEXTURE_2D, 0, n, y, res - n, std::min(rows, res - y), GL_DEPTH_COMPONENT, GL_FLOAT,
                      far_depth.data());
    for (int y = n; y < res; y += rows)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, n, std::min(rows, res - y), GL_DEPTH_COMPONENT, GL_FLOAT,
                      far_depth.data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glPopAttrib();
}

}  // namespace

int shadow_mode(const nevoscene& scn) { return scn.shadows_on ? scn.shadows_mode : shadows_off; }

shadow_casters collect_casters(const nevoscene& scn) {
  shadow_casters out;
  auto usable = [](const object_rec* o) { return o && o->draw && o->draw->mesh_count > 0; };
  auto mesh_ok = [](const draw_rec& d, std::size_t k) { return d.meshes[k] && d.meshes[k]->loaded; };
  for (int sweep = 1; sweep <= 2; ++sweep)
    for (std::size_t i = 0; i < scn.objects.size(); ++i) {
      const object_rec* o = scn.objects[i].get();
      if (!usable(o)) continue;
      const draw_rec& d = *o->draw;
      if ((sweep == 1) != (d.cockpit == 0)) continue;
      for (std::size_t k = 0; k < d.meshes.size(); ++k) {
        const std::int32_t f = k < d.vis_modes.size() ? d.vis_modes[k] : 0;
        const bool take = sweep == 1 ? (f & 1) || (f & 0x10) : !(f & 0x10) && ((f & 2) || ((f & 4) && scn.vc_mode));
        if (!take || !mesh_ok(d, k)) continue;
        out.objects.push_back(static_cast<int>(i));
        out.meshes.push_back(static_cast<int>(k));
      }
    }
  return out;
}

void connect_group_pairwise(typmshgrp& g) {
  if (!prepare_connectivity(g)) return;
  const std::size_t n = g.idx.size() / 3;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      for (int ei = 0; ei < 3; ++ei) {
        if (g.neighbours[3 * i + static_cast<std::size_t>(ei)] != 0) continue;
        std::int32_t a, b;
        edge_ends(g, i, ei, a, b);
        for (int ej = 0; ej < 3; ++ej) {
          std::int32_t c, d;
          edge_ends(g, j, ej, c, d);
          if ((a == c && b == d) || (a == d && b == c)) {
            g.neighbours[3 * i + static_cast<std::size_t>(ei)] = static_cast<std::int32_t>(j + 1);
            g.neighbours[3 * j + static_cast<std::size_t>(ej)] = static_cast<std::int32_t>(i + 1);
          }
        }
      }
  g.connected = 1;
}

// The pairwise comparison goes through the triangles in order: an edge of
// triangle i still without a neighbour takes the first later triangle j that
// shares it, and every edge of j along it then names i (a later i overwriting
// an earlier one). The edge map lists, per vertex pair, the edges on it in
// triangle order, so that first later triangle is the next entry along.
void connect_group(typmshgrp& g) {
  if (!prepare_connectivity(g)) return;
  const std::size_t n = g.idx.size() / 3, m = 3 * n;
  std::unordered_map<std::uint64_t, std::uint32_t> ids;
  ids.reserve(m);
  std::vector<std::uint32_t> id_of(m);
  for (std::size_t k = 0; k < m; ++k) {
    std::int32_t a, b;
    edge_ends(g, k / 3, static_cast<int>(k % 3), a, b);
    id_of[k] = ids.try_emplace(edge_key(a, b), static_cast<std::uint32_t>(ids.size())).first->second;
  }
  // Edges grouped by vertex pair, in edge order.
  std::vector<std::uint32_t> start(ids.size() + 1, 0);
  for (std::size_t k = 0; k < m; ++k) ++start[id_of[k] + 1];
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1), order(m), place(m);
  for (std::size_t k = 0; k < m; ++k) {
    place[k] = fill[id_of[k]]++;
    order[place[k]] = static_cast<std::uint32_t>(k);
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t ei = 0; ei < 3; ++ei) {
      const std::size_t k = 3 * i + ei;
      if (g.neighbours[k] != 0) continue;
      const std::uint32_t end = start[id_of[k] + 1];
      std::uint32_t p = place[k] + 1;
      while (p < end && order[p] / 3 == i) ++p;
      if (p == end) continue;
      const std::size_t j = order[p] / 3;
      for (; p < end && order[p] / 3 == j; ++p) g.neighbours[order[p]] = static_cast<std::int32_t>(i + 1);
      g.neighbours[k] = static_cast<std::int32_t>(j + 1);
    }
  g.connected = 1;
}

void build_group_volume(typmshgrp& g, const vec3& L) {
  g.edges.clear();
  g.edge_count = 0;
  if (!g.connected) return;
  const std::size_t n = g.planes.size();
  for (std::size_t t = 0; t < n; ++t) g.facing[t] = plane_faces(g.planes[t], L) ? 1 : 0;
  const double len = vlen(L);
  if (!(len > 0)) return;
  const auto extrude = [&](const vec3& x) { return vadd(x, vscale(vsub(x, L), volume_extrusion / len)); };
  const auto f = [](const vec3& v) { return vec3f{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; };
  for (std::size_t t = 0; t < n; ++t) {
    if (!g.facing[t]) continue;
    for (int e = 0; e < 3; ++e) {
      const std::int32_t nb = g.neighbours[3 * t + static_cast<std::size_t>(e)];
      if (nb != 0 && g.facing[static_cast<std::size_t>(nb - 1)]) continue;
      std::int32_t a, b;
      edge_ends(g, t, e, a, b);
      const vec3 P = position(g, a), Q = position(g, b);
      const vec3 PE = extrude(P), QE = extrude(Q);
      g.edges.insert(g.edges.end(), {f(P), f(PE), f(Q), f(Q), f(PE), f(QE)});
    }
  }
  g.edge_count = static_cast<std::int32_t>(g.edges.size());
}

bool update_mesh_volumes(typmsh& mesh, const vec3& L) {
  const vec3 l = vnorm(L);
  const bool rebuild = vdist(l, mesh.light_dir) > volume_rebuild_turn || glgr_stensh_aupd;
  if (rebuild) mesh.light_dir = l;
  for (typmshgrp& g : mesh.grps) {
    const bool fresh = !g.connected;
    if (fresh) connect_group(g);
    // A group connected now has no volume yet.
    if (rebuild || fresh) build_group_volume(g, L);
  }
  return rebuild;
}

void mesh_volumes(typmsh& mesh, int pass, const vec3& L) {
  update_mesh_volumes(mesh, L);
  glFrontFace(pass == 0 ? GL_CW : GL_CCW);
  glStencilOp(GL_KEEP, GL_KEEP, pass == 0 ? GL_INCR_WRAP : GL_DECR_WRAP);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (typmshgrp& g : mesh.grps) {
    if (g.edge_count <= 0) continue;
    grow_indices(static_cast<std::size_t>(g.edge_count));
    glVertexPointer(3, GL_FLOAT, sizeof(vec3f), g.edges.data());
    glDrawElements(GL_TRIANGLES, g.edge_count, GL_UNSIGNED_INT, volume_indices.data());
    prim_count += g.edge_count;
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}

namespace {

void end_state() {
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_LIGHTING);
  glDisable(GL_STENCIL_TEST);
  glShadeModel(GL_SMOOTH);
  glFrontFace(GL_CW);
  glEnable(GL_TEXTURE_2D);
}

// The colour writes come back on after the saved colour-buffer state: an
// off-screen pass saved it with its writes already off.
void shade_state() {
  glFrontFace(GL_CCW);
  glPopAttrib();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

void stencil_state(int phase) {
  switch (phase) {
    case 0:
      glClearStencil(0);
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_LIGHTING);
      glDepthMask(GL_FALSE);
      glDepthFunc(GL_LEQUAL);
      glEnable(GL_STENCIL_TEST);
      glPushAttrib(GL_COLOR_BUFFER_BIT);
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      glStencilFunc(GL_ALWAYS, 1, 0xFFFFFFFFu);
      break;
    case 1:
      shade_state();
      glColor4f(0, 0, 0, 0.5f);
      glStencilFunc(GL_NOTEQUAL, 0, 0xFFFFFFFFu);
      glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
      glPushMatrix();
      glLoadIdentity();
      glBegin(GL_TRIANGLE_STRIP);
      glVertex3f(-0.1f, 0.1f, -0.1f);
      glVertex3f(-0.1f, -0.1f, -0.1f);
      glVertex3f(0.1f, 0.1f, -0.1f);
      glVertex3f(0.1f, -0.1f, -0.1f);
      glEnd();
      glPopMatrix();
      prim_count += 4;
      end_state();
      break;
    default:
      shade_state();
      end_state();
      break;
  }
}

stencil_extent offscreen_extent(int mode, int window_w, int window_h) {
  stencil_extent e;
  e.divisor = mode == shadows_low_stencil ? 4 : mode == shadows_med_stencil ? 2 : 1;
  e.width = window_w / e.divisor;
  e.height = window_h / e.divisor;
  e.u = static_cast<double>(e.width) / stencil_copy_size;
  e.v = static_cast<double>(e.height) / stencil_copy_size;
  return e;
}

shadow_map_view shadow_map_frame(const vec3& cam, double R) {
  shadow_map_view v;
  // A caster larger than a tenth of the light's distance would put the near
  // plane behind the eye: the eye then steps back.
  v.b = std::max(vlen(cam) / 1e8, 12 * R);
  // The square the old light frustum covered at the caster (twice its radius
  // either side, a tenth to spare), now the same at every depth: a light
  // cone from an eye a few kilometres away would spread the shadows of
  // casters off the map's centre outwards by metres.
  v.half = 1.1 * 2 * R;
  v.znear = v.b - 11 * R;
  v.zfar = v.b + 11 * R;
  // Turn the sun-to-camera direction d onto +z (the view looks along +z
  // before the frame's z flip): about y into the y-z plane, then about x.
  const vec3 d = vnorm(cam);
  const double h = std::hypot(d.x, d.z);
  v.turn_y = std::atan2(-d.x, d.z) * deg;
  v.turn_x = std::atan2(d.y, h) * deg;
  return v;
}

void shadow_prepass(nevoscene& scn) {
  const int mode = shadow_mode(scn);
  if (mode != shadows_low_stencil && mode != shadows_med_stencil && mode != shadows_mapped) return;
  try {
    if (mode == shadows_mapped)
      shadow_map_pass(scn);
    else
      stencil_pass(scn, mode);
  } catch (const failure&) {
    log_error("Graph", "Error in shadow_prepass");
  }
}

void shadow_onscreen(nevoscene& scn) {
  if (shadow_mode(scn) != shadows_high_stencil) return;
  try {
    stencil_pass(scn, shadows_high_stencil);
  } catch (const failure&) {
    log_error("Graph", "Error in shadow_onscreen");
  }
}

void shadow_compose(nevoscene& scn) {
  const int mode = shadow_mode(scn);
  if (mode != shadows_low_stencil && mode != shadows_med_stencil) return;
  const stencil_extent e = offscreen_extent(mode, scn.width, scn.height);
  set_ortho2d(glwin_main);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBlendFunc(GL_ZERO, GL_SRC_COLOR);
  glBindTexture(GL_TEXTURE_2D, stencil_shadow_tex);
  glColor4f(1, 1, 1, 1);
  // set_ortho2d puts y downwards: the texture's first row is the window's bottom.
  const double w = scn.width, h = scn.height;
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2d(0, e.v), glVertex2d(0, 0);
  glTexCoord2d(0, 0), glVertex2d(0, h);
  glTexCoord2d(e.u, e.v), glVertex2d(w, 0);
  glTexCoord2d(e.u, 0), glVertex2d(w, h);
  glEnd();
  prim_count += 4;
  glBindTexture(GL_TEXTURE_2D, 0);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glPopAttrib();
}

}  // namespace nevo
