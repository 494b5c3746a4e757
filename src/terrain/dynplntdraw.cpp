#include "terrain/dynplntdraw.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "terrain/dynplnt.h"
#include "terrain/dynplntblock.h"
#include "terrain/dynplntutil.h"

namespace nevo {

terrain_draw_stats tdstats;

namespace {

constexpr double pi = std::numbers::pi;

// The planet lock for the whole of a drawing call, with the time it took to get it.
struct timed_lock {
  std::unique_ptr<plock> hold;
  timed_lock() {
    const auto t0 = std::chrono::steady_clock::now();
    hold = std::make_unique<plock>();
    tdstats.lock_wait_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  }
};

// Steps 1-2 of both calls: nothing to do, or the planet becomes the worker's.
bool take_planet(roampl* pl, int mode) {
  if (!pl || mode == tdm_none || !pl->allocated) return false;
  if (current_planet() != pl) AttachWorker(*pl);
  return true;
}

// Sub-camera point of the stored reference (radius R).
vec3 reference_point(const roampl& pl) {
  const double lat = pi / 2 - pl.ref_colat, lon = pl.ref_lon - pi / 2;
  return sph2cart(lon, lat, pl.radius);
}

// Without a worker thread the drawing call does one worker step itself.
void single_thread_step(roampl& pl) {
  if (!worker_runs() && worker_enabled()) RmTessel(pl);
}

bool multitexture() { return gl12_sup && glp.glActiveTextureARB && glp.glClientActiveTextureARB; }

void active_unit(int u) { glp.glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u)); }

void material(double shininess, const vec3& spec) {
  const GLfloat s[4] = {static_cast<float>(spec.x), static_cast<float>(spec.y), static_cast<float>(spec.z), 1};
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, static_cast<float>(shininess));
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, s);
  ++tdstats.material_changes;
}

// A finished texture the worker made is given its GL texture here.
void pending_upload(roampl& pl, btextyp* t) {
  if (t && t->complete && !t->glcreated) {
    UploadHTex(pl, t);
    ++tdstats.uploads;
  }
}

GLuint gl_name(const btextyp* t) { return t && t->glcreated ? t->glname : 0; }

void draw_list(const std::uint16_t* idx) {
  glDrawElements(GL_TRIANGLES, blk_indices, GL_UNSIGNED_SHORT, idx);
  ++tdstats.lists;
}

// The skirts of all four sides: towards a coarser block, and also towards
// one of the same level, whose shared corner may have been set from
// another block (the corner of a side towards a coarser block takes the
// parent's vertex). Their outer faces are front faces.
void draw_skirts() {
  glDrawElements(GL_TRIANGLES, skirt_indices, GL_UNSIGNED_SHORT, skirt_index);
}

// Model transform of the local frame: translate by S - C, then the inverse
// of the local rotation (about x by the colatitude, then y by the longitude).
void local_frame_transform(const roampl& pl, const vec3& cam) {
  const vec3 t = vsub(reference_point(pl), cam);
  glTranslated(t.x, t.y, t.z);
  const double deg = 180 / pi;
  // BlkTrn turns a point by b about y, then by a about x (Rx(a) Ry(b) in GL's
  // sense of rotation); the inverse is Ry(-b) Rx(-a).
  glRotated(-pl.ref_lon * deg, 0, 1, 0);
  glRotated(-pl.ref_colat * deg, 1, 0, 0);
}

// Shadow matrix corrected by the inverse view into column-major GL order.
void load_shadow_matrix(const drawpl_args& a) {
  bool zero = true;
  for (float v : a.camera.m) zero = zero && v == 0;
  mat4f cam = a.camera;
  if (zero)
    for (int k = 0; k < 4; ++k) cam.m[k * 5] = 1;
  const mat4f inv = rigid_inverse(cam);
  GLfloat m[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.shadow_m.m[r * 4 + k] * inv.m[k * 4 + c];
      m[c * 4 + r] = s;
    }
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(m);
  glMatrixMode(GL_MODELVIEW);
}

void draw_normal(roampl& pl, const drawpl_args& a) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  const bool plain = !a.shadow && a.plain;
  const bool multi = multitexture() && !plain;
  const bool programs = gl20_sup && glp.glUniform1i && glp.glUniform1f && a.level_loc != -1;
  if (multi) {
    for (int u = a.shadow ? 2 : 1; u >= 0; --u) {
      active_unit(u);
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (a.shadow) {
      active_unit(2);
      load_shadow_matrix(a);
    }
    active_unit(0);
    if (programs) {
      // Samplers take their unit as an integer: the detail texture sits on unit 1.
      if (a.detail_loc >= 0) glp.glUniform1i(a.detail_loc, 1);
      if (a.shadow && a.smap_loc >= 0) glp.glUniform1i(a.smap_loc, 2);
    }
  } else {
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glColor4f(1, 1, 1, 1);

  for (lnodetyp* n = pl.drawlist; n; n = n->next) {
    blocktyp* b = n->block;
    check_block(b, "src/terrain/dynplntdraw.cpp", __LINE__);
    btextyp* t = b->usedtex;
    pending_upload(pl, t);
    if (!multi) {
      glBindTexture(GL_TEXTURE_2D, gl_name(t));
    } else {
      glBindTexture(GL_TEXTURE_2D, gl_name(t));
      active_unit(1);
      // Only the finest levels mix in their detail texture; the others leave
      // the unit empty, which the software rasteriser samples at no cost.
      const bool detail = a.level_loc >= 0 && t && t->detail > 0 && b->level > pl.levlimit - 2;
      glBindTexture(GL_TEXTURE_2D, detail ? static_cast<GLuint>(t->detail) : 0);
      if (a.shadow) {
        active_unit(2);
        glBindTexture(GL_TEXTURE_2D, a.shadow_tex);
      }
      active_unit(0);
      // A block without a detail texture keeps its own colours (an empty unit would read black).
      if (programs && a.level_loc >= 0) glp.glUniform1f(a.level_loc, detail ? 1.0f : 0.0f);
    }
    glVertexPointer(3, GL_FLOAT, sizeof(blkvert), &b->drawn[0].x);
    glNormalPointer(GL_FLOAT, sizeof(blkvert), &b->drawn[0].nx);
    glTexCoordPointer(2, GL_FLOAT, sizeof(blkvert), &b->drawn[0].u);
    if (!b->haswater || b->allwater) {
      if (!plain) {
        if (b->allwater)
          material(pl.ospecpow, pl.ospeccol);
        else
          material(pl.specpow, pl.speccol);
      }
      draw_list(tri_index);
    } else {
      if (!plain) material(pl.ospecpow, pl.ospeccol);
      draw_list(b->wateridx);
      if (!plain) material(pl.specpow, pl.speccol);
      draw_list(b->landidx);
    }
    draw_skirts();
    ++tdstats.blocks;
  }

  if (multi) {
    if (a.shadow) {
      active_unit(2);
      glMatrixMode(GL_TEXTURE);
      glLoadIdentity();
      glMatrixMode(GL_MODELVIEW);
      glBindTexture(GL_TEXTURE_2D, 0);
      glDisable(GL_TEXTURE_2D);
    }
    active_unit(1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    active_unit(0);
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The material goes back to the dull one the other drawing expects.
  if (!plain) material(0, vec3{});
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void draw_immediate(roampl& pl) {
  for (lnodetyp* n = pl.drawlist; n; n = n->next) {
    blocktyp* b = n->block;
    check_block(b, "src/terrain/dynplntdraw.cpp", __LINE__);
    btextyp* t = b->usedtex;
    pending_upload(pl, t);
    if (gl_name(t)) glBindTexture(GL_TEXTURE_2D, gl_name(t));
    if (b->haswater)
      material(90, vec3{1, 1, 1});
    else
      material(0, vec3{});
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < blk_indices + skirt_indices; ++k) {
      const blkvert& v = b->drawn[k < blk_indices ? tri_index[k] : skirt_index[k - blk_indices]];
      glNormal3f(v.nx, v.ny, v.nz);
      glTexCoord2f(v.u, v.v);
      glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
    ++tdstats.lists;
    ++tdstats.blocks;
  }
  material(0, vec3{});
  glBindTexture(GL_TEXTURE_2D, 0);
}

void draw_wire(roampl& pl) {
  static const float face_colour[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
  // The lines show their own colours: a planet program in use is set aside meanwhile.
  GLint program = 0;
  if (gl20_sup && glp.glUseProgram) {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (program) glp.glUseProgram(0);
  }
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glBegin(GL_LINES);
  for (lnodetyp* n = pl.drawlist; n; n = n->next) {
    const blocktyp* b = n->block;
    check_block(b, "src/terrain/dynplntdraw.cpp", __LINE__);
    const float* c = face_colour[b->face >= 0 && b->face < 6 ? b->face : 0];
    glColor3f(c[0], c[1], c[2]);
    for (int t = 0; t < blk_tris; ++t) {
      const blkvert& v0 = b->drawn[tri_index[3 * t]];
      const blkvert& v1 = b->drawn[tri_index[3 * t + 1]];
      const blkvert& v2 = b->drawn[tri_index[3 * t + 2]];
      glVertex3f(v0.x, v0.y, v0.z);
      glVertex3f(v1.x, v1.y, v1.z);
      glVertex3f(v2.x, v2.y, v2.z);
      glVertex3f(v0.x, v0.y, v0.z);
    }
    ++tdstats.blocks;
  }
  glEnd();
  ++tdstats.lists;
  glColor4f(1, 1, 1, 1);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_LIGHTING);
  if (program) glp.glUseProgram(static_cast<GLuint>(program));
}

}  // namespace

bool terrain_reference(roampl& pl, const vec3& cam) {
  const vec3 s = cart2sph(cam);  // latitude, longitude
  const double a = pi / 2 - s.x, b = s.y + pi / 2;
  if (std::fabs(a - pl.ref_colat) <= 0.01 && std::fabs(b - pl.ref_lon) <= 0.01) return false;
  pl.ref_colat = a;
  pl.ref_lon = b;
  for (lnodetyp* n = pl.blocklist; n; n = n->next) BlkTrn(pl, n->block, false);
  return true;
}

vec3 terrain_focus(roampl& pl, const vec3& cam, const vec3& frame, const vec3& offset) {
  const double R = pl.radius;
  vec3 pos{};
  const vec3 ground = vlen(cam) > 0 ? vscale(vnorm(cam), R) : vec3{0, R, 0};
  const double h = (pl.getheight ? pl.getheight : &DefGetH)(pl, ground, pos);
  double alt = vlen(cam) - R - h;
  if (alt < 0) alt = 0;
  pl.camalt = alt;
  pl.focus = vadd(vadd(cam, vscale(frame, alt / 1.1)), offset);
  return pl.focus;
}

void DrawPl(roampl* pl, const drawpl_args& a) {
  fault_guard("DrawPl", [](const std::string& m) { return "Drawing error: " + m; }, [&] {
    if (!take_planet(pl, a.mode)) return;
    timed_lock hold;
    terrain_reference(*pl, a.cam);
    glPushMatrix();
    local_frame_transform(*pl, a.cam);
    terrain_focus(*pl, a.cam, a.frame, a.offset);
    if (!a.plain) single_thread_step(*pl);
    FlushHTex(*pl);
    switch (a.mode) {
      case tdm_normal: draw_normal(*pl, a); break;
      case tdm_immediate: draw_immediate(*pl); break;
      case tdm_wire: draw_wire(*pl); break;
      default: break;
    }
    glPopMatrix();
  });
}

void UpdPl(roampl* pl, const vec3& cam, const vec3& frame, int mode, const vec3& offset) {
  fault_guard("UpdPl", [](const std::string& m) { return "Update error: " + m; }, [&] {
    if (!take_planet(pl, mode)) return;
    timed_lock hold;
    terrain_reference(*pl, cam);
    terrain_focus(*pl, cam, frame, offset);
    single_thread_step(*pl);
  });
}

}  // namespace nevo
