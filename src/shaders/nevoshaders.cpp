/*
 * Assembles GLSL source for vessels, planets, haze and rings from text fragments, then compiles
 * and links it into programs kept in global variables. Vessel and planet variants are numbered by
 * added lights (planets also by fog); the index functions and the source functions share that
 * numbering, so they must change together. rebuild_programs drives the builders: the vessel and
 * planet ones return early while their switches are unchanged, the haze and ring ones rebuild on
 * each call. A build deletes the old objects, compiles, links and then stores uniform locations by
 * slot. Building and releasing issue GL calls and so need a current context.
 */
#include "shaders/nevoshaders.h"

#include <fstream>
#include <vector>

#include "gl/opengl1x.h"
#include "shaders/raleygpu.h"

namespace nevo {

// Indexed by vessel_program_index. With gl_shm4 the build fills only the first 5 entries; the rest
// stay empty with program 0.
std::array<ogl_shader, 8> vessel_programs{};
// Indexed by planet_program_index: the variants without fog come first, then the same light
// variants with fog, starting at 5 with gl_shm4 and at 8 without.
std::array<ogl_shader, 16> planet_programs{};
ogl_shader haze_program;
ogl_shader ring_program;
std::string shader_log_name = "shader.log";

namespace {

// The switches each table was built with.
struct built_switches {
  // These switches change the generated source itself, not a uniform, so a new value takes effect
  // only through a rebuild.
  bool vessel_shadow = false;
  bool planet_multilight = false;
  bool planet_shadow = false;
};
// Written at the end of a table's build and compared at the start of the next one;
// release_programs resets it together with the programs.
built_switches built;

// ---- source fragments ----
// Assembly joins them without separators: each ends its own lines.

// The vessel programs' varyings (both stages declare them).
const char* const vessel_varyings =
    "varying vec3 v_nml;\n"
    "varying vec3 halfVec;\n"
    "varying vec3 ecPos;\n"
    "varying vec3 lv;\n"
    "varying vec3 hv;\n"
    "varying vec4 ProjShadow;\n"
    "varying mat3 tsp;\n";
// Kept apart from the varyings because both stages include those, while GLSL allows an attribute
// only in the vertex stage.
const char* const vessel_tangent_attribute = "attribute vec3 tangent;\n";

// The mat3 is put together column by column because GLSL 1.10, which applies to source without a
// #version line, cannot construct a matrix from another matrix.
const char* const vessel_vertex_reflection =
    "uniform mat4 ModelWorld4x4;\n"
    "uniform vec3 CameraPos;\n"
    "varying vec3 R;\n"
    "mat3 linear_part(mat4 m)\n"
    "{\n"
    " return mat3(m[0].xyz, m[1].xyz, m[2].xyz);\n"
    "}\n";

// A group without a normal map has no tangents (the attribute reads 0): any
// direction across the normal keeps the frame finite, and the fragment then
// ignores it.
const char* const vessel_vertex_body =
    "void main()\n"
    "{\n"
    " ecPos = vec3(gl_ModelViewMatrix * gl_Vertex);\n"
    " v_nml = normalize(gl_NormalMatrix * gl_Normal);\n"
    " vec3 l = normalize(gl_LightSource[0].position.xyz - ecPos);\n"
    " halfVec = normalize(l - normalize(ecPos));\n"
    " ProjShadow = gl_TextureMatrix[2] * gl_ModelViewMatrix * gl_Vertex;\n"
    " vec3 n = v_nml;\n"
    " vec3 t = gl_NormalMatrix * tangent;\n"
    " if (dot(t, t) < 1e-12) t = abs(n.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);\n"
    " t = normalize(t);\n"
    " vec3 b = cross(n, t);\n"
    " tsp = mat3(t, b, n);\n"
    " lv = normalize(l * tsp);\n"
    " hv = normalize(halfVec * tsp);\n"
    " gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    " gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
    " gl_TexCoord[1] = gl_TextureMatrix[1] * gl_MultiTexCoord1;\n";

// Goes inside main, which vessel_vertex_body leaves open and vessel_vertex_source closes. The
// normal passes through linear_part so that the translation of ModelWorld4x4 does not shift it.
const char* const vessel_vertex_reflection_lines =
    " vec4 wp = ModelWorld4x4 * gl_Vertex;\n"
    " R = reflect(normalize(wp.xyz - CameraPos), normalize(linear_part(ModelWorld4x4) * gl_Normal));\n";

// The floats tex0, ltex0, ltex1 and nstex0 are blend weights that replace branches. nstex0 must be
// exactly 0 or 1: light_term compares it with 1.0, and a value between would mix eye-space and
// tangent-frame vectors.
const char* const vessel_fragment_declarations =
    "uniform sampler2D tex;\n"
    "uniform sampler2D ltex;\n"
    "uniform sampler2D nstex;\n"
    "uniform sampler2DShadow smap;\n"
    "uniform vec4 crgba;\n"
    "uniform float tex0;\n"
    "uniform float ltex0;\n"
    "uniform float ltex1;\n"
    "uniform float nstex0;\n"
    "uniform float nlight;\n";

// The pieces between open and close share the local variable color: a sum assigns it, the shadow
// and fog pieces modify it, and the close writes it out.
const char* const wrapper_open = "void main()\n{\n vec4 color;\n";
const char* const wrapper_close = " gl_FragColor=color;\n}\n";
// Pairs with ring_fragment, which opens main itself, so wrapper_open must not be added to the ring
// source.
const char* const ring_wrapper_close = " gl_FragColor=rngblur();\n}\n";

// The map's alpha is the specular strength; a normal map's normal and the
// light and half vectors are in the tangent frame. (The base of each power
// stays above 0: pow(0, 0) is undefined.)
const char* const vessel_lighting =
    " vec4 ntx = texture2D(nstex, gl_TexCoord[0].st);\n"
    " vec3 ns = normalize(ntx.xyz * 2.0 - 1.0);\n"
    " float cs = nstex0 * ntx.a;\n"
    " vec3 normal = nstex0 * ns + (1.0 - nstex0) * normalize(v_nml);\n"
    " vec3 light = nstex0 * lv + (1.0 - nstex0) * normalize(gl_LightSource[0].position.xyz);\n"
    " vec3 halfv = nstex0 * hv + (1.0 - nstex0) * halfVec;\n"
    " float intensity = max(dot(light, normal), 0.0);\n"
    " float shine = max(15.0 * cs, gl_FrontMaterial.shininess);\n"
    " vec4 cl = ltex0 * texture2D(ltex, gl_TexCoord[0].st) + ltex1 * texture2D(ltex, gl_TexCoord[1].st)"
    " + gl_FrontMaterial.emission;\n"
    " vec4 ct = (1.0 - tex0) * vec4(1.0) + tex0 * texture2D(tex, gl_TexCoord[0].st);\n"
    " ct.rgb *= max(crgba.rgb, cl.rgb);\n"
    " vec4 spec = vec4(0.0);\n"
    " if (intensity > 0.0)\n"
    "  spec = max(cs * nlight * vec4(1.0), gl_FrontMaterial.specular) * pow(max(1e-6, dot(normal, halfv)), shine);\n"
    " vec4 amb = gl_FrontMaterial.ambient * (gl_LightSource[0].ambient + gl_LightModel.ambient) * (1.0 - intensity);\n"
    " vec4 dif = gl_LightSource[0].diffuse * intensity;\n";

const char* const vessel_sum =
    " color = ct * (max(cl, dif) + amb) + spec;\n"
    " color.a = min(crgba.a, ct.a);\n";

// One add-on light's term, with the GLSL expressions of its eye-space
// position, spot direction, spot cosine (-1 or below: a point light, no
// cone), colour and quadratic attenuation. The array form clamps the
// attenuation, the written-out form does not; the normal-mapped forms take
// the light and half vectors into the tangent frame.
std::string light_term(const std::string& lp, const std::string& ld, const std::string& ls, const std::string& lc,
                       const std::string& lq, bool clamp_att, bool tangent_space) {
  // The generated braces give each copy its own scope, so unrolled copies can reuse the names tl,
  // th and li, and they also form the body of the loop in light_loop. The text reads normal,
  // shine, cs and ecPos and adds to dif and spec, so it must stand after the lighting piece and
  // before the sum.
  std::string s;
  s += "  {\n";
  s += "   vec3 tl = normalize(" + lp + " - ecPos);\n";
  s += "   vec3 th = normalize(tl - normalize(ecPos));\n";
  // nstex0 and tsp are declared only in the vessel sources; a planet program built with
  // tangent_space set would not compile.
  if (tangent_space) {
    s += "   if (nstex0 == 1.0) {\n";
    s += "    tl = normalize(tl * tsp);\n";
    s += "    th = normalize(th * tsp);\n";
    s += "   }\n";
  }
  s += "   float li = max(dot(tl, normal), 0.0);\n";
  s += "   float dist = length(" + lp + " - ecPos);\n";
  // The cone test is made on the eye-space direction to the light.
  s += "   vec3 el = normalize(" + lp + " - ecPos);\n";
  // The spot direction points away from the light and el points towards it, hence the minus sign.
  // With a cosine of 0.9 the surface is lit within about 26 degrees of the axis. The li test drops
  // surfaces that face away from the light.
  s += "   if ((" + ls + " <= -1.0 || dot(normalize(" + ld + "), -el) > " + ls + ") && li > 0.0) {\n";
  // With lq 0.01 and a distance of 10 the factor is 1 / (1 + 0.01 * 100) = 0.5. The clamp keeps at
  // least 0.001, so at distance 1000, where the formula gives about 0.0001, an array light still
  // adds a trace.
  if (clamp_att)
    s += "    float att = clamp(1.0 / (1.0 + " + lq + " * dist * dist), 0.001, 1.0);\n";
  else
    s += "    float att = 1.0 / (1.0 + " + lq + " * dist * dist);\n";
  // The attenuation is already inside pw, so the specular line below must not multiply by it
  // again.
  s += "    float pw = clamp(pow(max(1e-6, dot(normal, th)), shine) * att, 0.0, 1.0);\n";
  s += "    dif.rgb += " + lc + " * li * att;\n";
  // The last factor fades the highlight in while li goes from 0 to 0.01, which avoids a hard edge
  // where the light grazes the surface: li 0.005 gives half of it.
  s += "    spec += max(cs * vec4(1.0), gl_FrontMaterial.specular) * pw * clamp(100.0 * li, 0.0, 1.0);\n";
  s += "   }\n";
  s += "  }\n";
  return s;
}

// n is the compiled capacity and lt_cnt the number in use. lt_cnt must not exceed n, or the loop
// reads beyond the arrays.
std::string light_arrays(int n) {
  const std::string c = std::to_string(n);
  return "uniform vec3 lt_pos[" + c + "];\n" + "uniform vec3 lt_diff[" + c + "];\n" + "uniform float lt_sco[" + c +
         "];\n" + "uniform vec3 lt_dir[" + c + "];\n" + "uniform float lt_quad[" + c + "];\n" + "uniform int lt_cnt;\n";
}

// The for line has no braces of its own; the block that light_term returns is its body, so nothing
// may be put between the two.
std::string light_loop(bool tangent_space) {
  return " for (int i = 0; i < lt_cnt; i++)\n" +
         light_term("lt_pos[i]", "lt_dir[i]", "lt_sco[i]", "lt_diff[i]", "lt_quad[i]", true, tangent_space);
}

// Starts at 1 because light 0 is the main light, which the lighting pieces handle. k = 0 gives an
// empty string; the highest k used here is 7, which with light 0 makes the 8 lights that OpenGL
// guarantees.
std::string unrolled_lights(int k, bool tangent_space) {
  std::string s;
  for (int j = 1; j <= k; ++j) {
    const std::string L = "gl_LightSource[" + std::to_string(j) + "]";
    s += light_term(L + ".position.xyz", L + ".spotDirection", L + ".spotCosCutoff", L + ".diffuse.rgb",
                    L + ".quadraticAttenuation", false, tangent_space);
  }
  return s;
}

// A fully shadowed fragment keeps half its colour (0.5 + 0.5 * 0) and a lit one all of it. The
// division by w is written out because shadow2D, unlike shadow2DProj, does not do it.
const char* const shadow_lookup =
    " float shadow_c = 0.5 + 0.5 * shadow2D(smap, ProjShadow.xyz / ProjShadow.w).x;\n"
    " color.rgb *= shadow_c;\n";

// verscreen is the eye-space position, from which the fog takes its distance; verglobal is the
// untransformed vertex, from which it takes the height. They are written for the variants without
// fog too, so one vertex source serves the whole table.
const char* const planet_vertex =
    "varying vec3 normal;\n"
    "varying vec3 halfVector;\n"
    "varying vec3 ecPos;\n"
    "varying vec4 ProjShadow;\n"
    "varying vec3 verscreen;\n"
    "varying vec3 verglobal;\n"
    "void main()\n"
    "{\n"
    " ecPos = vec3(gl_ModelViewMatrix * gl_Vertex);\n"
    " normal = normalize(gl_NormalMatrix * gl_Normal);\n"
    " halfVector = normalize(normalize(gl_LightSource[0].position.xyz - ecPos) - normalize(ecPos));\n"
    " ProjShadow = gl_TextureMatrix[2] * gl_ModelViewMatrix * gl_Vertex;\n"
    " verscreen = ecPos;\n"
    " verglobal = gl_Vertex.xyz;\n"
    " gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    " gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

// verscreen and verglobal come with the fog declarations.
const char* const planet_fragment_declarations =
    "uniform bool shadmap;\n"
    "uniform sampler2D tex;\n"
    "uniform sampler2DShadow smap;\n"
    "uniform sampler2D subtex;\n"
    "uniform float istx2;\n"
    "varying vec3 normal;\n"
    "varying vec3 halfVector;\n"
    "varying vec3 ecPos;\n"
    "varying vec4 ProjShadow;\n";

// Light 0 counts as a direction here, the same for the whole surface. cs is fixed at 0 because
// light_term reads it; planets thus get their highlights from the material's specular colour
// alone.
const char* const planet_lighting =
    " vec3 light = normalize(gl_LightSource[0].position.xyz);\n"
    " float intensity = max(dot(light, normal), 0.0);\n"
    " vec4 ct = texture2D(tex, gl_TexCoord[0].st);\n"
    " float cs = 0.0;\n"
    " float shine = gl_FrontMaterial.shininess;\n";

// istx2 scales the detail texture's alpha: 0 leaves the base colour unchanged, while 1 with a
// detail alpha of 0.5 gives an even mix. The base alpha is not touched.
const char* const detail_mix =
    " vec4 st = texture2D(subtex, gl_TexCoord[0].st);\n"
    " st.a *= istx2;\n"
    " ct.rgb = mix(ct.rgb, st.rgb, st.a);\n";

// Declares spec, amb and dif, to which the added lights then contribute, so it must come before
// them. The clamp fades the highlight in over the first 0.01 of intensity.
const char* const planet_light_terms =
    " vec4 spec = gl_FrontMaterial.specular * pow(max(1e-6, dot(normal, halfVector)), shine)"
    " * clamp(100.0 * intensity, 0.0, 1.0);\n"
    " vec4 amb = gl_FrontMaterial.ambient * (gl_LightSource[0].ambient + gl_LightModel.ambient);\n"
    " vec4 dif = gl_LightSource[0].diffuse * intensity;\n";

const char* const planet_sum =
    " color = ct * (dif + amb) + spec;\n"
    " color.a = ct.a;\n";

// Shared by the planet and haze sources. The height formula expects vertices whose origin lies rad
// above the planet's centre along y. As an example of the thinning, hfo * cwp = 1 gives (1 - 0.5)
// / 1, half the fog distance, and -1 gives (1 - 2) / -1, the full distance.
const char* const fog_declarations =
    "varying vec3 verscreen;\n"
    "varying vec3 verglobal;\n"
    "uniform float rad;\n"
    "uniform float alt;\n"
    "uniform float hfo;\n"
    "uniform float cufo;\n"
    "uniform vec4 FogColor;\n"
    "uniform float FogDensity;\n";

// Height fog: thinner with height above the camera's altitude level.
const char* const fog =
    " float cwp = length(verglobal + vec3(0.0, rad, 0.0)) - rad - alt;\n"
    " float fog_d = length(verscreen) * cufo;\n"
    " if (abs(cwp) > 0.01) {\n"
    "  float fog_t = hfo * cwp;\n"
    "  fog_d *= (1.0 - exp2(-fog_t)) / fog_t;\n"
    " }\n"
    " float fog_f = clamp(exp2(-abs(FogDensity * fog_d)), 0.0, 1.0);\n"
    " color.rgb = mix(FogColor.rgb, color.rgb, fog_f);\n";

const char* const haze_declaration = "uniform sampler2D tex;\n";
// The colour starts as the texel so the fog that follows has one to work on.
const char* const haze_texture =
    " vec4 ct = texture2D(tex, gl_TexCoord[0].st);\n"
    " color = ct;\n";
const char* const haze_sum =
    " color = ct * FogColor;\n"
    " color.a = ct.a;\n";

const char* const haze_vertex =
    "varying vec3 verscreen;\n"
    "varying vec3 verglobal;\n"
    "void main()\n"
    "{\n"
    " verscreen = vec3(gl_ModelViewMatrix * gl_Vertex);\n"
    " verglobal = gl_Vertex.xyz;\n"
    " gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    " gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

// gl_FrontColor has to be written here: it is what rngblur reads as gl_Color on front faces.
const char* const ring_vertex =
    "varying vec3 normal;\n"
    "varying vec3 lightDir;\n"
    "void main()\n"
    "{\n"
    " normal = normalize(gl_NormalMatrix * gl_Normal);\n"
    " lightDir = normalize(gl_LightSource[0].position.xyz);\n"
    " gl_FrontColor = gl_Color;\n"
    " gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    " gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

// The ring texture, broken into grains by the noise texture when the camera
// is near the ring plane (pov: the planet seen from the camera in the ring frame).
const char* const ring_fragment =
    "varying vec3 normal;\n"
    "varying vec3 lightDir;\n"
    "uniform vec3 pov;\n"
    "uniform sampler2D tex;\n"
    "uniform sampler2D tex1;\n"
    "uniform float sdist;\n"
    "uniform float fdist;\n"
    "vec4 rngblur()\n"
    "{\n"
    " vec3 n = normalize(normal);\n"
    " float intensity = max(dot(lightDir, n), 0.0);\n"
    " vec4 amb = gl_FrontMaterial.ambient * gl_LightSource[0].ambient + gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"
    " vec4 dif = gl_Color * gl_LightSource[0].diffuse + gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"
    " float af = gl_Color.a * gl_FrontMaterial.diffuse.a;\n"
    " vec3 cf = dif.rgb * intensity + amb.rgb;\n"
    " vec4 texel = texture2D(tex1, gl_TexCoord[0].st);\n"
    " float d = abs(pov.y);\n"
    " vec3 ct;\n"
    " float at;\n"
    " if (d < fdist) {\n"
    "  vec4 noise = texture2D(tex, gl_TexCoord[0].st * 128.0);\n"
    "  ct = texel.rgb * noise.rgb;\n"
    "  at = texel.a * noise.a * d / fdist;\n"
    " } else if (d < sdist - fdist) {\n"
    "  vec4 noise = texture2D(tex, gl_TexCoord[0].st * 128.0);\n"
    "  ct = texel.rgb * noise.rgb;\n"
    "  at = texel.a * noise.a;\n"
    " } else if (d < sdist) {\n"
    "  vec4 noise = texture2D(tex, gl_TexCoord[0].st * 128.0);\n"
    "  float f = (d - sdist + fdist) / fdist;\n"
    "  noise += (vec4(1.0) - noise) * f;\n"
    "  ct = texel.rgb * noise.rgb;\n"
    "  at = texel.a * noise.a;\n"
    " } else {\n"
    "  ct = texel.rgb;\n"
    "  at = texel.a;\n"
    " }\n"
    " return vec4(cf * ct, at * af);\n"
    "}\n"
    "void main()\n"
    "{\n";

// The position in the table is the slot number, so the order must follow the vu_ constants.
// Surplus names fail to compile; missing ones become null at the end, which look_up leaves at -1.
constexpr const char* vessel_slot_names[vu_count] = {
    "shadmap", "crgba", "tex0", "ltex0", "nstex0", "tex", "ltex", "nstex", "smap",
    "lt_pos", "lt_diff", "lt_sco", "lt_dir", "lt_quad", "lt_cnt", "tangent", "ltex1", "nlight"};
// The order must follow the pu_ constants. The sampler tex has no slot because
// build_planet_programs binds it to its unit once.
constexpr const char* planet_slot_names[pu_count] = {
    "subtex", "smap", "shadmap", "istx2", "rad", "alt", "hfo", "FogColor", "FogDensity", "cufo",
    "lt_pos", "lt_diff", "lt_sco", "lt_dir", "lt_quad", "lt_cnt"};
// The null keeps the first slot's place without a lookup, so its location stays -1 and the later
// slots keep their numbers.
constexpr const char* haze_slot_names[hu_count] = {nullptr, "rad", "alt", "hfo", "FogColor", "FogDensity", "cufo"};
constexpr const char* ring_slot_names[ru_count] = {"tex", "tex1", "sdist", "fdist", "pov"};

// ---- building ----

void log_text(const std::string& text) {
  // The file is opened and closed on each call, so earlier messages are already written should a
  // later driver call fail. Binary mode keeps the line ending exactly as given.
  std::ofstream out(shader_log_name, std::ios::binary | std::ios::app);
  out << text << "\r\n";
}

// Appends an object's info log when it says anything (a length below 2 is empty).
template <class GetLength, class GetLog>
void log_info(GLuint object, GetLength get_length, GetLog get_log) {
  // GL counts the terminating zero in this length, so an empty log may report 1 as well as 0.
  GLint length = 0;
  get_length(object, GL_INFO_LOG_LENGTH, &length);
  if (length < 2) return;
  std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
  get_log(object, length, nullptr, text.data());
  log_text(text.data());
}

// The entry points are read from glp at the time of the call, so they must have been loaded by
// then.
void log_shader_info(GLuint shader) { log_info(shader, glp.glGetShaderiv, glp.glGetShaderInfoLog); }
void log_program_info(GLuint program) { log_info(program, glp.glGetProgramiv, glp.glGetProgramInfoLog); }

// The null length array tells GL that the source ends with a zero. Errors are not returned to the
// caller; they appear in the log.
void compile(GLuint shader, const char* source) {
  glp.glShaderSource(shader, 1, &source, nullptr);
  glp.glCompileShader(shader);
  log_shader_info(shader);
}

template <std::size_t N>
void look_up(ogl_shader& s, const char* const (&names)[N]) {
  // There is one entry per slot, -1 where the program has no such active uniform. GL ignores a
  // glUniform call on location -1, so a slot such as lt_pos can be set even on a variant without
  // light arrays.
  s.uniforms.assign(N, -1);
  if (!s.program) return;
  for (std::size_t i = 0; i < N; ++i)
    if (names[i]) s.uniforms[i] = glp.glGetUniformLocation(static_cast<GLuint>(s.program), names[i]);
}

// glUniform works on the program in use, so this one is made current first. Afterwards no program
// is current, whichever was before. The value stays with the program until it is linked again, so
// setting it once after the link is enough.
void set_sampler(const ogl_shader& s, const char* name, int unit) {
  if (!s.program) return;
  glp.glUseProgram(static_cast<GLuint>(s.program));
  glp.glUniform1i(glp.glGetUniformLocation(static_cast<GLuint>(s.program), name), unit);
  glp.glUseProgram(0);
}

// Detaching first lets the shader objects go at once, as GL keeps a deleted shader alive while it
// is attached. The reset at the end clears the names, so a second call on the same record makes no
// GL calls.
void delete_program(ogl_shader& s) {
  if (s.program) {
    for (std::int32_t sh : {s.fragment, s.vertex, s.geometry})
      if (sh) glp.glDetachShader(static_cast<GLuint>(s.program), static_cast<GLuint>(sh));
    glp.glDeleteProgram(static_cast<GLuint>(s.program));
  }
  for (std::int32_t sh : {s.fragment, s.vertex, s.geometry})
    if (sh) glp.glDeleteShader(static_cast<GLuint>(sh));
  s = ogl_shader{};
}

bool programs_usable() { return gl20_sup && glp.glCreateProgram; }

}  // namespace

// The return value is false only when a source is null; true means the objects were made, while
// compile and link errors are found in the log. The record is overwritten without being freed, so
// callers run delete_program on it first.
bool build_program(const char* vertex, const char* fragment, const char* geometry, const std::string& title,
                   ogl_shader& out) {
  if (!vertex || !fragment) return false;
  out = ogl_shader{};
  const GLuint program = glp.glCreateProgram();
  const GLuint vs = glp.glCreateShader(GL_VERTEX_SHADER);
  const GLuint fs = glp.glCreateShader(GL_FRAGMENT_SHADER);
  const GLuint gs = geometry ? glp.glCreateShader(GL_GEOMETRY_SHADER) : 0;
  // Attaching before compiling is allowed in GL; only the link needs the compiled shaders.
  glp.glAttachShader(program, fs);
  glp.glAttachShader(program, vs);
  if (gs) glp.glAttachShader(program, gs);
  log_text(title);
  compile(vs, vertex);
  compile(fs, fragment);
  if (gs) compile(gs, geometry);
  glp.glLinkProgram(program);
  log_program_info(program);
  out.program = static_cast<std::int32_t>(program);
  out.vertex = static_cast<std::int32_t>(vs);
  out.fragment = static_cast<std::int32_t>(fs);
  out.geometry = static_cast<std::int32_t>(gs);
  return true;
}

// Writes to the current directory and replaces the dump of the same number from an earlier build.
void dump_fragment(const std::string& source, int i) {
  std::ofstream out("out-" + std::to_string(i) + ".frag", std::ios::binary | std::ios::trunc);
  out << source;
}

// With shm4 there is a variant without added lights and ones with arrays of 10, 20, 30 and 40;
// otherwise one for each of 0 to 7 added lights.
int vessel_program_count(bool shm4) { return shm4 ? 5 : 8; }
int planet_program_count(bool shm4) { return shm4 ? 10 : 16; }

// Rounds up to the next array size: 0 lights give 0, 1 to 10 give 1, 11 give 2. The caller keeps
// lights to at most 40, or 7 without shm4, or the index leaves the built programs.
int vessel_program_index(int lights, bool shm4) { return shm4 ? (lights + 9) / 10 : lights; }

// Twelve lights with fog give 2 + 5 = 7, which planet_fragment_source reads back as fog (7 > 4)
// and 7 % 5 = 2, arrays of 20. Too many lights would land in the fog half: 41 without fog give 5.
int planet_program_index(int lights, bool fog, bool shm4) {
  return shm4 ? (lights + 9) / 10 + (fog ? 5 : 0) : lights + (fog ? 8 : 0);
}

std::string vessel_vertex_source() {
  return std::string(vessel_varyings) + vessel_tangent_attribute + vessel_vertex_reflection + vessel_vertex_body +
         vessel_vertex_reflection_lines + "\n}";
}

// Array variant i has room for 10 * i lights; otherwise i is the exact number of added lights.
// Variant 0 declares no arrays, since GLSL does not allow one of size 0.
std::string vessel_fragment_source(int i, bool shm4, bool shadow_map) {
  std::string s;
  if (shm4 && i > 0) s += light_arrays(10 * i);
  s += vessel_fragment_declarations;
  s += vessel_varyings;
  s += wrapper_open;
  s += vessel_lighting;
  if (shm4 && i > 0) s += light_loop(true);
  if (!shm4) s += unrolled_lights(i, true);
  s += vessel_sum;
  if (shadow_map) s += shadow_lookup;
  s += wrapper_close;
  return s;
}

std::string planet_vertex_source() { return planet_vertex; }

std::string planet_fragment_source(int i, bool shm4, bool multilight, bool shadow_map) {
  // The two halves of the table split at 5 or 8, the same offsets that planet_program_index adds.
  const bool with_fog = shm4 ? i > 4 : i > 7;
  std::string s = planet_fragment_declarations;
  if (shm4 && i % 5 != 0) s += light_arrays(10 * (i % 5));
  if (with_fog) s += fog_declarations;
  s += wrapper_open;
  s += planet_lighting;
  s += detail_mix;
  s += planet_light_terms;
  // Without multilight no light terms are added, but the table keeps its full size, so an index
  // worked out from the light count and fog stays valid.
  if (multilight && shm4 && i % 5 != 0) s += light_loop(false);
  if (multilight && !shm4) s += unrolled_lights(i % 8, false);
  s += planet_sum;
  // The shadow comes before the fog so that it darkens the surface and not the fog in front of it.
  if (shadow_map) s += shadow_lookup;
  if (with_fog) s += fog;
  s += wrapper_close;
  return s;
}

std::string haze_vertex_source() { return haze_vertex; }

std::string haze_fragment_source() {
  return std::string(haze_declaration) + fog_declarations + wrapper_open + haze_texture + fog + haze_sum +
         wrapper_close;
}

std::string ring_vertex_source() { return ring_vertex; }
std::string ring_fragment_source() { return std::string(ring_fragment) + ring_wrapper_close; }

void build_vessel_programs(bool shadow_map) {
  if (!programs_usable()) return;
  // The first program stands for the whole table. After a release its name is 0, so the table is
  // built again even when the switch is the same.
  if (vessel_programs[0].program && built.vessel_shadow == shadow_map) return;
  for (ogl_shader& s : vessel_programs) delete_program(s);
  const std::string vs = vessel_vertex_source();
  for (int i = 0; i < vessel_program_count(gl_shm4); ++i) {
    const std::string fs = vessel_fragment_source(i, gl_shm4, shadow_map);
    dump_fragment(fs, i);
    ogl_shader& s = vessel_programs[static_cast<std::size_t>(i)];
    build_program(vs.c_str(), fs.c_str(), nullptr, "Vessel program " + std::to_string(i) + ":", s);
    // Locations exist only after linking. The tangent name finds no uniform and gives -1 here,
    // which the attribute lookup below replaces.
    look_up(s, vessel_slot_names);
    // The tangent slot is an attribute.
    if (s.program) s.uniforms[vu_tangent] = glp.glGetAttribLocation(static_cast<GLuint>(s.program), "tangent");
  }
  built.vessel_shadow = shadow_map;
}

void build_planet_programs(bool multilight, bool shadow_map) {
  if (!programs_usable()) return;
  // Both switches are part of the source, so a change in either one rebuilds every variant.
  if (planet_programs[0].program && built.planet_multilight == multilight && built.planet_shadow == shadow_map) return;
  for (ogl_shader& s : planet_programs) delete_program(s);
  const std::string vs = planet_vertex_source();
  for (int i = 0; i < planet_program_count(gl_shm4); ++i) {
    const std::string fs = planet_fragment_source(i, gl_shm4, multilight, shadow_map);
    ogl_shader& s = planet_programs[static_cast<std::size_t>(i)];
    build_program(vs.c_str(), fs.c_str(), nullptr, "Planet program " + std::to_string(i) + ":", s);
    // The units are fixed at build time, so the matching textures must be bound to units 0, 1 and
    // 2. Variants without the shadow lookup have no active smap, and setting it there has no
    // effect.
    set_sampler(s, "tex", 0);
    set_sampler(s, "subtex", 1);
    set_sampler(s, "smap", 2);
    look_up(s, planet_slot_names);
  }
  built.planet_multilight = multilight;
  built.planet_shadow = shadow_map;
}

void build_haze_program() {
  if (!programs_usable()) return;
  delete_program(haze_program);
  const std::string vs = haze_vertex_source(), fs = haze_fragment_source();
  build_program(vs.c_str(), fs.c_str(), nullptr, "Haze program 0:", haze_program);
  set_sampler(haze_program, "tex", 0);
  look_up(haze_program, haze_slot_names);
}

void build_ring_program() {
  if (!programs_usable()) return;
  delete_program(ring_program);
  const std::string vs = ring_vertex_source(), fs = ring_fragment_source();
  build_program(vs.c_str(), fs.c_str(), nullptr, "Ring program:", ring_program);
  // The names are easily mixed up: tex, on unit 0, is the noise, and tex1, on unit 1, is the ring
  // texture itself.
  set_sampler(ring_program, "tex", 0);
  set_sampler(ring_program, "tex1", 1);
  look_up(ring_program, ring_slot_names);
}

void rebuild_programs(nevoscene& scn) {
  if (gl20_sup && scn.adv_graphics) {
    // The lookup is compiled in only when shadows are on and the mode is 5; in other modes the
    // programs never sample smap.
    const bool shadow_map = scn.shadows_on && scn.shadows_mode == 5;
    const bool multilight = scn.multilight && scn.multilight_terrain;
    build_vessel_programs(shadow_map);
    build_planet_programs(multilight, shadow_map);
    build_haze_program();
    build_ring_program();
    load_scatter_tables("textures/transmittance.bin", "textures/irradiance.bin", "textures/inscatter.bin");
  }
  // Runs even when no programs are built: it resets the texture matrix of the active unit and
  // leaves the modelview matrix selected.
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

void release_programs() {
  // The pointer is null when the GL 2.0 functions were not loaded; then there are no programs to
  // delete, but the state below is still reset.
  if (glp.glDeleteProgram) {
    for (ogl_shader& s : vessel_programs) delete_program(s);
    for (ogl_shader& s : planet_programs) delete_program(s);
    delete_program(haze_program);
    delete_program(ring_program);
  }
  built = {};
  release_scatter_tables();
}

}  // namespace nevo
