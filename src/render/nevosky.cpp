/*
 * Reads a star catalogue into one block of vertex arrays, draws that block as GL points, and draws
 * the suns over it. load_stars filters the records through make_star_block, which maps magnitude
 * to grey with star_brightness, and then hands the scene a raw pointer into star_store, so the
 * scene's list is only good while that store is unchanged. sky_render draws the points first and
 * the suns second: both passes run without depth test, so order alone decides what covers what.
 * Renderstar also aims the light from the nearest sun.
 */
#include "render/nevosky.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "assets/grph.h"
#include "assets/grplib.h"
#include "core/callbacks.h"
#include "core/log.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "platform/gl_context.h"
#include "render/nevodraw.h"
#include "render/smobs.h"
#include "scene/nevocalc.h"
#include "scene/nevoutil.h"

namespace nevo {

namespace {

// The star blocks the scene's list points at; built once, kept until unload.
std::vector<std::unique_ptr<startyp>> star_store;
// What the last load_stars was given.
star_params last_scale{-1, 6.5, 0.1, false};

// Assembles the value from its lowest byte up, so host byte order and alignment do not matter: 00
// 00 80 3F reads as 1.0.
float le_float(const std::uint8_t* p) {
  std::uint32_t u = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                    static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Applied to both the offset and the size of a body, this keeps its apparent size while pulling it
// in to far_point_distance. At twice that distance the factor is 0.5.
double far_scale(double dist) { return dist > far_point_distance ? far_point_distance / dist : 1.0; }

// A glare group with its own texture, its diffuse colour and a uniform scale.
void glare_group(typmshgrp& g, double scale) {
  draw_group(g, vec3{}, vec3{}, -1, 0, -1, false, group_texture, false, true, vec3{scale, scale, scale});
}

// Keeps the model-view's translation and drops its rotation: what is drawn
// next lies parallel to the image plane. A disc turned to face the eye point
// instead is stretched along the radius by the perspective, the more the
// farther off the view axis (about 1.5 : 1 in a corner of an 80 degree view).
void face_image_plane() {
  // The matrix is column-major, so the loop rewrites the upper 3 by 3 part and leaves the
  // translation in elements 12 to 14. Call it after glTranslated and before any scaling, which it
  // would erase, and inside a push and pop.
  GLdouble m[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, m);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) m[c * 4 + r] = c == r ? 1 : 0;
  glLoadMatrixd(m);
}

// Step markers of do_sky_render's error line.
enum sky_step { in_loop = 0, after_loop = 1, billboards = 2, before_points = 3 };

}  // namespace

// The block holds three doubles at bytes 0, 8 and 16 and a flag byte at 24, so it must be at least
// 25 bytes long. A null block yields the default parameters.
star_params star_params_from(const void* block) {
  star_params p;
  if (!block) return p;
  const auto* b = static_cast<const std::uint8_t*>(block);
  std::memcpy(&p.m_hi, b, 8);
  std::memcpy(&p.m_lo, b + 8, 8);
  std::memcpy(&p.b_min, b + 16, 8);
  p.log_map = b[24] != 0;
  return p;
}

// Both curves give 1 at m_hi and b_min at m_lo. With m_hi -1, m_lo 6.5 and b_min 0.1, magnitude
// 2.75 lies halfway: the linear curve gives 0.1 + 0.12 * 3.75 = 0.55, the logarithmic one
// exp(-0.307 * 3.75), about 0.32.
double star_brightness(const star_params& p, double m) {
  double b;
  if (p.log_map) {
    const double k = -std::log(p.b_min) / (p.m_lo - p.m_hi);
    b = std::exp(-k * (m - p.m_hi));
  } else {
    const double a = (1 - p.b_min) / (p.m_hi - p.m_lo);
    b = p.b_min + a * (m - p.m_lo);
  }
  // A degenerate range (m_hi = m_lo, b_min <= 0) gives no number: the dimmest.
  if (std::isnan(b)) b = p.b_min;
  // Stars brighter than m_hi come out above 1 on either curve and are cut to full white.
  return std::min(std::max(b, p.b_min), 1.0);
}

// Splits the bytes into 12-byte records without judging them; an incomplete tail is dropped by the
// division.
std::vector<star_record> parse_star_catalogue(std::span<const std::uint8_t> bytes) {
  std::vector<star_record> out(bytes.size() / 12);
  for (size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* r = bytes.data() + i * 12;
    out[i] = {le_float(r), le_float(r + 4), le_float(r + 8)};
  }
  return out;
}

bool is_star(const star_record& r) {
  // Float rounding may put a pole or the seam a hair past the exact bound.
  constexpr double slack = 1e-6;
  if (!std::isfinite(r.lng) || !std::isfinite(r.lat) || !std::isfinite(r.mag)) return false;
  // Longitudes counted from -pi to pi and from 0 to 2 pi both pass. The slack matters at the pole:
  // the float nearest to pi / 2 is about 4e-8 larger than the double.
  return std::fabs(r.lat) <= std::numbers::pi / 2 + slack && std::fabs(r.lng) <= 2 * std::numbers::pi + slack &&
         std::fabs(r.mag) <= max_star_magnitude;
}

std::unique_ptr<startyp> make_star_block(const star_params& params, std::span<const std::uint8_t> bytes,
                                         star_catalogue_check& check) {
  // 1205 bytes, for example, count as 100 records with 5 trailing bytes.
  check = star_catalogue_check{bytes.size() / 12, 0, bytes.size() % 12};

  auto block = std::make_unique<startyp>();
  block->positions.reserve(max_stars);
  block->colours.reserve(max_stars);
  block->indices.reserve(max_stars);
  block->guard = magic_star_block;
  for (std::size_t i = 0; i < check.records; ++i) {
    const std::uint8_t* p = bytes.data() + i * 12;
    const star_record r{le_float(p), le_float(p + 4), le_float(p + 8)};
    // A record that is no star cannot be placed or compared: skipped.
    if (!is_star(r)) {
      ++check.no_star;
      continue;
    }
    // Skips without leaving the loop, so no_star still covers the whole file once the block is
    // full. When there are too many stars, those earliest in the file are kept.
    if (block->count >= max_stars || r.mag >= params.m_lo) continue;
    const double b = star_brightness(params, r.mag);
    const double cl = std::cos(r.lat);
    // Places the star on a sphere of radius 10 with y as the polar axis: latitude 0 and longitude
    // pi / 2 give (0, 0, 10).
    block->positions.push_back(mk_vec3f(10 * cl * std::cos(r.lng), 10 * std::sin(r.lat), 10 * cl * std::sin(r.lng)));
    block->colours.push_back(mk_vec4f(b, b, b, 1));
    // Indices are 16 bits wide, so max_stars must not exceed 65536.
    block->indices.push_back(static_cast<std::uint16_t>(block->count));
    ++block->count;
  }
  // Radius 0 makes do_sky_render skip its visibility test, as the stars surround the camera.
  block->radius = 0;
  return block;
}

const star_params& star_scale() { return last_scale; }

void load_stars(nevoscene& scn, const star_params& params, const std::string& file) {
  // Stored before the file is read, so star_scale reports these parameters even if loading then
  // fails.
  last_scale = params;
  std::vector<std::uint8_t> bytes;
  if (!read_image_file(file, bytes)) raise_failure("cannot read " + file, 0);
  star_catalogue_check check;
  std::unique_ptr<startyp> block = make_star_block(params, bytes, check);
  std::string damage;
  if (check.no_star)
    damage = "; " + std::to_string(check.no_star) + " of its " + std::to_string(check.records) +
             " records are no star (not numbers, angles off the sphere or a magnitude beyond " +
             std::to_string(static_cast<int>(max_star_magnitude)) + ") and are skipped";
  if (check.trailing)
    damage += "; its last " + std::to_string(check.trailing) + " bytes are no whole record of 12 and are ignored";
  // Each part of the message begins with "; ", and substr(2) removes the first one.
  if (!damage.empty())
    log_line("INIT", file + ": " + damage.substr(2) + " (" + std::to_string(block->count) + " stars drawn)");

  // The new block is complete by now, so a failed read leaves the old stars in place. The scene's
  // pointers go before the blocks they point to.
  scn.stars.clear();
  star_store.clear();
  star_store.push_back(std::move(block));
  scn.stars.push_back(star_store.back().get());
}

void load_stars(nevoscene& scn) {
  const void* block = host.getconfig ? host.getconfig(12) : nullptr;
  // star_params_from would quietly fall back to defaults on null; here a missing block is an error
  // instead.
  if (!block) raise_failure("no star parameters from the simulator", 0);
  load_stars(scn, star_params_from(block), "Star.bin");
}

void do_sky_render(nevoscene& scn) {
  // Declared outside the try so that the handler can log how far the drawing got.
  int i = 0;
  int k = billboards;
  try {
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    // Background billboards would be drawn here; the scene has none.
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);

    k = before_points;
    if (scn.sky_bright < 0.6 && !scn.stars.empty()) {
      glPointSize(1);
      glDisable(GL_LIGHTING);
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_TEXTURE_2D);
      glEnableClientState(GL_VERTEX_ARRAY);
      glEnableClientState(GL_COLOR_ARRAY);
      // Stars supply neither texture coordinates nor normals; an array left enabled would make GL
      // read through an old pointer.
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glDisableClientState(GL_NORMAL_ARRAY);
      // Stars only ever add light: drawn over a daytime sky with the usual
      // blend their grey would replace the sky's colour with dark specks.
      glBlendFunc(GL_ONE, GL_ONE);
      k = in_loop;
      for (i = 0; i < static_cast<int>(scn.stars.size()); ++i) {
        const startyp* s = scn.stars[static_cast<size_t>(i)];
        if (!s || s->count <= 12) continue;
        check_magic(s->guard, magic_star_block, "src_common/nevo/nevosky", 141);
        if (s->radius != 0 && !sphere_visible(s->radius, s->centre.z, s->centre.y, s->centre.x)) continue;
        // The strides of 16 and 12 bytes mean tightly packed groups of four and three floats.
        glColorPointer(4, GL_FLOAT, 16, s->colours.data());
        glVertexPointer(3, GL_FLOAT, 12, s->positions.data());
        glDrawElements(GL_POINTS, s->count, GL_UNSIGNED_SHORT, s->indices.data());
      }
      i = 999;
      k = after_loop;
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glDisableClientState(GL_VERTEX_ARRAY);
      glDisableClientState(GL_COLOR_ARRAY);
      glEnable(GL_TEXTURE_2D);
      glEnable(GL_DEPTH_TEST);
      glEnable(GL_LIGHTING);
    }
  } catch (const failure&) {
    // A failure can strike at any step above, so the whole state is set again whether or not it
    // had been changed.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    log_error("Graph", "Error in do_sky_render, i=" + std::to_string(i) + ", k=" + std::to_string(k) +
                           ", length(scn.stars^)=" + std::to_string(scn.stars.size()));
  }
}

void Renderstar(nevoscene& scn) {
  try {
    if (gl20_sup && glp.glUseProgram) glp.glUseProgram(0);
    const sun_rec* nearest = nullptr;
    double nearest_d = 0;
    for (const auto& sun : scn.suns) {
      const vec3 d = vsub(sun->pos, scn.cam.pos);
      const double dist = vlen(d);
      // Chosen before any of the skips below, so a sun shown only as a dot can still be the light
      // source.
      if (!nearest || dist < nearest_d) {
        nearest = sun.get();
        nearest_d = dist;
      }
      const double a = getobapr(scn, sun->pos, sun->radius);
      const double s = far_scale(dist);
      if (a < 0.01) {
        draw_far_point(d, a);
        continue;
      }
      const typmsh* mesh = sun->sun_mesh ? static_cast<const typmsh*>(sun->sun_mesh) : &sun_mesh;
      // Group 0 is the disc and group 1 the halo. Leaving here, before any state is changed, keeps
      // the matrix stack balanced.
      if (mesh->grps.size() < 2) continue;
      glDisable(GL_LIGHTING);
      glDisable(GL_DEPTH_TEST);
      glPushMatrix();
      glTranslated(d.x * s, d.y * s, d.z * s);
      face_image_plane();
      // Copies: the mesh is shared by every sun and keeps its white diffuse.
      typmshgrp disc = mesh->grps[0];
      disc.diffuse = sun->colour;
      glare_group(disc, sun->radius * s);
      typmshgrp halo = mesh->grps[1];
      // The halo fades in as the sun grows: an apparent size of 0.04 gives alpha 102, and from 0.1
      // on it is opaque.
      const double alpha = a < 0.1 ? std::nearbyint(a / 0.1 * 255) : 255;
      halo.diffuse = (sun->colour & 0x00FFFFFFu) | static_cast<rgba32>(alpha) << 24;
      // Growing with distance, the halo keeps a constant angular size of 1/80 of the distance,
      // whatever the sun's radius.
      glare_group(halo, dist / 80 * s);
      glPopMatrix();
      glEnable(GL_LIGHTING);
      glEnable(GL_DEPTH_TEST);
    }
    if (nearest) {
      const vec3 d = vsub(nearest->pos, scn.cam.pos);
      gl_marker_light(d, false, 0, 0);
      if (scn.sun_tint) {
        // Red sits in the lowest byte: 0xFF80C0FF gives red 1.0, green 0.75 and blue 0.5, with the
        // top byte ignored.
        const GLfloat c[4] = {(nearest->colour & 0xFF) / 255.0f, ((nearest->colour >> 8) & 0xFF) / 255.0f,
                              ((nearest->colour >> 16) & 0xFF) / 255.0f, 1.0f};
        glLightfv(GL_LIGHT0, GL_DIFFUSE, c);
      }
    }
    if (gl20_sup && glp.glUseProgram) glp.glUseProgram(0);
  } catch (const failure&) {
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    log_error("Graph", "Error in Renderstar");
  }
}

void sky_render(nevoscene& scn) {
  try {
    do_sky_render(scn);
    Renderstar(scn);
  } catch (const failure&) {
    log_error("Graph", "Error in sky_render");
  }
}

}  // namespace nevo
