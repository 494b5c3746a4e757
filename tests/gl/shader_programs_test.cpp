// The GLSL program tables built in a real context: how many programs each
// table holds with and without the shader-model-4 light arrays, the fragment
// dumps, the shader log (one title per program per build, nothing else when
// every shader compiles), which switches rebuild which table, and what the
// planet programs carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "shaders/nevoshaders.h"
#include "shaders/raleygpu.h"

using namespace gltest;
using namespace nevo;
namespace fs = std::filesystem;

namespace {

// Runs in a fresh folder of its own (the log and the dumps land in the
// working folder) with empty program tables.
class ShaderPrograms : public ::testing::Test {
 protected:
  bool ready = false;
  bool saved_shm4 = gl_shm4;
  std::string saved_log = shader_log_name;
  std::unique_ptr<work_folder> dir;
  void SetUp() override {
    GL_TEST_CONTEXT();
    if (!gl20_sup) GTEST_SKIP() << "no GLSL";
    enter_fresh_folder();
    shader_log_name = "shader.log";
    release_programs();
    ready = true;
  }
  void TearDown() override {
    if (!ready) return;
    release_programs();
    dir.reset();
    gl_shm4 = saved_shm4;
    shader_log_name = saved_log;
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
  }
  void enter_fresh_folder() {
    dir.reset();
    dir = std::make_unique<work_folder>("shader-programs");
  }
  static std::vector<std::string> log_lines() {
    std::istringstream in(file_text("shader.log"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  static int titles(const std::string& prefix) {
    int n = 0;
    for (const std::string& l : log_lines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  static bool linked(const ogl_shader& s) {
    GLint ok = GL_FALSE;
    glp.glGetProgramiv(static_cast<GLuint>(s.program), GL_LINK_STATUS, &ok);
    return ok == GL_TRUE;
  }
};

}  // namespace

TEST_F(ShaderPrograms, EightVesselProgramsWithoutShaderModel4AndFiveWithIt) {
  struct row {
    bool shm4;
    int count;
  } rows[] = {{false, 8}, {true, 5}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.shm4 ? "gl_shm4" : "no gl_shm4");
    release_programs();
    enter_fresh_folder();
    gl_shm4 = r.shm4;
    build_vessel_programs(false);
    for (int i = 0; i < 8; ++i) {
      const ogl_shader& s = vessel_programs[static_cast<std::size_t>(i)];
      const std::string dump = "out-" + std::to_string(i) + ".frag";
      if (i < r.count) {
        EXPECT_NE(s.program, 0) << i;
        EXPECT_TRUE(linked(s)) << i;
        EXPECT_EQ(s.uniforms.size(), static_cast<std::size_t>(vu_count));
        ASSERT_TRUE(fs::exists(dump)) << dump;
        EXPECT_EQ(file_text(dump), vessel_fragment_source(i, r.shm4, false));
      } else {
        EXPECT_EQ(s.program, 0) << i;
        EXPECT_FALSE(fs::exists(dump)) << dump;
      }
    }
    EXPECT_EQ(titles("Vessel program "), r.count);
    EXPECT_EQ(log_lines().size(), static_cast<std::size_t>(r.count)) << file_text("shader.log");
  }
}

TEST_F(ShaderPrograms, EveryProgramCompilesAndLinksWithAnEmptyLog) {
  // Synthetic tables of the right sizes so that the scattering program is built too.
  fs::create_directories("textures");
  write_bytes("textures/transmittance.bin", std::string(transmittance_file_bytes, '\0'));
  write_bytes("textures/irradiance.bin", std::string(irradiance_file_bytes, '\0'));
  write_bytes("textures/inscatter.bin", std::string(inscatter_file_bytes, '\0'));
  int programs = 0;
  for (bool shm4 : {false, true})
    for (bool shadow : {false, true})
      for (bool multilight : {false, true}) {
        release_programs();
        gl_shm4 = shm4;
        build_vessel_programs(shadow);
        build_planet_programs(multilight, shadow);
        build_haze_program();
        build_ring_program();
        load_scatter_tables("textures/transmittance.bin", "textures/irradiance.bin", "textures/inscatter.bin");
        std::vector<const ogl_shader*> all = {&haze_program, &ring_program, &scatter.program};
        for (const auto& s : vessel_programs) all.push_back(&s);
        for (const auto& s : planet_programs) all.push_back(&s);
        for (const ogl_shader* s : all) {
          if (!s->program) continue;
          ++programs;
          for (std::int32_t sh : {s->vertex, s->fragment}) {
            GLint ok = GL_FALSE;
            glp.glGetShaderiv(static_cast<GLuint>(sh), GL_COMPILE_STATUS, &ok);
            EXPECT_EQ(ok, GL_TRUE) << "shm4 " << shm4 << " shadow " << shadow << " multilight " << multilight;
          }
          EXPECT_TRUE(linked(*s));
        }
        EXPECT_EQ(planet_programs[0].program != 0, true);
        EXPECT_NE(scatter.program.program, 0);
      }
  EXPECT_EQ(programs, 2 * 2 * 2 * 3 + 4 * (8 + 16) + 4 * (5 + 10));
  // Only titles: no driver said anything about any of them.
  for (const std::string& l : log_lines())
    EXPECT_TRUE(l.rfind("Vessel program ", 0) == 0 || l.rfind("Planet program ", 0) == 0 ||
                l == "Haze program 0:" || l == "Ring program:" || l == "Scatter program:")
        << l;
  EXPECT_EQ(log_lines().size(), static_cast<std::size_t>(programs));
}

TEST_F(ShaderPrograms, SwitchesRebuildOnlyTheTablesTheyShape) {
  gl_shm4 = true;
  nevoscene scn;
  scn.adv_graphics = 1;
  scn.shadows_on = 1;
  scn.shadows_mode = 0;
  // Each step changes one switch; the titles in the log count the programs
  // built so far (the haze and ring programs are built on every call).
  struct step {
    const char* what;
    std::uint8_t nevoscene::*flag;
    int value;
    int vessel, planet, haze;
  } steps[] = {
      {"first build", &nevoscene::adv_graphics, 1, 5, 10, 1},
      {"Multilight alone shapes neither table", &nevoscene::multilight, 1, 5, 10, 2},
      {"with Multilight_Terrain the planet programs loop over the lights", &nevoscene::multilight_terrain, 1, 5, 20, 3},
  };
  for (const step& st : steps) {
    scn.*st.flag = static_cast<std::uint8_t>(st.value);
    rebuild_programs(scn);
    EXPECT_EQ(titles("Vessel program "), st.vessel) << st.what;
    EXPECT_EQ(titles("Planet program "), st.planet) << st.what;
    EXPECT_EQ(titles("Haze program 0:"), st.haze) << st.what;
    EXPECT_EQ(titles("Ring program:"), st.haze) << st.what;
  }
  // Mapped shadows shape both.
  scn.shadows_mode = 5;
  rebuild_programs(scn);
  EXPECT_EQ(titles("Vessel program "), 10);
  EXPECT_EQ(titles("Planet program "), 30);
  EXPECT_NE(vessel_programs[1].uniforms[vu_lt_pos], -1);

  // Without Advanced_Graphics nothing is built, and the texture matrix is identity again.
  scn.adv_graphics = 0;
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslatef(1, 2, 3);
  glMatrixMode(GL_PROJECTION);
  rebuild_programs(scn);
  EXPECT_EQ(titles("Haze program 0:"), 4);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  GLfloat tm[16];
  glGetFloatv(GL_TEXTURE_MATRIX, tm);
  EXPECT_EQ(tm[12], 0.0f);
}

TEST_F(ShaderPrograms, PlanetProgramsCarryTheirLightsAndFog) {
  // With gl_shm4, program 5 has no add-on lights but fog.
  const std::string p5 = planet_fragment_source(5, true, true, false);
  EXPECT_NE(p5.find("FogDensity"), std::string::npos);
  EXPECT_EQ(p5.find("lt_pos"), std::string::npos);
  // Program 6 loops over 10 lights and has fog.
  const std::string p6 = planet_fragment_source(6, true, true, false);
  EXPECT_NE(p6.find("uniform vec3 lt_pos[10];"), std::string::npos);
  EXPECT_NE(p6.find("FogDensity"), std::string::npos);
  // Without it, program 13 has five GL lights written out and fog.
  const std::string p13 = planet_fragment_source(13, false, true, false);
  EXPECT_NE(p13.find("gl_LightSource[5]"), std::string::npos);
  EXPECT_EQ(p13.find("gl_LightSource[6]"), std::string::npos);
  EXPECT_NE(p13.find("FogDensity"), std::string::npos);
  // Without the multilight flag no lights at all.
  EXPECT_EQ(planet_fragment_source(13, false, false, false).find("gl_LightSource[1]"), std::string::npos);

  for (bool shm4 : {true, false}) {
    release_programs();
    gl_shm4 = shm4;
    build_planet_programs(true, false);
    const ogl_shader& s = planet_programs[shm4 ? 5 : 13];
    ASSERT_NE(s.program, 0);
    EXPECT_NE(s.uniforms[pu_FogDensity], -1);
    EXPECT_NE(s.uniforms[pu_rad], -1);
    EXPECT_EQ(s.uniforms[pu_lt_pos], -1);
    // The samplers were given their units when the program was built.
    GLint unit = -1;
    glp.glGetUniformiv(static_cast<GLuint>(s.program), glp.glGetUniformLocation(static_cast<GLuint>(s.program), "tex"),
                       &unit);
    EXPECT_EQ(unit, 0);
  }
  EXPECT_EQ(planet_program_index(0, true, true), 5);
  EXPECT_EQ(planet_program_index(11, false, true), 2);
  EXPECT_EQ(planet_program_index(5, true, false), 13);
  EXPECT_EQ(vessel_program_index(9, true), 1);
  EXPECT_EQ(vessel_program_index(31, true), 4);
  EXPECT_EQ(vessel_program_index(7, false), 7);
}

TEST_F(ShaderPrograms, AMissingSourceBuildsNothing) {
  ogl_shader s;
  EXPECT_FALSE(build_program(nullptr, "void main() { gl_FragColor = vec4(1.0); }", nullptr, "None:", s));
  EXPECT_EQ(s.program, 0);
  EXPECT_FALSE(fs::exists("shader.log"));
  // A program that fails to compile stays, with the driver's message after its title.
  EXPECT_TRUE(build_program("void main() { gl_Position = ftransform(); }", "void main() { nonsense; }", nullptr,
                            "Broken:", s));
  EXPECT_NE(s.program, 0);
  const std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Broken:");
  EXPECT_EQ(glp.glGetUniformLocation(static_cast<GLuint>(s.program), "anything"), -1);
  glp.glDeleteProgram(static_cast<GLuint>(s.program));
  glp.glDeleteShader(static_cast<GLuint>(s.vertex));
  glp.glDeleteShader(static_cast<GLuint>(s.fragment));
  gl_error();  // the broken program's link error is not this test's concern
}
