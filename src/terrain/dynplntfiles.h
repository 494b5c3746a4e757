// Readers of the terrain configuration (gravik.cfg, the per-planet terrain
// files, the crater files and the surface-base folders) and of the height and
// colour sources: heightmaps, colour maps, surface tiles and their index, the
// planet texture; and the interpolators over them. Every file reader checks
// the sizes a file declares against what it holds and refuses, with a logged
// error, what does not fit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assets/dds.h"
#include "terrain/dynplntbase.h"

namespace nevo {

// Resets `ocfg` to its defaults and reads gravik.cfg from the current directory.
void LdGlobCfg();

// Per-planet configuration from <configs>\<name>.cfg, or the planet set-up
// procedure when there is none; then the compile of the function and the bases.
// A function that does not compile fails through the language's handler.
void LdPlCfg(roampl& pl, const std::string& name, double radius);

// The planet has a terrain file of its own (<configs>\<name>.cfg).
bool HasPlCfg(const std::string& name);

// Appends the planet's surface bases, shaped by its crater file.
void LdBaseList(roampl& pl);

// Adds a flat rectangle given in degrees, in the first inactive slot or at the end.
void GetFlat(roampl& pl, double lat0, double lat1, double lon0, double lon1, const std::string& name);

// Names in a folder matching a wildcard pattern ("folder\*.*"; case-insensitive,
// '\' or '/' separators) whose attributes share a bit with the mask (1 read-only,
// 2 hidden, 16 folder, 32 file), without "." and "..", in the file system's order.
std::vector<std::string> ListDir(const std::string& pattern, int mask);

// ---- map entries and loaders ----

// Reads the map entries of the planet's terrain file (heightmaps, colour maps,
// surface tiles), sets up the tree (RmPlInit) and makes the planet active.
void LdSurfList(roampl& pl);
// Only the map entries of the planet's terrain file: the sources its colour
// and height functions read, without the tree.
void LdSurfMaps(roampl& pl);

// Local heightmaps from heightmap folder \ file + extension, each into the first
// inactive slot of the list: an image through the image loader (.bmp, sample =
// red byte x 128), an 8-bit BMP read directly (.bmp, sample = signed byte x 128)
// and a .hei file. Angles in degrees; scale is metres of sample 32768.
// False (and a notice or an error in the log) when nothing was added.
bool GetHMap(roampl& pl, const std::string& file, double lat0, double lat1, double lon0, double lon1,
             double scale, int mode, int flags, const std::string& name);
bool GetH8Map(roampl& pl, const std::string& file, double lat0, double lat1, double lon0, double lon1,
              double scale, int mode, int flags, const std::string& name);
bool GetHeiHMap(roampl& pl, const std::string& file, double lat0, double lat1, double lon0, double lon1,
                double scale, int mode, int flags, const std::string& name);
// A colour map (texture folder + "2" first, .bmp before .dds) into the first
// inactive slot of the colour-map list. Angles in degrees.
bool GetCMap(roampl& pl, const std::string& file, double lat0, double lat1, double lon0, double lon1, int mode,
             int pass, const std::string& name);
// A surface tile colour map of the tile grid of a level (key: the entry's key text).
bool GetCTile(roampl& pl, int level, int lonidx, int latidx, const std::string& key);
// Tile file name: name_level_W0003_N0045 for longitude index -3, latitude index 45.
std::string tile_name(const std::string& planet, int level, int lonidx, int latidx);

// The global heightmap heightmap folder \ name-lvN.hei for N from the planet's
// global heightmap level down to 1; the level becomes the one found.
void LdGlobalHmap(roampl& pl);
// The surface tile tree (<name>_tile.tex with its index <name>_tile.bin).
void LdTileTree(roampl& pl);
// The planet texture bands from <name>.tex (or the default planet texture).
void LdPlTex(roampl& pl);

// ---- file parsers (bytes of a whole file) ----

// A parse result: the reason when refused, a note when taken with a remark.
struct map_read {
  bool ok = false;
  std::string why;   // refusal
  std::string note;  // taken, but the file does not match its header exactly
};

// .hei: 32-bit width, 32-bit height, then width x height signed 16-bit samples,
// row 0 north. A file of another length keeps the samples it holds (note set).
map_read read_hei(std::span<const std::uint8_t> file, std::int32_t& w, std::int32_t& h,
                  std::vector<std::int16_t>& samples);
// 8-bit BMP heightmap: W x H pixel bytes after the headers and the palette, in
// file order, each a signed byte x 128.
map_read read_h8bmp(std::span<const std::uint8_t> file, std::int32_t& w, std::int32_t& h,
                    std::vector<std::int16_t>& samples);
// Tile index: optional "PLTS" header of 8 bytes, a 32-bit record count, the records.
map_read read_tile_index(std::span<const std::uint8_t> file, std::vector<tilerec>& records);
// The planet texture bands of a .tex file's images (RGBA, 256 x 256 from level 4 on);
// empty for an image count that names no level.
map_read make_tex_bands(const std::vector<dds_image>& images, std::vector<pltexband>& bands, std::int32_t& rows);

// ---- interpolators ----

// Bilinear height sample (a whole number) at a latitude and longitude of the map.
double InterHmap(const hmaptyp& m, double lat, double lon);
// Bilinear colour of the map on red, green and blue; alpha 255.
std::uint32_t InterCMap(const cmaptyp& m, double lat, double lon);
// Colour of the surface tile under a point of the tile tree; false when no tile covers it.
bool intertilex(roampl& pl, double lat, double lon, std::uint32_t& colour);

}  // namespace nevo
