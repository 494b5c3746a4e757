/*
 * Fills the table of GL entry points and derives from it the flags that tell drawing code which
 * features it may use. detect_glcaps drives the work: it clears glp, reads the extension string,
 * resolves the groups through gl_getproc and sets the flags from what was found. gl_use_driver
 * changes where names and extensions come from, and reaches glp only through a later
 * detect_glcaps. log_glcaps just reports the flags, so it belongs after detection.
 */
#include "gl/opengl1x.h"

#include <cstring>
#include <string>

#include "core/log.h"
#include "gl/glgr.h"

namespace nevo {

gl_procs glp;

bool gl12_sup = false;
bool gl_fbo_sup = false;
bool gl20_sup = false;
bool vboav = false;
// detect_glcaps overwrites this with vboav, so a value set before detection is lost.
bool usevbo = true;
bool gl_comp_sup = false;
std::int32_t gl_max_tex_size = 0;
// Acts as a permission: detection can clear it but never set it, so once false it stays false
// across later runs.
bool gl_shm4 = true;
bool gvsync = false;
bool glgruva = true;
bool glgr_stensh_aupd = false;

namespace {

gl_resolver g_resolver = nullptr;
const char* g_extensions = nullptr;

bool has_substring(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// Each group resolver fills its pointers in order and stops at the first
// missing one; the pointers found before it stay filled.
#define NEVO_GL_RESOLVE(type, name)                                 \
  glp.name = reinterpret_cast<type>(gl_getproc(#name));            \
  if (!glp.name) return false;

bool resolve_vbo() {
  NEVO_GL_VBO_PROCS(NEVO_GL_RESOLVE)
  return true;
}

bool resolve_fbo() {
  NEVO_GL_FBO_PROCS(NEVO_GL_RESOLVE)
  return true;
}

bool resolve_gl20() {
  NEVO_GL_GL20_PROCS(NEVO_GL_RESOLVE)
  return true;
}

#undef NEVO_GL_RESOLVE

// The broad table fills what it finds and does not stop at a gap.
void resolve_broad() {
#define NEVO_GL_RESOLVE_ANY(type, name) glp.name = reinterpret_cast<type>(gl_getproc(#name));
  NEVO_GL_BROAD_PROCS(NEVO_GL_RESOLVE_ANY)
#undef NEVO_GL_RESOLVE_ANY
}

template <typename T>
void resolve_one(T& slot, const char* name) {
  slot = reinterpret_cast<T>(gl_getproc(name));
}

const char* yes_no(bool flag) { return flag ? "1" : "0"; }

}  // namespace

void gl_use_driver(gl_resolver resolver, const char* extensions) {
  g_resolver = resolver;
  g_extensions = extensions;
}

void* gl_getproc(const char* name) {
  if (!name) return nullptr;
  return g_resolver ? g_resolver(name) : platform::gl_proc_address(name);
}

const char* gl_extensions() {
  if (g_extensions) return g_extensions;
  const GLubyte* s = glGetString(GL_EXTENSIONS);
  return s ? reinterpret_cast<const char*>(s) : "";
}

bool ext_listed(std::string_view name, const char* extensions) {
  if (name.empty() || name.find(' ') != std::string_view::npos) return false;
  std::string_view list = extensions ? extensions : gl_extensions();
  // A hit inside a longer name is skipped and the search resumes one character on. For
  // "GL_EXT_fog" in "GL_EXT_fog_coord GL_EXT_fog", the hit at 0 fails because '_' follows it; the
  // hit at 17 has a space before it and ends at 27, the end of the list, so it counts.
  for (std::size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
    std::size_t end = at + name.size();
    bool starts = at == 0 || list[at - 1] == ' ';
    bool ends = end == list.size() || list[end] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

void detect_glcaps() {
  // Nothing of an earlier detection may survive into this one.
  glp = gl_procs{};
  const char* ext = gl_extensions();

  // Runs while every pointer in glp is still null, so the font can rely only on GL calls that do
  // not go through glp.
  build_font();

  if (ext_listed("GL_EXT_blend_minmax", ext)) {
    resolve_one(glp.glBlendEquationEXT, "glBlendEquationEXT");
    resolve_one(glp.glBlendColor, "glBlendColor");
  }

  if (ext_listed("GL_ARB_vertex_buffer_object", ext)) resolve_vbo();
  // glBindBufferARB is the first entry of its group, so it is null when the extension is not
  // listed or when resolving stopped at once.
  vboav = glp.glBindBufferARB != nullptr;
  usevbo = vboav;

  gl_shm4 = gl_shm4 && has_substring(ext, "GL_EXT_gpu_shader4");
  gl20_sup = resolve_gl20();
  // resolve_fbo stands on the left of && so that its pointers are filled even when the extension
  // string lacks the name; only the flag is then false.
  gl_fbo_sup = resolve_fbo() && has_substring(ext, "framebuffer_object");

  resolve_broad();
  gl12_sup = glp.glActiveTextureARB != nullptr;

  resolve_one(glp.glDrawRangeElements, "glDrawRangeElements");
  resolve_one(glp.glCompressedTexImage2DARB, "glCompressedTexImage2DARB");
  resolve_one(glp.glGetCompressedTexImageARB, "glGetCompressedTexImageARB");
  if (has_substring(ext, "EXT_fog_coord")) resolve_one(glp.glFogCoordfEXT, "glFogCoordfEXT");
  gl_comp_sup = glp.glCompressedTexImage2DARB != nullptr;
  // Starts at 0 so that a failed query leaves a defined value.
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  gl_max_tex_size = side;
}

void log_glcaps() {
  log_line("INIT", gl12_sup ? "GPU supports OpenGL 1.2" : "GPU does not support OpenGL 1.2 (Problem)");
  log_line("INIT", gl_fbo_sup ? "GPU supports OpenGL 1.4" : "GPU does not support OpenGL 1.4 (No MFDs and panels)");
  log_line("INIT", gl20_sup ? "GPU supports OpenGL 2.0" : "GPU does not support OpenGL 2.0 (No advanced graphics)");
  std::string flags = std::string("glgruva=") + yes_no(glgruva) + ", usevbo=" + yes_no(usevbo) +
                      ", vboav=" + yes_no(vboav) + ", glgr_stensh_aupd=" + yes_no(glgr_stensh_aupd) +
                      ", gvsync=" + yes_no(gvsync) + ", gl_comp_sup=" + yes_no(gl_comp_sup) +
                      ", gl_shm4=" + yes_no(gl_shm4);
  log_line("INIT", flags);
  if (!gl_comp_sup) log_line("RNDR", "Warning: Texture compression unsupported.");
}

}  // namespace nevo
