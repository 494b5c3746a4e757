// nevo-tool atmosphere: the precomputed scattering tables of the Earth sky
// (transmittance.bin, irradiance.bin, inscatter.bin) that the renderer loads
// from the texture folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "atmosphere_tables.h"
#include "command.h"

namespace {

const char* const usage =
    "  atmosphere build DIR [--orders N] [--threads N]\n"
    "      write transmittance.bin, irradiance.bin and inscatter.bin into DIR (created when\n"
    "      missing): scattering orders 1 ... N (default 4), on N threads (default: all)";

bool parse_int(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < -1000000 || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

// One line per stage and per tenth of it, so that a log shows the work moving.
struct progress_printer {
  std::string stage;
  int tenth = -1;
  void operator()(const std::string& s, double f) {
    const int t = static_cast<int>(f * 10);
    if (s == stage && t == tenth) return;
    stage = s;
    tenth = t;
    std::fprintf(stderr, "atmosphere: %s %3d%%\n", s.c_str(), t * 10);
  }
};

int build(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage:\n%s\n", usage);
    return 2;
  }
  const std::string dir = argv[0];
  atmo::generator_params p;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    int* target = a == "--orders" ? &p.orders : a == "--threads" ? &p.threads : nullptr;
    if (!target || i + 1 >= argc || !parse_int(argv[i + 1], *target)) {
      std::fprintf(stderr, "usage:\n%s\n", usage);
      return 2;
    }
    ++i;
  }
  if (const std::string bad = atmo::check_params(p); !bad.empty()) {
    std::fprintf(stderr, "atmosphere: %s\n", bad.c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "atmosphere: cannot create %s\n", dir.c_str());
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  progress_printer show;
  const atmo::tables t = atmo::build(p, [&](const std::string& s, double f) { show(s, f); });
  std::string error;
  if (!atmo::write(t, dir, error)) {
    std::fprintf(stderr, "atmosphere: %s\n", error.c_str());
    return 1;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "atmosphere: tables written to %s in %.1f s\n", dir.c_str(), s);
  return 0;
}

int run(int argc, char** argv) {
  if (argc >= 1 && std::string(argv[0]) == "build") return build(argc - 1, argv + 1);
  std::fprintf(stderr, "usage:\n%s\n", usage);
  return 2;
}

}  // namespace

NEVO_TOOL_COMMAND("atmosphere", usage, run);
