// What the planet resource tests share: a scratch texture folder with planet
// files written at test time (uncompressed DDS images whose colour tells
// their place in the file), a scene that looks at a planet from a chosen
// distance, and the log lines the library writes meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/nevodata.h"
#include "scene/planetres.h"

namespace planettest {

namespace fs = std::filesystem;

// The colour of image k of a test file.
inline std::array<std::uint8_t, 4> image_colour(int k) {
  return {static_cast<std::uint8_t>(10 + k), static_cast<std::uint8_t>(200 - k), static_cast<std::uint8_t>(k * 3),
          255};
}

inline void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One uncompressed 32-bit DDS image, size x size, filled with a colour.
inline std::string dds_rgba(int size, std::array<std::uint8_t, 4> c) {
  std::string out = "DDS ";
  put32(out, 124);
  put32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, static_cast<std::uint32_t>(size * 4));
  for (int i = 0; i < 13; ++i) put32(out, 0);  // depth, mipmaps, reserved
  put32(out, 32);
  put32(out, 0x40 | 0x1);  // RGB with alpha
  put32(out, 0);
  put32(out, 32);
  put32(out, 0x00FF0000u);
  put32(out, 0x0000FF00u);
  put32(out, 0x000000FFu);
  put32(out, 0xFF000000u);
  put32(out, 0x1000);
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (int i = 0; i < size * size; ++i) out.append({static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]), static_cast<char>(c[3])});
  return out;
}

// A texture file of n images; image k has image_colour(first + k).
inline std::string tex_file(int n, int first = 0, int size = 8) {
  std::string s;
  for (int k = 0; k < n; ++k) s += dds_rgba(size, image_colour(first + k));
  return s;
}

// A scratch folder below the working folder: the library takes a leading '/'
// off its file names, as the simulator's folders are relative to its own.
struct folder {
  fs::path root;
  folder() {
    root = fs::path("planet-res-" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "Textures");
    fs::create_directories(root / "Textures2");
    fs::create_directories(root / "Meshes");
  }
  ~folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(root / name, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string tex() const { return root.generic_string() + "/Textures"; }
};

// Catches the library's log lines while alive.
struct log_capture {
  std::string saved = nevo::log_file_name;
  fs::path file = fs::temp_directory_path() / ("nevo-planets-" + std::to_string(std::random_device{}()) + ".log");
  log_capture() { nevo::log_file_name = file.string(); }
  ~log_capture() {
    nevo::log_file_name = saved;
    std::error_code ec;
    fs::remove(file, ec);
  }
  std::string text() const {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  int count(const std::string& needle) const {
    const std::string t = text();
    int n = 0;
    for (std::size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
    return n;
  }
};

// A scene of 800 rows with a 20 degree half field of view and its folders.
struct view {
  nevo::nevoinf inf;
  nevo::nevoscene scn;
  explicit view(const folder& f) {
    inf.tex_dir = f.tex();
    inf.mesh_dir = f.root.generic_string() + "/Meshes";
    scn.inf = &inf;
    scn.height = 800;
    scn.width = 800;
    scn.fov = 20 * 3.14159265358979323846 / 180;
    scn.cfg1 = 14;
  }
  // Puts the camera where the planet's circumference on screen is c pixels.
  void look_at(nevo::planet_rec& p, double c) {
    const double a = c / (2 * 3.14159265358979323846);
    const double d = c > 0 ? scn.height * p.radius * 0.5 / (std::tan(scn.fov) * a) + p.radius : 1e30;
    scn.cam.pos = {p.pos.x, p.pos.y, p.pos.z - d};
  }
};

// A planet record named `name` with its drawing record.
struct planet {
  nevo::planet_rec p;
  nevo::drawplanetrec dp;
  explicit planet(const std::string& name, double radius = 1000) {
    p.name = nevo::make_short_name(name, ' ');
    p.radius = p.vis_radius = radius;
    p.draw = &dp;
  }
  ~planet() {
    nevo::release_set(dp.surface);
    nevo::release_set(dp.clouds);
    nevo::release_set(dp.lights);
  }
};

}  // namespace planettest
