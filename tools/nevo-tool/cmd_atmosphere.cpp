// nevo-tool atmosphere: the precomputed scattering tables of the Earth sky
// (transmittance.bin, irradiance.bin, inscatter.bin) that the renderer loads
// from the texture folder, and a reference picture of the sky they describe.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "atmosphere_reference.h"
#include "atmosphere_tables.h"
#include "command.h"
#include "png_writer.h"

namespace {

// Runs one of two subcommands that meet only through the table files on disk: build computes the
// scattering tables and writes them into a folder, render reads such a folder back, derives a sky
// light from the tables and writes a PNG picture. Both check their arguments before any heavy
// work, and return 2 when these are wrong, 1 when a file step fails and 0 on success. Progress,
// timings and errors go to stderr.
const char* const usage =
    "  atmosphere build DIR [--orders N] [--threads N]\n"
    "      write transmittance.bin, irradiance.bin and inscatter.bin into DIR (created when\n"
    "      missing): scattering orders 1 ... N (default 4), on N threads (default: all)\n"
    "  atmosphere render TABLES OUT.png --view ALT LAT LON HEADING PITCH FOV --sun AZ EL [--size WxH]\n"
    "      [--albedo A] [--threads N]\n"
    "      a reference picture of the sky and ground from the tables in folder TABLES, computed\n"
    "      on the CPU by integrating along every pixel's ray: camera ALT km above the model\n"
    "      ground (radius 6360 km) at LAT, LON degrees, looking HEADING degrees from north\n"
    "      towards east and PITCH above the horizontal with a vertical field of view of FOV\n"
    "      degrees; the sun at azimuth AZ and elevation EL seen from there; the ground a plain\n"
    "      reflector of albedo A (default 0.1); size default 640x400";

// Takes a whole decimal number or nothing: strtol must stop at the terminator, so "12x" fails, and
// the *text test refuses an empty string, where strtol stops there too. The limit of a million
// keeps the cast to int exact and also catches the clamped result of an overflow. out changes only
// on success.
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
  // Starts at -1, which no fraction from 0 up gives, so the first call prints.
  int tenth = -1;
  void operator()(const std::string& s, double f) {
    // Truncates: 0.37 gives tenth 3, printed as 30%, and nothing more appears until 0.4 or another
    // stage.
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
    // Points at the field to fill, so an option left out keeps the default of generator_params. An
    // unknown option gives null, which the next test catches before the pointer is used.
    int* target = a == "--orders" ? &p.orders : a == "--threads" ? &p.threads : nullptr;
    if (!target || i + 1 >= argc || !parse_int(argv[i + 1], *target)) {
      std::fprintf(stderr, "usage:\n%s\n", usage);
      return 2;
    }
    ++i;
  }
  // An empty string means the parameters are acceptable. This comes before the folder is created,
  // so refused values leave nothing on disk.
  if (const std::string bad = atmo::check_params(p); !bad.empty()) {
    std::fprintf(stderr, "atmosphere: %s\n", bad.c_str());
    return 2;
  }
  std::error_code ec;
  // The error_code form does not throw for a file system error; the directory test below decides,
  // so an existing folder passes and a plain file of that name does not.
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "atmosphere: cannot create %s\n", dir.c_str());
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  progress_printer show;
  // The lambda refers to show, so the stage and tenth last printed are kept in one place however
  // the callback is passed on.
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

// strtod also reads "inf" and "nan" and turns "1e999" into infinity; isfinite refuses all three.
// out is written even on failure, so use it only after a true result.
bool parse_double(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return *text && !*end && std::isfinite(out);
}

bool parse_size(const char* text, int& w, int& h) {
  const std::string s = text;
  const auto x = s.find('x');
  // "640x400" splits into 640 and 400, while "640x" fails on its empty second half. The range
  // tests stand last because w and h are known only once both halves have parsed.
  return x != std::string::npos && parse_int(s.substr(0, x).c_str(), w) && parse_int(s.substr(x + 1).c_str(), h) &&
         w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

// What render reads from its arguments; false on anything it does not know.
bool parse_render(int argc, char** argv, atmo::reference_view& v, double& albedo, int& threads) {
  bool view = false, sun = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    // Arguments after this one. An option with too few values matches no branch and ends in the
    // final else.
    const int left = argc - i - 1;
    if (a == "--view" && left >= 6) {
      // The order must stay that of the usage text: ALT LAT LON HEADING PITCH FOV.
      double* f[6] = {&v.altitude, &v.lat, &v.lon, &v.heading, &v.pitch, &v.fov};
      for (int k = 0; k < 6; ++k)
        if (!parse_double(argv[i + 1 + k], *f[k])) return false;
      i += 6;
      view = true;
    } else if (a == "--sun" && left >= 2) {
      if (!parse_double(argv[i + 1], v.sun_azimuth) || !parse_double(argv[i + 2], v.sun_elevation)) return false;
      i += 2;
      sun = true;
    } else if (a == "--size" && left >= 1) {
      if (!parse_size(argv[++i], v.width, v.height)) return false;
    } else if (a == "--albedo" && left >= 1) {
      if (!parse_double(argv[++i], albedo) || albedo < 0 || albedo > 1) return false;
    } else if (a == "--threads" && left >= 1) {
      if (!parse_int(argv[++i], threads) || threads < 0 || threads > 256) return false;
    } else {
      return false;
    }
  }
  // Both --view and --sun are required. Altitude and field of view are checked here because the
  // --view branch stores any finite number.
  return view && sun && v.altitude >= 0 && v.fov > 0 && v.fov < 180;
}

int render(int argc, char** argv) {
  atmo::reference_view v;
  double albedo = atmo::ground_albedo;
  // 0 stands for no --threads option; parse_render accepts it as a value as well.
  int threads = 0;
  // The first two arguments are the table folder and the picture, so options start at the third.
  if (argc < 2 || !parse_render(argc - 2, argv + 2, v, albedo, threads)) {
    std::fprintf(stderr, "usage:\n%s\n", usage);
    return 2;
  }
  atmo::tables t;
  std::string error;
  if (!atmo::read(argv[0], t, error)) {
    std::fprintf(stderr, "atmosphere: %s\n", error.c_str());
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const atmo::sky_light sky = atmo::make_sky_light(t, threads);
  const std::vector<std::uint8_t> rgba = atmo::render(t, sky, v, albedo, threads);
  if (!host::png_write_rgba(argv[1], v.width, v.height, rgba)) {
    std::fprintf(stderr, "atmosphere: cannot write %s\n", argv[1]);
    return 1;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "atmosphere: %dx%d reference picture written to %s in %.1f s\n", v.width, v.height, argv[1], s);
  return 0;
}

int run(int argc, char** argv) {
  if (argc >= 1 && std::string(argv[0]) == "build") return build(argc - 1, argv + 1);
  if (argc >= 1 && std::string(argv[0]) == "render") return render(argc - 1, argv + 1);
  std::fprintf(stderr, "usage:\n%s\n", usage);
  return 2;
}

}  // namespace

NEVO_TOOL_COMMAND("atmosphere", usage, run);
