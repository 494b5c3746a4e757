// Capability detection on the real driver and on drivers presented through an
// injected resolver, the whole-word extension test and the capability log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "core/log.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"

namespace fs = std::filesystem;
using namespace gltest;

namespace {

// A driver that is the real one except for one entry point, recording every
// name it is asked for.
const char* g_missing = nullptr;
// Names in the order they were asked for, repeats included, since detect_with last emptied the
// list.
std::vector<std::string> g_asked;
// The resolver is handed over as a plain function pointer and can carry no state, hence the
// globals. The name is recorded before the refusal, so the missing entry point counts as asked for
// too.
void* driver_without(const char* name) {
  g_asked.push_back(name);
  if (g_missing && std::strcmp(name, g_missing) == 0) return nullptr;
  return nevo::platform::gl_proc_address(name);
}

// The tests fill this by position, so the order of the fields is part of every expected value:
// {true, true, false, ...} means that gl20 alone of the first three is off.
struct flags {
  bool gl12, fbo, gl20, vbo, use_vbo, comp, shm4;
  bool operator==(const flags&) const = default;
};
// GoogleTest prints both sides of a failed EXPECT_EQ through this, so a mismatch shows which flag
// differs.
std::ostream& operator<<(std::ostream& os, const flags& f) {
  return os << "gl12=" << f.gl12 << " fbo=" << f.fbo << " gl20=" << f.gl20 << " vboav=" << f.vbo
            << " usevbo=" << f.use_vbo << " comp=" << f.comp << " shm4=" << f.shm4;
}
// A snapshot of the library's globals; the order here must match the fields of flags.
flags current_flags() {
  return {nevo::gl12_sup, nevo::gl_fbo_sup, nevo::gl20_sup, nevo::vboav, nevo::usevbo, nevo::gl_comp_sup,
          nevo::gl_shm4};
}

// Runs detection with a driver lacking `missing` and an optional extension string.
flags detect_with(const char* missing, const char* extensions, bool shm4_setting = true) {
  g_missing = missing;
  g_asked.clear();
  // gl_shm4 is both a setting that detection reads and a result that it writes, so it is set
  // afresh before each run.
  nevo::gl_shm4 = shm4_setting;
  nevo::gl_use_driver(driver_without, extensions);
  nevo::detect_glcaps();
  // Only the resolver and the extension string go back to the real ones. The flags and the glp
  // pointers keep what the weakened driver gave, which is what the tests look at next, until
  // TearDown detects again.
  nevo::gl_use_driver(nullptr, nullptr);
  return current_flags();
}

// The real driver's extension string with one name taken out.
std::string real_extensions_without(const std::string& name) {
  // Splits at blanks and compares whole words, so a longer name that merely begins with the
  // removed one stays in the list.
  std::istringstream in(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  std::string word, out;
  while (in >> word)
    if (word != name) out += word + " ";
  return out;
}

std::size_t asked_count(const char* name) {
  std::size_t n = 0;
  // Adds the comparison itself, 1 for a match and 0 otherwise.
  for (auto& a : g_asked) n += a == name;
  return n;
}

// Sends the library's log to a file of its own while alive, then puts the old name back and
// deletes the file. Declare it before the calls whose lines are to be checked.
struct log_to_temp {
  fs::path file;
  std::string saved;
  log_to_temp() {
    file = fs::temp_directory_path() / ("nevo-glcaps-" + std::to_string(std::random_device{}()) + ".log");
    saved = nevo::log_file_name;
    nevo::log_file_name = file.string();
  }
  ~log_to_temp() {
    nevo::log_file_name = saved;
    std::error_code ec;
    fs::remove(file, ec);
  }
  std::string text() {
    // Binary mode keeps the \r\n line ends that the tests compare, which a text read on Windows
    // would turn into \n.
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

class GlCaps : public ::testing::Test {
 protected:
  void SetUp() override { GL_TEST_CONTEXT(); }
  // Later tests and the other files expect the real driver's flags.
  void TearDown() override {
    // The missing name, the resolver and the gl_shm4 setting all feed detection, so they are put
    // back before it runs; otherwise the weakened flags would carry over into the next test.
    g_missing = nullptr;
    nevo::gl_use_driver(nullptr, nullptr);
    nevo::gl_shm4 = true;
    nevo::detect_glcaps();
  }
};

}  // namespace

TEST_F(GlCaps, RealDriverHasEveryCapabilityAndTheLogSaysSo) {
  log_to_temp log;
  nevo::gl_shm4 = true;
  nevo::detect_glcaps();
  // Expects a driver that has everything: on one that lacks any of these capabilities this test
  // fails, it does not skip.
  EXPECT_EQ(current_flags(), (flags{true, true, true, true, true, true, true}));
  EXPECT_TRUE(nevo::glp.glCreateShader && nevo::glp.glVertexAttribPointer && nevo::glp.glGenerateMipmapEXT &&
              nevo::glp.glGetBufferPointervARB && nevo::glp.glTexImage3D && nevo::glp.glClientActiveTextureARB &&
              nevo::glp.glDisableVertexAttribArrayARB && nevo::glp.glGetCompressedTexImageARB &&
              nevo::glp.glDrawRangeElements && nevo::glp.glBlendEquationEXT && nevo::glp.glBlendColor);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));

  // The lines are built from the flags as they stand, so this has to follow the detection above.
  nevo::log_glcaps();
  std::string text = log.text();
  EXPECT_NE(text.find(":[INIT      ]:GPU supports OpenGL 1.2\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(":[INIT      ]:GPU supports OpenGL 1.4\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(":[INIT      ]:GPU supports OpenGL 2.0\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(":[INIT      ]:glgruva=1, usevbo=1, vboav=1, glgr_stensh_aupd=0, gvsync=0, gl_comp_sup=1, "
                      "gl_shm4=1\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Texture compression unsupported"), std::string::npos);
}

TEST_F(GlCaps, ResolvedEntryPointsReallyWork) {
  // The pointers are the driver's: a buffer object round-trips its data.
  ASSERT_TRUE(nevo::vboav);
  // Calls go through the glp pointers, so a pointer that was resolved but is wrong shows up here,
  // where a null check would pass it.
  GLuint buf = 0;
  nevo::glp.glGenBuffersARB(1, &buf);
  nevo::glp.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buf);
  const float data[3] = {1.5f, -2.0f, 8.25f};
  nevo::glp.glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof data, data, GL_STATIC_DRAW_ARB);
  float back[3] = {};
  // Reads from the buffer object into a zeroed array, so the comparison can only succeed if the
  // data came back from the driver. It compares bytes, with no tolerance.
  nevo::glp.glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof back, back);
  nevo::glp.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  nevo::glp.glDeleteBuffersARB(1, &buf);
  EXPECT_EQ(std::memcmp(data, back, sizeof data), 0);
  EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR));
}

// One weakened driver and the flags it must give. A null in missing or ext_without leaves that
// side of the real driver as it is.
struct driver_case {
  const char* what;
  const char* missing;         // entry point the driver lacks
  const char* ext_without;     // extension taken out of the real string
  bool shm4_setting;           // gl_shm4 before detection (Fast_Multilight off = true)
  flags want;
};

TEST_F(GlCaps, FlagsFollowTheDriverExactly) {
  const flags all{true, true, true, true, true, true, true};
  // Each row changes one thing, and want shows how far the effect reaches. Without glUniform1i
  // only gl20 goes off; without glBindBufferARB both vbo and use_vbo do, while a gap at
  // glMapBufferARB leaves both on.
  const driver_case cases[] = {
      {"no OpenGL 2.0 function at the end of the group", "glVertexAttribPointer", nullptr, true,
       {true, true, false, true, true, true, true}},
      {"no OpenGL 2.0 function in the middle", "glUniform1i", nullptr, true,
       {true, true, false, true, true, true, true}},
      {"EXT framebuffer object without glGenerateMipmapEXT", "glGenerateMipmapEXT", nullptr, true,
       {true, false, true, true, true, true, true}},
      {"no framebuffer_object in the extension string", nullptr, "GL_EXT_framebuffer_object", true, all},
      {"gpu_shader4 listed but Fast_Multilight set", nullptr, nullptr, false,
       {true, true, true, true, true, true, false}},
      {"gpu_shader4 not listed", nullptr, "GL_EXT_gpu_shader4", true, {true, true, true, true, true, true, false}},
      {"no glBindBufferARB", "glBindBufferARB", nullptr, true, {true, true, true, false, false, true, true}},
      {"VBO group broken after glBindBufferARB", "glMapBufferARB", nullptr, true, all},
      {"VBO extension not listed", nullptr, "GL_ARB_vertex_buffer_object", true,
       {true, true, true, false, false, true, true}},
      {"no glActiveTextureARB", "glActiveTextureARB", nullptr, true, {false, true, true, true, true, true, true}},
      {"no glCompressedTexImage2DARB", "glCompressedTexImage2DARB", nullptr, true,
       {true, true, true, true, true, false, true}},
  };
  for (const auto& c : cases) {
    std::string ext;
    if (c.ext_without) ext = real_extensions_without(c.ext_without);
    // ext lives outside the call because detection reads the string through the bare pointer.
    // Null, when nothing is taken out, selects the driver's own list.
    flags got = detect_with(c.missing, c.ext_without ? ext.c_str() : nullptr, c.shm4_setting);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(gl_error(), GLenum(GL_NO_ERROR)) << c.what;
  }
  // The ARB framebuffer-object name counts for "framebuffer_object" as well.
  std::string arb_only = real_extensions_without("GL_EXT_framebuffer_object");
  // Guards the next check: it proves something only if the ARB name is in the list while the EXT
  // one is gone.
  ASSERT_NE(arb_only.find("GL_ARB_framebuffer_object"), std::string::npos);
  EXPECT_TRUE(detect_with(nullptr, arb_only.c_str()).fbo);
}

TEST_F(GlCaps, GroupsStopAtTheirFirstMissingEntryPoint) {
  // With the first name refused, the later names of the group must not be asked for at all, hence
  // the counts of 0.
  detect_with("glBlendEquationSeparate", nullptr);  // the first of the 93
  EXPECT_FALSE(nevo::gl20_sup);
  EXPECT_EQ(asked_count("glDrawBuffers"), 0u);
  EXPECT_EQ(asked_count("glVertexAttribPointer"), 0u);
  // The context's first detection ran with the real driver, so null here also shows that a pointer
  // from an earlier run does not survive.
  EXPECT_EQ(nevo::glp.glDrawBuffers, nullptr);

  // A gap in the middle of a group: names before it keep their pointers, names after it are not
  // asked for.
  detect_with("glMapBufferARB", nullptr);
  EXPECT_EQ(asked_count("glUnmapBufferARB"), 0u);
  EXPECT_NE(nevo::glp.glGetBufferSubDataARB, nullptr) << "found before the gap, kept";

  // Without the VBO extension the group is not even asked for.
  std::string ext = real_extensions_without("GL_ARB_vertex_buffer_object");
  detect_with(nullptr, ext.c_str());
  EXPECT_EQ(asked_count("glBindBufferARB"), 0u);
  EXPECT_EQ(nevo::glp.glBindBufferARB, nullptr);

  // A complete detection asks for all 93 OpenGL 2.0 entry points and the 17 EXT FBO ones.
  detect_with(nullptr, nullptr);
  // One name is checked from each of the two groups, to show that detection got that far without a
  // gap.
  EXPECT_EQ(asked_count("glVertexAttrib4Nubv"), 1u);
  EXPECT_EQ(asked_count("glFramebufferTexture3DEXT"), 1u);
  std::set<std::string> distinct(g_asked.begin(), g_asked.end());
  // The set drops repeats, so equal sizes mean that no name was asked for twice, in one group or
  // across groups.
  EXPECT_EQ(distinct.size(), g_asked.size()) << "each name asked once";
}

TEST_F(GlCaps, LogLinesForAWeakDriver) {
  log_to_temp log;
  // Each detection is logged before the next one overwrites the flags, and all four logs collect
  // in the same file. The checks below search the whole text, so they do not depend on which run
  // wrote a line.
  detect_with("glUniform4fv", nullptr);
  nevo::log_glcaps();
  detect_with("glGenerateMipmapEXT", nullptr);
  nevo::log_glcaps();
  detect_with("glActiveTextureARB", nullptr);
  nevo::log_glcaps();
  detect_with("glCompressedTexImage2DARB", nullptr, false);
  nevo::log_glcaps();
  std::string text = log.text();
  EXPECT_NE(text.find(":[INIT      ]:GPU does not support OpenGL 2.0 (No advanced graphics)\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(":[INIT      ]:GPU does not support OpenGL 1.4 (No MFDs and panels)\r\n"), std::string::npos);
  EXPECT_NE(text.find(":[INIT      ]:GPU does not support OpenGL 1.2 (Problem)\r\n"), std::string::npos);
  // Only the last run can write this line: it alone lacks texture compression and has gl_shm4
  // switched off beforehand. The VBO flags stay 1, as neither change touches them.
  EXPECT_NE(text.find(":[INIT      ]:glgruva=1, usevbo=1, vboav=1, glgr_stensh_aupd=0, gvsync=0, gl_comp_sup=0, "
                      "gl_shm4=0\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(":[RNDR      ]:Warning: Texture compression unsupported.\r\n"), std::string::npos);
}

// The list is passed in, so this needs no GL context and runs without a display too.
TEST(ExtListed, IsAWholeWordTest) {
  const char* list = "GL_ARB_vertex_buffer_object GL_EXT_foo_bar GL_EXT_foo GL_ARB_multitexture";
  struct {
    const char* name;
    const char* in;
    bool want;
  } cases[] = {
      {"GL_ARB_vertex_buffer", list, false},  // only a prefix of a listed name
      {"GL_ARB_vertex_buffer_object", list, true},
      {"GL_ARB_multitexture", list, true},      // at the end
      {"GL_EXT_foo", list, true},               // first hit is a prefix of GL_EXT_foo_bar; the search goes on
      {"vertex_buffer_object", list, false},    // a suffix
      {"GL_EXT_foo GL_ARB_multitexture", list, false},  // a blank makes it no name
      {"", list, false},
      {"GL_X", "GL_X", true},
      {"GL_X", "", false},
      {"GL_X", "GL_XY GL_X", true},
      {"GL_X", "AGL_X GL_XY", false},
  };
  // A hit counts only with a blank or an end of the list on both sides. In "GL_XY GL_X" the hit at
  // offset 0 is followed by Y, and the one at offset 6 ends the list: true. In "AGL_X GL_XY" the
  // first hit has an A before it and the second a Y after it: false.
  for (const auto& c : cases) EXPECT_EQ(nevo::ext_listed(c.name, c.in), c.want) << "'" << c.name << "' in '" << c.in << "'";
}

TEST(ExtListed, UsesTheCurrentDriverWithoutAString) {
  GL_TEST_CONTEXT();
  EXPECT_TRUE(nevo::ext_listed("GL_ARB_vertex_buffer_object"));
  EXPECT_FALSE(nevo::ext_listed("GL_ARB_vertex_buffer"));
  // Replaces only the extension string; the null resolver keeps the real entry points. The second
  // check shows that the given string stands in for the driver's list and is not added to it.
  nevo::gl_use_driver(nullptr, "GL_NEVO_only");
  EXPECT_TRUE(nevo::ext_listed("GL_NEVO_only"));
  EXPECT_FALSE(nevo::ext_listed("GL_ARB_vertex_buffer_object"));
  // This test has no fixture to clean up after it, so it puts the real list back itself. No
  // detection ran, so the flags need no repair.
  nevo::gl_use_driver(nullptr, nullptr);
}
