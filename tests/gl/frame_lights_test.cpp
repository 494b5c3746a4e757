// Lights over whole views (Renderscn) with the vessel programs: the light a
// vessel's planet reflects onto it stays off the planets of the next frame,
// and the camera light lights the vessels whether the programs or the fixed
// pipeline draw them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "planet_draw_scene.h"
#include "render/nevodraw.h"
#include "render/smobs.h"
#include "shaders/nevoshaders.h"
#include "sky_scene.h"
#include "vessel_view.h"

using namespace gltest;
using namespace nevo;

namespace {

class FrameLights : public ::testing::Test {
 protected:
  bool ready = false;
  std::unique_ptr<work_folder> dir;
  vec4f saved_ambient = global_ambient;
  std::vector<test_object> objects;

  void SetUp() override {
    GL_TEST_CONTEXT();
    if (!gl20_sup) GTEST_SKIP() << "no GLSL";
    skytest::prepare_resources();
    dir = std::make_unique<work_folder>("frame-lights");  // the programs log here
    release_programs();
    build_vessel_programs(false);
    objects.reserve(8);
    ready = true;
  }
  void TearDown() override {
    if (!ready) return;
    release_programs();
    global_ambient = saved_ambient;
    dir.reset();
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
    planetdraw::restore_state();
    skytest::restore_baseline();
  }
};

}  // namespace

TEST_F(FrameLights, AVesselsPlanetLightStaysOffTheNextFramesPlanets) {
  global_ambient = {0.05f, 0.05f, 0.05f, 1};
  // GL's own light model ambient, which the library never changes (tests before may have).
  const GLfloat model_ambient[4] = {0.2f, 0.2f, 0.2f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
  // A grey planet 3000 km ahead shows its night side: the sun is behind it.
  planetdraw::world w(1e6, {0, 0, 0});
  w.fill_set(w.dp.surface, 1, [](int) { return planetdraw::colour{200, 200, 200, 255}; });
  nevoscene& scn = w.scn;
  scn.cfg1 = 1;  // the texture level the simulator allows: the test's own
  scn.draw_sky = 1;
  scn.adv_graphics = 1;
  scn.planet_light = 1;
  scn.cam.dir = {0, 0, 1};
  scn.cam.up = {0, 1, 0};
  scn.cam.rot = m3_ident();
  scn.cam.rot_ref = &scn.cam.rot;
  // Behind the camera a small moon, the nearest planet; a vessel 1 km from
  // its centre (one radius) gets the planet light in full.
  auto moon = std::make_unique<planet_rec>();
  moon->pos = {0, 0, -4.002e6};
  moon->radius = moon->vis_radius = 1000;
  moon->name = make_short_name("Testmoon", ' ');
  scn.planets.push_back(std::move(moon));
  scn.suns[0]->radius = 7e8;
  w.place({0, 0, -4e6}, {0, 0, 1.5e11});
  test_object& v = add_object(scn, objects, {0, 0, -4.001e6}, 0, {facing_square(0xFFFFFFFFu)});
  v.rec->rel_pos = {0, 0, -1000};
  v.rec->planet_index = 1;
  v.set->light = {1, 1, 1, 1};

  std::vector<rgba> night;
  for (int frame = 0; frame < 3; ++frame) {
    Renderscn(scn);
    night.push_back(pixel(win_w / 2, win_h / 2));
  }
  skytest::keep_picture("night-side-after-planet-light");
  // The planet is there (the sky behind it is black), lit by the ambient
  // level alone: 200 x 0.05 x (0.01 + 0.2), the same in every frame.
  EXPECT_GE(night[0].r, 1) << night[0];
  EXPECT_LE(night[0].r, 4) << night[0];
  for (int frame = 1; frame < 3; ++frame) {
    EXPECT_NEAR(night[static_cast<size_t>(frame)].r, night[0].r, 1) << "frame " << frame;
    EXPECT_NEAR(night[static_cast<size_t>(frame)].b, night[0].b, 1) << "frame " << frame;
  }
  GLfloat material[4];
  glGetMaterialfv(GL_FRONT, GL_AMBIENT, material);
  EXPECT_NEAR(material[0], global_ambient.x, 1e-6);
}

TEST_F(FrameLights, TheCameraLightLightsTheVesselsInBothPaths) {
  nevoscene scn;
  skytest::reset_scene(scn);
  global_ambient = {0, 0, 0, 1};
  // The sun behind the square and outside the view: only the camera light
  // can light the face turned to the camera.
  skytest::add_sun_along(scn, vec3{1.2, 0, 1}, 0.5);
  test_object& v = add_object(scn, objects, vadd(scn.cam.pos, {0, 0, 10}), 0, {facing_square(0xFFFFFFFFu)});
  v.rec->rel_pos = {0, 0, 10};
  // An add-on light far out of range: collected by no frame, it only leaves
  // its spot cone on GL light 1 from the frame before.
  const bool saved_shm4 = gl_shm4;
  for (bool shm4 : {true, false}) {
    gl_shm4 = shm4;
    release_programs();
    build_vessel_programs(false);
    for (bool programs : {false, true})
      for (bool camera_light : {false, true}) {
        scn.adv_graphics = programs;
        scn.camera_light = camera_light;
        gl_spot_light(1, {0, 0, 0}, {0, 1, 0}, 0, 0xFFFFFFFFu, 0, 0, 0.5, 10);
        Renderscn(scn);
        const rgba c = pixel(win_w / 2, win_h / 2);
        const std::string path = programs ? (shm4 ? "vessel programs (arrays)" : "vessel programs (GL lights)")
                                           : "fixed pipeline";
        if (camera_light)
          EXPECT_GE(c.r, 240) << path << ": " << c;
        else
          EXPECT_LE(c.r, 3) << path << ": " << c;
        EXPECT_TRUE(promised_state());
      }
  }
  gl_shm4 = saved_shm4;
}
