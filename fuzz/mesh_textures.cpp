// A mesh file with its textures: the input is cut at "\n%%\n" into the mesh
// text and texture files; file k is written into a scratch texture folder
// under the name of the mesh's k-th texture (names that are no plain file
// name, or a folder and a file name, are skipped), then the mesh is read with
// that folder. Every slot that names a texture holds that texture's decoded
// pixels or none, and the notes name each texture that did not load.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "assets/grph.h"
#include "assets/grplib.h"

namespace fs = std::filesystem;

namespace {

// The scratch folder of this process, in memory when possible; emptied per input.
const fs::path& scratch() {
  static const fs::path dir = fs::path(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") /
                              ("nevo-fuzz-tex-" + std::to_string(::getpid()));
  return dir;
}

struct remove_at_exit {
  ~remove_at_exit() {
    std::error_code ec;
    fs::remove_all(scratch(), ec);
  }
} cleanup;

// A texture name the harness writes: "file" or "folder\file" (or with '/'),
// letters, digits, '.', '_' and '-' only, no "..", at most 64 characters.
bool writable_name(std::string_view n) {
  if (n.empty() || n.size() > 64 || n.find("..") != std::string_view::npos) return false;
  int seps = 0;
  for (char c : n) {
    if (c == '\\' || c == '/') {
      ++seps;
      continue;
    }
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  }
  return seps <= 1 && n.front() != '\\' && n.front() != '/' && n.back() != '\\' && n.back() != '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t cut = in.find("\n%%\n", at);
    parts.push_back(in.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
    if (cut == std::string_view::npos) break;
    at = cut + 4;
  }
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  fs::create_directories(scratch(), ec);
  nevo::register_image_formats();

  // The names the mesh gives its textures: the lines after its first
  // TEXTURES line (a quick look; the reader itself decides what it names).
  std::vector<std::string> names;
  const std::string_view mesh_text = parts[0];
  for (std::size_t at = 0, texts = std::string_view::npos; at < mesh_text.size() && names.size() + 1 < parts.size();) {
    const std::size_t nl = mesh_text.find('\n', at);
    std::string_view line = mesh_text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? mesh_text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (texts == std::string_view::npos) {
      if (line.substr(0, 8) == "TEXTURES") texts = 0;
      continue;
    }
    if (line.size() >= 2 && line.substr(line.size() - 2) == " D") line.remove_suffix(2);
    names.emplace_back(line);
  }
  for (std::size_t k = 0; k + 1 < parts.size() && k < names.size(); ++k) {
    std::string n = names[k];
    if (!writable_name(n)) continue;
    for (char& c : n)
      if (c == '\\') c = '/';
    const fs::path file = scratch() / n;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary).write(parts[k + 1].data(), static_cast<std::streamsize>(parts[k + 1].size()));
  }

  nevo::typmsh mesh;
  nevo::mesh_read_notes notes;
  if (!nevo::rdmsh_mem(mesh, parts[0], "fuzz.msh", scratch().string() + "/", &notes)) {
    if (notes.fault.empty() || mesh.loaded) __builtin_trap();  // not read: says why, record untouched
    return 0;
  }
  if (!notes.fault.empty() || notes.textures.size() > mesh.tex_names.size()) __builtin_trap();
  for (const nevo::typmshgrp& g : mesh.grps)
    for (const nevo::texslot* s : {&g.diffuse_slot, &g.nmlspec_slot, &g.light_slot}) {
      if (s->tex == -1) continue;
      if (s->tex < 1 || s->tex > mesh.tex_count) __builtin_trap();
      if (!s->pixels) {
        if (s->width || s->height) __builtin_trap();
        continue;
      }
      if (s->width <= 0 || s->height <= 0 ||
          s->pixels->size() != static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height) * 4)
        __builtin_trap();
    }
  return 0;
}
