// The star background and the suns: the star catalogue "Star.bin" turned into
// one block of coloured points, the points drawn behind everything else, each
// sun drawn as a point or as a glare disc with a halo, and the sun light
// (GL light 0) placed at the nearest sun.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/maths.h"
#include "core/nevodata.h"

namespace nevo {

// At most this many stars are kept, brightest catalogue order first.
constexpr int max_stars = 5000;

// A block of star points. The guard holds magic_star_block while the block is valid.
struct startyp {
  std::int32_t reserved = 0;
  std::uint32_t guard = magic_star_block;
  std::vector<vec3f> positions;
  std::vector<vec4f> colours;  // RGBA, 0 ... 1
  std::vector<std::uint16_t> indices;  // point i uses index i
  std::int32_t count = 0;
  vec3 centre;
  double radius = 0;  // bounding sphere; 0 = never culled
};

// How magnitudes become brightness, as the simulator hands it over (host
// configuration code 12): a 32-byte block of three doubles and a flag byte.
struct star_params {
  double m_hi = 0;    // brightest magnitude: brightness 1
  double m_lo = 0;    // faintest magnitude drawn: brightness b_min
  double b_min = 0;   // dimmest brightness
  bool log_map = false;
};

// The parameters from the 32-byte host block; null gives the defaults above.
star_params star_params_from(const void* block);

// The parameters the stars were last loaded with (load_stars); before any
// load a scale from magnitude -1 (brightness 1) to 6.5 (0.1), linear. The
// points of far planets take their brightness from the same scale.
const star_params& star_scale();

// Brightness 0 ... 1 of a star of magnitude m, linear or logarithmic in m,
// held to [b_min, 1].
double star_brightness(const star_params& p, double m);

// One catalogue record (12 bytes: longitude, latitude in radians and the
// visual magnitude, float32 little-endian).
struct star_record {
  float lng = 0, lat = 0, mag = 0;
};

// The records of a catalogue image; a trailing partial record is ignored.
std::vector<star_record> parse_star_catalogue(std::span<const std::uint8_t> bytes);

// Magnitudes beyond +-30 belong to no star a catalogue lists.
constexpr double max_star_magnitude = 30;

// A record is a star when its numbers are finite, its latitude within +-pi/2,
// its longitude within +-2 pi and its magnitude within +-max_star_magnitude.
bool is_star(const star_record& r);

// What a catalogue held: its whole records, those of them that are no star,
// and the bytes after the last whole record.
struct star_catalogue_check {
  std::size_t records = 0;
  std::size_t no_star = 0;
  std::size_t trailing = 0;
};

// The star block of a catalogue image: in file order the first max_stars
// stars brighter than m_lo; records that are no star are skipped and counted.
std::unique_ptr<startyp> make_star_block(const star_params& params, std::span<const std::uint8_t> bytes,
                                         star_catalogue_check& check);

// Builds the star block from a catalogue file and puts it into scn.stars
// (replacing any earlier block); one log line when records were skipped or
// bytes left over. Raises when the file cannot be read.
void load_stars(nevoscene& scn, const star_params& params, const std::string& file);
// The same with the simulator's parameters and "Star.bin" of the working folder.
void load_stars(nevoscene& scn);

// Draws the star points (only while the sky brightness is below 0.6).
void do_sky_render(nevoscene& scn);
// Draws the suns and puts light 0 at the nearest one.
void Renderstar(nevoscene& scn);
// do_sky_render, then Renderstar; faults are logged, never passed on.
void sky_render(nevoscene& scn);

}  // namespace nevo
