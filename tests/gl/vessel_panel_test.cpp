// Instrument panels from a simulator mesh: each group's surface from the
// handle array or the host's panel surfaces, placed by the transform.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "core/simtable.h"
#include "gl/glgr.h"
#include "gl_fixture.h"
#include "host/nevo.h"
#include "render/smobs.h"
#include "surface/glras_surface.h"

using namespace gltest;
using namespace nevo;

namespace {

struct panel_group {
  std::vector<sim_vertex> v;
  std::vector<std::uint16_t> i;
  sim_group_rec rec{};
};
std::vector<panel_group> panel;

extern "C" {
std::int32_t panel_grp_count(void*) { return static_cast<std::int32_t>(panel.size()); }
sim_group_rec* panel_grp(void*, std::int32_t i) {
  panel_group& g = panel[static_cast<std::size_t>(i)];
  g.rec.vertices = g.v.data();
  g.rec.indices = g.i.data();
  g.rec.vertex_count = 4;
  g.rec.index_count = 6;
  g.rec.material = -1;
  return &g.rec;
}
std::int32_t panel_tex_count(void*) { return 0; }
srf_handle panel_mesh_tex(void*, std::int32_t) { return nullptr; }
const sim_material_rec* panel_material(void*, std::int32_t) { return nullptr; }
}

// A 50 x 50 square at (x, 10) in panel units, with a host texture number.
void add_square(float x, std::int32_t tex) {
  panel_group g;
  g.v = {{x, 60, 0, 0, 0, -1, 0, 1}, {x, 10, 0, 0, 0, -1, 0, 0}, {x + 50, 10, 0, 0, 0, -1, 1, 0},
         {x + 50, 60, 0, 0, 0, -1, 1, 1}};
  g.i = {0, 1, 2, 0, 2, 3};
  g.rec.texture = tex;
  panel.push_back(g);
}

std::vector<std::pair<std::int32_t, std::int32_t>> panel_calls;
srf_handle green_handle = nullptr;
srf_handle panel_surface(std::int32_t zero, std::int32_t index) {
  panel_calls.push_back({zero, index});
  return index == 10 ? green_handle : nullptr;
}

class Panel : public ::testing::Test {
 protected:
  std::uint32_t red_tex = 0, green_tex = 0;
  // Registry records outlive the test: the table keeps pointing at them.
  static inline srfrec red_rec, green_rec;
  static inline std::int32_t red_cell = -1, green_cell = -1;
  host_callbacks saved_host = host;
  void SetUp() override {
    GL_TEST_CONTEXT();
    const std::uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    gl_tex_rgba(red_tex, 1, 1, false, false, false, false, red);
    gl_tex_rgba(green_tex, 1, 1, false, false, false, false, green);
    for (auto [rec, tex, cell] : {std::tuple{&red_rec, red_tex, &red_cell}, {&green_rec, green_tex, &green_cell}}) {
      *rec = {};
      rec->magic = srf_magic;
      rec->in_use = 1;
      rec->load_pending = 0;
      rec->gltex = static_cast<std::int32_t>(tex);
      *cell = txadd(rec);
    }
    green_handle = &green_cell;
    host.panelsurface = &panel_surface;
    panel_calls.clear();
    panel.clear();
    sim_table = {};
    sim_table[sim_grp_count_i] = reinterpret_cast<cell_t>(&panel_grp_count);
    sim_table[sim_grp_i] = reinterpret_cast<cell_t>(&panel_grp);
    sim_table[sim_tex_count_i] = reinterpret_cast<cell_t>(&panel_tex_count);
    sim_table[sim_mesh_tex_i] = reinterpret_cast<cell_t>(&panel_mesh_tex);
    sim_table[sim_material_i] = reinterpret_cast<cell_t>(&panel_material);
    // The state a frame leaves behind: back faces culled, clockwise fronts.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
  }
  void TearDown() override {
    host = saved_host;
    sim_table = {};
    // The records leave the registry with the test.
    red_rec.in_use = green_rec.in_use = 0;
    gl_tex_delete(red_tex);
    gl_tex_delete(green_tex);
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  }
};

}  // namespace

TEST_F(Panel, GroupsTakeTheirSurfacesAndTheTransform) {
  add_square(0, 0);      // handles[0]: red
  add_square(60, -1);    // host panel surface 10: green
  add_square(120, -12);  // names no surface: skipped
  add_square(180, -2);   // host panel surface 9: none, skipped
  add_square(240, 1);    // handles[1] is null: no texture, the white material
  add_square(270, -11);  // host panel surface 0: none, skipped
  srf_handle handles[2] = {&red_cell, nullptr};
  // x' = 2 x + 5, y' = y + 100.
  const double T[9] = {2, 0, 5, 0, 1, 100, 0, 0, 1};
  clear_2d(0, 0, 0);
  int fake_mesh = 0;
  render_panel(handles, &fake_mesh, T, false);
  EXPECT_TRUE(promised_state());
  EXPECT_EQ(panel_calls, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 10}, {0, 9}, {0, 0}}));
  const rgba black{0, 0, 0, 255};
  EXPECT_EQ(pixel(6, 111), (rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(104, 159), (rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(3, 111), black);
  EXPECT_EQ(pixel(60, 108), black);
  EXPECT_EQ(pixel(60, 162), black);
  EXPECT_EQ(pixel(175, 135), (rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(295, 135), black);
  EXPECT_EQ(pixel(415, 135), black);
  EXPECT_EQ(pixel(535, 135), (rgba{255, 255, 255, 255}));
}

TEST_F(Panel, AdditivePanelsAddToWhatIsThere) {
  add_square(0, 0);
  srf_handle handles[1] = {&red_cell};
  const double T[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (bool additive : {false, true}) {
    clear_2d(0.25f, 0.25f, 0.25f);
    int fake_mesh = 0;
    render_panel(handles, &fake_mesh, T, additive);
    const rgba p = pixel(30, 30);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, additive ? 64 : 0) << additive;
    GLint dst = 0;
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  }
}
