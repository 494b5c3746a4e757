// nevo-tool stars: the star catalogue "Star.bin" (12-byte records: ecliptic
// longitude and latitude in radians, visual magnitude; float32 little-endian)
// made from the Bright Star Catalogue as xplanet ships it, and a look at one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "assets/grplib.h"
#include "base/asys.h"
#include "command.h"
#include "render/nevosky.h"

namespace {

const char* const usage =
    "  stars convert BSC OUT.bin\n"
    "      convert xplanet's Bright Star Catalogue (lines of declination in degrees,\n"
    "      right ascension in hours, magnitude; '#' comments) into the star file:\n"
    "      ecliptic longitude and latitude (J2000 obliquity), brightest first\n"
    "  stars info FILE [N]\n"
    "      record count, magnitude range and the first N records (default 5) in degrees";

// The file stores radians, while the catalogue gives degrees and hours and info prints degrees, so
// this factor is used in both directions.
constexpr double pi = std::numbers::pi;
// Mean obliquity of the ecliptic at J2000: 23 deg 26' 21.448".
constexpr double obliquity = (23 + 26 / 60.0 + 21.448 / 3600.0) * pi / 180;

// One star between parsing and writing: angles in radians, held as double so that the narrowing to
// float32 happens once, in put_float.
struct star {
  double lng, lat, mag;
};

// Equatorial (right ascension, declination; radians) to ecliptic (longitude in (-pi, pi], latitude).
star to_ecliptic(double ra, double dec, double mag) {
  // A star at 6 h right ascension whose declination equals the obliquity lies on the ecliptic: the
  // two terms of sin_lat cancel, giving latitude 0, and the longitude comes out as 90 degrees.
  const double se = std::sin(obliquity), ce = std::cos(obliquity);
  const double sin_lat = std::sin(dec) * ce - std::cos(dec) * se * std::sin(ra);
  // Rounding can push the sine slightly past 1 near an ecliptic pole, where asin would return NaN.
  const double lat = std::asin(std::clamp(sin_lat, -1.0, 1.0));
  // Both atan2 arguments are the usual ones divided by cos(dec), which is not negative for
  // declinations within 90 degrees, so the quadrant is kept.
  const double lng = std::atan2(std::sin(ra) * ce + std::tan(dec) * se, std::cos(ra));
  return {lng, lat, mag};
}

void put_float(std::string& out, double v) {
  // Shifting the bit pattern, lowest byte first, gives the same file whatever the host's byte
  // order: 1.0 is 0x3f800000 and is written as 00 00 80 3f.
  const float f = static_cast<float>(v);
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  for (int i = 0; i < 4; ++i) out += static_cast<char>(u >> (8 * i));
}

int convert(const std::string& in_name, const std::string& out_name) {
  std::string text;
  if (!nevo::read_whole_file(in_name, text)) {
    std::fprintf(stderr, "stars: cannot read %s\n", in_name.c_str());
    return 1;
  }
  std::istringstream in(text);
  std::vector<star> stars;
  int line_no = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_no;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    double dec = 0, ra_hours = 0, mag = 0;
    // One bad line rejects the whole input, and since the output is opened only after the loop, an
    // existing file stays untouched. Text after the third field is ignored.
    if (!(fields >> dec >> ra_hours >> mag) || std::fabs(dec) > 90 || ra_hours < 0 || ra_hours > 24) {
      std::fprintf(stderr, "stars: %s line %d is not 'Dec RA Mag'\n", in_name.c_str(), line_no);
      return 1;
    }
    stars.push_back(to_ecliptic(ra_hours * 15 * pi / 180, dec * pi / 180, mag));
  }
  // The renderer keeps the first stars brighter than its limit, so brightest first.
  std::stable_sort(stars.begin(), stars.end(), [](const star& a, const star& b) { return a.mag < b.mag; });
  std::string bytes;
  bytes.reserve(stars.size() * 12);
  for (const star& s : stars) {
    put_float(bytes, s.lng);
    put_float(bytes, s.lat);
    put_float(bytes, s.mag);
  }
  std::ofstream out(out_name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test below covers a failed open, write or flush alike.
  out.close();
  if (!out) {
    std::fprintf(stderr, "stars: cannot write %s\n", out_name.c_str());
    return 1;
  }
  std::printf("%zu stars written to %s\n", stars.size(), out_name.c_str());
  return 0;
}

int info(const std::string& name, int n) {
  std::vector<std::uint8_t> bytes;
  if (!nevo::read_image_file(name, bytes)) {
    std::fprintf(stderr, "stars: cannot read %s\n", name.c_str());
    return 1;
  }
  const auto records = nevo::parse_star_catalogue(bytes);
  double lo = 0, hi = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    // The first record seeds both limits; an empty catalogue leaves them at 0.
    if (i == 0 || records[i].mag < lo) lo = records[i].mag;
    if (i == 0 || records[i].mag > hi) hi = records[i].mag;
  }
  std::printf("records %zu, trailing bytes %zu, magnitudes %.3f ... %.3f\n", records.size(), bytes.size() % 12, lo,
              hi);
  // A zero or negative n prints no records, and testing it first keeps the cast to size_t from
  // seeing a negative i.
  for (int i = 0; i < n && static_cast<size_t>(i) < records.size(); ++i)
    std::printf("#%d lng %.4f lat %.4f mag %.3f\n", i, records[static_cast<size_t>(i)].lng * 180 / pi,
                records[static_cast<size_t>(i)].lat * 180 / pi, records[static_cast<size_t>(i)].mag);
  return 0;
}

int run(int argc, char** argv) {
  // argv[0] is the subcommand, not the program name. The result is 0 for success, 1 for a file
  // that cannot be read or written, and 2 for wrong usage.
  if (argc == 3 && std::strcmp(argv[0], "convert") == 0) return convert(argv[1], argv[2]);
  if ((argc == 2 || argc == 3) && std::strcmp(argv[0], "info") == 0)
    return info(argv[1], argc == 3 ? std::atoi(argv[2]) : 5);
  std::fprintf(stderr, "usage:\n%s\n", usage);
  return 2;
}

}  // namespace

NEVO_TOOL_COMMAND("stars", usage, run);
