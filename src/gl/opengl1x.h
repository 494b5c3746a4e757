// Extension entry points and capability flags. Every GL entry point beyond
// version 1.1 is called through the record `glp`, filled by detect_glcaps from
// the current context through one replaceable resolver (tests present a driver
// that lacks an entry point by replacing it). A pointer is null when the driver
// does not offer the function; the flags below say which groups are complete.
// Calls read glp.glUseProgram(0); test the flag of the group first.
#pragma once

#include "platform/gl_context.h"

#include <cstdint>
#include <string_view>

namespace nevo {

// Entry-point groups, each an X(type, name) list in the order they are resolved.

// Vertex buffer objects: resolved only when the extension is listed; stops at
// the first missing entry point.
#define NEVO_GL_VBO_PROCS(X) \
  X(PFNGLBINDBUFFERARBPROC, glBindBufferARB) \
  X(PFNGLDELETEBUFFERSARBPROC, glDeleteBuffersARB) \
  X(PFNGLGENBUFFERSARBPROC, glGenBuffersARB) \
  X(PFNGLISBUFFERARBPROC, glIsBufferARB) \
  X(PFNGLBUFFERDATAARBPROC, glBufferDataARB) \
  X(PFNGLBUFFERSUBDATAARBPROC, glBufferSubDataARB) \
  X(PFNGLGETBUFFERSUBDATAARBPROC, glGetBufferSubDataARB) \
  X(PFNGLMAPBUFFERARBPROC, glMapBufferARB) \
  X(PFNGLUNMAPBUFFERARBPROC, glUnmapBufferARB) \
  X(PFNGLGETBUFFERPARAMETERIVARBPROC, glGetBufferParameterivARB) \
  X(PFNGLGETBUFFERPOINTERVARBPROC, glGetBufferPointervARB)

// Framebuffer objects (the whole EXT set); stops at the first missing one.
#define NEVO_GL_FBO_PROCS(X) \
  X(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT) \
  X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT) \
  X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT) \
  X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT) \
  X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT) \
  X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT) \
  X(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT) \
  X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT) \
  X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT) \
  X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT) \
  X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT) \
  X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT) \
  X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT) \
  X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT) \
  X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT) \
  X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT) \
  X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT)

// OpenGL 2.0 (all 93 entry points); stops at the first missing one.
#define NEVO_GL_GL20_PROCS(X) \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate) \
  X(PFNGLDRAWBUFFERSPROC, glDrawBuffers) \
  X(PFNGLSTENCILOPSEPARATEPROC, glStencilOpSeparate) \
  X(PFNGLSTENCILFUNCSEPARATEPROC, glStencilFuncSeparate) \
  X(PFNGLSTENCILMASKSEPARATEPROC, glStencilMaskSeparate) \
  X(PFNGLATTACHSHADERPROC, glAttachShader) \
  X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation) \
  X(PFNGLCOMPILESHADERPROC, glCompileShader) \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram) \
  X(PFNGLCREATESHADERPROC, glCreateShader) \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram) \
  X(PFNGLDELETESHADERPROC, glDeleteShader) \
  X(PFNGLDETACHSHADERPROC, glDetachShader) \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray) \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray) \
  X(PFNGLGETACTIVEATTRIBPROC, glGetActiveAttrib) \
  X(PFNGLGETACTIVEUNIFORMPROC, glGetActiveUniform) \
  X(PFNGLGETATTACHEDSHADERSPROC, glGetAttachedShaders) \
  X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation) \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv) \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog) \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv) \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog) \
  X(PFNGLGETSHADERSOURCEPROC, glGetShaderSource) \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation) \
  X(PFNGLGETUNIFORMFVPROC, glGetUniformfv) \
  X(PFNGLGETUNIFORMIVPROC, glGetUniformiv) \
  X(PFNGLGETVERTEXATTRIBDVPROC, glGetVertexAttribdv) \
  X(PFNGLGETVERTEXATTRIBFVPROC, glGetVertexAttribfv) \
  X(PFNGLGETVERTEXATTRIBIVPROC, glGetVertexAttribiv) \
  X(PFNGLGETVERTEXATTRIBPOINTERVPROC, glGetVertexAttribPointerv) \
  X(PFNGLISPROGRAMPROC, glIsProgram) \
  X(PFNGLISSHADERPROC, glIsShader) \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram) \
  X(PFNGLSHADERSOURCEPROC, glShaderSource) \
  X(PFNGLUSEPROGRAMPROC, glUseProgram) \
  X(PFNGLUNIFORM1FPROC, glUniform1f) \
  X(PFNGLUNIFORM2FPROC, glUniform2f) \
  X(PFNGLUNIFORM3FPROC, glUniform3f) \
  X(PFNGLUNIFORM4FPROC, glUniform4f) \
  X(PFNGLUNIFORM1IPROC, glUniform1i) \
  X(PFNGLUNIFORM2IPROC, glUniform2i) \
  X(PFNGLUNIFORM3IPROC, glUniform3i) \
  X(PFNGLUNIFORM4IPROC, glUniform4i) \
  X(PFNGLUNIFORM1FVPROC, glUniform1fv) \
  X(PFNGLUNIFORM2FVPROC, glUniform2fv) \
  X(PFNGLUNIFORM3FVPROC, glUniform3fv) \
  X(PFNGLUNIFORM4FVPROC, glUniform4fv) \
  X(PFNGLUNIFORM1IVPROC, glUniform1iv) \
  X(PFNGLUNIFORM2IVPROC, glUniform2iv) \
  X(PFNGLUNIFORM3IVPROC, glUniform3iv) \
  X(PFNGLUNIFORM4IVPROC, glUniform4iv) \
  X(PFNGLUNIFORMMATRIX2FVPROC, glUniformMatrix2fv) \
  X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv) \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv) \
  X(PFNGLVALIDATEPROGRAMPROC, glValidateProgram) \
  X(PFNGLVERTEXATTRIB1DPROC, glVertexAttrib1d) \
  X(PFNGLVERTEXATTRIB1DVPROC, glVertexAttrib1dv) \
  X(PFNGLVERTEXATTRIB1FPROC, glVertexAttrib1f) \
  X(PFNGLVERTEXATTRIB1FVPROC, glVertexAttrib1fv) \
  X(PFNGLVERTEXATTRIB1SPROC, glVertexAttrib1s) \
  X(PFNGLVERTEXATTRIB1SVPROC, glVertexAttrib1sv) \
  X(PFNGLVERTEXATTRIB2DPROC, glVertexAttrib2d) \
  X(PFNGLVERTEXATTRIB2DVPROC, glVertexAttrib2dv) \
  X(PFNGLVERTEXATTRIB2FPROC, glVertexAttrib2f) \
  X(PFNGLVERTEXATTRIB2FVPROC, glVertexAttrib2fv) \
  X(PFNGLVERTEXATTRIB2SPROC, glVertexAttrib2s) \
  X(PFNGLVERTEXATTRIB2SVPROC, glVertexAttrib2sv) \
  X(PFNGLVERTEXATTRIB3DPROC, glVertexAttrib3d) \
  X(PFNGLVERTEXATTRIB3DVPROC, glVertexAttrib3dv) \
  X(PFNGLVERTEXATTRIB3FPROC, glVertexAttrib3f) \
  X(PFNGLVERTEXATTRIB3FVPROC, glVertexAttrib3fv) \
  X(PFNGLVERTEXATTRIB3SPROC, glVertexAttrib3s) \
  X(PFNGLVERTEXATTRIB3SVPROC, glVertexAttrib3sv) \
  X(PFNGLVERTEXATTRIB4NBVPROC, glVertexAttrib4Nbv) \
  X(PFNGLVERTEXATTRIB4NIVPROC, glVertexAttrib4Niv) \
  X(PFNGLVERTEXATTRIB4NSVPROC, glVertexAttrib4Nsv) \
  X(PFNGLVERTEXATTRIB4NUBPROC, glVertexAttrib4Nub) \
  X(PFNGLVERTEXATTRIB4NUBVPROC, glVertexAttrib4Nubv) \
  X(PFNGLVERTEXATTRIB4NUIVPROC, glVertexAttrib4Nuiv) \
  X(PFNGLVERTEXATTRIB4NUSVPROC, glVertexAttrib4Nusv) \
  X(PFNGLVERTEXATTRIB4BVPROC, glVertexAttrib4bv) \
  X(PFNGLVERTEXATTRIB4DPROC, glVertexAttrib4d) \
  X(PFNGLVERTEXATTRIB4DVPROC, glVertexAttrib4dv) \
  X(PFNGLVERTEXATTRIB4FPROC, glVertexAttrib4f) \
  X(PFNGLVERTEXATTRIB4FVPROC, glVertexAttrib4fv) \
  X(PFNGLVERTEXATTRIB4IVPROC, glVertexAttrib4iv) \
  X(PFNGLVERTEXATTRIB4SPROC, glVertexAttrib4s) \
  X(PFNGLVERTEXATTRIB4SVPROC, glVertexAttrib4sv) \
  X(PFNGLVERTEXATTRIB4UBVPROC, glVertexAttrib4ubv) \
  X(PFNGLVERTEXATTRIB4UIVPROC, glVertexAttrib4uiv) \
  X(PFNGLVERTEXATTRIB4USVPROC, glVertexAttrib4usv) \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)

// Multitexture, 3D textures and the ARB shader-object and vertex-attribute calls.
#define NEVO_GL_BROAD_PROCS(X) \
  X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB) \
  X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB) \
  X(PFNGLTEXIMAGE3DPROC, glTexImage3D) \
  X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB) \
  X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB) \
  X(PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB) \
  X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB) \
  X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB) \
  X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB)

// Resolved one by one by detect_glcaps (blend-minmax and fog only when listed).
#define NEVO_GL_SINGLE_PROCS(X) \
  X(PFNGLBLENDEQUATIONEXTPROC, glBlendEquationEXT) \
  X(PFNGLBLENDCOLORPROC, glBlendColor) \
  X(PFNGLDRAWRANGEELEMENTSPROC, glDrawRangeElements) \
  X(PFNGLCOMPRESSEDTEXIMAGE2DARBPROC, glCompressedTexImage2DARB) \
  X(PFNGLGETCOMPRESSEDTEXIMAGEARBPROC, glGetCompressedTexImageARB) \
  X(PFNGLFOGCOORDFEXTPROC, glFogCoordfEXT)

#define NEVO_GL_PROC_FIELD(type, name) type name = nullptr;

// The resolved entry points, named as the GL names them.
struct gl_procs {
  NEVO_GL_VBO_PROCS(NEVO_GL_PROC_FIELD)
  NEVO_GL_FBO_PROCS(NEVO_GL_PROC_FIELD)
  NEVO_GL_GL20_PROCS(NEVO_GL_PROC_FIELD)
  NEVO_GL_BROAD_PROCS(NEVO_GL_PROC_FIELD)
  NEVO_GL_SINGLE_PROCS(NEVO_GL_PROC_FIELD)
};

#undef NEVO_GL_PROC_FIELD

extern gl_procs glp;

// Capability and setting flags (see detect_glcaps for how each is derived).
extern bool gl12_sup;          // multitexturing; compressed internal formats may be asked for
extern bool gl_fbo_sup;        // render to texture
extern bool gl20_sup;          // GLSL programs
extern bool vboav;             // vertex buffer objects available
extern bool usevbo;            // meshes drawn from buffer objects (options overlay toggles it)
extern bool gl_comp_sup;       // DXT textures uploaded as they are
extern std::int32_t gl_max_tex_size;  // the driver's largest texture side; 0 before detect_glcaps
extern bool gl_shm4;           // shader-model-4 multilight programs allowed
extern bool gvsync;            // swap interval 1 instead of 0 (options overlay toggles it)
extern bool glgruva;           // client vertex arrays instead of immediate mode
extern bool glgr_stensh_aupd;  // stencil shadow volumes rebuilt every frame

// Looks up an entry point by name; null when absent.
using gl_resolver = void* (*)(const char* name);

// Replaces the driver as detect_glcaps and gl_getproc see it: a resolver and an
// extension string (kept as a pointer: it must outlive its use). Null for
// either means the real one of the current context.
void gl_use_driver(gl_resolver resolver, const char* extensions);

// Address of an entry point through the current resolver; null when absent.
void* gl_getproc(const char* name);

// The extension string of the current driver ("" when there is none).
const char* gl_extensions();

// Whole-word test of an extension name; without a string the current driver's is used.
bool ext_listed(std::string_view name, const char* extensions = nullptr);

// Builds the font textures, resolves the entry points and derives the flags,
// each from exactly its group: vboav (= usevbo) when glBindBufferARB came with
// a listed GL_ARB_vertex_buffer_object; gl20_sup when all 93 OpenGL 2.0 entry
// points resolved; gl_fbo_sup when all 17 EXT framebuffer entry points resolved
// and "framebuffer_object" is in the extension string; gl_shm4 stays only with
// "GL_EXT_gpu_shader4" there; gl12_sup with glActiveTextureARB; gl_comp_sup
// with glCompressedTexImage2DARB. Needs a current context; may run again.
void detect_glcaps();

// The capability lines of the log, under "INIT" (and "RNDR" when texture
// compression is missing).
void log_glcaps();

}  // namespace nevo
