// What the surface tests share: a fresh registry over a texture folder of
// their own, the log in a file of their own, texture read-back, and DXT1 DDS
// files written block by block (so the tests know every texel exactly).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "assets/grplib.h"
#include "core/log.h"
#include "core/nevodata.h"
#include "gl/opengl1x.h"
#include "gl_fixture.h"
#include "host/nevcbase.h"
#include "host/nevcvar.h"
#include "host/nevo.h"
#include "surface/glras_draw.h"
#include "surface/glras_surface.h"

namespace surftest {

namespace fs = std::filesystem;

struct rgb {
  std::uint8_t r, g, b;
};

// A DXT1 DDS of w x h (multiples of 4) whose 4 x 4 blocks are solid in the
// colour block_colour(block x, block y) gives; colours whose channels are
// 0 or 255 decode exactly.
inline std::string dxt1_dds(int w, int h, const std::function<rgb(int, int)>& block_colour) {
  std::string f(128, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  f.replace(0, 4, "DDS ");
  put32(4, 124);
  put32(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);  // caps, height, width, pixel format, linear size
  put32(12, static_cast<std::uint32_t>(h));
  put32(16, static_cast<std::uint32_t>(w));
  put32(20, static_cast<std::uint32_t>(w / 4 * (h / 4) * 8));
  put32(76, 32);
  put32(80, 0x4);  // FourCC present
  f.replace(84, 4, "DXT1");
  put32(108, 0x1000);
  for (int by = 0; by < h / 4; ++by)
    for (int bx = 0; bx < w / 4; ++bx) {
      rgb c = block_colour(bx, by);
      std::uint16_t v = static_cast<std::uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
      char block[8] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8), static_cast<char>(v & 0xFF),
                       static_cast<char>(v >> 8), 0, 0, 0, 0};
      f.append(block, 8);
    }
  return f;
}

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Level 0 of a texture as RGBA rows (as stored: row 0 first).
inline std::vector<gltest::rgba> texels(std::uint32_t tex) {
  GLint w = 0, h = 0;
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  std::vector<gltest::rgba> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (!px.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return px;
}

inline GLint internal_format(std::uint32_t tex) {
  GLint f = 0;
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
  glBindTexture(GL_TEXTURE_2D, 0);
  return f;
}

// Replaces the whole contents of a surface's texture.
inline void set_texels(const nevo::srfrec& s, const std::vector<gltest::rgba>& px) {
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.gltex));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

// A registry of its own over the texture folder root/Textures, the log in
// root/nevo.log, the screen of the test window, and the entry points.
class surfaces : public ::testing::Test {
 protected:
  fs::path root;
  std::string saved_log;
  int saved_errors = 0;
  nevo::cell_t* saved_table = nullptr;
  nevo::host_callbacks saved_host;
  bool saved_startup = false;
  nevo::cell_t table[nevo::interface_cells] = {};

  void SetUp() override {
    GL_TEST_CONTEXT();
    root = fs::temp_directory_path() / ("nevo-surface-" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "Textures");
    saved_log = nevo::log_file_name;
    saved_errors = nevo::error_count;
    nevo::log_file_name = (root / "nevo.log").string();
    nevo::tex_root = (root / "Textures").string();
    // The state other tests of the program may leave: the frame's smoothed lines and programs.
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(1);
    if (nevo::gl20_sup && nevo::glp.glUseProgram) nevo::glp.glUseProgram(0);
    nevo::register_image_formats();
    nevo::tx_clear();
    nevo::txscreen(gltest::win_w, gltest::win_h);
    nevo::scene.compress_tex = 1;
    nevo::gdi_emulation = true;
    saved_table = nevo::interface_table;
    saved_host = nevo::host;
    nevo_interface_get(table);
    nevo::host = saved_host;
    // The shared context stands in for a successful start-up.
    saved_startup = nevo::startup_ok;
    nevo::startup_ok = true;
  }

  void TearDown() override {
    nevo::srf_unbind(0);
    nevo::interface_table = saved_table;
    nevo::host = saved_host;
    nevo::startup_ok = saved_startup;
    nevo::log_file_name = saved_log;
    nevo::error_count = saved_errors;
    nevo::tex_root = "Textures";
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }

  std::string log_text() const { return read_text(root / "nevo.log"); }

  template <class F>
  F slot(int index) const {
    return reinterpret_cast<F>(table[index]);
  }

  // A created surface with its texture made (the first txget does that).
  nevo::srf_handle make_surface(int w, int h) {
    nevo::srf_handle s = nevo::srf_maksrf(w, h, nullptr, 0);
    nevo::txget(s);
    return s;
  }
};

}  // namespace surftest
