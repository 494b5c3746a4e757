#include "render/nevoplanet.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "base/failure.h"
#include "core/log.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "platform/gl_context.h"
#include "render/nevodraw.h"
#include "render/ring_particles.h"
#include "render/smobs.h"
#include "scene/nevoutil.h"
#include "shaders/nevoshaders.h"
#include "shaders/raleygpu.h"
#include "terrain/dynplntbase.h"
#include "terrain/dynplntdraw.h"
#include "terrain/dynplntutil.h"

namespace nevo {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = 180.0 / pi;

void material4(GLenum what, float r, float g, float b, float a) {
  const GLfloat v[4] = {r, g, b, a};
  glMaterialfv(GL_FRONT_AND_BACK, what, v);
}

// Diffuse goes through the current colour: the light model tracks it.
void diffuse4(float r, float g, float b, float a) {
  material4(GL_DIFFUSE, r, g, b, a);
  glColor4f(r, g, b, a);
}

void specular_shine(float s, float shininess) {
  material4(GL_SPECULAR, s, s, s, s);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

void use_program_0(const nevoscene& scn) {
  if (gl20_sup && scn.adv_graphics && glp.glUseProgram) glp.glUseProgram(0);
}

// A vector turned into a planet's frame (angles x, then y, then z), the
// inverse of the turn its surface is drawn with.
vec3 into_planet(vec3 v, const vec3& a) {
  vrotx(v, a.x);
  vroty(v, a.y);
  vrotz(v, a.z);
  return v;
}

// Into a tile's template frame: turned back about the polar axis by the
// tile's longitude and the layer's rotation, then mirrored as the tile is
// (x and y: a mirrored tile is its template turned half way about z).
vec3 into_tile(vec3 v, const planet_tile& t, double rotation) {
  vroty(v, -t.lng * pi / 180);
  vroty(v, -rotation);
  v.x *= t.scale;
  v.y *= t.scale;
  return v;
}

// A tile on the far side of the planet from the camera (planet radii, tile frame).
bool tile_hidden(const vec3& cam, const planet_tile& t) {
  vec3 mid;
  if (line_sphere_mid(cam, t.centre, vec3{}, 1, mid) < 0) return false;
  return 1 - vlen(mid) > t.radius * t.radius && vdist(cam, t.centre) > vdist(cam, mid);
}

// The tile's template group, unit sphere, scaled; textured unless depth_only.
// With colours (RGBA per vertex) it is drawn unlit in those colours.
void draw_tile(const typmshgrp& g, std::int32_t tex, double sx, double sy, double sz, bool depth_only,
               const std::vector<float>* colours = nullptr) {
  if (g.verts.empty() || g.idx.empty() || g.idx.size() % 3 != 0) return;
  if (colours && colours->size() != 4 * g.verts.size()) return;
  if (!depth_only) glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
  glPushMatrix();
  glScaled(sx, sy, sz);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(pntyp), &g.verts[0].x);
  glNormalPointer(GL_FLOAT, sizeof(pntyp), &g.verts[0].nx);
  if (!depth_only) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(pntyp), &g.verts[0].u);
  }
  if (colours) {
    glDisable(GL_LIGHTING);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, colours->data());
  }
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(g.idx.size()), GL_UNSIGNED_INT, g.idx.data());
  if (colours) {
    glDisableClientState(GL_COLOR_ARRAY);
    glEnable(GL_LIGHTING);
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glPopMatrix();
  prim_count += static_cast<std::int32_t>(g.idx.size());
}

// The city lights' strength at each vertex of a tile, min(-10 d, 1) with d
// the sun's height there (sun: its direction in the tile's template frame),
// as RGBA colours; false when the whole tile lies in daylight. Taken per
// vertex, not once for the tile's centre: a tile tens of degrees wide that
// reaches into the night would light up its day side as well.
bool night_colours(const typmshgrp& g, const vec3& sun, std::vector<float>& out) {
  out.clear();
  bool night = false;
  for (const pntyp& v : g.verts) {
    const double d = vdot(vnorm(vec3{v.x, v.y, v.z}), sun);
    const auto n = static_cast<float>(std::clamp(-10 * d, 0.0, 1.0));
    night = night || n > 0;
    out.insert(out.end(), {n, n, n, n});
  }
  return night;
}

// The water's highlight is lit per vertex, and a tile's triangles span
// hundreds of kilometres: seen from close by, one vertex near the sun's mirror
// point would spread its highlight over all of them. So where a triangle is
// large beside its distance from the camera it is cut into four, in its own
// plane (the surface keeps its shape and meets its neighbours), with the
// normals of the sphere at the new vertices, until the highlight is sampled
// finely where the camera looks from close by.
constexpr double fine_edge_ratio = 0.25;     // longest edge / distance from the camera
constexpr int fine_depth = 12;               // cuts of one template triangle at most
constexpr std::size_t fine_budget = 120000;  // vertices of one tile at most

struct fine_vertex {
  float x, y, z, nx, ny, nz, u, v;
};

fine_vertex fine_of(const pntyp& p) { return {p.x, p.y, p.z, p.nx, p.ny, p.nz, p.u, p.v}; }

// Between two vertices in their plane, with the unit sphere's normal there.
fine_vertex fine_mid(const fine_vertex& a, const fine_vertex& b) {
  fine_vertex m{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2, 0, 0, 0, (a.u + b.u) / 2, (a.v + b.v) / 2};
  const vec3 n = vnorm(vec3{m.x, m.y, m.z});
  m.nx = static_cast<float>(n.x), m.ny = static_cast<float>(n.y), m.nz = static_cast<float>(n.z);
  return m;
}

vec3 fine_pos(const fine_vertex& a) { return {a.x, a.y, a.z}; }

// Appends triangle (a, b, c), cut while it is large beside its distance from
// cam (the template frame, planet radii); the winding is kept.
void fine_split(const fine_vertex& a, const fine_vertex& b, const fine_vertex& c, const vec3& cam, int depth,
                std::vector<fine_vertex>& out) {
  const vec3 pa = fine_pos(a), pb = fine_pos(b), pc = fine_pos(c);
  const double edge = std::max({vdist(pa, pb), vdist(pb, pc), vdist(pc, pa)});
  const vec3 mid = vscale(vadd(vadd(pa, pb), pc), 1.0 / 3);
  const double reach = std::max({vdist(mid, pa), vdist(mid, pb), vdist(mid, pc)});
  const double dist = std::max(vdist(cam, mid) - reach, 0.0);
  if (depth >= fine_depth || edge <= fine_edge_ratio * dist || out.size() + 12 > fine_budget) {
    out.insert(out.end(), {a, b, c});
    return;
  }
  const fine_vertex ab = fine_mid(a, b), bc = fine_mid(b, c), ca = fine_mid(c, a);
  fine_split(a, ab, ca, cam, depth + 1, out);
  fine_split(ab, b, bc, cam, depth + 1, out);
  fine_split(ca, bc, c, cam, depth + 1, out);
  fine_split(ab, bc, ca, cam, depth + 1, out);
}

// draw_tile for a water tile lit with its highlight: cut finely near the
// camera (`cam` in the tile's template frame, planet radii).
void draw_tile_fine(const typmshgrp& g, std::int32_t tex, double sx, double sy, double sz, const vec3& cam,
                    const planet_tile& t) {
  // A tile far beside its own size is drawn as it is.
  if (vdist(cam, t.centre) - t.radius > 2 * t.radius / fine_edge_ratio) {
    draw_tile(g, tex, sx, sy, sz, false);
    return;
  }
  if (g.verts.empty() || g.idx.empty() || g.idx.size() % 3 != 0) return;
  std::vector<fine_vertex> tris;
  tris.reserve(g.idx.size());
  for (std::size_t i = 0; i < g.idx.size(); i += 3) {
    const std::size_t ia = static_cast<std::size_t>(g.idx[i]), ib = static_cast<std::size_t>(g.idx[i + 1]),
                      ic = static_cast<std::size_t>(g.idx[i + 2]);
    if (ia >= g.verts.size() || ib >= g.verts.size() || ic >= g.verts.size()) return;
    fine_split(fine_of(g.verts[ia]), fine_of(g.verts[ib]), fine_of(g.verts[ic]), cam, 0, tris);
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
  glPushMatrix();
  glScaled(sx, sy, sz);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(fine_vertex), &tris[0].x);
  glNormalPointer(GL_FLOAT, sizeof(fine_vertex), &tris[0].nx);
  glTexCoordPointer(2, GL_FLOAT, sizeof(fine_vertex), &tris[0].u);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(tris.size()));
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glPopMatrix();
  prim_count += static_cast<std::int32_t>(tris.size());
}

// The sun's highlight on a water tile drawn in the plain surface pass: added
// on top (no diffuse or ambient light, specular white, shininess 20) from the
// finely cut triangles. It needs no depth test: the tiles form a convex
// surface, on which no face turned to the camera hides another, and the
// fine and coarse triangles' depths differ by more than any offset at
// grazing angles.
void draw_water_glint(const typmshgrp& g, std::int32_t tex, double sx, double sy, double sz, const vec3& cam,
                      const planet_tile& t) {
  GLfloat ambient[4];
  glGetMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
  diffuse4(0, 0, 0, 1);
  material4(GL_AMBIENT, 0, 0, 0, 1);
  specular_shine(1, 20);
  glBlendFunc(GL_ONE, GL_ONE);
  glDisable(GL_DEPTH_TEST);
  draw_tile_fine(g, tex, sx, sy, sz, cam, t);
  glEnable(GL_DEPTH_TEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  specular_shine(0, 0);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  diffuse4(1, 1, 1, 1);
}

// Outside a layer its front faces are the outer ones and nothing below can
// cover it; from inside, the inner ones, and the ground may.
void layer_winding(bool outside) {
  if (outside) {
    glFrontFace(GL_CW);
    glDisable(GL_DEPTH_TEST);
  } else {
    glFrontFace(GL_CCW);
    glEnable(GL_DEPTH_TEST);
  }
}

// The terrain is chosen for the nearest planet with a loaded, enabled
// terrain when the camera is within its altitude limit.
bool terrain_chosen(const nevoscene& scn, const planet_rec& p) {
  const drawplanetrec& dp = *p.draw;
  if (!dp.terrain || !scn.terrain || !dp.nearest) return false;
  const roampl& t = *dp.terrain;
  return vlen(p.rel_pos) - p.radius <= t.altlimit && t.allocated && t.active;
}

// The precomputed-scattering haze of the nearest planet, inside the
// planet's own projection, over the depth copy taken before the clouds.
void raytraced_haze(nevoscene& scn, const vec3& cam_rel, const vec3& planet_from_star, double R) {
  draw_raytraced_haze(scn, cam_rel, planet_from_star, R, haze_frame{frame_fovy(scn), planet_near, planet_far, screen_depth_tex});
}

// The fog of a terrain planet seen from inside its atmosphere: its factor at
// the camera's height h (metres), and whether it is drawn.
double fog_factor(double h) { return std::exp2(-0.0005 * h); }

}  // namespace

int ring_alpha(double h, bool real_rings) {
  if (!real_rings) return 255;
  const double a = std::fabs(h);
  if (a >= 500000) return 255;
  if (a < 100000) return 0;
  return static_cast<int>(std::nearbyint((a - 100000) / 400000 * 255));
}

void pldraw_lowtill(nevoscene& scn, planet_rec& p, opmeshrec& set, bool shadow_map, bool depth_only,
                    bool shadow_pass, int layer, double altitude, double rotation) {
  (void)shadow_map;
  int i = 0;
  try {
    const int level = std::min(set.max_level, set.req_level);
    if (level <= 0) {
      if (layer == layer_surface) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);
        glEnable(GL_DEPTH_TEST);
      }
      return;
    }
    const double R = p.radius;
    const double r = R + altitude;
    const double dist = vlen(p.rel_pos);
    double s = dist - r;
    if (layer == layer_clouds) {
      s = std::clamp(s / 20000, 0.0, 1.0);
      if (!scn.adv_graphics) layer_winding(dist > r);
    }

    if (set.mesh_loaded) {
      glPushMatrix();
      glTranslated(p.rel_pos.x, p.rel_pos.y, p.rel_pos.z);
      gl_rotate_euler(p.angles, -1);
      draw_mesh(set.sphere_mesh, vec3{}, vec3{}, vec3{R, R, R});
      glPopMatrix();
    } else if (level <= planet_levels && set.levels[static_cast<size_t>(level - 1)].built) {
      if (layer == layer_surface && !depth_only) {
        diffuse4(1, 1, 1, 1);
        material4(GL_EMISSION, 0, 0, 0, 0);
        specular_shine(0, 0);
      }
      // Water and city lights are described by the night-light set's flag
      // table, for every set of the planet.
      const std::vector<tile_flags>& flags = p.draw->lights.flags;
      const double turn = rotation + set.rot_offset;
      const vec3 sun = vnorm(p.sun_dir);
      const level_slot& slot = set.levels[static_cast<size_t>(level - 1)];
      std::vector<float> night;  // the night-light tile's colours
      for (i = 0; i < static_cast<int>(slot.tiles.size()); ++i) {
        const planet_tile& t = slot.tiles[static_cast<size_t>(i)];
        const vec3 cam_tile = into_tile(p.cam_pos_r, t, turn);
        if (!t.grp || tile_hidden(cam_tile, t)) continue;
        if (t.tex <= 0) continue;
        const std::int32_t f =
            static_cast<std::size_t>(t.flag_index) < flags.size() ? flags[static_cast<size_t>(t.flag_index)][1] : 1;

        bool specular_night = false, lights = false;
        if (layer == layer_lights) {
          specular_night = (f & 3) == 3;
          lights = (f & 4) != 0 && level > 5 && night_colours(*t.grp, vnorm(into_tile(sun, t, turn)), night);
          if (!specular_night && !lights) continue;
        }

        glPushMatrix();
        glTranslated(p.rel_pos.x, p.rel_pos.y, p.rel_pos.z);
        gl_rotate_euler(p.angles, -1);
        glRotated(t.lng, 0, 1, 0);
        glRotated(turn * deg, 0, 1, 0);
        const double ts = t.scale;
        if (layer == layer_surface) {
          const bool water = (f & 3) == 2 && !depth_only;
          draw_tile(*t.grp, t.tex, R * ts, R * ts, R, depth_only);
          if (water) draw_water_glint(*t.grp, t.tex, R * ts, R * ts, R, cam_tile, t);
        } else if (layer == layer_clouds && shadow_pass) {
          glFrontFace(GL_CW);
          glDisable(GL_DEPTH_TEST);
          diffuse4(0, 0, 0, static_cast<float>(std::nearbyint(s * 255) / 255));
          draw_tile(*t.grp, t.tex, R * ts, R * ts, R, false);
        } else if (layer == layer_clouds) {
          if (scn.adv_graphics) layer_winding(dist > r);
          diffuse4(1, 1, 1, 1);
          material4(GL_EMISSION, 0, 0, 0, 0);
          specular_shine(0, 0);
          draw_tile(*t.grp, t.tex, r * ts, r * ts, r, false);
        } else {
          // The lights lie on the surface itself: equal depths must pass.
          glDepthFunc(GL_LEQUAL);
          if (specular_night) {
            // Sun glint on the water of mixed tiles: the mask's alpha is 0 on water.
            glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_ONE);
            diffuse4(0, 0, 0, 1);
            material4(GL_EMISSION, 0, 0, 0, 0);
            specular_shine(1, 20);
            // Cut finely near the camera, like the water's highlight (and so
            // without the depth test).
            glDisable(GL_DEPTH_TEST);
            draw_tile_fine(*t.grp, t.tex, r * ts, r * ts, r, cam_tile, t);
            glEnable(GL_DEPTH_TEST);
          }
          if (lights) {
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            specular_shine(0, 0);
            draw_tile(*t.grp, t.tex, r * ts, r * ts, r, false, &night);
          }
          glDepthFunc(GL_LESS);
        }
        glPopMatrix();
      }
    }

    // Restore.
    if (gl20_sup && scn.adv_graphics && glp.glUseProgram) {
      glp.glUseProgram(0);
      if (glp.glActiveTextureARB) {
        glp.glActiveTextureARB(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glp.glActiveTextureARB(GL_TEXTURE0_ARB);
      }
    }
    if (!depth_only) {
      glEnable(GL_TEXTURE_2D);
      diffuse4(1, 1, 1, 1);
      material4(GL_EMISSION, 0, 0, 0, 0);
      specular_shine(0, 0);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glFrontFace(GL_CW);
    glEnable(GL_DEPTH_TEST);
  } catch (const failure&) {
    glDepthFunc(GL_LESS);
    glFrontFace(GL_CW);
    glEnable(GL_DEPTH_TEST);
    log_error("RIROV", "Error in pldraw_lowtill (i=" + std::to_string(i) + ")");
  }
}

void hazerender(nevoscene& scn, typmsh& mesh, const haze_rec& h, const vec3& cam_from_star,
                const vec3& planet_from_star, const vec3& planet_rel, int pass) {
  try {
    const double R = h.radius;
    if (!(R > 0) || mesh.grps.size() < 3) return;
    const vec3 v = vsub(cam_from_star, planet_from_star);
    const double D = vlen(v);
    const double a = D / R;
    if (scn.raytraced_now) {
      if (pass == 1) raytraced_haze(scn, v, planet_from_star, R);
      return;
    }

    const double x = std::min((a - 1) * 200, 1.0);
    double alpha = x * h.density;
    if (pass == 0) alpha = 1 - alpha;
    if (!(alpha > 0)) return;

    // The horizon circle seen from the camera (unit sphere), the outer ring
    // the haze height above it.
    double c = 1 / std::max(a, 1.001);
    double g = std::sin(std::acos(c));
    const double e = h.extent;
    double l = (e + 1) * g;
    double m = (1 + e) * c;
    const double f = h.outer_shift;
    if (f != 0 && a - 1 > h.shift_alt / R) {
      const double c0 = c, g0 = g;
      l += f * g0;
      g += f * g0;
      m += c0 * f;
      c += c0 * f;
    }
    double t = e > 0 ? std::max(1.4 - (a - 1) * 0.3 / e, 1.0) : 1.0;
    if (pass == 1) t *= 0.5 / a + 0.5;

    // The ring's frame: p towards the camera, q across it towards the star.
    const vec3 pdir = vnorm(v);
    vec3 q = vcross(pdir, vcross(planet_from_star, pdir));
    if (vlen(q) < 1e-12 * std::max(vlen(planet_from_star), 1.0)) {
      // Star, planet and camera in line: any direction across the view will do.
      q = vcross(pdir, std::fabs(pdir.y) < 0.9 ? vec3{0, 1, 0} : vec3{1, 0, 0});
    }
    q = vnorm(q);
    if (vdot(q, planet_from_star) > 0) q = vscale(q, -1);
    const vec3 w = vnorm(vcross(q, pdir));
    const auto map = [&](double X, double Y, double Z) {
      return vadd(vadd(vscale(q, X), vscale(pdir, Y)), vscale(w, Z));
    };

    const vec3 sun = vscale(vnorm(planet_from_star), -1);
    const double B = (vdot(vnorm(planet_from_star), pdir) + 1) / 2;
    const double D0 = pass == 0 ? 0.3 : 0.4;
    const auto ramp = [](double A, double edge) {
      if (A > edge) return 1.0;
      if (A >= edge - 0.4) return (A - (edge - 0.4)) * 2.5;
      return 0.0;
    };
    const double base[3] = {std::min(h.colour.x * t, 1.0), std::min(h.colour.y * t, 1.0),
                            std::min(h.colour.z * t, 1.0)};

    // Ring k: inner vertex 2k, outer 2k + 1 (texture rows 1 and 0).
    const auto fill = [&](typmshgrp& g_out, double outer_r, double outer_h) {
      if (g_out.verts.size() < 2 * haze_segments) return;
      for (int k = 0; k < haze_segments; ++k) {
        const double ck = haze_cos[static_cast<size_t>(k)], sk = haze_sin[static_cast<size_t>(k)];
        const vec3 in = map(g * ck, c, g * sk);
        const vec3 out = map(outer_r * ck, outer_h, outer_r * sk);
        const double A = vdot(in, sun);
        const double col[3] = {ramp(A, D0 - 0.18 * B) * base[0], ramp(A, D0 - 0.1 * B) * base[1],
                               ramp(A, D0) * base[2]};
        pntyp& vi = g_out.verts[static_cast<size_t>(2 * k)];
        pntyp& vo = g_out.verts[static_cast<size_t>(2 * k + 1)];
        vi.x = static_cast<float>(in.x), vi.y = static_cast<float>(in.y), vi.z = static_cast<float>(in.z);
        vo.x = static_cast<float>(out.x), vo.y = static_cast<float>(out.y), vo.z = static_cast<float>(out.z);
        for (pntyp* pv : {&vi, &vo}) {
          for (int ch = 0; ch < 3; ++ch) pv->extra[ch] = static_cast<float>(col[ch]);
          pv->extra[3] = static_cast<float>(alpha);
        }
      }
    };
    typmshgrp& ring = mesh.grps[static_cast<size_t>(pass == 0 ? 0 : 1)];
    fill(ring, l, m);
    if (pass == 1) fill(mesh.grps[2], g * g * h.ring_factor, c);

    glPushMatrix();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glTranslated(planet_rel.x, planet_rel.y, planet_rel.z);
    glScaled(R, R, R);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, h.tex);
    const vec4f dc = rgba_to_f(ring.diffuse);
    glColor4f(dc.x, dc.y, dc.z, dc.w);
    glDisable(GL_CULL_FACE);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const auto draw_strip = [](const typmshgrp& gr) {
      if (gr.verts.size() < 2 * haze_segments || gr.idx.size() < 2 * haze_segments + 2) return;
      glColorPointer(4, GL_FLOAT, sizeof(pntyp), &gr.verts[0].extra[0]);
      glVertexPointer(3, GL_FLOAT, sizeof(pntyp), &gr.verts[0].x);
      glTexCoordPointer(2, GL_FLOAT, sizeof(pntyp), &gr.verts[0].u);
      glDrawElements(GL_TRIANGLE_STRIP, 2 * haze_segments + 2, GL_UNSIGNED_INT, gr.idx.data());
      prim_count += 2 * haze_segments + 2;
    };
    draw_strip(ring);
    if (pass == 1) draw_strip(mesh.grps[2]);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_CULL_FACE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
  } catch (const failure&) {
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    log_error("RIROV", "Error in hazerender");
  }
}

void pldrawrings(nevoscene& scn, planet_rec& p) {
  int i = 0;
  try {
    drawplanetrec& dp = *p.draw;
    typmsh& mesh = dp.ring_mesh;
    if (!mesh.loaded || mesh.grps.empty()) return;
    if (mesh.tex_pending) upload_mesh_textures(mesh, scn.mipmaps);
    // A ring without any texture would show as a solid white disc.
    if (mesh.grps[0].diffuse_slot.tex <= 0) return;

    // The camera above the ring plane (the planet's equator), metres.
    const vec3 cam = into_planet(vsub(scn.cam.pos, p.pos), p.angles);
    const double h = cam.y;
    const vec3 pov = into_planet(p.rel_pos, p.angles);

    const bool use_program = scn.real_rings && gl20_sup && scn.adv_graphics && ring_program.program &&
                             ring_program.uniforms.size() >= ru_count && glp.glUseProgram;
    const std::uint32_t prog = use_program ? static_cast<std::uint32_t>(ring_program.program) : 0;
    if (prog) {
      const auto& u = ring_program.uniforms;
      glp.glUseProgram(prog);
      glp.glActiveTextureARB(GL_TEXTURE0_ARB);
      glBindTexture(GL_TEXTURE_2D, noise_tex);
      glp.glActiveTextureARB(GL_TEXTURE1_ARB);
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(mesh.grps[0].diffuse_slot.tex));
      glp.glActiveTextureARB(GL_TEXTURE0_ARB);
      glp.glUniform1i(u[ru_tex], 0);
      glp.glUniform1i(u[ru_tex1], 1);
      glp.glUniform1f(u[ru_sdist], 1000000.0f);
      glp.glUniform1f(u[ru_fdist], 500000.0f);
      glp.glUniform3f(u[ru_pov], static_cast<float>(pov.x), static_cast<float>(pov.y), static_cast<float>(pov.z));
    }

    const int alpha = ring_alpha(h, scn.real_rings != 0);
    typmshgrp& g0 = mesh.grps[0];
    g0.diffuse = (g0.diffuse & 0x00FFFFFFu) | static_cast<rgba32>(alpha) << 24;

    const double R = p.radius;
    glDisable(GL_CULL_FACE);
    glPushMatrix();
    glTranslated(p.rel_pos.x, p.rel_pos.y, p.rel_pos.z);
    gl_rotate_euler(p.angles, -1);
    // From below, the rings turn their lit face (their normal) to the camera.
    const vec3 scale = h >= 0 ? vec3{R, 1, R} : vec3{R, 1 - R, R};
    if (prog) {
      // The program reads the noise on unit 0 (the ring texture waits on unit
      // 1): the groups draw with it instead of their own texture.
      for (typmshgrp& g : mesh.grps)
        draw_group(g, vec3{}, vec3{}, -1, 0, -1, false, noise_tex, false, false, scale);
    } else {
      draw_mesh(mesh, vec3{}, vec3{}, scale);
    }
    glPopMatrix();
    glEnable(GL_CULL_FACE);
    if (prog) {
      glp.glUseProgram(0);
      glp.glActiveTextureARB(GL_TEXTURE1_ARB);
      glDisable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, 0);
      glp.glActiveTextureARB(GL_TEXTURE0_ARB);
      glEnable(GL_TEXTURE_2D);
    }

    if (scn.real_rings) {
      i = 1;
      const double ah = std::fabs(h);
      glDisable(GL_TEXTURE_2D);
      glPushMatrix();
      glTranslated(p.rel_pos.x, p.rel_pos.y, p.rel_pos.z);
      gl_rotate_euler(p.angles, -1);
      if (ah < 2000000) ring_field_step(dp.ring_field.get(), cam, 2, 0);
      if (ah < 500000) ring_field_step(dp.ring_field.get(), cam, 1, 1 - (ah - 200000) / 300000);
      glPopMatrix();
      glEnable(GL_TEXTURE_2D);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  } catch (const failure&) {
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    log_error("RIROV", "Error in pldrawrings (i=" + std::to_string(i) + ")");
  }
}

void pldraw_oru(nevoscene& scn, planet_rec& p, bool shadow_map, bool depth_only) {
  try {
    if (!p.draw) return;
    drawplanetrec& dp = *p.draw;
    const bool atm = dp.has_atm && dp.haze;
    const double h = vlen(p.rel_pos) - p.radius;
    const double cf = fog_factor(h);
    const bool fog = scn.adv_atmosphere && !scn.raytraced_now && atm && cf > 1e-6;
    const int n = lt.count;
    const int index = planet_program_index(n, fog, gl_shm4);
    const ogl_shader* prog = nullptr;
    if (!(depth_only && !shadow_map) && gl20_sup && scn.adv_graphics && glp.glUseProgram && index >= 0 &&
        index < planet_program_count(gl_shm4)) {
      const ogl_shader& c = planet_programs[static_cast<std::size_t>(index)];
      if (planet_programs[0].program && c.program && c.uniforms.size() >= pu_count) prog = &c;
    }
    if (prog) {
      const auto& u = prog->uniforms;
      glp.glUseProgram(static_cast<GLuint>(prog->program));
      glp.glUniform1i(u[pu_shadmap], shadow_map ? 1 : 0);
      if (gl_shm4) {
        if (n > 0) {
          glp.glUniform3fv(u[pu_lt_pos], n, &lt.pos[0].x);
          glp.glUniform3fv(u[pu_lt_diff], n, &lt.diff[0].x);
          glp.glUniform1fv(u[pu_lt_sco], n, lt.sco.data());
          glp.glUniform3fv(u[pu_lt_dir], n, &lt.dir[0].x);
          glp.glUniform1fv(u[pu_lt_quad], n, lt.quad.data());
        }
        glp.glUniform1i(u[pu_lt_cnt], n);
      }
      if (fog) {
        const auto& hc = scn.haze_colour;
        glp.glUniform1f(u[pu_rad], static_cast<float>(p.radius));
        glp.glUniform1f(u[pu_alt], static_cast<float>(h));
        glp.glUniform1f(u[pu_hfo], 0.0005f);
        glp.glUniform4f(u[pu_FogColor], hc[0] / 255.0f, hc[1] / 255.0f, hc[2] / 255.0f, 255.0f);
        glp.glUniform1f(u[pu_FogDensity], 0.0001f);
        glp.glUniform1f(u[pu_cufo], static_cast<float>(cf));
      }
    }
    // Under fog the haze in front is drawn before the ground it veils.
    if (fog && haze_program.program) {
      if (glp.glUseProgram) glp.glUseProgram(0);
      hazerender(scn, dp.haze_mesh, *dp.haze, vsub(scn.cam.pos, p.sun_pos), vsub(p.pos, p.sun_pos), p.rel_pos, 1);
      if (prog) glp.glUseProgram(static_cast<GLuint>(prog->program));
      dp.front_haze_done = 1;
    }
    glPushMatrix();
    glColor4f(1, 1, 1, 1);
    drawpl_args a;
    if (shadow_map) {
      // The shadow matrix maps the camera-relative world; the programs see eye space.
      GLfloat m[16];
      glGetFloatv(GL_MODELVIEW_MATRIX, m);
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a.camera.m[r * 4 + c] = m[c * 4 + r];
      a.shadow = true;
      a.shadow_tex = shadow_map_tex;
      a.shadow_m = shadow_matrix;
    }
    gl_rotate_euler(p.angles, -1);
    a.cam = p.cam_pos;
    a.frame = p.cam_pos_r;
    a.plain = depth_only;
    a.mode = scn.terrain_mode;
    if (prog) {
      a.smap_loc = prog->uniforms[pu_smap];
      a.detail_loc = prog->uniforms[pu_subtex];
      if (scn.adv_graphics) a.level_loc = prog->uniforms[pu_istx2];
    }
    DrawPl(dp.terrain.get(), a);
    if (dp.terrain) {
      plock hold;  // the worker changes the count under the lock
      prim_count += dp.terrain->tricount;
    }
    glPopMatrix();
  } catch (const failure&) {
    log_error("RIROV", "Error in pldraw_oru");
  }
}

void draw_planet(nevoscene& scn, planet_rec& p, const planet_draw_mode& mode) {
  try {
    if (!p.draw) return;
    drawplanetrec& dp = *p.draw;
    const bool atm = dp.has_atm && dp.haze;
    const bool depth_only = mode.depth_only, shadow_map = mode.shadow_map;
    if (!depth_only && atm)
      hazerender(scn, dp.haze_mesh, *dp.haze, vsub(scn.cam.pos, p.sun_pos), vsub(p.pos, p.sun_pos), p.rel_pos, 0);
    dp.front_haze_done = 0;

    const bool terrain = terrain_chosen(scn, p);
    bool terrain_ready = false;
    if (terrain) {
      plock hold;  // the worker sets it under the lock
      terrain_ready = dp.terrain->ready;
    }
    // Until the terrain can draw, it builds around the camera and the tiles show.
    if (terrain && !terrain_ready) UpdPl(dp.terrain.get(), p.cam_pos, p.cam_pos_r, scn.terrain_mode, vec3{});

    const bool programs = !(depth_only && !shadow_map);
    if (programs) use_program_0(scn);
    if (terrain_ready)
      pldraw_oru(scn, p, shadow_map, depth_only);
    else
      pldraw_lowtill(scn, p, dp.surface, shadow_map, depth_only, false, layer_surface, 0, 0);
    if (programs) use_program_0(scn);
    // Depth-only passes (the shadow map's among them) want the surface's
    // depth alone: lights, clouds, haze and rings would blend colour in.
    if (depth_only) return;

    if (!terrain_ready) pldraw_lowtill(scn, p, dp.lights, shadow_map, depth_only, false, layer_lights, 0, 0);

    if (atm && scn.raytraced_now && screen_depth_tex) {
      glBindTexture(GL_TEXTURE_2D, screen_depth_tex);
      glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, scn.width, scn.height);
      glBindTexture(GL_TEXTURE_2D, 0);
    }

    if (scn.cfg9 && atm) {
      const double cloud_alt = dp.haze->shift_alt;
      // The shadows' strength follows the camera's height above the cloud
      // layer; they lie on the ground.
      if (scn.cfg10)
        pldraw_lowtill(scn, p, dp.clouds, shadow_map, depth_only, true, layer_clouds, cloud_alt, dp.cloud_rot);
      pldraw_lowtill(scn, p, dp.clouds, shadow_map, depth_only, false, layer_clouds, cloud_alt, dp.cloud_rot);
    }

    if (!dp.front_haze_done && atm)
      hazerender(scn, dp.haze_mesh, *dp.haze, vsub(scn.cam.pos, p.sun_pos), vsub(p.pos, p.sun_pos), p.rel_pos, 1);

    if (dp.has_rings) pldrawrings(scn, p);
  } catch (const failure&) {
    log_error("RIROV", "Error in draw_planet");
  }
}

}  // namespace nevo
