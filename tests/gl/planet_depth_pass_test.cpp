// The depth-only planet pass (before the vessels, and into the shadow map):
// over a planet with night lights, clouds and haze it writes the surface's
// depth and nothing else, and hands the drawing state back as it found it.
#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "planet_draw_scene.h"
#include "render/nevodraw.h"
#include "sky_scene.h"

using namespace nevo;
using namespace planetdraw;

namespace {

// Snapshot of the GL state that the pass must hand back. The program starts at -1, so where there
// is no GLSL both snapshots keep that value and still compare equal.
struct drawing_state {
  GLboolean mask[4] = {};
  GLint src = 0, dst = 0, front = 0, depth_func = 0, program = -1;
  GLboolean blend = 0, texture = 0, lighting = 0, depth_test = 0, cull = 0, depth_write = 0;
  float colour[4] = {};
  // Exact comparison, floats included: both sides are values read back from GL with no arithmetic
  // in between, so no tolerance is needed.
  bool operator==(const drawing_state& o) const {
    return std::equal(mask, mask + 4, o.mask) && src == o.src && dst == o.dst && front == o.front &&
           depth_func == o.depth_func && program == o.program && blend == o.blend && texture == o.texture &&
           lighting == o.lighting && depth_test == o.depth_test && cull == o.cull && depth_write == o.depth_write &&
           std::equal(colour, colour + 4, o.colour);
  }
};

drawing_state read_state() {
  drawing_state s;
  glGetBooleanv(GL_COLOR_WRITEMASK, s.mask);
  glGetIntegerv(GL_BLEND_SRC, &s.src);
  glGetIntegerv(GL_BLEND_DST, &s.dst);
  glGetIntegerv(GL_FRONT_FACE, &s.front);
  glGetIntegerv(GL_DEPTH_FUNC, &s.depth_func);
  // Without GLSL this enum is not valid, and asking for it would raise a GL error that the check
  // at the end of the loop would report.
  if (gl20_sup) glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  s.blend = glIsEnabled(GL_BLEND);
  s.texture = glIsEnabled(GL_TEXTURE_2D);
  s.lighting = glIsEnabled(GL_LIGHTING);
  s.depth_test = glIsEnabled(GL_DEPTH_TEST);
  s.cull = glIsEnabled(GL_CULL_FACE);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depth_write);
  glGetFloatv(GL_CURRENT_COLOR, s.colour);
  return s;
}

}  // namespace

TEST(PlanetDepthPass, WritesOnlyDepthAndLeavesTheStateAsItWas) {
  GL_TEST_CONTEXT();
  // The options overlay labels these modes "High" and "Mapped". Each round builds its own world,
  // so nothing carries over from the first.
  for (int mode : {4, 5}) {
    SCOPED_TRACE("shadow mode " + std::to_string(mode));
    world w;
    w.dp.has_atm = 1;
    w.dp.haze = std::make_unique<haze_rec>();
    w.dp.haze->colour = {1, 1, 1, 255};
    w.dp.haze->radius = w.p->radius;
    w.dp.haze->extent = 0.01;
    w.dp.haze->density = 1;
    w.dp.haze->clouds = 1;
    w.dp.haze->shift_alt = 4000;
    make_haze_mesh(w.dp.haze_mesh);
    w.fill_set(w.dp.surface, 6, [](int) { return colour{90, 90, 90, 255}; });
    w.fill_set(w.dp.lights, 6, [](int) { return colour{255, 220, 0, 255}; });
    w.fill_set(w.dp.clouds, 6, [](int) { return colour{255, 255, 255, 128}; });
    w.flags(6, [](int) { return 6; });  // city lights everywhere
    w.scn.cfg9 = w.scn.cfg10 = 1;
    w.scn.shadows_on = 1;
    w.scn.shadows_mode = mode;
    // 100 km over the night side, looking down.
    const vec3 u = vnorm(vec3{0.3, 1, 0.2});
    w.place(vadd(w.p->pos, vscale(u, w.p->radius + 100000)), vscale(u, -1.5e11));
    view(vscale(u, -1), vcross(u, vec3{1, 0, 0}), 25000, 4 * w.p->radius, {0, 1, 0}, 0, 1);
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Neither this colour nor the clear colour is black or white, so a pass that leaves plain
    // white current, or paints black, is caught.
    glColor4f(0.3f, 0.6f, 0.9f, 1);
    // The pixels are read before the state here and after it below, so the two snapshots enclose
    // the pass alone and not the readback.
    const auto before_px = gltest::window_pixels();
    const drawing_state before = read_state();

    Renderplanets(w.scn, false, true, false, false);

    EXPECT_TRUE(read_state() == before);
    EXPECT_EQ(gltest::window_pixels(), before_px);
    // Starts at the cleared depth: if the read fails or no ground was drawn, the value stays 1 and
    // the check fails.
    GLfloat depth = 1;
    glReadPixels(gltest::win_w / 2, gltest::win_h / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_LT(depth, 1.0f);  // the ground is in the depth buffer
    EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
  }
  restore_state();
  skytest::restore_baseline();
}
