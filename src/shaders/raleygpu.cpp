#include "shaders/raleygpu.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/asys.h"
#include "gl/opengl1x.h"

namespace nevo {

scatter_tables scatter;

namespace {

constexpr double model_radius = 6360.0;

// The model the tables were made with; the generator uses the same values.
const char* const scatter_constants =
    "const float Rg = 6360.0;\n"
    "const float Rt = 6420.0;\n"
    "const float RL = 6421.0;\n"
    "const int TRANSMITTANCE_W = 256;\n"
    "const int TRANSMITTANCE_H = 64;\n"
    "const int SKY_W = 64;\n"
    "const int SKY_H = 16;\n"
    "const int RES_R = 32;\n"
    "const int RES_MU = 128;\n"
    "const int RES_MU_S = 32;\n"
    "const int RES_NU = 8;\n"
    "// DEFAULT\n"
    "const float HR = 8.0;\n"
    "const vec3 betaR = vec3(5.8e-3, 1.35e-2, 3.31e-2);\n"
    "const float HM = 1.2;\n"
    "const vec3 betaMSca = vec3(4e-3);\n"
    "const vec3 betaMEx = betaMSca / 0.9;\n"
    "const float mieG = 0.8;\n"
    "/*\n"
    "// CLEAR SKY\n"
    "const float HM = 1.2;\n"
    "const vec3 betaMSca = vec3(20e-3);\n"
    "const vec3 betaMEx = betaMSca / 0.9;\n"
    "const float mieG = 0.76;\n"
    "// PARTLY CLOUDY\n"
    "const float HM = 3.0;\n"
    "const vec3 betaMSca = vec3(3e-3);\n"
    "const vec3 betaMEx = betaMSca / 0.9;\n"
    "const float mieG = 0.65;\n"
    "*/\n";

// Per pixel: the view ray from the camera through the atmosphere to the
// ground (or an object of the depth buffer) or out into space, the sunlight
// scattered into it from the inscatter table minus what lies beyond its end,
// the sun's disc, tone-mapped; alpha covers what the frame holds.
const char* const scatter_fragment_body =
    "uniform sampler2D reflectanceSampler;\n"
    "uniform sampler2D transmittanceSampler;\n"
    "uniform sampler2D irradianceSampler;\n"
    "uniform sampler3D inscatterSampler;\n"
    "uniform sampler2D depth;\n"
    "uniform vec3 c;\n"
    "uniform vec3 s;\n"
    "uniform mat4 projInverse;\n"
    "uniform mat4 viewInverse;\n"
    "uniform float exposure;\n"
    "varying vec2 coords;\n"
    "varying vec3 ray;\n"
    "const float M_PI = 3.141592657;\n"
    "const float ISun = 100.0;\n"
    "const float EPS = 0.004;\n"
    // ---- tables ----
    "vec3 transmittance(float r, float mu)\n"
    "{\n"
    " float ur = sqrt(max((r - Rg) / (Rt - Rg), 0.0));\n"
    " float umu = atan((mu + 0.15) / 1.15 * tan(1.5)) / 1.5;\n"
    " return texture2D(transmittanceSampler, vec2(umu, ur)).rgb;\n"
    "}\n"
    "float horizon(float r)\n"
    "{\n"
    " return -sqrt(max(1.0 - (Rg / r) * (Rg / r), 0.0));\n"
    "}\n"
    "vec3 transmittance_shadow(float r, float mu)\n"
    "{\n"
    " return mu < horizon(r) ? vec3(0.0) : transmittance(r, mu);\n"
    "}\n"
    "vec3 irradiance(float r, float mus)\n"
    "{\n"
    " return texture2D(irradianceSampler, vec2((mus + 0.2) / 1.2, (r - Rg) / (Rt - Rg))).rgb;\n"
    "}\n"
    // The 4D table: radius, view and sun zenith cosines in the texture's z, y
    // and (within one nu slice) x; linear between the two nearest nu slices.
    "vec4 texture4D(float r, float mu, float mus, float nu)\n"
    "{\n"
    " float H = sqrt(Rt * Rt - Rg * Rg);\n"
    " float rho = sqrt(max(r * r - Rg * Rg, 0.0));\n"
    " float rmu = r * mu;\n"
    " float delta = rmu * rmu - r * r + Rg * Rg;\n"
    " float nmu = float(RES_MU);\n"
    " float umu;\n"
    " if (rmu < 0.0 && delta > 0.0)\n"
    "  umu = 0.5 - 0.5 / nmu + rho / (rmu - sqrt(delta)) * (0.5 - 1.0 / nmu);\n"
    " else\n"
    "  umu = 0.5 + 0.5 / nmu + (-rmu + sqrt(max(delta + H * H, 0.0))) / (rho + H) * (0.5 - 1.0 / nmu);\n"
    " float ur = 0.5 / float(RES_R) + rho / H * (1.0 - 1.0 / float(RES_R));\n"
    " float umus = 0.5 / float(RES_MU_S) + (atan(max(mus, -0.1975) * tan(1.26 * 1.1)) / 1.1 + (1.0 - 0.26))"
    " * 0.5 * (1.0 - 1.0 / float(RES_MU_S));\n"
    " float l = (nu + 1.0) / 2.0 * (float(RES_NU) - 1.0);\n"
    " float unu = floor(l);\n"
    " l = l - unu;\n"
    " return texture3D(inscatterSampler, vec3((unu + umus) / float(RES_NU), umu, ur)) * (1.0 - l) +\n"
    "        texture3D(inscatterSampler, vec3((unu + umus + 1.0) / float(RES_NU), umu, ur)) * l;\n"
    "}\n"
    // ---- phase functions ----
    "float phase_r(float nu)\n"
    "{\n"
    " return 3.0 / (16.0 * M_PI) * (1.0 + nu * nu);\n"
    "}\n"
    "float phase_m(float nu)\n"
    "{\n"
    " float g2 = mieG * mieG;\n"
    " return 1.5 / (4.0 * M_PI) * (1.0 - g2) * pow(1.0 + g2 - 2.0 * mieG * nu, -1.5) * (1.0 + nu * nu) / (2.0 + g2);\n"
    "}\n"
    // Mie RGB from its red channel, shaped like the Rayleigh light.
    "vec3 mie_of(vec4 rm)\n"
    "{\n"
    " return rm.rgb * rm.a / max(rm.r, 1e-4) * (betaR.r / betaR);\n"
    "}\n"
    // ---- analytic transmittance of a segment (r, mu, length d) ----
    "float sgn_p(float a)\n"
    "{\n"
    " return a >= 0.0 ? 1.0 : -1.0;\n"
    "}\n"
    "float optical_depth(float Hx, float r, float mu, float d)\n"
    "{\n"
    " float a = sqrt(r / (2.0 * Hx));\n"
    " float a0 = a * mu;\n"
    " float a1 = a * (mu + d / r);\n"
    " float x = sgn_p(a1) > sgn_p(a0) ? exp(a0 * a0) : 0.0;\n"
    " float f0 = sgn_p(a0) / (2.3193 * abs(a0) + sqrt(1.52 * a0 * a0 + 4.0));\n"
    " float f1 = sgn_p(a1) / (2.3193 * abs(a1) + sqrt(1.52 * a1 * a1 + 4.0));\n"
    " return sqrt(6.2831 * Hx * r) * exp((Rg - r) / Hx) * (x + f0 - f1 * exp(-d / Hx * (d / (2.0 * r) + mu)));\n"
    "}\n"
    "vec3 analytic_transmittance(float r, float mu, float d)\n"
    "{\n"
    " return exp(-betaR * optical_depth(HR, r, mu, d) - betaMEx * optical_depth(HM, r, mu, d));\n"
    "}\n"
    // ---- the light scattered into the ray from x over length t (t <= 0: to space) ----
    "vec3 inscatter(inout vec3 x, inout float t, vec3 v, vec3 sun, out float r, out float mu, out vec3 att)\n"
    "{\n"
    " att = vec3(1.0);\n"
    " r = length(x);\n"
    " mu = dot(x, v) / r;\n"
    " float q = r * r * (mu * mu - 1.0) + Rt * Rt;\n"
    " float d = q >= 0.0 ? -r * mu - sqrt(q) : -1.0;\n"
    " if (d > 0.0) {\n"
    "  x += d * v;\n"
    "  t -= d;\n"
    "  mu = (r * mu + d) / Rt;\n"
    "  r = Rt;\n"
    " }\n"
    " if (r > Rt) return vec3(0.0);\n"
    " float nu = dot(v, sun);\n"
    " float mus = dot(x, sun) / r;\n"
    " vec4 is = max(texture4D(r, mu, mus, nu), 0.0);\n"
    " if (t > 0.0) {\n"
    "  vec3 x0 = x + t * v;\n"
    "  float r0 = length(x0);\n"
    "  float mu0 = dot(x0, v) / r0;\n"
    "  float mus0 = dot(x0, sun) / r0;\n"
    "  att = analytic_transmittance(r, mu, t);\n"
    "  if (r0 > Rg + 0.01) {\n"
    "   is = max(is - att.rgbr * texture4D(r0, mu0, mus0, nu), 0.0);\n"
    // Near the horizon the two halves of the table meet: blend two rays just
    // below and just above it instead.
    "   float muh = horizon(r);\n"
    "   if (abs(mu - muh) < EPS) {\n"
    "    float a = (mu - muh + EPS) / (2.0 * EPS);\n"
    "    float mua = muh - EPS;\n"
    "    float ra = sqrt(r * r + t * t + 2.0 * r * t * mua);\n"
    "    float mua0 = (r * mua + t) / ra;\n"
    "    vec4 ia = max(texture4D(r, mua, mus, nu) - att.rgbr * texture4D(ra, mua0, mus0, nu), 0.0);\n"
    "    float mub = muh + EPS;\n"
    "    float rb = sqrt(r * r + t * t + 2.0 * r * t * mub);\n"
    "    float mub0 = (r * mub + t) / rb;\n"
    "    vec4 ib = max(texture4D(r, mub, mus, nu) - att.rgbr * texture4D(rb, mub0, mus0, nu), 0.0);\n"
    "    is = mix(ia, ib, a);\n"
    "   }\n"
    "  }\n"
    " }\n"
    // No Mie glow from a sun below the horizon.
    " is.a *= smoothstep(0.00, 0.02, mus);\n"
    " return max(is.rgb * phase_r(nu) + mie_of(is) * phase_m(nu), 0.0) * ISun;\n"
    "}\n"
    // The lit ground at the end of the ray (reflectance, direct sun and sky light).
    "vec3 ground_colour(vec3 x, float t, vec3 v, vec3 sun, vec3 att)\n"
    "{\n"
    " if (t <= 0.0) return vec3(0.0);\n"
    " vec3 x0 = x + t * v;\n"
    " float r0 = length(x0);\n"
    " vec3 n = x0 / r0;\n"
    " vec4 reflectance = texture2D(reflectanceSampler, vec2(0.5)) * vec4(0.2, 0.2, 0.2, 1.0);\n"
    " float mus = dot(n, sun);\n"
    " vec3 light = transmittance_shadow(r0, mus) * max(mus, 0.0) + irradiance(r0, mus);\n"
    " return att * reflectance.rgb * light * ISun / M_PI;\n"
    "}\n"
    // The sun's disc (half a degree across) lies parallel to the image plane,
    // as the sun's glare does: round in the picture anywhere in the view. A
    // cone of directions would be stretched along the radius off the view's
    // axis. ray ends on the image plane one unit ahead of the eye.
    "vec3 sun_colour(float t, vec3 v, vec3 sun, float r, float mu)\n"
    "{\n"
    " if (t > 0.0) return vec3(0.0);\n"
    " vec3 tr = r <= Rt ? transmittance_shadow(r, mu) : vec3(1.0);\n"
    " vec3 ahead = (viewInverse * vec4(0.0, 0.0, -1.0, 0.0)).xyz;\n"
    " float depth = dot(sun, ahead);\n"
    " if (depth <= 0.0) return vec3(0.0);\n"
    " float off = length(ray / dot(ray, ahead) - sun / depth) * depth;\n"
    " return off <= tan(M_PI / 360.0) ? tr * ISun : vec3(0.0);\n"
    "}\n"
    "vec3 hdr(vec3 L)\n"
    "{\n"
    " L = L * exposure;\n"
    " L.r = L.r < 1.413 ? pow(L.r * 0.38317, 1.0 / 2.2) : 1.0 - exp(-L.r);\n"
    " L.g = L.g < 1.413 ? pow(L.g * 0.38317, 1.0 / 2.2) : 1.0 - exp(-L.g);\n"
    " L.b = L.b < 1.413 ? pow(L.b * 0.38317, 1.0 / 2.2) : 1.0 - exp(-L.b);\n"
    " return L;\n"
    "}\n"
    "void main()\n"
    "{\n"
    " vec3 x = c;\n"
    " vec3 v = normalize(ray);\n"
    " float r = length(x);\n"
    " float mu = dot(x, v) / r;\n"
    " float t = r * r * (mu * mu - 1.0) + Rg * Rg;\n"
    " t = t < 0.0 ? 0.0 : -r * mu - sqrt(t);\n"
    // A test cone 10 km high on the ground at the +z pole.
    " vec3 g = x - vec3(0.0, 0.0, Rg + 10.0);\n"
    " float a = v.x * v.x + v.y * v.y - v.z * v.z;\n"
    " float b = 2.0 * (g.x * v.x + g.y * v.y - g.z * v.z);\n"
    " float cc = g.x * g.x + g.y * g.y - g.z * g.z;\n"
    " float d = b * b - 4.0 * a * cc;\n"
    " d = d < 0.0 ? 0.0 : -(b + sqrt(d)) / (2.0 * a);\n"
    " bool cone = d > 0.0 && abs(x.z + d * v.z - Rg) <= 10.0;\n"
    " if (t > 0.0) {\n"
    "  if (cone && d < t) t = d;\n"
    " } else if (cone) {\n"
    "  t = d;\n"
    " }\n"
    // How far the frame's own picture lies (the depth copy, in view units).
    // Where the frame drew nothing (the cleared far plane) the sky lies
    // beyond everything: full cover, also when the pass's own far plane is
    // nearer than 70 000 (below 700 m altitude).
    " vec4 dc = texture2D(depth, coords);\n"
    " float dv = dc.x * (255.0 / 256.0) + dc.y * (255.0 / 65536.0) + dc.z * (255.0 / 16777216.0);\n"
    " vec4 sp = vec4(coords, dv, 1.0) * 2.0 - 1.0;\n"
    " vec4 vp = projInverse * sp;\n"
    " float z = dc.x >= 1.0 ? 1.0 : clamp(-(vp.z / vp.w) / 70000.0, 0.0, 1.0);\n"
    " vec3 att;\n"
    " vec3 light = inscatter(x, t, v, s, r, mu, att);\n"
    " vec3 ground = ground_colour(x, t, v, s, att);\n"
    " ground = vec3(0.0);\n"
    " vec3 sun = sun_colour(t, v, s, r, mu);\n"
    " vec3 col = hdr(sun + ground + light);\n"
    // The ground (or what the frame drew there) is covered as far as the air
    // in front of it is opaque: one minus its transmittance, the mean of the
    // three wavelengths. The sky covers the stars behind it as far as it is
    // bright. Drawn premultiplied (the pass blends with one, one minus source
    // alpha), so that the sky keeps its own colour over the frame's black.
    " float alpha = t > 0.0 ? clamp(1.0 - dot(att, vec3(1.0 / 3.0)), 0.0, 1.0) : clamp(max(col.r, min(col.g, col.b)), 0.0, 1.0);\n"
    " vec3 veil = t > 0.0 ? col * alpha : col;\n"
    " gl_FragColor = vec4(veil * z, alpha * z);\n"
    "}\n";

const char* const scatter_vertex =
    "uniform mat4 projInverse;\n"
    "uniform mat4 viewInverse;\n"
    "varying vec2 coords;\n"
    "varying vec3 ray;\n"
    "void main()\n"
    "{\n"
    " coords = gl_Vertex.xy * 0.5 + 0.5;\n"
    " ray = (viewInverse * vec4((projInverse * gl_Vertex).xyz, 0.0)).xyz;\n"
    " gl_Position = gl_Vertex;\n"
    "}\n";

constexpr const char* scatter_slot_names[su_count] = {
    "reflectanceSampler", "transmittanceSampler", "irradianceSampler", "inscatterSampler",
    "c", "s", "projInverse", "viewInverse", "exposure"};

// A table file as floats (little-endian on disk); raises the read fault when short.
std::vector<float> read_table(const std::string& path, std::size_t bytes) {
  file_handle f;
  file_open(f, path, 1);
  std::vector<std::uint8_t> raw(bytes);
  try {
    file_read(f, raw.data(), bytes);
  } catch (...) {
    file_close(f);
    throw;
  }
  file_close(f);
  std::vector<float> out(bytes / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint32_t u = raw[i * 4] | raw[i * 4 + 1] << 8 | raw[i * 4 + 2] << 16 |
                            static_cast<std::uint32_t>(raw[i * 4 + 3]) << 24;
    std::memcpy(&out[i], &u, 4);
  }
  return out;
}

void table_parameters(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (target == GL_TEXTURE_3D) glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

std::uint32_t upload_2d(GLenum unit, int w, int h, const std::vector<float>& data) {
  glp.glActiveTextureARB(unit);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  table_parameters(GL_TEXTURE_2D);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16F_ARB, w, h, 0, GL_RGB, GL_FLOAT, data.data());
  return name;
}

// Column-major for glUniformMatrix4fv.
void put_matrix(GLint loc, const mat4& m) {
  GLfloat f[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) f[c * 4 + r] = static_cast<GLfloat>(m.m[r * 4 + c]);
  glp.glUniformMatrix4fv(loc, 1, GL_FALSE, f);
}

// The inverse of the perspective projection gluPerspective makes.
mat4 inverse_perspective(double fovy_deg, double aspect, double znear, double zfar) {
  const double f = 1 / std::tan(fovy_deg * std::acos(-1.0) / 360);
  mat4 m;
  m.m[0] = aspect / f;
  m.m[5] = 1 / f;
  m.m[11] = -1;
  m.m[14] = (znear - zfar) / (2 * zfar * znear);
  m.m[15] = (zfar + znear) / (2 * zfar * znear);
  return m;
}

}  // namespace

std::string scatter_vertex_source() { return scatter_vertex; }
std::string scatter_fragment_source() { return std::string(scatter_constants) + scatter_fragment_body; }

void load_scatter_tables(const std::string& transmittance_path, const std::string& irradiance_path,
                         const std::string& inscatter_path) {
  if (scatter.attempted) return;
  scatter.attempted = true;
  if (!gl20_sup || !glp.glActiveTextureARB || !glp.glTexImage3D) return;
  if (!file_exists(transmittance_path) || !file_exists(irradiance_path) || !file_exists(inscatter_path)) return;
  if (glp.glBindBufferARB) glp.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);

  // Every table is read before any is uploaded: a damaged one raises the read
  // fault with no texture made and the texture unit untouched.
  std::vector<float> t = read_table(transmittance_path, transmittance_file_bytes);
  std::vector<float> e = read_table(irradiance_path, irradiance_file_bytes);
  std::vector<float> s = read_table(inscatter_path, inscatter_file_bytes);
  scatter.transmittance = upload_2d(GL_TEXTURE1_ARB, transmittance_w, transmittance_h, t);
  t = {};
  scatter.irradiance = upload_2d(GL_TEXTURE2_ARB, sky_w, sky_h, e);
  e = {};
  glp.glActiveTextureARB(GL_TEXTURE3_ARB);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_3D, name);
  table_parameters(GL_TEXTURE_3D);
  glp.glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA16F_ARB, res_nu * res_mu_s, res_mu, res_r, 0, GL_RGBA, GL_FLOAT,
                   s.data());
  scatter.inscatter = name;
  s = {};

  const std::string vs = scatter_vertex_source(), fs = scatter_fragment_source();
  build_program(vs.c_str(), fs.c_str(), nullptr, "Scatter program:", scatter.program);
  scatter.program.uniforms.assign(su_count, -1);
  for (int i = 0; i < su_count; ++i)
    scatter.program.uniforms[static_cast<std::size_t>(i)] =
        glp.glGetUniformLocation(static_cast<GLuint>(scatter.program.program), scatter_slot_names[i]);

  for (GLenum unit : {GL_TEXTURE3_ARB, GL_TEXTURE2_ARB, GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
    glp.glActiveTextureARB(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_3D, 0);
  }
  glFinish();
}

void release_scatter_tables() {
  for (std::uint32_t* t : {&scatter.transmittance, &scatter.irradiance, &scatter.inscatter})
    if (*t) glDeleteTextures(1, t);
  if (scatter.program.program && glp.glDeleteProgram) {
    glp.glDeleteProgram(static_cast<GLuint>(scatter.program.program));
    glp.glDeleteShader(static_cast<GLuint>(scatter.program.vertex));
    glp.glDeleteShader(static_cast<GLuint>(scatter.program.fragment));
  }
  scatter = scatter_tables{};
}

scatter_view scatter_view_of(const vec3& cam_rel, double radius) {
  scatter_view v;
  v.c = vscale(cam_rel, radius > 0 ? model_radius / radius : 0);
  // At the ground the near distance would vanish and the table lookups lose
  // their horizon: the camera stays 10 m above it.
  const double min_r = model_radius + 0.01;
  const double len = vlen(v.c);
  if (len < min_r) v.c = len > 0 ? vscale(v.c, min_r / len) : vec3{0, min_r, 0};
  v.altitude = vlen(v.c) - model_radius;
  v.znear = 0.1 * v.altitude;
  v.zfar = 100000 * v.altitude;
  return v;
}

namespace {

// Where the pass draws: the view of the current viewport, which in a split
// screen is one part of the window. The pass takes that view's own shape and
// reads the depth copy (of the whole window) where the view lies: it draws
// the view's rectangle within the whole window's viewport (corners x0 ... x1,
// y0 ... y1 in the window's normalised coordinates), and window_to_view takes
// those coordinates to the view's own.
struct pass_area {
  GLint view[4] = {};  // the viewport: x, y, width, height
  int window_w = 0, window_h = 0;
  double aspect = 1;  // of the view
  double x0 = -1, x1 = 1, y0 = -1, y1 = 1;
  mat4 window_to_view;
};

pass_area pass_area_of(const nevoscene& scn) {
  pass_area a;
  glGetIntegerv(GL_VIEWPORT, a.view);
  a.window_w = scn.width > 0 ? scn.width : a.view[2];
  a.window_h = scn.height > 0 ? scn.height : a.view[3];
  a.aspect = a.view[3] > 0 ? static_cast<double>(a.view[2]) / a.view[3] : 1.0;
  a.x0 = 2.0 * a.view[0] / a.window_w - 1;
  a.x1 = 2.0 * (a.view[0] + a.view[2]) / a.window_w - 1;
  a.y0 = 2.0 * a.view[1] / a.window_h - 1;
  a.y1 = 2.0 * (a.view[1] + a.view[3]) / a.window_h - 1;
  mat4& m = a.window_to_view;
  m.m[0] = 2 / (a.x1 - a.x0);
  m.m[3] = -(a.x1 + a.x0) / (a.x1 - a.x0);
  m.m[5] = 2 / (a.y1 - a.y0);
  m.m[7] = -(a.y1 + a.y0) / (a.y1 - a.y0);
  m.m[10] = m.m[15] = 1;
  return a;
}

}  // namespace

void draw_raytraced_haze(nevoscene& scn, const vec3& cam_rel, const vec3& planet_from_star, double radius,
                         const haze_frame& frame) {
  const ogl_shader& p = scatter.program;
  if (!p.program || p.uniforms.size() < su_count || !glp.glUseProgram) return;
  const scatter_view view = scatter_view_of(cam_rel, radius);
  const pass_area area = pass_area_of(scn);

  // Eye to model: the camera's orientation (camera to global) with the eye's
  // -z turned into the camera's forward +z, then moved to the camera.
  const mat3& R = scn.cam.rot;
  mat4 view_inverse;
  for (int r = 0; r < 3; ++r) {
    view_inverse.m[r * 4 + 0] = R.m[r * 3 + 0];
    view_inverse.m[r * 4 + 1] = R.m[r * 3 + 1];
    view_inverse.m[r * 4 + 2] = -R.m[r * 3 + 2];
  }
  view_inverse.m[3] = view.c.x;
  view_inverse.m[7] = view.c.y;
  view_inverse.m[11] = view.c.z;
  view_inverse.m[15] = 1;
  const vec3 sun = vnorm(vscale(planet_from_star, -1));

  glp.glUseProgram(static_cast<GLuint>(p.program));
  const auto& u = p.uniforms;
  glp.glUniform3f(u[su_c], static_cast<float>(view.c.x), static_cast<float>(view.c.y), static_cast<float>(view.c.z));
  glp.glUniform3f(u[su_s], static_cast<float>(sun.x), static_cast<float>(sun.y), static_cast<float>(sun.z));
  put_matrix(u[su_projInverse],
             m4_mul(inverse_perspective(frame.fovy, area.aspect, view.znear, view.zfar), area.window_to_view));
  put_matrix(u[su_viewInverse], view_inverse);
  glp.glUniform1f(u[su_exposure], 0.4f);
  glp.glUniform1i(u[su_reflectanceSampler], 0);
  glp.glUniform1i(u[su_transmittanceSampler], 1);
  glp.glUniform1i(u[su_irradianceSampler], 2);
  glp.glUniform1i(u[su_inscatterSampler], 3);
  glp.glUniform1i(glp.glGetUniformLocation(static_cast<GLuint>(p.program), "depth"), 4);

  glp.glActiveTextureARB(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_2D, scatter.transmittance);
  glp.glActiveTextureARB(GL_TEXTURE2_ARB);
  glBindTexture(GL_TEXTURE_2D, scatter.irradiance);
  glp.glActiveTextureARB(GL_TEXTURE3_ARB);
  glBindTexture(GL_TEXTURE_3D, scatter.inscatter);
  glp.glActiveTextureARB(GL_TEXTURE4_ARB);
  glBindTexture(GL_TEXTURE_2D, frame.depth_tex);
  // The depth copy is made for the shadow comparisons; here its depth values
  // themselves are read.
  if (frame.depth_tex) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);

  const GLboolean culling = glIsEnabled(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluPerspective(frame.fovy, area.aspect, frame.znear, frame.zfar);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glViewport(0, 0, area.window_w, area.window_h);
  glBegin(GL_TRIANGLE_STRIP);
  glVertex2d(area.x0, area.y0);
  glVertex2d(area.x0, area.y1);
  glVertex2d(area.x1, area.y0);
  glVertex2d(area.x1, area.y1);
  glEnd();
  glViewport(area.view[0], area.view[1], area.view[2], area.view[3]);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (culling) glEnable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);

  if (frame.depth_tex) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glp.glActiveTextureARB(GL_TEXTURE3_ARB);
  glBindTexture(GL_TEXTURE_3D, 0);
  glp.glActiveTextureARB(GL_TEXTURE2_ARB);
  glBindTexture(GL_TEXTURE_2D, 0);
  glp.glActiveTextureARB(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_2D, 0);
  glp.glActiveTextureARB(GL_TEXTURE0_ARB);
  glp.glUseProgram(0);
}

}  // namespace nevo
