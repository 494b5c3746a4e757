// The tile layout seen through GL: each tile of a level is drawn from its
// template group, turned by its longitude and mirrored by its scale as the
// planet renderer draws it, with a texture whose texels name themselves. The
// texel seen at every point of the sphere must be the one tile_at (and so
// nevo-tool's cutting of a map) puts there.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "assets/procgenlib.h"
#include "gl/glgr.h"
#include "gl_fixture.h"
#include "scene/planetres.h"

using namespace nevo;

namespace {

constexpr double pi = std::numbers::pi;
constexpr int tex_n = 32;  // texels per tile side; texel x, y shows as 8x + 4, 8y + 4

std::uint32_t tile_texture(int j) {
  std::vector<std::uint8_t> px(tex_n * tex_n * 4);
  for (int y = 0; y < tex_n; ++y)
    for (int x = 0; x < tex_n; ++x) {
      std::uint8_t* p = &px[static_cast<std::size_t>(y * tex_n + x) * 4];
      p[0] = static_cast<std::uint8_t>(8 * x + 4);
      p[1] = static_cast<std::uint8_t>(8 * y + 4);
      p[2] = static_cast<std::uint8_t>(j & 255);
      p[3] = 255;
    }
  std::uint32_t t = 0;
  gl_tex_rgba(t, tex_n, tex_n, false, true, false, false, px.data());
  return t;
}

void draw_group(const typmshgrp& g) {
  glBegin(GL_TRIANGLES);
  for (std::int32_t i : g.idx) {
    const pntyp& v = g.verts[static_cast<std::size_t>(i)];
    glTexCoord2f(v.u, v.v);
    glVertex3f(v.x, v.y, v.z);
  }
  glEnd();
}

// The view ray of window pixel (x, y) of a 480 x 480 viewport showing
// [-1.1, 1.1]^2, in the planet frame: eye space has z towards the viewer and
// the view flips z into the planet frame before the view turn.
struct ray {
  vec3 o, d;
};
ray view_ray(int x, int y, double alpha, double beta) {
  const double sx = ((x + 0.5) / 480) * 2.2 - 1.1, sy = 1.1 - ((y + 0.5) / 480) * 2.2;
  ray r{{sx, sy, -5}, {0, 0, 1}};
  for (vec3* v : {&r.o, &r.d}) {
    vrotx(*v, -beta);
    vroty(*v, -alpha);
  }
  return r;
}

// Distance along the ray to the nearest triangle of tile j, as GL places it
// (glRotated about the polar axis by its longitude after glScaled(s, s, 1));
// negative when the ray misses the tile.
double hit_tile(const ray& r, const typmshgrp& g, const tile_place& t) {
  double best = -1;
  auto placed = [&](std::int32_t i) {
    const pntyp& p = g.verts[static_cast<std::size_t>(i)];
    vec3 v{p.x * t.scale, p.y * t.scale, p.z};
    vroty(v, t.lng * pi / 180);
    return v;
  };
  for (std::size_t k = 0; k + 2 < g.idx.size(); k += 3) {
    const vec3 a = placed(g.idx[k]), e1 = vsub(placed(g.idx[k + 1]), a), e2 = vsub(placed(g.idx[k + 2]), a);
    const vec3 pv = vcross(r.d, e2);
    const double det = vdot(e1, pv);
    if (std::fabs(det) < 1e-12) continue;
    const vec3 tv = vsub(r.o, a);
    const double b1 = vdot(tv, pv) / det;
    const vec3 qv = vcross(tv, e1);
    const double b2 = vdot(r.d, qv) / det;
    if (b1 < -1e-6 || b2 < -1e-6 || b1 + b2 > 1 + 1e-6) continue;
    const double d = vdot(e2, qv) / det;
    if (d > 0 && (best < 0 || d < best)) best = d;
  }
  return best;
}

TEST(PlanetTileLayout, TilesShowTheirTexelsWhereTheLayoutSays) {
  GL_TEST_CONTEXT();
  for (int level = 1; level <= 8; ++level) {
    SCOPED_TRACE(level);
    const typmsh* tmpl = sphere_template(level);
    ASSERT_NE(tmpl, nullptr);
    std::vector<std::uint32_t> tex;
    for (int j = 0; j < level_tiles(level); ++j) tex.push_back(tile_texture(j));

    int checked = 0;
    // Three views around the equator and one over each pole see every tile.
    const double views[5][2] = {{0, 0}, {120, 0}, {240, 0}, {0, 65}, {180, -65}};
    for (const auto& view : views) {
        const double alpha = view[0], beta = view[1];
        glViewport(0, 0, gltest::win_w, gltest::win_h);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glViewport(0, gltest::win_h - 480, 480, 480);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1.1, 1.1, -1.1, 1.1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // The simulator's frame in GL's, then the view turn.
        glScaled(1, 1, -1);
        glRotated(beta, 1, 0, 0);
        glRotated(alpha, 0, 1, 0);
        for (int j = 0; j < level_tiles(level); ++j) {
          const tile_place t = tile_layout(level, j);
          glPushMatrix();
          glRotated(t.lng, 0, 1, 0);
          glScaled(t.scale, t.scale, 1);
          glBindTexture(GL_TEXTURE_2D, tex[static_cast<std::size_t>(j)]);
          draw_group(tmpl->grps[static_cast<std::size_t>(t.group)]);
          glPopMatrix();
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        const std::vector<gltest::rgba> shot = gltest::window_pixels();

        int misses = 0, looked = 0;
        for (int y = 2; y < 480; y += 11)
          for (int x = 2; x < 480; x += 11) {
            const gltest::rgba c = shot[static_cast<std::size_t>(y) * gltest::win_w + x];
            const double sx = ((x + 0.5) / 480) * 2.2 - 1.1, sy = 1.1 - ((y + 0.5) / 480) * 2.2;
            if (sx * sx + sy * sy > 0.85 * 0.85) continue;
            const ray r = view_ray(x, y, alpha * pi / 180, beta * pi / 180);
            // The whole spheres of levels 1..4 cover their south cap twice (the
            // last band and the fan, with different texture coordinates).
            const vec3 front = vadd(r.o, vscale(r.d, 5 - std::sqrt(1 - sx * sx - sy * sy)));
            if (level <= 4 && front.y < -std::cos(pi / (level == 1 ? 6 : level == 2 ? 8 : level == 3 ? 12 : 16)))
              continue;
            ++looked;
            // The tile the pixel shows must lie on the front of the sphere there...
            int shown = -1;
            double at = 0;
            // Facets lie inside the sphere, the more so the coarser the level
            // and the more obliquely they are seen.
            const double slack = 0.08 / std::sqrt(1 - sx * sx - sy * sy);
            for (int j = c.b; j < level_tiles(level); j += 256) {
              const tile_place t = tile_layout(level, j);
              const double d = hit_tile(r, tmpl->grps[static_cast<std::size_t>(t.group)], t);
              if (d > 0 && std::fabs(d - (5 - std::sqrt(1 - sx * sx - sy * sy))) < slack) shown = j, at = d;
            }
            if (shown < 0) {
              ++misses;  // a pixel on a tile's edge may show its neighbour
              continue;
            }
            // ... and show the texel tile_at finds at that point.
            const vec3 q = vadd(r.o, vscale(r.d, at));
            const tile_point e = tile_at(level, std::atan2(q.z, q.x), std::asin(q.y / vlen(q)));
            ASSERT_EQ(e.j, shown) << "alpha " << alpha << " beta " << beta << " at " << x << "," << y;
            // Texel k covers k .. k + 1 of u * tex_n: one texel of slack for the facets.
            EXPECT_NEAR(c.r / 8 + 0.5, e.u * tex_n, 1.5) << x << "," << y << " tile " << e.j << " view " << alpha << "/" << beta;
            EXPECT_NEAR(c.g / 8 + 0.5, e.v * tex_n, 1.5) << x << "," << y << " tile " << e.j << " view " << alpha << "/" << beta;
            ++checked;
          }
        EXPECT_LE(misses * 100, looked) << "alpha " << alpha << " beta " << beta;
      }
    EXPECT_GT(checked, 3500);
    for (std::uint32_t t : tex) gl_tex_delete(t);
  }
  glViewport(0, 0, gltest::win_w, gltest::win_h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
}

}  // namespace
