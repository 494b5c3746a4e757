/*
 * Walks the scene's objects, takes the camera into each object's frame and draws a flame strip and
 * a glow square for every exhaust with a non-zero level. renderpars supplies the vectors,
 * draw_exhaust emits the geometry with the current blend function, and axis_angles orients both
 * shapes. A separate path fills a stream record with random particles and stores it in the scene's
 * list.
 */
#include "render/exhaust.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "assets/grplib.h"
#include "base/failure.h"
#include "core/log.h"
#include "gl/glgr.h"
#include "platform/gl_context.h"
#include "platform/platform.h"
#include "scene/nevoutil.h"

namespace nevo {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = 180.0 / pi;

// Where the flame and the glow sit in the exhaust texture.
constexpr float flame_u0 = 0.01f, flame_u1 = 0.24f;
constexpr float glow_u0 = 0.50390625f, glow_u1 = 0.99609375f;
constexpr float glow_v0 = 0.00390625f, glow_v1 = 0.49609375f;

// glRotated multiplies on the right, so the matrix is Rx Ry Rz and a vertex is turned about z
// first.
void rotate_xyz(const vec3& a) {
  glRotated(a.x * deg, 1, 0, 0);
  glRotated(a.y * deg, 0, 1, 0);
  glRotated(a.z * deg, 0, 0, 1);
}

}  // namespace

vec3 axis_angles(const vec3& d) {
  if (vlen(vsub(d, {0, 1, 0})) < 1e-5) return {0, 0, 0};
  if (vlen(vsub(d, {0, -1, 0})) < 1e-5) return {pi, 0, 0};
  // Rx(ax) Rz(az) (0, 1, 0) = (-sin az, cos az cos ax, cos az sin ax).
  const double az = -std::asin(std::clamp(d.x, -1.0, 1.0));
  // For d = (0, 0, 1), az is 0 and ax is pi / 2, which tips +y onto +z.
  const double ax = datan2(d.z, d.y);
  return {ax, 0, az};
}

void draw_exhaust(const vec3& pos, const vec3& dir, const vec3& cam, std::uint32_t tex, double width, double length,
                  double level) {
  // A level of 0.25 gives f = 0.5: half the width, length and opacity. Negative levels are cut to
  // 0 before the root.
  const double f = std::sqrt(std::max(level, 0.0));
  const auto alpha = static_cast<float>(f);
  // The quads are blended, so writing their depth would let transparent margins hide what is drawn
  // later.
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPushMatrix();
  glTranslated(pos.x, pos.y, pos.z);

  // The flame: a strip along the exhaust axis, turned about that axis to face the camera.
  glPushMatrix();
  const vec3 a = axis_angles(dir);
  rotate_xyz(a);
  // Undoing the flame's rotation on the camera vector gives c in the strip's frame. The strip's
  // normal is +z, so c = (1, 0, 0) needs a turn of 90 degrees about y.
  vec3 c = cam;
  vrotx(c, -a.x);
  vroty(c, -a.y);
  vrotz(c, -a.z);
  glRotated(datan2(c.x, c.z) * deg, 0, 1, 0);
  const double w = f * width, l = f * length;
  glColor4f(1, 1, 1, alpha);
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(flame_u1, 1), glVertex3d(w, l, 0);
  glTexCoord2f(flame_u0, 1), glVertex3d(-w, l, 0);
  glTexCoord2f(flame_u1, 0), glVertex3d(w, 0, 0);
  glTexCoord2f(flame_u0, 0), glVertex3d(-w, 0, 0);
  glEnd();
  glPopMatrix();

  // The glow: a square at the nozzle whose plane faces the camera.
  const double g = 7 * f * width;
  glPushMatrix();
  // The square lies in the xz plane, so turning +y towards the camera shows its face.
  rotate_xyz(axis_angles(vnorm(cam)));
  glColor4f(1, 1, 1, alpha);
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(glow_u1, glow_v1), glVertex3d(g, 0, g);
  glTexCoord2f(glow_u0, glow_v1), glVertex3d(-g, 0, g);
  glTexCoord2f(glow_u1, glow_v0), glVertex3d(g, 0, -g);
  glTexCoord2f(glow_u0, glow_v0), glVertex3d(-g, 0, -g);
  glEnd();
  glPopMatrix();

  glPopMatrix();
  glBindTexture(GL_TEXTURE_2D, 0);
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  glDepthMask(GL_TRUE);
}

void renderpars(nevoscene& scn) {
  std::size_t i = 0;
  try {
    for (i = 0; i < scn.objects.size(); ++i) {
      const object_rec* obj = scn.objects[i].get();
      if (!obj || !obj->draw || obj->draw->exhausts.empty()) continue;
      glPushMatrix();
      glTranslated(obj->rel_pos.x, obj->rel_pos.y, obj->rel_pos.z);
      gl_rotate_euler(obj->angles, -1);
      // The camera-to-object vector in the object's own frame.
      vec3 v = obj->rel_pos;
      vrotx(v, obj->angles.x);
      vroty(v, obj->angles.y);
      vrotz(v, obj->angles.z);
      for (const exhaust_rec& x : obj->draw->exhausts) {
        if (x.level == 0) continue;
        // With v = (0, 0, 10) and an exhaust at (0, 0, -2), to_cam is (0, 0, -8).
        const vec3 to_cam = vsub(vscale(v, -1), x.pos);
        draw_exhaust(x.pos, x.dir, to_cam, x.tex ? x.tex : exhaust_default_tex, x.width, x.length, x.level);
      }
      glPopMatrix();
    }
  } catch (const failure&) {
    log_error("Graph", "Error in renderpars (i=" + std::to_string(i) + ")");
  }
}

std::shared_ptr<pararr> new_particle_stream(std::int32_t tex, double lifetime_base, double size) {
  auto s = std::make_shared<pararr>();
  s->count = 10;
  s->flag = 1;
  s->parts.resize(10);
  const std::int32_t t = (tex == 0 || tex == -1) ? static_cast<std::int32_t>(particle_exhaust_tex) : tex;
  const int base = static_cast<int>(std::nearbyint(lifetime_base));
  for (particle& p : s->parts) {
    const int d = rnd_int(1000), e = rnd_int(1000);
    const double phi = (d - 500) / 500.0 * pi, theta = (e - 500) / 500.0 * 2 * pi;
    p.alive = 1;
    // Here size is the radius of the scatter, not the particle's own size; y is flattened to a
    // third.
    p.pos = {size * std::cos(phi) * std::cos(theta), size * std::sin(phi) / 3, size * std::cos(phi) * std::sin(theta)};
    p.colour = 0xFFFFFFFFu;
    p.tex = t;
    p.size = 1.0;
    p.age = 0.0;
    // A base that rounds to 0 skips the random part: 0.4 gives a lifetime of 0.2.
    p.lifetime = (base > 0 ? rnd_int(base) : 0) + lifetime_base / 2;
  }
  return s;
}

void addps_work(nevoscene& scn, cell_t a, const void* desc, cell_t b, cell_t c, cell_t d, cell_t e) {
  std::int32_t tex = 0;
  // The texture is read from byte 112 of the descriptor; without a descriptor it stays 0, which
  // selects the default.
  if (desc) std::memcpy(&tex, static_cast<const std::uint8_t*>(desc) + 112, sizeof tex);
  auto rec = std::make_unique<pstream_rec>();
  rec->d = d, rec->e = e, rec->c = c, rec->b = b, rec->a = a;
  rec->particles = new_particle_stream(tex, 10.0, 10.0);
  // Reusing an empty slot leaves the other streams at their indices.
  for (auto& slot : scn.pstreams)
    if (!slot) {
      slot = std::move(rec);
      return;
    }
  scn.pstreams.push_back(std::move(rec));
}

}  // namespace nevo
