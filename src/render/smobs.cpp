/*
 * Draws the scene's objects as meshes or single points, lights them and keeps their vertex
 * buffers. collect_lights has to run first with the camera transform current, since it fills both
 * the GL lights and the shared lt arrays in eye space. smobs_render then picks a program through
 * select_program and sends the objects to draw_object, which ends in draw_group_vbo when programs
 * are in use or in draw_group for the fixed pipeline. Both fetch vertex buffers through cached,
 * which builds them on first use and again after an edit. GL state is shared throughout, so each
 * step leaves lights, textures and matrices as the next one expects them.
 */
#include "render/smobs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

#include "base/failure.h"
#include "core/callbacks.h"
#include "core/log.h"
#include "gl/dogl.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "platform/gl_context.h"
#include "scene/nevocalc.h"
#include "scene/nevoutil.h"
#include "scene/orbitergl.h"
#include "surface/glras_surface.h"

namespace nevo {

// Add-on lights in eye space; the first lt.count entries are valid and the arrays keep
// max_addon_lights places once collect_lights has run.
light_arrays lt;
// Kept by rows. draw_group_vbo multiplies it by the inverse camera matrix, so it has to take
// positions from before the camera transform to shadow texture space.
mat4f shadow_matrix{};

namespace {

constexpr double deg = 180.0 / std::numbers::pi;

// The vertex-buffer cache and its key counter (keys start at 1; 0 = none).
std::vector<vbo_rec> cache;
std::int32_t key_counter = 0;
// The cache index of the record holding each key, -1 for a key given up by a
// rebuild: every draw finds its record without a search.
std::vector<std::int32_t> record_of_key;

// The pointer leads into the cache vector, so it holds only until a record is added or removed.
// Key 0, an unknown key and a key given up all yield null.
vbo_rec* record_with_key(std::int32_t key) {
  if (key <= 0 || static_cast<std::size_t>(key) >= record_of_key.size()) return nullptr;
  const std::int32_t i = record_of_key[static_cast<std::size_t>(key)];
  return i < 0 ? nullptr : &cache[static_cast<std::size_t>(i)];
}

void set4(GLenum light, GLenum what, float r, float g, float b, float a) {
  const GLfloat v[4] = {r, g, b, a};
  glLightfv(light, what, v);
}

void material4(GLenum what, float r, float g, float b, float a) {
  const GLfloat v[4] = {r, g, b, a};
  glMaterialfv(GL_FRONT_AND_BACK, what, v);
}

void light_colour(GLenum light, GLenum what, rgba32 c) {
  vec4f f = rgba_to_f(c);
  set4(light, what, f.x, f.y, f.z, f.w);
}

// The group's diffuse colour with the alpha subtraction, 0 ... 1.
vec4f diffuse_of(const typmshgrp& g, int alpha_sub) {
  vec4f c = rgba_to_f(g.diffuse);
  // Alpha is the top byte of the packed colour. Alpha 200 with alpha_sub 50 gives 150 / 255, about
  // 0.59; a subtraction larger than the alpha stops at 0.
  int a = static_cast<int>(g.diffuse >> 24) - alpha_sub;
  c.w = static_cast<float>(std::clamp(a, 0, 255) / 255.0);
  return c;
}

// Material emission, shininess and specular of a group (specular only with a power).
void group_material(const typmshgrp& g, bool use_specular) {
  vec4f e = rgba_to_f(g.emissive);
  material4(GL_EMISSION, e.x, e.y, e.z, e.w);
  if (use_specular && g.power != 0) {
    vec4f s = rgba_to_f(g.specular);
    material4(GL_SPECULAR, s.x, s.y, s.z, s.w);
    // GL rejects a shininess outside 0 ... 128. A power of 40 becomes 20, and one of 300 would be
    // 150 and is held at 128.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(g.power / 2.0f, 0.0f, 128.0f));
  } else {
    material4(GL_SPECULAR, 0, 0, 0, 0);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
  }
}

// Emission and specular are GL state that outlives a draw, so a glowing or shiny group would
// otherwise pass its look on to the next thing drawn with lighting.
void material_off() {
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
  material4(GL_EMISSION, 0, 0, 0, 0);
  material4(GL_SPECULAR, 0, 0, 0, 0);
}

// The fixed pipeline multiplies the ambient of light and material, so equal values on both act as
// a square: 0.5 here contributes 0.25 through light 0.
void ambient_both(float r, float g, float b) {
  set4(GL_LIGHT0, GL_AMBIENT, r, g, b, 1);
  material4(GL_AMBIENT, r, g, b, 1);
}

// Groups of 10 vertices or fewer stay out of the cache and are drawn from their own arrays.
bool vbo_allowed(const typmshgrp& g) { return usevbo && vboav && g.host_flag && g.verts.size() > 10; }

// Both draw routines refuse a group that fails this, so the code after the check may rely on at
// least one full triangle.
bool whole_triangles(const typmshgrp& g) { return !g.idx.empty() && g.idx.size() % 3 == 0; }

// The fill callback has to write exactly the given number of bytes. The target is unbound at the
// end, because with a buffer bound GL would read later client pointers as offsets into it.
template <class F>
std::uint32_t upload(GLenum target, std::size_t bytes, F fill) {
  GLuint name = 0;
  glp.glGenBuffersARB(1, &name);
  glp.glBindBufferARB(target, name);
  std::vector<std::uint8_t> data(bytes);
  fill(data.data());
  glp.glBufferDataARB(target, static_cast<GLsizeiptrARB>(bytes), data.data(), GL_STATIC_DRAW_ARB);
  glp.glBindBufferARB(target, 0);
  return name;
}

void fill_buffers(vbo_rec& r, const typmshgrp& g) {
  const std::size_t nv = g.verts.size();
  auto floats = [&](int offset, int count) {
    return upload(GL_ARRAY_BUFFER_ARB, nv * count * sizeof(float), [&](std::uint8_t* out) {
      auto* f = reinterpret_cast<float*>(out);
      for (std::size_t i = 0; i < nv; ++i) {
        // The vertex is read as a run of floats starting at nx: normal at 0, position at 3, first
        // coordinate set at 9, second at 11. Reordering the members of pntyp breaks these offsets
        // without a compile error.
        const float* v = &g.verts[i].nx;
        for (int k = 0; k < count; ++k) *f++ = v[offset + k];
      }
    });
  };
  r.normals = floats(0, 3);
  r.positions = floats(3, 3);
  r.uv = floats(9, 2);
  r.uv2 = floats(11, 2);
  r.index_count = static_cast<std::int32_t>(g.idx.size());
  // Type 1 stores 16-bit indices, type 2 32-bit ones. With 64999 vertices the highest index is
  // 64998, which still fits 16 bits; draw_cached picks the GL type from the same field.
  r.index_type = nv <= 64999 ? 1 : 2;
  if (r.index_type == 1)
    r.indices = upload(GL_ELEMENT_ARRAY_BUFFER_ARB, g.idx.size() * 2, [&](std::uint8_t* out) {
      auto* p = reinterpret_cast<std::uint16_t*>(out);
      for (std::int32_t i : g.idx) *p++ = static_cast<std::uint16_t>(i);
    });
  else
    r.indices = upload(GL_ELEMENT_ARRAY_BUFFER_ARB, g.idx.size() * 4, [&](std::uint8_t* out) {
      auto* p = reinterpret_cast<std::uint32_t*>(out);
      for (std::int32_t i : g.idx) *p++ = static_cast<std::uint32_t>(i);
    });
  r.texture = g.diffuse_slot.tex;
}

// The names stay in the record after deletion, so the caller must refill the record or drop it at
// once.
void delete_buffers(vbo_rec& r) {
  GLuint names[5] = {r.normals, r.uv, r.uv2, r.indices, r.positions};
  glp.glDeleteBuffersARB(5, names);
}

// The cache record of a group, built (or rebuilt after an edit) as needed.
vbo_rec* cached(typmshgrp& g) {
  vbo_rec* r = record_with_key(g.cache_key);
  // An unchanged group returns here, which makes this the usual path. Code that edits vertices or
  // indices has to set geom_dirty, or the old buffers go on being drawn.
  if (r && !g.geom_dirty) return r;
  if (r) {
    // A rebuild keeps the record's place in the cache and replaces its buffers; the old key is
    // retired before the new one is given.
    delete_buffers(*r);
    record_of_key[static_cast<std::size_t>(r->key)] = -1;
  } else {
    cache.push_back({});
    r = &cache.back();
  }
  // A rebuilt record takes a new key too: a copied group that shared the old
  // key finds no record any more and builds one from its own vertices.
  r->key = ++key_counter;
  // Makes room for the new key: the first key, 1, grows the table to two entries, and entry 0
  // stays -1 for good.
  record_of_key.resize(static_cast<std::size_t>(key_counter) + 1, -1);
  // An index is stored rather than a pointer because push_back may move the records to new memory.
  record_of_key[static_cast<std::size_t>(key_counter)] = static_cast<std::int32_t>(r - cache.data());
  g.cache_key = r->key;
  fill_buffers(*r, g);
  g.geom_dirty = 0;
  return r;
}

// Binds the cached buffers as position, normal and unit-0 coordinate arrays.
void bind_cached(const vbo_rec& r, std::uint32_t uv_buffer) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glp.glBindBufferARB(GL_ARRAY_BUFFER_ARB, r.positions);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glp.glBindBufferARB(GL_ARRAY_BUFFER_ARB, r.normals);
  glNormalPointer(GL_FLOAT, 0, nullptr);
  // draw_group_vbo passes 0 here, having already set the coordinate arrays for each texture unit
  // itself.
  if (uv_buffer) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glp.glBindBufferARB(GL_ARRAY_BUFFER_ARB, uv_buffer);
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
  }
  // GL remembers the buffer of each array from the moment its pointer was set, so unbinding does
  // no harm. It is needed, since tangent_array_on then passes a client memory address that would
  // otherwise count as an offset.
  glp.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

// The null pointer means offset 0 in the bound index buffer. Unbinding afterwards lets the
// uncached paths hand their own index array to glDrawElements.
void draw_cached(const vbo_rec& r) {
  glp.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, r.indices);
  glDrawElements(GL_TRIANGLES, r.index_count, r.index_type == 1 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, nullptr);
  glp.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

// Tangents come from the group's own vertices even when the other arrays are cached, so the vertex
// vector must not change before the draw. A location of -1 turns the call into nothing.
void tangent_array_on(const typmshgrp& g, std::int32_t loc) {
  if (loc < 0 || !glp.glEnableVertexAttribArray || g.verts.empty()) return;
  glp.glEnableVertexAttribArray(static_cast<GLuint>(loc));
  glp.glVertexAttribPointer(static_cast<GLuint>(loc), 3, GL_FLOAT, GL_FALSE, sizeof(pntyp), &g.verts[0].tx);
}

void tangent_array_off(std::int32_t loc) {
  if (loc >= 0 && glp.glDisableVertexAttribArray) glp.glDisableVertexAttribArray(static_cast<GLuint>(loc));
}

// Sets pointers straight into the interleaved vertices, with the size of pntyp as stride. The
// group must have vertices, and they must stay in place until the draw is done.
void client_arrays_on(const typmshgrp& g, const float* uv) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glNormalPointer(GL_FLOAT, sizeof(pntyp), &g.verts[0].nx);
  glVertexPointer(3, GL_FLOAT, sizeof(pntyp), &g.verts[0].x);
  glTexCoordPointer(2, GL_FLOAT, sizeof(pntyp), uv);
}

void client_arrays_off() {
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Mode 0 of draw_group: vertex buffers, client arrays or immediate mode.
void draw_triangles(typmshgrp& g, std::int32_t attr_loc) {
  // The three ways give the same triangles and use the first coordinate set. glgruva decides
  // between client arrays and immediate mode when buffers are not available for the group.
  if (vbo_allowed(g) && glp.glBindBufferARB) {
    const vbo_rec& r = *cached(g);
    bind_cached(r, r.uv);
    tangent_array_on(g, attr_loc);
    draw_cached(r);
    tangent_array_off(attr_loc);
    client_arrays_off();
  } else if (glgruva) {
    client_arrays_on(g, &g.verts[0].u);
    tangent_array_on(g, attr_loc);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(g.idx.size()), GL_UNSIGNED_INT, g.idx.data());
    tangent_array_off(attr_loc);
    client_arrays_off();
  } else {
    glBegin(GL_TRIANGLES);
    for (std::int32_t i : g.idx) {
      const pntyp& v = g.verts[static_cast<std::size_t>(i)];
      // Normal and coordinate are current state that glVertex3f picks up, so they have to be set
      // before it.
      glNormal3f(v.nx, v.ny, v.nz);
      glTexCoord2f(v.u, v.v);
      glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
  }
}

void draw_edges(const typmshgrp& g) {
  glBegin(GL_LINES);
  for (std::size_t t = 0; t + 2 < g.idx.size(); t += 3)
    for (int e = 0; e < 3; ++e) {
      const pntyp& a = g.verts[static_cast<std::size_t>(g.idx[t + e])];
      const pntyp& b = g.verts[static_cast<std::size_t>(g.idx[t + (e + 1) % 3])];
      glVertex3f(a.x, a.y, a.z);
      glVertex3f(b.x, b.y, b.z);
    }
  glEnd();
}

// Microseconds since the first highlight was drawn, for the blink.
double blink_time() {
  // Initialised on the first call, so the blink starts from zero there and later calls share the
  // same origin.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

bool highlighted(const nevoscene& scn, int object, int mesh, int group) {
  // The count is held to the size of the list, so a count running ahead of it reads no missing
  // records.
  const int n = std::min<int>(scn.hilite_count, static_cast<int>(scn.hilite.size()));
  for (int i = 0; i < n; ++i) {
    const hilite_rec& h = scn.hilite[static_cast<std::size_t>(i)];
    if (h.object == object && h.mesh == mesh && h.group == group) return true;
  }
  return false;
}

// A highlighted group: its axes at the bounding centre and the group itself
// blinking between red and green, unlit.
void draw_highlight(typmshgrp& g) {
  // One unit of t is 0.1 s. At t = 0 the colour is pure green, at about 0.157 s pure red, and the
  // cycle repeats after about 0.314 s.
  const double t = blink_time() / 100000.0;
  // draw_group takes its colour from the group itself, so the blink colour is written there for
  // the length of the draw and the real one put back afterwards.
  const rgba32 saved = g.diffuse;
  g.diffuse = rgba_pack(static_cast<int>(std::fabs(std::sin(t)) * 255), static_cast<int>(std::fabs(std::cos(t)) * 255),
                        0, 255);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  const double r = std::max(g.radius, 0.1);
  const vec3& c = g.bb_centre;
  glBegin(GL_LINES);
  glColor4f(1, 0, 0, 1), glVertex3d(c.x, c.y, c.z), glVertex3d(c.x + r, c.y, c.z);
  glColor4f(0, 1, 0, 1), glVertex3d(c.x, c.y, c.z), glVertex3d(c.x, c.y + r, c.z);
  glColor4f(0, 0, 1, 1), glVertex3d(c.x, c.y, c.z), glVertex3d(c.x, c.y, c.z + r);
  glEnd();
  draw_group(g, zero_vec, zero_vec, -1, 0, -1, false, no_texture, false, false, {1, 1, 1});
  glEnable(GL_LIGHTING);
  g.diffuse = saved;
}

// Mode 5 is shadows_mapped in shadows.h.
bool mapped_shadows(const nevoscene& scn) { return scn.shadows_on && scn.shadows_mode == 5; }

mat4f current_modelview() {
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // GL keeps columns; mat4f keeps rows.
  mat4f r;
  // The translation, entries 12 to 14 in GL's order, lands in m[3], m[7] and m[11] of the result.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) r.m[row * 4 + col] = m[col * 4 + row];
  return r;
}

// The lights the vessel programs loop over: the add-on lights and, while it
// is on, the camera light as the fixed pipeline has it (light 1: white, at
// the eye, unattenuated). With shader model 4 it follows the add-on lights in
// the arrays; without, the programs read GL lights 1 ... n, and the camera
// light is light 1 when no add-on light has taken it. Returns the count.
int program_lights(const nevoscene& scn, light_arrays& out) {
  // Works on a copy, so the camera light never ends up in the shared lt.
  out = lt;
  if (!scn.camera_light) return lt.count;
  // With no add-on light the answer is 1, for the camera light; with three it stays 3, because
  // light 1 is then an add-on light.
  if (!gl_shm4) return std::max(lt.count, 1);
  const int n = lt.count;
  // With the arrays full, or not yet sized by collect_lights, the camera light is left out instead
  // of written past the end.
  if (n >= max_addon_lights || static_cast<int>(out.pos.size()) <= n) return n;
  const auto i = static_cast<std::size_t>(n);
  out.pos[i] = {0, 0, 0};
  out.diff[i] = {1, 1, 1};
  // A cosine of -1 stands for a 180 degree cut-off, the same value collect_lights gives point
  // lights, so the direction does not limit the light.
  out.sco[i] = -1;
  out.dir[i] = {0, 0, -1};
  out.quad[i] = 0;
  out.count = n + 1;
  return out.count;
}

// The vessel program of this frame and its per-frame uniforms; null when the
// vessel programs do not draw.
const ogl_shader* select_program(const nevoscene& scn, mat4f& camera) {
  if (!gl20_sup || !scn.adv_graphics || vessel_programs[0].program == 0 || !glp.glUseProgram) return nullptr;
  light_arrays lights;
  const int n = program_lights(scn, lights);
  const int index = vessel_program_index(n, gl_shm4);
  if (index < 0 || index >= static_cast<int>(vessel_programs.size())) return nullptr;
  const ogl_shader& p = vessel_programs[static_cast<std::size_t>(index)];
  if (p.program == 0 || p.uniforms.size() < vu_count) return nullptr;
  // Uniform calls act on the program in use, so it has to be made current before any of them.
  glp.glUseProgram(static_cast<GLuint>(p.program));
  // These unit numbers must match the order of unit_tex in draw_group_vbo: normal and specular map
  // on 0, light map on 1, shadow map on 2, diffuse texture on 3.
  glp.glUniform1i(p.uniforms[vu_nstex], 0);
  glp.glUniform1i(p.uniforms[vu_ltex], 1);
  glp.glUniform1i(p.uniforms[vu_smap], 2);
  glp.glUniform1i(p.uniforms[vu_tex], 3);
  if (gl_shm4 && n > 0) {
    // Passes the whole array through the address of its first float, which relies on vec3f being
    // three floats without padding.
    glp.glUniform3fv(p.uniforms[vu_lt_pos], n, &lights.pos[0].x);
    glp.glUniform3fv(p.uniforms[vu_lt_diff], n, &lights.diff[0].x);
    glp.glUniform1fv(p.uniforms[vu_lt_sco], n, lights.sco.data());
    glp.glUniform3fv(p.uniforms[vu_lt_dir], n, &lights.dir[0].x);
    glp.glUniform1fv(p.uniforms[vu_lt_quad], n, lights.quad.data());
  }
  if (gl_shm4) glp.glUniform1i(p.uniforms[vu_lt_cnt], n);
  // Read before any object transform is pushed, so it holds the camera alone; draw_group_vbo
  // inverts it to get from eye space back to the space of shadow_matrix.
  if (mapped_shadows(scn)) camera = current_modelview();
  glEnable(GL_LIGHTING);
  set4(GL_LIGHT0, GL_DIFFUSE, 1, 1, 1, 1);
  ambient_both(global_ambient.x, global_ambient.y, global_ambient.z);
  return &p;
}

// Sends switches of 1 or 0. Texture names 0 and -1 both count as no texture. A light map sets one
// of two switches depending on its coordinate set: with uvset 1 ltex0 is 0 and ltex1 is 1.
void group_uniforms(const ogl_shader& p, const typmshgrp& g) {
  auto has = [](const texslot& s) { return s.tex != -1 && s.tex != 0; };
  glp.glUniform1f(p.uniforms[vu_tex0], has(g.diffuse_slot) ? 1.0f : 0.0f);
  const bool light = has(g.light_slot);
  glp.glUniform1f(p.uniforms[vu_ltex0], light && g.light_slot.uvset != 1 ? 1.0f : 0.0f);
  glp.glUniform1f(p.uniforms[vu_ltex1], light && g.light_slot.uvset == 1 ? 1.0f : 0.0f);
  glp.glUniform1f(p.uniforms[vu_nstex0], has(g.nmlspec_slot) ? 1.0f : 0.0f);
}

// Whether the visibility flags of a vessel mesh admit it in this pass.
bool mesh_admitted(const nevoscene& scn, const draw_rec& d, std::int32_t flags, int pass) {
  // Bit 1 admits a mesh while d.cockpit is unset; bit 2 admits it in the cockpit, and bit 4 too
  // while vc_mode is on. Bit 0x10 keeps a cockpit mesh out of pass 1, so flags 0x12 pass in pass 0
  // and fail in pass 1.
  if (!d.cockpit) return (flags & 1) != 0;
  if (pass == 1 && (flags & 0x10)) return false;
  return (flags & 2) || (scn.vc_mode && (flags & 4));
}

void draw_object(nevoscene& scn, int index, object_rec& obj, int pass, bool depth_only, const ogl_shader* prog,
                 bool programs_exist, const mat4f& camera) {
  draw_rec* d = obj.draw;
  // Points (objects without meshes) are drawn once, like meshes: pass 1 adds nothing to them.
  if (pass == 1 && (!d || d->mesh_count <= 0)) return;
  if (!d) {
    // Without a draw record there is no stored apparent size, so it is worked out here.
    double size = getobapr(scn, obj.pos, obj.radius);
    if (size > 0.5) draw_point_object(obj.rel_pos, obj.angles, size, depth_only);
    return;
  }
  // Hidden behind the nearest planet this frame: the planet is drawn before
  // the vessels with a depth clear in between, so nothing else would hide it.
  if (d->apparent_size == 0 && !d->visible && d->mesh_count > 0) return;
  double intensity = 1;
  // A depth-only pass needs no colours, so it leaves the light alone and keeps the intensity at 1.
  if (!depth_only) intensity = set_object_light(scn, obj, prog != nullptr);

  if (d->mesh_count <= 0) {
    const double size = d->apparent_size;
    // Objects of kind 0 show as a point from a much smaller apparent size than the others: a size
    // of 0.5 draws the first and not the second.
    if ((obj.kind == 0 && size > 0.05) || (obj.kind != 0 && size > 1))
      draw_point_object(obj.rel_pos, obj.angles, size, depth_only);
  } else if (sphere_visible(obj.radius, obj.rel_pos.z, obj.rel_pos.y, obj.rel_pos.x)) {
    glPushMatrix();
    glTranslated(obj.rel_pos.x, obj.rel_pos.y, obj.rel_pos.z);
    gl_rotate_euler(obj.angles, -1);
    // -1 tells draw_group_vbo to bind no shadow map and to leave the texture matrix alone.
    const std::int64_t shadow = mapped_shadows(scn) ? static_cast<std::int64_t>(shadow_map_tex) : -1;
    for (std::size_t k = 0; k < d->meshes.size(); ++k) {
      typmsh* m = d->meshes[k];
      if (!m || !m->loaded || m->grps.empty()) continue;
      if (obj.kind == 0) {
        // A mesh without an entry in vis_modes gets flags 0, which mesh_admitted refuses both
        // inside and outside the cockpit.
        std::int32_t flags = k < d->vis_modes.size() ? d->vis_modes[k] : 0;
        // Pass 1 admits a subset of what pass 0 admits; drawing a mesh twice
        // would double the blending of its translucent groups.
        if (!mesh_admitted(scn, *d, flags, pass) || (pass == 1 && mesh_admitted(scn, *d, flags, 0))) continue;
      }
      // Pending textures wait for the first colour draw of the mesh, since a depth-only pass can
      // do without them.
      if (m->tex_pending && !depth_only) upload_mesh_textures(*m, scn.mipmaps);
      glPushMatrix();
      glTranslated(m->ofs.x, m->ofs.y, m->ofs.z);
      if (!depth_only) glEnable(GL_TEXTURE_2D);
      for (std::size_t j = 0; j < m->grps.size(); ++j) {
        typmshgrp& g = m->grps[j];
        // Bit 2 of reserved hides the group in colour and depth-only passes alike.
        if (g.reserved & 2) continue;
        if (!depth_only && highlighted(scn, index + 1, static_cast<int>(k), static_cast<int>(j))) {
          // The highlight is drawn by the fixed pipeline, so the program steps aside and returns
          // for the groups that follow. The list counts objects from 1, while meshes and groups
          // count from 0.
          if (prog) glp.glUseProgram(0);
          draw_highlight(g);
          if (prog) glp.glUseProgram(static_cast<GLuint>(prog->program));
          continue;
        }
        if (programs_exist && (prog || depth_only)) {
          if (!depth_only) {
            group_uniforms(*prog, g);
            vec4f c = diffuse_of(g, d->alpha_sub);
            glp.glUniform4f(prog->uniforms[vu_crgba], c.x, c.y, c.z, c.w);
            glp.glUniform1f(prog->uniforms[vu_nlight], static_cast<float>(intensity));
          }
          // In a depth-only pass an object whose light has w = 0 writes no depth through this
          // path.
          if (!depth_only || d->light.w != 0) {
            const bool normal_map = g.nmlspec_slot.tex != -1 && g.nmlspec_slot.tex != 0;
            // Tangents matter only with a normal map; -1 makes tangent_array_on skip them.
            const std::int32_t tangent = prog && normal_map ? prog->uniforms[vu_tangent] : -1;
            // At an intensity of 0.1 or less the specular is switched off, so a vessel in shadow
            // shows no sun glint. Units 4 and 5 get no texture here.
            draw_group_vbo(g, depth_only, d->alpha_sub, intensity > 0.1, -1, -1, tangent, shadow, shadow_matrix,
                           camera);
          }
        } else {
          draw_group(g, zero_vec, zero_vec, -1, d->alpha_sub, -1, depth_only, group_texture, depth_only, false,
                     {1, 1, 1});
        }
      }
      glPopMatrix();
    }
    glPopMatrix();
  }
  if (!depth_only) {
    // Light 0 carried this object's own colour; white is put back for whatever is drawn next.
    set4(GL_LIGHT0, GL_DIFFUSE, 1, 1, 1, 1);
    set4(GL_LIGHT0, GL_SPECULAR, 1, 1, 1, 1);
  }
}

}  // namespace

// ---- lights ----

void setup_light_model() {
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
  glEnable(GL_LINE_SMOOTH);
  // Chosen before colour tracking is enabled, because GL's default would let glColor change the
  // ambient material too. With this setting glColor4f drives the diffuse colour alone.
  glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
  material4(GL_AMBIENT, global_ambient.x, global_ambient.y, global_ambient.z, 1);
  material4(GL_SPECULAR, 0, 0, 0, 0);
  material4(GL_EMISSION, 0, 0, 0, 0);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  // The specular part is added after texturing, so a dark texture does not swallow the highlight.
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glShadeModel(GL_SMOOTH);
  glLineWidth(1);
  // Scaling in draw_group stretches the normals as well; GL brings them back to unit length before
  // lighting.
  glEnable(GL_NORMALIZE);
  glEnable(GL_POINT_SMOOTH);
  if (gl20_sup && glp.glUseProgram) glp.glUseProgram(0);
}

// GL transforms position and direction by the modelview matrix current at this call, so the
// object's transform has to be in place beforehand. The cut-off is the angle from the axis to the
// edge of the cone: 120 becomes 90, while 180 stays and means no cone.
void gl_spot_light(int n, const vec3& pos, const vec3& dir, rgba32 specular, rgba32 diffuse, rgba32 ambient,
                   double linear, double quadratic, double cutoff) {
  const GLenum l = GL_LIGHT0 + static_cast<GLenum>(n);
  set4(l, GL_POSITION, static_cast<float>(pos.x), static_cast<float>(pos.y), static_cast<float>(pos.z), 1);
  light_colour(l, GL_AMBIENT, ambient);
  light_colour(l, GL_DIFFUSE, diffuse);
  light_colour(l, GL_SPECULAR, specular);
  const GLfloat d[3] = {static_cast<float>(dir.x), static_cast<float>(dir.y), static_cast<float>(dir.z)};
  glLightfv(l, GL_SPOT_DIRECTION, d);
  // GL accepts cut-offs of 0 ... 90 degrees and 180 only.
  const double c = cutoff == 180 ? 180 : std::clamp(cutoff, 0.0, 90.0);
  glLightf(l, GL_SPOT_CUTOFF, static_cast<float>(c));
  glLightf(l, GL_SPOT_EXPONENT, 15);
  glLightf(l, GL_CONSTANT_ATTENUATION, 1);
  glLightf(l, GL_LINEAR_ATTENUATION, static_cast<float>(linear));
  glLightf(l, GL_QUADRATIC_ATTENUATION, static_cast<float>(quadratic));
  glEnable(l);
}

// The colours come in the order ambient, specular, diffuse, unlike gl_spot_light with specular,
// diffuse, ambient. They share one type, so the compiler will not notice a swap.
void gl_point_light(int n, const vec3& pos, rgba32 ambient, rgba32 specular, rgba32 diffuse, double linear,
                    double quadratic) {
  const GLenum l = GL_LIGHT0 + static_cast<GLenum>(n);
  set4(l, GL_POSITION, static_cast<float>(pos.x), static_cast<float>(pos.y), static_cast<float>(pos.z), 1);
  light_colour(l, GL_AMBIENT, ambient);
  light_colour(l, GL_DIFFUSE, diffuse);
  light_colour(l, GL_SPECULAR, specular);
  glLightf(l, GL_SPOT_CUTOFF, 180);
  glLightf(l, GL_CONSTANT_ATTENUATION, 1);
  glLightf(l, GL_LINEAR_ATTENUATION, static_cast<float>(linear));
  glLightf(l, GL_QUADRATIC_ATTENUATION, static_cast<float>(quadratic));
  glEnable(l);
}

void gl_marker_light(const vec3& pos, bool marker, int n, double size) {
  const GLenum l = GL_LIGHT0 + static_cast<GLenum>(n);
  set4(l, GL_POSITION, static_cast<float>(pos.x), static_cast<float>(pos.y), static_cast<float>(pos.z), 1);
  set4(l, GL_AMBIENT, 0.01f, 0.01f, 0.01f, 0);
  set4(l, GL_DIFFUSE, 1, 1, 1, 1);
  set4(l, GL_SPECULAR, 1, 1, 1, 1);
  // A plain point light: the add-on lights of an earlier frame may have left
  // a spot cone and attenuation on the same GL light. The direction goes back
  // to GL's own too, -z of the eye: some drivers hand programs a spot cosine
  // of 0 rather than -1 for a 180 degree cut-off, and the light then reaches
  // only the half space its direction points into (all the eye can see).
  const GLfloat ahead[3] = {0, 0, -1};
  // The spot direction goes through the modelview matrix, so identity is loaded to give it in eye
  // space. The position above was meant to take the caller's transform and is set before this.
  glPushMatrix();
  glLoadIdentity();
  glLightfv(l, GL_SPOT_DIRECTION, ahead);
  glPopMatrix();
  glLightf(l, GL_SPOT_EXPONENT, 0);
  glLightf(l, GL_SPOT_CUTOFF, 180);
  glLightf(l, GL_CONSTANT_ATTENUATION, 1);
  glLightf(l, GL_LINEAR_ATTENUATION, 0);
  glLightf(l, GL_QUADRATIC_ATTENUATION, 0);
  glEnable(l);
  if (!marker) return;
  // The six axis points, joined pairwise except the opposite ones: 12 lines.
  const vec3 p[6] = {{pos.x + size, pos.y, pos.z}, {pos.x - size, pos.y, pos.z}, {pos.x, pos.y + size, pos.z},
                     {pos.x, pos.y - size, pos.z}, {pos.x, pos.y, pos.z + size}, {pos.x, pos.y, pos.z - size}};
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 0, 1);
  glBegin(GL_LINES);
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b) {
      // Opposite points are the pairs 0-1, 2-3 and 4-5, an even index and the one after it. Of the
      // 15 pairs these 3 drop out, leaving 12.
      if (b == a + 1 && a % 2 == 0) continue;
      glVertex3d(p[a].x, p[a].y, p[a].z);
      glVertex3d(p[b].x, p[b].y, p[b].z);
    }
  glEnd();
  prim_count += 12;
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_LIGHTING);
}

void gl_lights_off() {
  // Light 0 is left on. Since smobs_render ends with this call, collect_lights has to run again
  // before the next frame that wants add-on lights on the GL side.
  for (GLenum l = GL_LIGHT1; l <= GL_LIGHT7; ++l) glDisable(l);
}

void collect_lights(nevoscene& scn) {
  int n = 0;
  // The arrays take their full size even when no light is found, which gives program_lights a
  // place for the camera light.
  lt.pos.assign(max_addon_lights, {});
  lt.diff.assign(max_addon_lights, {});
  lt.sco.assign(max_addon_lights, 0);
  lt.dir.assign(max_addon_lights, {});
  lt.quad.assign(max_addon_lights, 0);
  lt.count = 0;
  if (!scn.multilight) return;
  // Without shader model 4 the programs read GL lights, and lights 1 ... 7 are the ones left
  // beside light 0.
  auto full = [&] { return n >= max_addon_lights || (!gl_shm4 && n >= 7); };
  for (const auto& obj : scn.objects) {
    if (!obj || !obj->draw || full()) continue;
    const double dist = vlen(obj->rel_pos);
    for (const auto& lp : obj->draw->lights) {
      if (full()) break;
      const addon_light* l = lp.get();
      // The range is compared with the distance from the eye to the object's centre, not to the
      // lamp on it.
      if (!l || !l->enabled || l->intensity <= 1e-5 || dist >= l->range) continue;
      glPushMatrix();
      glTranslated(obj->rel_pos.x, obj->rel_pos.y, obj->rel_pos.z);
      gl_rotate_euler(obj->angles, -1);
      const double att = l->intensity * l->att_dist;
      // GL weakens the light by 1 / (1 + quad * d * d). Intensity 2 with att_dist 50 gives quad
      // 0.01, so the light is down to half at a distance of 10.
      const double quad = att > 0 ? 1 / att : 0;
      const rgba32 amb = rgba_pack(3, 3, 3, 0);
      // Light n goes on GL light n + 1, so n = 6 takes the last one. Further lights, possible with
      // shader model 4, exist only in the arrays.
      if (n < 7) {
        if (l->type == 0)
          gl_spot_light(n + 1, l->pos, l->dir, 0, l->colour, amb, 0, quad, l->cone);
        else
          gl_point_light(n + 1, l->pos, amb, 0, l->colour, 0, quad);
      }
      // Taken while the object's transform is still pushed, so it leads from the object's frame
      // straight to eye space.
      const mat4f m = current_modelview();
      // w = 1 for positions adds the translation; w = 0 for directions leaves only the rotation.
      auto apply = [&](const vec3& v, float w) {
        return vec3f{static_cast<float>(m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z + m.m[3] * w),
                     static_cast<float>(m.m[4] * v.x + m.m[5] * v.y + m.m[6] * v.z + m.m[7] * w),
                     static_cast<float>(m.m[8] * v.x + m.m[9] * v.y + m.m[10] * v.z + m.m[11] * w)};
      };
      const auto i = static_cast<std::size_t>(n);
      lt.pos[i] = apply(l->pos, 1);
      vec4f c = rgba_to_f(l->colour);
      lt.diff[i] = {c.x, c.y, c.z};
      lt.quad[i] = static_cast<float>(quad);
      // The cone is in degrees and dividing by deg gives radians: 60 becomes a cosine of 0.5.
      // Point lights get -1, which no direction falls below.
      lt.sco[i] = l->type == 0 ? static_cast<float>(std::cos(l->cone / deg)) : -1.0f;
      lt.dir[i] = apply(l->dir, 0);
      ++n;
      glPopMatrix();
    }
  }
  lt.count = n;
}

// ---- drawing ----

double set_object_light(nevoscene& scn, const object_rec& obj, bool programs) {
  // An object without a draw record is lit with plain white.
  const quat& L = obj.draw ? obj.draw->light : quat{1, 1, 1, 1};
  const auto r = static_cast<float>(L.x), g = static_cast<float>(L.y), b = static_cast<float>(L.z),
             a = static_cast<float>(L.w);
  set4(GL_LIGHT0, GL_DIFFUSE, r, g, b, a);
  set4(GL_LIGHT0, GL_SPECULAR, r, g, b, a);
  // The brightest channel is the intensity returned; draw_object uses it for the nlight uniform
  // and to decide on specular.
  const double intensity = std::max({L.x, L.y, L.z});
  ambient_both(global_ambient.x, global_ambient.y, global_ambient.z);

  if (programs && obj.planet_index >= 0 && obj.planet_index < static_cast<int>(scn.planets.size())) {
    const planet_rec* p = scn.planets[static_cast<std::size_t>(obj.planet_index)].get();
    if (p) {
      const vec3 glow = planet_glow(*p);
      const double dist = vdist(obj.pos, p->pos);
      // The planet's glow falls off with the square of the distance: at two radii from the centre
      // f is 0.25. It is held at 1 for positions inside the radius.
      const double f = dist > 0 ? std::min(1.0, (p->radius / dist) * (p->radius / dist)) : 1.0;
      // With planet_light off this stays zero, and near a planet the programs then get no ambient
      // at all in place of the global one.
      vec3 amb{};
      if (scn.planet_light) {
        // The glow colour only tints the light by up to a fifth. At f = 0.25 a channel of 1 gives
        // 0.125 and a channel of 0 still gives 0.1.
        amb = {(1 - 0.2 * (1 - glow.x)) * f * 0.5, (1 - 0.2 * (1 - glow.y)) * f * 0.5,
               (1 - 0.2 * (1 - glow.z)) * f * 0.5};
      }
      // Scaled by the object's own sunlight, so an object with no light on it gets no planet glow
      // either.
      ambient_both(static_cast<float>(amb.x * L.x), static_cast<float>(amb.y * L.y), static_cast<float>(amb.z * L.z));
    }
  }
  return intensity;
}

void smobs_render(nevoscene& scn, bool depth_only) {
  int current = -1;
  try {
    // Read here for the depth-only pass too, which never calls select_program but still hands a
    // camera matrix on.
    mat4f camera = current_modelview();
    const bool programs_exist = gl20_sup && scn.adv_graphics && vessel_programs[0].program != 0;
    const ogl_shader* prog = depth_only ? nullptr : select_program(scn, camera);
    for (int pass = -1; pass <= 1; ++pass)
      for (std::size_t i = 0; i < scn.objects.size(); ++i) {
        object_rec* obj = scn.objects[i].get();
        // Pass -1 takes the objects of nonzero kind, so they come before those of kind 0, which
        // belong to passes 0 and 1.
        if (!obj || (pass == -1) != (obj->kind != 0)) continue;
        current = static_cast<int>(i);
        draw_object(scn, static_cast<int>(i), *obj, pass, depth_only, prog, programs_exist && (prog || depth_only),
                    camera);
      }
  } catch (const failure&) {
    log_error("Graph", "Error in smobs_render (i=" + std::to_string(current) + ")");
  }
  // Reached after a caught failure as well, so the lights and the program are switched off either
  // way.
  gl_lights_off();
  if (gl20_sup && glp.glUseProgram) glp.glUseProgram(0);
  // The planet light of the last object stays with it: left on light 0 and
  // the material it would light the planets drawn before the vessels of the
  // next frame (a night side of 2 grey showed 21).
  if (!depth_only) ambient_both(global_ambient.x, global_ambient.y, global_ambient.z);
}

void draw_group(typmshgrp& grp, const vec3& pos, const vec3& angles, std::int32_t attr_loc, int alpha_sub,
                std::int32_t diffuse_uniform, bool no_material, std::int64_t texture, bool no_texture_or_material,
                bool scale_first, const vec3& scale) {
  // Broken indices are turned away before any GL state changes, so a refused group leaves nothing
  // to undo.
  if (!whole_triangles(grp) || !group_indices_ok(grp)) return;
  if (!no_texture_or_material) {
    // group_texture stands for the group's own diffuse texture; another negative value, or a
    // negative slot, draws untextured.
    std::int64_t t = texture == group_texture ? grp.diffuse_slot.tex : texture;
    if (t < 0) {
      glDisable(GL_TEXTURE_2D);
    } else {
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t));
    }
  }
  if (!no_material) {
    vec4f c = diffuse_of(grp, alpha_sub);
    material4(GL_DIFFUSE, c.x, c.y, c.z, c.w);
    if (gl20_sup && diffuse_uniform != -1 && glp.glUniform4f) glp.glUniform4f(diffuse_uniform, c.x, c.y, c.z, c.w);
    group_material(grp, true);
    // Diffuse follows glColor through the colour tracking of setup_light_model, and with lighting
    // off this colour is the one that shows.
    glColor4f(c.x, c.y, c.z, c.w);
  }
  glPushMatrix();
  glTranslated(pos.x, pos.y, pos.z);
  // GL applies the last transform to the vertices first. Scaling issued before the rotations
  // therefore stretches the turned group along the outer axes; issued after them it stretches
  // along the group's own.
  if (scale_first) glScaled(scale.x, scale.y, scale.z);
  glRotated(angles.x * deg, 1, 0, 0);
  glRotated(angles.y * deg, 0, 1, 0);
  glRotated(angles.z * deg, 0, 0, 1);
  if (!scale_first) glScaled(scale.x, scale.y, scale.z);
  if (grp.flag == 1) {
    if (!no_texture_or_material) glDisable(GL_LIGHTING);
    glLineWidth(1);
    draw_edges(grp);
    // Lighting goes on whatever it was before, so a caller drawing unlit has to switch it off
    // again after an edge group.
    glEnable(GL_LIGHTING);
  } else {
    draw_triangles(grp, attr_loc);
  }
  if (!no_texture_or_material) {
    glEnable(GL_TEXTURE_2D);
    if (!no_material) material_off();
  }
  glPopMatrix();
  glBindTexture(GL_TEXTURE_2D, 0);
  // Counts indices, not triangles: two triangles add 6.
  prim_count += static_cast<std::int32_t>(grp.idx.size());
}

void draw_group_vbo(typmshgrp& grp, bool depth_only, int alpha_sub, bool use_specular, std::int64_t tex_unit5,
                    std::int64_t tex_unit4, std::int32_t tangent_loc, std::int64_t shadow_tex, const mat4f& shadow,
                    const mat4f& camera) {
  if (!whole_triangles(grp) || !group_indices_ok(grp)) return;
  if (!depth_only) {
    vec4f c = diffuse_of(grp, alpha_sub);
    material4(GL_DIFFUSE, c.x, c.y, c.z, c.w);
    glColor4f(c.x, c.y, c.z, c.w);
    group_material(grp, use_specular);
  }
  const bool multi = glp.glActiveTextureARB && glp.glClientActiveTextureARB;
  const std::int64_t unit_tex[6] = {grp.nmlspec_slot.tex, grp.light_slot.tex, shadow_tex, grp.diffuse_slot.tex,
                                    tex_unit4, tex_unit5};
  // Running down to 0 leaves unit 0 active for the code that follows. Without multitexturing only
  // u = 3 runs, which binds the diffuse texture to the single unit.
  for (int u = multi ? 5 : 3; u >= (multi ? 0 : 3); --u) {
    if (multi) glp.glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
    glEnable(GL_TEXTURE_2D);
    const std::int64_t t = unit_tex[u];
    glBindTexture(GL_TEXTURE_2D, t < 0 ? 0 : static_cast<GLuint>(t));
    if (u == 2 && t >= 0) {
      // Texture space of the shadow map from eye space: shadow x camera^-1.
      const mat4f inv = rigid_inverse(camera);
      GLfloat m[16];
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
          float s = 0;
          for (int k = 0; k < 4; ++k) s += shadow.m[r * 4 + k] * inv.m[k * 4 + c];
          // Written by columns, as glLoadMatrixf expects, although both factors are kept by rows.
          m[c * 4 + r] = s;
        }
      glMatrixMode(GL_TEXTURE);
      // The texture matrix belongs to the active unit, here 2, so the other units keep theirs.
      glLoadMatrixf(m);
      glMatrixMode(GL_MODELVIEW);
    }
  }

  // Coordinate sets: unit 0 always the first set, unit 1 the light map's, unit 3 the diffuse texture's.
  const bool use_cache = vbo_allowed(grp) && glp.glBindBufferARB;
  // The pointer stays good for the whole draw because nothing below adds or removes a cache
  // record.
  vbo_rec* r = use_cache ? cached(grp) : nullptr;
  auto coords = [&](int unit, int set) {
    // Without multitexturing just the unit 0 call gets through, and it asks for the first
    // coordinate set.
    if (!multi && unit != 0) return;
    if (multi) glp.glClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (r) {
      glp.glBindBufferARB(GL_ARRAY_BUFFER_ARB, set == 1 ? r->uv2 : r->uv);
      glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
      glp.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    } else {
      glTexCoordPointer(2, GL_FLOAT, sizeof(pntyp), set == 1 ? &grp.verts[0].u2 : &grp.verts[0].u);
    }
  };
  // Unit 0 comes last so that it stays the active client unit for later calls.
  coords(3, grp.diffuse_slot.uvset == 1 ? 1 : 0);
  coords(1, grp.light_slot.uvset == 1 ? 1 : 0);
  coords(0, 0);
  if (r) {
    bind_cached(*r, 0);
  } else {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, sizeof(pntyp), &grp.verts[0].nx);
    glVertexPointer(3, GL_FLOAT, sizeof(pntyp), &grp.verts[0].x);
  }
  tangent_array_on(grp, tangent_loc);
  if (r)
    draw_cached(*r);
  else
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(grp.idx.size()), GL_UNSIGNED_INT, grp.idx.data());
  tangent_array_off(tangent_loc);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);

  // Walks down again so both active units end at 0. The texture matrix of unit 2 goes back to
  // identity, or the next texture on that unit would be looked up through the shadow transform.
  for (int u = multi ? 5 : 0; u >= 0; --u) {
    if (multi) {
      glp.glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
      glp.glClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
    }
    if (u == 2) {
      glMatrixMode(GL_TEXTURE);
      glLoadIdentity();
      glMatrixMode(GL_MODELVIEW);
    }
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  // The loop has switched texturing off on unit 0; after a colour draw it comes back on, after a
  // depth-only draw it stays off.
  if (!depth_only) {
    glEnable(GL_TEXTURE_2D);
    material_off();
  }
  prim_count += static_cast<std::int32_t>(grp.idx.size());
}

void draw_mesh(typmsh& mesh, const vec3& pos, const vec3& angles, const vec3& scale) {
  // Takes the mipmap setting from the global scene, as no scene is passed in.
  if (mesh.tex_pending) upload_mesh_textures(mesh, scene.mipmaps);
  for (typmshgrp& g : mesh.grps) draw_group(g, pos, angles, -1, 0, -1, false, group_texture, false, false, scale);
}

// GL rejects a point size of 0 or less, so the size has to be positive; draw_object checks a lower
// limit before each call. In a depth-only pass lighting and texturing are left as they are.
void draw_point_object(const vec3& pos, const vec3& angles, double size, bool depth_only, const vec4f& colour) {
  if (!depth_only) {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
  }
  glPushMatrix();
  glTranslated(pos.x, pos.y, pos.z);
  gl_rotate_euler(angles, -1);
  glPointSize(static_cast<float>(size));
  glColor4f(colour.x, colour.y, colour.z, colour.w);
  glBegin(GL_POINTS);
  glVertex3d(0, 0, 0);
  glEnd();
  glPointSize(1);
  glPopMatrix();
  if (!depth_only) {
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
  }
  prim_count += 1;
}

// Later draws may rebuild or move records, so the contents should be read at once and no element
// kept.
const std::vector<vbo_rec>& vbo_cache() { return cache; }

const vbo_rec* vbo_of(const typmshgrp& grp) { return record_with_key(grp.cache_key); }

void release_mesh_buffers(const typmsh& mesh) {
  for (const typmshgrp& g : mesh.grps) {
    vbo_rec* r = record_with_key(g.cache_key);
    if (!r) continue;
    if (glp.glDeleteBuffersARB) delete_buffers(*r);
    // Must come before the move below, which overwrites r->key with the key of the last record.
    // The group keeps its old key, finds no record under it and gets new buffers if it is drawn
    // again.
    record_of_key[static_cast<std::size_t>(r->key)] = -1;
    // The last record moves into the freed place, so every other key keeps
    // naming its own record.
    if (r != &cache.back()) {
      *r = cache.back();
      // Releasing record 1 of four moves record 3 into its place, and that record's key now points
      // to 1.
      record_of_key[static_cast<std::size_t>(r->key)] = static_cast<std::int32_t>(r - cache.data());
    }
    cache.pop_back();
  }
}

// ---- panels ----

void render_panel(srf_handle* handles, void* sim_mesh, const double* transform, bool additive) {
  try {
    // Panels are drawn by the fixed pipeline, so a program still in use is dropped first.
    if (gl20_sup && glp.glUseProgram) glp.glUseProgram(0);
    set_ortho2d(glwin_main);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    typmsh* mesh = ldmsh(sim_mesh, 0, false);
    if (mesh && transform) {
      const double* T = transform;
      for (typmshgrp& g : mesh->grps) {
        // 0 and up picks one of the caller's handles. -11 ... -1 asks the host for a panel surface
        // numbered t + 11, so -11 is surface 0 and -1 surface 10. Anything lower is not drawn.
        const std::int32_t t = g.host_tex;
        srf_handle h = nullptr;
        if (t >= 0) {
          if (!handles) continue;
          h = handles[t];
        } else if (t >= -11) {
          h = host.panelsurface ? host.panelsurface(0, t + 11) : nullptr;
          if (!h) continue;
        } else {
          continue;
        }
        srfrec* rec = h ? txget(h) : nullptr;
        // A null handle from the caller still draws the group, with texture 0.
        g.diffuse_slot.tex = rec ? rec->gltex : 0;
        for (pntyp& v : g.verts) {
          // Only scale and offset are read from the transform: with T[0] = 2 and T[2] = 100, x =
          // 10 becomes 120. The vertices are changed in place, on the mesh that free_temp_mesh
          // takes at the end.
          v.x = static_cast<float>(v.x * T[0] + T[2]);
          v.y = static_cast<float>(v.y * T[4] + T[5]);
          v.z = 0;
        }
        draw_group(g, zero_vec, zero_vec, -1, 0, -1, false, group_texture, false, false, {1, 1, 1});
        // draw_group leaves lighting on for edge groups; the panel stays unlit.
        glDisable(GL_LIGHTING);
      }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    free_temp_mesh(mesh);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } catch (const failure&) {
    log_error("Graph", "Error in render_panel");
  }
  // Also reached after a failure, so the 3D drawing that follows has lighting and depth test
  // again.
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
}

}  // namespace nevo
