/*
 * Moves a ring field to the camera and draws its blocks as points from client-side arrays. The
 * step stores the camera in the field, runs the update, then hands the field to the drawing half,
 * which brackets its GL changes with attribute pushes and pops.
 */
#include "render/ring_particles.h"

#include <algorithm>
#include <vector>

#include "gl/glgr.h"
#include "platform/gl_context.h"

namespace nevo {

namespace {

constexpr int first_block_points = 100;
constexpr int block_points = 166;

// Both client arrays must already be enabled, and each pointer must cover count entries.
void draw_points(const vec3f* points, const vec4f* colours, int count) {
  glColorPointer(4, GL_FLOAT, 0, colours);
  glVertexPointer(3, GL_FLOAT, 0, points);
  glDrawArrays(GL_POINTS, 0, count);
  prim_count += count;
}

}  // namespace

void draw_ring_particles(const dpring& field, int mode, double fade) {
  if (mode != 0 && mode != 1) return;
  if (field.drawn.empty()) return;
  glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_CURRENT_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glNormal3f(0, -1, 0);
  if (mode == 0) {
    const ring_block& b = *field.drawn.front();
    glPointSize(1);
    draw_points(b.points.data(), b.point_colours.data(), std::min<int>(first_block_points, static_cast<int>(b.points.size())));
  } else {
    const auto a = static_cast<float>(std::clamp(fade, 0.0, 1.0));
    glPointSize(3);
    glDisable(GL_DEPTH_TEST);
    // One scratch buffer serves every block: glDrawArrays has read the client memory by the time
    // it returns.
    std::vector<vec4f> faded(block_points);
    for (const ring_block* b : field.drawn) {
      // Keeps a short block from being read past its end and a long one from overrunning the
      // scratch buffer.
      const int n = std::min<int>(block_points, static_cast<int>(b->points.size()));
      for (int i = 0; i < n; ++i) {
        faded[static_cast<std::size_t>(i)] = b->point_colours[static_cast<std::size_t>(i)];
        faded[static_cast<std::size_t>(i)].w *= a;
      }
      draw_points(b->points.data(), faded.data(), n);
    }
  }
  glPopClientAttrib();
  glPopAttrib();
}

void ring_field_step(dpring* field, const vec3& cam, int mode, double fade) {
  if (mode == -1) return;
  if (!field || !field->ready) return;
  // Set ahead of the update, which gets no camera argument of its own.
  field->cam = cam;
  ring_field_update(*field, 0, 0);
  draw_ring_particles(*field, mode, fade);
}

}  // namespace nevo
