// Planet set-up and planet resources: the drawing record of every planet
// (atmosphere and haze values, rings, the haze ring mesh) and its three
// texture sets (surface, clouds, night lights), loaded level by level from
// the planet texture files as the planet grows on screen and released when
// it shrinks to nothing. The tiles of each level lie over the shared sphere
// templates; drawing them is the planet renderer's job.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assets/grph.h"
#include "base/maths.h"
#include "core/nevodata.h"

namespace nevo {

struct roampl;  // a planet of the terrain engine (terrain/dynplntbase.h)
struct dpring;  // a ring particle field

// ---- the level table ----

// Texture levels a planet set can have.
constexpr int planet_levels = 8;

// Tiles (texture images) of one level 1..8; 0 for other levels.
int level_tiles(int level);
// Tiles of levels 1..level together (cum(0) = 0; levels above 8 count as 8).
int level_cum(int level);
// The highest level an image count completes: 1, 2, 3, 5, 13, 37, 137 and
// 501 or more give levels 1..8; any other count gives 0.
int level_of_count(int count);

// ---- the tile layout ----

// Where one tile of a level lies: the group of the level's sphere template,
// the mirror scale (+1 north, -1 the same patch turned into the south: x and
// y negated) and the longitude rotation in degrees about the polar axis.
struct tile_place {
  int group = 0;
  double scale = 1;
  double lng = 0;
};

// The place of tile j (0 .. level_tiles(level) - 1) of a level.
tile_place tile_layout(int level, int j);

// Longitude (radians, east positive, -pi at the left edge of an
// equirectangular map) and latitude of the point drawn with texture
// coordinates (u, v) of tile j of a level: the point of the tile's template
// group with those coordinates, mirrored and turned as the tile is drawn,
// seen from the planet's centre. u, v in 0..1, v = 0 at the top row of the
// tile image; outside the group's texture area, its nearest edge point.
vec2 tile_lnglat(int level, int j, double u, double v);

// The tile of a level drawn in a direction from the planet's centre, and the
// texture coordinates there: the inverse of tile_lnglat.
struct tile_point {
  int j = 0;
  double u = 0, v = 0;
};
tile_point tile_at(int level, double lng, double lat);

// One tile of a level: the template group it is drawn with, its texture and
// the bounds of the group (planet radii, template frame).
struct planet_tile {
  double lng = 0;                    // rotation about the polar axis, degrees
  double scale = 1;                  // +1, or -1 mirrored into the south
  std::int32_t tex = -1;             // GL texture name, -1 none
  std::int32_t flag_index = 0;       // this tile's entry in the flag table
  const typmshgrp* grp = nullptr;    // group of the level's sphere template
  vec3 bb_min, bb_max;
  vec3 centre;                       // centre of the bounding box
  double radius = 0;                 // larger distance from the centre to the two box corners
};

// The tiles of one level, built once per load.
struct level_slot {
  std::vector<planet_tile> tiles;
  std::int32_t count = 0;
  std::uint8_t built = 0;
};

// One entry of a tile-flag table: seven values, the flags in the second.
// Flags: (flags & 3) == 2 water, (flags & 3) == 3 water that shines at
// night, bit value 4 city lights.
using tile_flags = std::array<std::int32_t, 7>;

// A tile has a night-light image when (flags & 3) == 3 or flags & 4.
bool tile_lit(std::int32_t flags);

// Reads a tile-flag file, in either form: the "PLTA0100" header with a
// 32-bit count, first and last level and 16-bit entries; or, without it,
// first and last level in bytes 0 and 1 and one byte per tile of those
// levels. The table has level_cum(min(8, cfg1)) entries: the tiles before
// the first level get flags 1, the next ones the file's entries in order,
// the rest 0. Entries the file does not hold are not read. Also gives the
// file's last level. An empty table for a file too short for its header.
// What a flag file held against what it announced. A fault (a file too
// short for its header, levels that are not 1 <= first <= last <= 8) means
// the file cannot describe the tiles.
struct flag_file_check {
  std::uint64_t announced = 0;  // entries the header (or the levels) announce
  std::uint64_t held = 0;       // entries the file holds
  std::string fault;            // in words for a log line; empty for none
};
std::vector<tile_flags> parse_flag_file(std::span<const std::uint8_t> file, int cfg1, int& last_level,
                                        flag_file_check* check = nullptr);

// The highest level a number of images completes (level_cum(level) <= count).
int level_complete(int count);

// How the images of a set's file go to its tiles.
struct set_plan {
  std::vector<std::int32_t> tile_image;  // per tile, in level order: the index of its image, -1 none
  int level = 0;                         // the set's level with them
};
// The plan for `images` images read from a set's file, `whole` when the file
// read to its end (else they are the images before a damaged one). Night
// lights with a flag table hand the images in tile order to the lit tiles
// only, and their level is the highest (up to the table's last level and
// cfg1) whose lit tiles all received one; other sets take them in tile order.
// Otherwise a whole file's level follows from its image count (a count off
// the level table keeps the requested level) and a damaged file's is the
// highest level its images complete. No image gives level 0.
set_plan plan_set(int images, bool whole, bool night_lights, std::span<const tile_flags> flags, int flag_last_level,
                  int cfg1, int requested);

// ---- texture sets ----

// One texture set of a planet: surface, clouds or night lights.
struct opmeshrec {
  std::uint8_t flags_loaded = 0;     // the flag table has been made
  std::array<level_slot, planet_levels> levels;
  // One entry per tile (see tile_flags). The night-light set's come from the
  // flag file and describe the planet's tiles for every set (water, lights);
  // the other sets' hold plain land (1).
  std::vector<tile_flags> flags;
  std::int32_t flag_count = 0;       // tiles the flag file describes
  std::int32_t flag_last_level = 0;  // last level of the flag file
  std::int32_t tex_count = 0;        // textures loaded
  std::int32_t level = 0;            // current (loaded) level
  std::int32_t max_level = planet_levels;  // fixed by the first file read
  // No texture file was found: the set is not searched for again (a new
  // planet record, as at scene load, searches afresh).
  std::uint8_t file_missing = 0;
  std::uint8_t unusable = 0;         // its files are there but hold no usable image: not read again
  std::uint8_t gen_failed = 0;       // generating its textures failed: not tried again
  // Level in use, as the last update chose it; with a whole-sphere mesh, above
  // 0 while the planet is big enough on screen to draw the mesh.
  std::int32_t req_level = 0;
  std::vector<std::int32_t> tex;     // one GL texture per tile in level order; -1 none
  double rot_offset = 0;             // radians about the polar axis (the clouds' drift)
  // The whole-sphere mesh: drawn instead of tiles when the mesh file exists.
  typmsh sphere_mesh;
  std::uint8_t mesh_checked = 0;
  std::uint8_t mesh_exists = 0;
  std::uint8_t mesh_loaded = 0;
};

// Haze values of a planet with an atmosphere.
struct haze_rec {
  vec4f colour;            // r, g, b, and 255 in the fourth
  double radius = 0;       // metres
  double extent = 0;       // haze height, planet radii
  double density = 0;      // 0..1
  double outer_shift = 0;  // outer ring moved out by this (radii), with clouds
  double shift_alt = 0;    // metres: above it the outer shift applies
  double ring_factor = 0;  // the third haze ring's radius factor
  std::uint32_t tex = 0;   // haze texture
  std::uint8_t clouds = 0; // the planet has a cloud layer
};

// Segments of the haze ring.
constexpr int haze_segments = 64;
// cos(2 pi k / 64) and sin(2 pi k / 64), k = 0 .. 63.
extern const std::array<double, haze_segments> haze_cos;
extern const std::array<double, haze_segments> haze_sin;

// Everything the renderer draws a planet from, beyond its planet record.
struct drawplanetrec {
  std::uint8_t has_atm = 0;
  double atm_density_now = 0;   // atmosphere value at the camera
  double atm_value = 0;         // atmosphere record, byte 8
  double atm_limit = 0;         // atmosphere record, byte 56: distance from the centre where it ends
  vec4f atm_colour;             // atmosphere colour at the camera
  std::unique_ptr<haze_rec> haze;  // with an atmosphere only
  typmsh haze_mesh;             // three ring strips, positions set when drawn
  std::unique_ptr<roampl> terrain;  // the planet in the terrain engine, or none
  double near_limit = 0;        // max(R + 10000, 900000) metres
  std::uint8_t has_terrain_cfg = 0;
  std::uint8_t terrain_cfg_checked = 0;  // has_terrain_cfg has been looked up
  opmeshrec surface, clouds, lights;
  std::uint8_t gen_textures = 0;    // the terrain engine can make this planet's textures
  std::int32_t default_class = 0;   // N of the default texture files "plntdefault_N"
  std::unique_ptr<dpring> ring_field;  // ring particle field, or none
  typmsh ring_mesh;
  std::uint8_t has_rings = 0;
  std::array<std::int32_t, 3> ring_tex{-1, -1, -1};  // GL texture names, -1 not loaded
  std::uint8_t ring_file_missing = 0;  // no usable ring file was found: not searched for again
  std::vector<vec4f> ring_colours;  // ring colour profile, inner edge first
  double ring_inner = 0, ring_outer = 0;  // planet radii

  // Written by the frame composition and read by the planet renderer.
  double apparent_size = 0;         // pixels
  std::uint8_t nearest = 0;         // the planet nearest to the camera
  std::uint8_t front_haze_done = 0;
  double cloud_rot = 0;             // radians about the polar axis, added to the cloud set's offset

  // The mean colour of the surface (0 ... 1), once looked up: what the planet
  // shows when it is too small on screen for a disc.
  std::uint8_t surface_colour_known = 0;
  vec3 surface_colour{1, 1, 1};

  drawplanetrec();
  ~drawplanetrec();
};

// ---- operations ----

// Sets up every planet object of the simulator (at scene load): records,
// atmosphere and haze, rings, and a first texture choice.
void initplanets(nevoscene& scn);

// Texture level 0..10 for the planet's size on screen (0: under a pixel).
int plres(const nevoscene& scn, const planet_rec& p);

// Chooses a set's level, loads, builds tiles; returns the level in use.
int transopmesh(nevoscene& scn, planet_rec& p, opmeshrec& set, const std::string& suffix,
                const std::string& name);

// Loads a set's texture file for a level (or releases it for level 0); the
// level comes back capped at what the file holds.
void proc_lv1to8(nevoscene& scn, planet_rec& p, opmeshrec& set, int& level, const std::string& suffix,
                 const std::string& name);

// Builds the tiles of levels 1..level that are not built yet.
void build_level_tiles(opmeshrec& set, int level);

// The mean colour (0 ... 1) of the planet's surface texture: of the first
// (whole-planet) image of its surface file, looked up once; without a file
// the colour of its atmosphere's glow, white without one. Reads the file on
// the first call for a planet.
vec3 planet_surface_colour(const nevoscene& scn, planet_rec& p);

// Deletes a set's textures and tiles (current level 0).
void release_set(opmeshrec& set);

// Per frame, from the planet loop: each returns the level in use.
int updoplanet_grnd(nevoscene& scn, planet_rec& p);
int updoplanet_clds(nevoscene& scn, planet_rec& p);
int updoplanet_lgts(nevoscene& scn, planet_rec& p);

// Loads the ring textures and colour profile and builds the ring mesh.
void updoplanetring(nevoscene& scn, planet_rec& p);

// Haze record radius and texture: name + "_Horizon.dds" or the default haze.
void mkhaze(nevoscene& scn, haze_rec& h, double radius, const std::string& name);

// Haze values from the simulator's atmosphere record and planet parameters.
void plntatm(haze_rec& h, const planet_rec& p);

// Builds the haze ring mesh (three white strips of 128 vertices, 130 indices).
void make_haze_mesh(typmsh& mesh);

// The atmosphere values of a planet at the camera and its clouds' drift, for
// the frame preparation (after the planet's position is taken).
void update_planet_atm(planet_rec& p);

}  // namespace nevo
