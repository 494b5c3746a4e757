// Normal and specular maps on a simulator mesh drawn by the vessel programs:
// the tangents built from the texture coordinates, bumps lit from the side
// where the map tilts them towards the light, and highlights where the map's
// alpha says the surface is polished.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/simtable.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "render/smobs.h"
#include "scene/orbitergl.h"
#include "shaders/nevoshaders.h"
#include "vessel_view.h"

using namespace gltest;
using namespace nevo;
namespace fs = std::filesystem;

namespace {

// A 2 x 2 m simulator quad facing the camera (normal -z), its texture's u
// running up (+y) and v to the right (+x).
struct sim_quad {
  std::vector<sim_vertex> v = {{-1, -1, 0, 0, 0, -1, 0, 0},
                               {-1, 1, 0, 0, 0, -1, 1, 0},
                               {1, 1, 0, 0, 0, -1, 1, 1},
                               {1, -1, 0, 0, 0, -1, 0, 1}};
  std::vector<std::uint16_t> i = {0, 1, 2, 0, 2, 3};
  sim_group_rec rec{};
};
sim_quad quad;

extern "C" {
std::int32_t quad_grp_count(void*) { return 1; }
sim_group_rec* quad_grp(void*, std::int32_t) {
  quad.rec = {quad.v.data(), quad.i.data(), 4, 6, -1, -1};
  return &quad.rec;
}
std::int32_t quad_tex_count(void*) { return 0; }
srf_handle quad_mesh_tex(void*, std::int32_t) { return nullptr; }
const sim_material_rec* quad_material(void*, std::int32_t) { return nullptr; }
}

constexpr int ribs = 8;       // across u
constexpr float slope = 0.6f;  // the tangent-space x of a rib's normals

// 64 x 64 map: ribs along u (the image's columns), each rising on its first
// half (normal leaning to -u) and falling on its second (leaning to +u).
// Alpha, the specular strength, is the given value on the left half of the
// image rows (small v) and 0 on the other.
std::vector<std::uint8_t> rib_map(bool bumps, std::uint8_t polish) {
  std::vector<std::uint8_t> px(64 * 64 * 4);
  for (int row = 0; row < 64; ++row)
    for (int col = 0; col < 64; ++col) {
      const bool falling = (col % (64 / ribs)) >= 64 / ribs / 2;
      const float nx = bumps ? (falling ? slope : -slope) : 0, nz = bumps ? 0.8f : 1;
      std::uint8_t* p = &px[(static_cast<std::size_t>(row) * 64 + col) * 4];
      p[0] = static_cast<std::uint8_t>((nx * 0.5f + 0.5f) * 255 + 0.5f);
      p[1] = 128;
      p[2] = static_cast<std::uint8_t>((nz * 0.5f + 0.5f) * 255 + 0.5f);
      p[3] = row < 32 ? polish : 0;
    }
  return px;
}

class NormalMap : public ::testing::Test {
 protected:
  bool ready = false;
  std::unique_ptr<work_folder> dir;
  vec4f saved_ambient = global_ambient;
  nevoscene scn;
  std::vector<test_object> objects;
  std::uint32_t map_tex = 0;
  typmsh* mesh = nullptr;

  void SetUp() override {
    GL_TEST_CONTEXT();
    if (!gl20_sup) GTEST_SKIP() << "no GLSL";
    dir = std::make_unique<work_folder>("normal-map");  // the program builds log here
    sim_table = {};
    sim_table[sim_grp_count_i] = reinterpret_cast<cell_t>(&quad_grp_count);
    sim_table[sim_grp_i] = reinterpret_cast<cell_t>(&quad_grp);
    sim_table[sim_tex_count_i] = reinterpret_cast<cell_t>(&quad_tex_count);
    sim_table[sim_mesh_tex_i] = reinterpret_cast<cell_t>(&quad_mesh_tex);
    sim_table[sim_material_i] = reinterpret_cast<cell_t>(&quad_material);
    int fake = 0;
    mesh = ldmsh(&fake, 0, false);
    global_ambient = {0, 0, 0, 1};
    scn.width = win_w;
    scn.height = win_h;
    scn.adv_graphics = 1;
    release_programs();
    build_vessel_programs(false);
    ready = true;
  }
  void TearDown() override {
    if (!ready) return;
    release_programs();
    free_temp_mesh(mesh);
    if (map_tex) gl_tex_delete(map_tex);
    // The vessels' light model smooths lines and points; the tests after
    // this one draw sharp ones.
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    sim_table = {};
    global_ambient = saved_ambient;
    dir.reset();
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  }
  // Draws the quad 10 m ahead with the map, lit by a far light at `light`
  // (camera-relative) of strength `sun`; returns the window.
  std::vector<rgba> draw(const std::vector<std::uint8_t>& map, const vec3& light, double sun = 1) {
    if (map_tex) gl_tex_delete(map_tex);
    map_tex = 0;
    gl_tex_rgba(map_tex, 64, 64, false, false, false, false, map.data());
    typmsh m = *mesh;
    m.grps[0].nmlspec_slot.tex = static_cast<std::int32_t>(map_tex);
    m.grps[0].diffuse = 0xFFFFFFFFu;
    m.grps[0].host_flag = 0;  // client arrays: the test's own group
    objects.clear();
    scn.objects.clear();
    test_object& o = add_object(scn, objects, {0, 0, 10}, 0, {m});
    o.set->light = {sun, sun, sun, 1};
    view_3d();
    const GLfloat pos[4] = {static_cast<float>(light.x), static_cast<float>(light.y), static_cast<float>(light.z), 1};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    collect_lights(scn);
    smobs_render(scn, false);
    EXPECT_TRUE(promised_state());
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    return window_pixels();
  }
  // Mean level of the rising and falling halves of every rib, along the
  // quad's vertical centre line.
  static std::vector<std::pair<double, double>> rib_halves(const std::vector<rgba>& px) {
    std::vector<std::pair<double, double>> out;
    for (int k = 0; k < ribs; ++k) {
      const double u0 = double(k) / ribs, um = u0 + 0.5 / ribs, u1 = u0 + 1.0 / ribs;
      auto level = [&](double ua, double ub) {
        // Keep clear of the edges where the filtering mixes the halves.
        const spot a = project({0.5, -1 + 2 * (ua + 0.01), 10}), b = project({0.5, -1 + 2 * (ub - 0.01), 10});
        return mean_level(px, static_cast<int>(a.x) - 2, static_cast<int>(b.y), static_cast<int>(a.x) + 2,
                          static_cast<int>(a.y));
      };
      out.push_back({level(u0, um), level(um, u1)});
    }
    return out;
  }
};

}  // namespace

TEST_F(NormalMap, TangentsFollowTheTextureU) {
  ASSERT_NE(mesh, nullptr);
  for (const pntyp& p : mesh->grps[0].verts) {
    EXPECT_NEAR(p.tx, 0, 1e-6);
    EXPECT_NEAR(p.ty, 1, 1e-6);
    EXPECT_NEAR(p.tz, 0, 1e-6);
  }
}

TEST_F(NormalMap, BumpsLitFromTheSideShowWhereTheyFaceTheLight) {
  // The light from far above (along +u) and a little in front.
  const vec3 above{0, 1e5, -2e4};
  const auto halves = rib_halves(draw(rib_map(true, 0), above));
  for (int k = 0; k < ribs; ++k) {
    // The falling half leans towards +u, up towards the light.
    EXPECT_GT(halves[static_cast<std::size_t>(k)].second, halves[static_cast<std::size_t>(k)].first + 60)
        << "rib " << k;
  }
  // A flat map: the whole quad as evenly lit as its plain normal says.
  const auto flat = rib_halves(draw(rib_map(false, 0), above));
  for (const auto& h : flat) EXPECT_NEAR(h.first, h.second, 3);
  // Without tangents (what the simulator's missing second coordinate set
  // would have given) the bumps cannot follow the map.
  for (pntyp& p : mesh->grps[0].verts) p.tx = p.ty = p.tz = 0;
  const auto lost = rib_halves(draw(rib_map(true, 0), above));
  for (const auto& h : lost) EXPECT_LT(std::fabs(h.first - h.second), 20);
}

TEST_F(NormalMap, TheSpecularMapPolishesWhereItsAlphaIsHigh) {
  // Light from behind the camera: the flat quad's highlight faces the viewer.
  // A dim sun keeps the diffuse light from filling the picture.
  const std::vector<rgba> px = draw(rib_map(false, 255), {0, 0, -1e5}, 0.4);
  // Image rows (v) below 32 are polished: v runs to the right, so the left half of the quad.
  const spot left = project({-0.5, 0, 10}), right = project({0.5, 0, 10});
  const double shiny = mean_level(px, int(left.x) - 5, int(left.y) - 5, int(left.x) + 5, int(left.y) + 5);
  const double dull = mean_level(px, int(right.x) - 5, int(right.y) - 5, int(right.x) + 5, int(right.y) + 5);
  EXPECT_GT(shiny, dull + 40);
  EXPECT_GT(dull, 80);  // still lit head on
}
