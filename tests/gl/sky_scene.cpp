/*
 * Builds artificial skies for the GL tests by running the projection backwards: a wanted pixel
 * offset becomes a scene direction, which then becomes a catalogue star or a sun of matching size.
 * The fixture prepares the shared resources and resets the scene before each test, then checks for
 * errors and clears up after it. Directions are computed from the scene's current size and field
 * of view, so set those before placing anything.
 */
#include "sky_scene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

#include "assets/grplib.h"
#include "gl/glgr.h"
#include "render/nevodraw.h"
#include "scene/nevoutil.h"
#include "terrain/noise.h"

namespace fs = std::filesystem;
using namespace nevo;

namespace skytest {

void prepare_resources() {
  static bool done = false;
  if (done) return;
  done = true;
  register_image_formats();
  init_global_noise();
  nevoscene s;
  s.width = gltest::win_w;
  s.height = gltest::win_h;
  init_render_resources(s);
}

void reset_scene(nevoscene& scn) {
  drop_stars(scn);
  scn.suns.clear();
  scn.planets.clear();
  scn.objects.clear();
  scn.width = gltest::win_w;
  scn.height = gltest::win_h;
  scn.fov = 20 * std::numbers::pi / 180;
  scn.cam = camview{};
  scn.cam.pos = {1e11, 0, 0};
  scn.cam.dir = {0, 0, 1};
  scn.cam.up = {0, 1, 0};
  scn.cam.rot.m[0] = scn.cam.rot.m[4] = scn.cam.rot.m[8] = 1;
  // Points into this same scene, so a copied scene would still refer to the original's rotation.
  scn.cam.rot_ref = &scn.cam.rot;
  scn.draw_sky = 1;
  scn.view_index = 0;
  scn.projection = 0;
  scn.target_tex = 0;
  scn.stereo = 0;
  scn.sun_tint = 1;
}

void drop_stars(nevoscene& scn) { scn.stars.clear(); }

// The top edge lies at tan(fov) for a depth of 1: with a height of 600, py = 300 gives y = tan 20°
// = 0.364 before normalising. The aspect factor gives px the same scale as py.
vec3 direction_at(const nevoscene& scn, double px, double py) {
  const double t = std::tan(scn.fov);
  const double aspect = static_cast<double>(scn.width) / scn.height;
  return vnorm(vec3{px / (scn.width / 2.0) * t * aspect, py / (scn.height / 2.0) * t, 1});
}

star_record star_at(const nevoscene& scn, double px, double py, float mag) {
  const vec3 d = direction_at(scn, px, py);
  // asin needs the unit length that direction_at provides. The window's centre, direction (0, 0,
  // 1), becomes longitude pi/2 and latitude 0.
  return {static_cast<float>(std::atan2(d.z, d.x)), static_cast<float>(std::asin(d.y)), mag};
}

void load_catalogue(nevoscene& scn, const std::vector<star_record>& records, const star_params& params) {
  // A random name keeps test processes running side by side from sharing a file.
  const fs::path file = fs::temp_directory_path() / ("nevo-sky-" + std::to_string(std::random_device{}()) + ".bin");
  {
    // The inner scope closes the stream, so all records are flushed before load_stars opens the
    // file.
    std::ofstream out(file, std::ios::binary);
    for (const auto& r : records)
      for (float f : {r.lng, r.lat, r.mag}) out.write(reinterpret_cast<const char*>(&f), 4);
  }
  load_stars(scn, params, file.string());
  fs::remove(file);
}

vec3 turned_direction_at(nevoscene& scn, double px, double py) {
  begin_view(scn);
  GLdouble m[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, m);
  // Balances the push in begin_view; the matrix has to be read before this.
  glPopMatrix();
  // Eye space looks down -z; the model-view's rotation is orthonormal, its
  // transpose takes eye directions back to the scene.
  const vec3 d = direction_at(scn, px, py);
  const double e[3] = {d.x, d.y, -d.z};
  vec3 w;
  // OpenGL returns matrices column by column, so each line is a dot product with one column, which
  // applies the transpose.
  w.x = m[0] * e[0] + m[1] * e[1] + m[2] * e[2];
  w.y = m[4] * e[0] + m[5] * e[1] + m[6] * e[2];
  w.z = m[8] * e[0] + m[9] * e[1] + m[10] * e[2];
  return vnorm(w);
}

void add_sun_along(nevoscene& scn, const vec3& dir, double apparent, double distance_factor) {
  const double dist = 1.5e11 * distance_factor;
  const double k = apparent * std::tan(scn.fov);
  auto sun = std::make_unique<sun_rec>();
  sun->pos = vadd(scn.cam.pos, vscale(vnorm(dir), dist));
  // Solves radius / (dist - radius) = k / (height / 2), measuring from the sun's near point. For
  // height 600 and 30 pixels, k is 10.92 and the radius 0.0351 dist.
  sun->radius = k * dist / (scn.height * 0.5 + k);
  sun->sun_mesh = &sun_mesh;
  scn.suns.push_back(std::move(sun));
}

void add_sun(nevoscene& scn, double px, double py, double apparent, double distance_factor) {
  add_sun_along(scn, direction_at(scn, px, py), apparent, distance_factor);
}

void begin_view(nevoscene& scn) {
  setup_frame(scn, 2);
  glPushMatrix();
  gl_rotate_euler(scn.cam.angles, 1);
  extract_frustum();
}

double spot_sum(const std::vector<gltest::rgba>& px, int x, int y) {
  double s = 0;
  for (int j = y - 3; j <= y + 3; ++j)
    for (int i = x - 3; i <= x + 3; ++i) {
      // Pixels outside the window add nothing, so a spot at the edge sums fewer than 49.
      if (i < 0 || j < 0 || i >= gltest::win_w || j >= gltest::win_h) continue;
      const gltest::rgba c = px[static_cast<size_t>(j) * gltest::win_w + i];
      s += (c.r + c.g + c.b) / 3.0;
    }
  return s;
}

// Resets the current matrices but pops none, so each begin_view still needs its own pop.
void restore_baseline() {
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_NORMALIZE);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glPointSize(1);
  for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glViewport(0, 0, gltest::win_w, gltest::win_h);
}

void keep_picture(const char* name) {
  const char* dir = std::getenv("NEVO_TEST_PICTURES");
  if (!dir) return;
  const auto px = gltest::window_pixels();
  std::ofstream out(fs::path(dir) / (std::string(name) + ".ppm"), std::ios::binary);
  out << "P6 " << gltest::win_w << " " << gltest::win_h << " 255\n";
  for (const auto& c : px) out << c.r << c.g << c.b;
}

void sky_test::SetUp() {
  GL_TEST_CONTEXT();
  prepare_resources();
  reset_scene(scn);
}

void sky_test::TearDown() {
  // Checked first, so errors from the cleanup are not blamed on the test.
  EXPECT_EQ(gltest::gl_error(), GLenum(GL_NO_ERROR));
  drop_stars(scn);
  restore_baseline();
}

}  // namespace skytest
