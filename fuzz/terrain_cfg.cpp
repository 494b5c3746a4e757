// Fuzzes the terrain configuration readers. The input is cut at "\n%%\n" into
// gravik.cfg, the planet's terrain file, its crater file and one base file,
// which are written into a private folder; then the global and planet
// configuration are loaded and the planet's function is evaluated.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/failure.h"
#include "terrain/dynplntfiles.h"
#include "terrain/parser.h"

namespace {

void quiet(int, const std::string&) {}

void put(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// The private folder lives as long as the process.
struct private_dir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("nevo-fuzz-terrain-" + std::to_string(std::random_device()()));
  private_dir() {
    std::filesystem::create_directories(path / "config" / "terrain");
    std::filesystem::create_directories(path / "config" / "Earth" / "Base");
    nevo::set_polis_fail_handler(&quiet);
    nevo::init_global_noise();
  }
  ~private_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nevo;
  namespace fs = std::filesystem;
  static const private_dir dir;
  const fs::path& root = dir.path;

  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string part[4];
  std::size_t at = 0;
  for (int k = 0; k < 4 && at <= input.size(); ++k) {
    const std::size_t cut = k < 3 ? input.find("\n%%\n", at) : std::string::npos;
    part[k] = input.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
    at = cut == std::string::npos ? input.size() + 1 : cut + 4;
  }
  put(root / "gravik.cfg", part[0]);
  put(root / "config" / "terrain" / "Earth.cfg", part[1]);
  put(root / "config" / "terrain" / "Earth.crater", part[2]);
  put(root / "config" / "Earth" / "Base" / "base.cfg", part[3]);

  polis_unload();
  init_polis();
  register_terrain_builtins();
  // The readers work in the current directory; libFuzzer's own paths are
  // relative to the caller's, so step in only for the run.
  const fs::path caller = fs::current_path();
  fs::current_path(root);
  ReadCfgText(part[1], size & 1, '=');
  try {
    LdGlobCfg();
    roampl pl;
    LdPlCfg(pl, "Earth", 6371000);
    EvalFn(global_noise, vec3{1000, 2000, 6371000}, pl.code);
    if (pl.getcloud) pl.getcloud(pl, vec3{1, 2, 3});
  } catch (const failure&) {
  }
  fs::current_path(caller);
  return 0;
}
