/*
 * Reads the terrain engine's settings and a planet's configuration, then loads its height maps,
 * colour maps and texture tiles and samples them by latitude and longitude. LdGlobCfg comes first,
 * because the folders it puts in the shared ocfg are the ones the planet loaders search. LdPlCfg
 * then fills the roampl from the planet's file and ends with its bases; the map, tile and texture
 * loaders build on the name, folders and levels found there. The loaders leave plain sample arrays
 * in the planet, which InterHmap, InterCMap and intertilex blend between four neighbours. Most
 * tiles are not read at load time: intertilex fetches a tile's pixels when a point first falls on
 * it and keeps them in the planet's cache.
 */
#include "terrain/dynplntfiles.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <limits>

#include "assets/grplib.h"
#include "base/asys.h"
#include "core/log.h"
#include "platform/platform.h"
#include "terrain/dynplnttools.h"
#include "terrain/dynplntutil.h"
#include "terrain/parser.h"

namespace nevo {

namespace {

// Configuration files give angles in degrees and the planet's rectangles are kept in radians;
// multiplying by this converts them.
constexpr double deg = 3.14159265358979323846 / 180;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Cuts blanks and tabs from both ends only, so blanks inside a name stay. A text of nothing but
// blanks ends with a equal to b and gives an empty string.
std::string trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && is_blank(s[a])) ++a;
  while (b > a && is_blank(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

// Changes A to Z only and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Keys are compared in this form, so "LevLimit " in a file finds levlimit.
std::string key_of(const parserectyp& e) { return lowered(trimmed(e.name)); }

std::string num_text(std::int32_t v) { return std::to_string(v); }
std::string num_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Decimal real of a crater-file field; anything that is not a number reads 0.
double field_real(std::string_view s) {
  // from_chars takes a leading minus but no plus, hence the skipped '+'. Characters after the
  // number are ignored: "12.5km" reads 12.5. A number out of a double's range reads 0.
  std::string t = trimmed(s);
  std::size_t start = (!t.empty() && t[0] == '+') ? 1 : 0;
  double v = 0;
  auto r = std::from_chars(t.data() + start, t.data() + t.size(), v);
  return r.ec == std::errc() ? v : 0;
}

// Integer of a crater-file field: optional sign and the leading digits; 0 without digits.
std::int32_t field_int(std::string_view s) {
  // Characters after the digits are ignored, so "3x" reads 3.
  std::string t = trimmed(s);
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  long long v = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    v = v * 10 + (t[i++] - '0');
    // Holding v at the 32-bit maximum after each digit keeps a long row of digits from overflowing
    // the long long; the smallest result is therefore -2147483647.
    if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(neg ? -v : v);
}

bool file_is_there(const std::string& path) { return file_problem(path).empty(); }

// Splits at line feeds and drops one carriage return before each, so both line end styles read
// alike. A last line without a line feed still counts, and a final line feed adds no empty line.
std::vector<std::string> text_lines(const std::string& path) {
  std::string all;
  read_whole_file(path, all);  // a file that cannot be read gives no lines
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// One line of a .crater file. LdBaseList reads a depth or size of 0 as "keep the base's own
// value", while a mode whose low three bits are 0 switches the base off.
struct crater_entry {
  std::string name;
  double depth = 0;
  std::int32_t mode = 0;
  double size = 0;
};

// Keeps the lines in file order, which matters when a name occurs twice, because LdBaseList
// applies the entries one after another.
std::vector<crater_entry> read_craters(const std::string& path) {
  std::vector<crater_entry> out;
  for (const std::string& line : text_lines(path)) {
    if (line.compare(0, 2, "//") == 0) continue;
    // A blank line would otherwise name the bases that have no name.
    if (trimmed(line).empty()) continue;
    // Fields a line does not have stay empty and read as 0. "Alpha, 50, 3" gives the name "alpha",
    // depth 50, mode 3 and size 0; "Alpha, 50" leaves mode 0 and so switches that base off.
    std::string_view f[4];
    std::string_view rest(line);
    for (int k = 0; k < 4 && !rest.empty(); ++k) {
      const std::size_t c = rest.find(',');
      f[k] = rest.substr(0, c);
      rest = c == std::string_view::npos ? std::string_view() : rest.substr(c + 1);
    }
    out.push_back({lowered(trimmed(f[0])), field_real(f[1]), field_int(f[2]), field_real(f[3])});
  }
  return out;
}

// Compares without regard to ASCII case; '?' stands for any one character and '*' for any run, the
// empty one included.
bool wild_match(const char* p, const char* s) {
  for (; *p; ++p, ++s) {
    // Runs of stars are first reduced to one, and a star at the end accepts whatever is left.
    // Otherwise the rest of the pattern is tried against each remaining tail of the name, one
    // recursion per tail.
    if (*p == '*') {
      while (p[1] == '*') ++p;
      if (!p[1]) return true;
      for (; *s; ++s)
        if (wild_match(p + 1, s)) return true;
      return false;
    }
    if (!*s) return false;
    const char a = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
    const char b = *s >= 'A' && *s <= 'Z' ? static_cast<char>(*s - 'A' + 'a') : *s;
    if (a != '?' && a != b) return false;
  }
  // The pattern is used up here, so it matches only if the name is used up too.
  return !*s;
}

// Windows patterns: a trailing ".*" also matches names without an extension.
bool name_matches(const std::string& pattern, const std::string& name) {
  // With "*.*" the name "readme" fails the first test for want of a dot; the pattern is then cut
  // to "*", which matches.
  if (wild_match(pattern.c_str(), name.c_str())) return true;
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
    return wild_match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  return false;
}

// Builds a bit mask for ListDir: 16 directory, 32 regular file, 1 not writable by its owner, 2
// name starting with a dot. Links count as what they point to. An entry whose status cannot be
// read gives 0 and so passes no mask.
int attributes_of(const std::filesystem::directory_entry& e, const std::string& name) {
  std::error_code ec;
  const auto st = e.status(ec);
  if (ec) return 0;
  int a = 0;
  if (std::filesystem::is_directory(st))
    a |= 16;
  else if (std::filesystem::is_regular_file(st))
    a |= 32;
  if ((st.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none) a |= 1;
  if (!name.empty() && name[0] == '.') a |= 2;
  return a;
}

}  // namespace

// A number of gravik.cfg within lo ... hi, else its default with a log line
// (a budget of 0 or less would stop the engine without a word).
template <class T>
void take_in_range(T& field, T value, T lo, T hi, const parserectyp& e) {
  // Both limits are allowed values, and a NaN fails the comparison and is refused. A refused value
  // leaves the field as it stands, so when a key is given twice an earlier accepted value survives
  // a bad later one. T is deduced from four arguments, so the limits must have the field's own
  // type.
  if (value >= lo && value <= hi) {
    field = value;
    return;
  }
  log_line("LdGlobCfg", "gravik.cfg: " + trimmed(e.name) + " = " + trimmed(e.value) + " is outside " + num_text(lo) +
                            " ... " + num_text(hi) + "; " + num_text(field) + " is used");
}

// Starts again from the defaults, so keys that are absent from the file do not keep values of an
// earlier load. A missing file is accepted silently; one that is there but cannot be read is
// logged.
void LdGlobCfg() {
  ocfg = typocfg{};
  const std::string file = platform::resolve_path("gravik.cfg");
  std::string text, why;
  if (!read_whole_file(file, text, &why) && why != missing_file)
    log_line("LdGlobCfg", "File \"gravik.cfg\" " + why + "; the terrain engine's defaults are used");
  constexpr std::int32_t most_us = 10000000;  // 10 s for any one time budget
  for (const parserectyp& e : ReadCfgText(text, true, '=')) {
    const std::string k = key_of(e);
    if (k == "maxpolycount") {
      take_in_range(ocfg.maxpolycount, e.ival, 1, 100000000, e);
    } else if (k == "balance_t") {
      take_in_range(ocfg.balance_t, e.ival, 1, most_us, e);
    } else if (k == "textures_t") {
      take_in_range(ocfg.textures_t, e.ival, 1, most_us, e);
    } else if (k == "main_t") {
      take_in_range(ocfg.main_t, e.ival, 1, most_us, e);
    } else if (k == "pri_calt_t") {
      take_in_range(ocfg.pri_calt_t, e.ival, 1, most_us, e);
    } else if (k == "reflection") {
      // A value other than these four leaves the reflection setting as it was.
      const std::string v = lowered(trimmed(e.value));
      if (v == "c") ocfg.reflection = 0;
      else if (v == "b") ocfg.reflection = 1;
      else if (v == "a") ocfg.reflection = 2;
      else if (v == "off") ocfg.reflection = 3;
    } else if (k == "texgen") {
      ocfg.texgen = e.ival;
    } else if (k == "rangefactor") {
      take_in_range(ocfg.rangefactor, e.real, 0.1, 100.0, e);
    } else if (k == "texture_resolution") {
      // The exponent is held to 3 ... 7, so the resolution is a power of two plus one, from 9 to
      // 129; a setting of 5 gives 33.
      const int r = e.ival < 3 ? 3 : (e.ival > 7 ? 7 : e.ival);
      ocfg.texres = (1 << r) + 1;
    } else if (k == "levlimit") {
      take_in_range(ocfg.levlimit, e.ival, 1, 30, e);
    } else if (k == "globalhmaplimit") {
      // Zero is allowed here, unlike for levlimit: it caps each planet file's glhmaplevel at 0,
      // and LdGlobalHmap then has no level to try.
      take_in_range(ocfg.globalhmaplimit, e.ival, 0, 30, e);
    } else if (k == "configs") {
      // Windows drops trailing blanks of a folder name; so do we.
      ocfg.configs = trimmed(e.value);
    } else if (k == "textures") {
      ocfg.textures = trimmed(e.value);
    } else if (k == "heightmaps") {
      ocfg.heightmaps = trimmed(e.value);
    }
  }
}

// Takes its limits in degrees and stores them in radians. The slot of a flat area no longer active
// is reused before the list grows.
void GetFlat(roampl& pl, double lat0, double lat1, double lon0, double lon1, const std::string& name) {
  const flattyp f{1, lat0 * deg, lat1 * deg, lon0 * deg, lon1 * deg, name};
  for (flattyp& slot : pl.flats)
    if (!slot.active) {
      slot = f;
      return;
    }
  pl.flats.push_back(f);
}

// The text read here is thrown away; only whether the reading worked counts. A missing file is the
// normal case of a planet without terrain and is not logged.
bool HasPlCfg(const std::string& name) {
  const std::string file = ocfg.configs + "\\" + name + ".cfg";
  // Read once here as well: a file that is there but cannot be read would
  // otherwise give the planet a terrain of defaults without a word.
  std::string text, why;
  if (read_whole_file(platform::resolve_path(file), text, &why)) return true;
  if (why != missing_file) log_line("LdPlCfg", "File \"" + file + "\" " + why + "; " + name + " is drawn without terrain");
  return false;
}

// Sets defaults first and lets the file's keys overwrite them one by one. Without a file the
// plsetup hook, when set, takes the place of SetPlDefaults, and the steps after the key loop are
// left out except for the base list.
void LdPlCfg(roampl& pl, const std::string& name, double radius) {
  const std::string file = platform::resolve_path(ocfg.configs + "\\" + name + ".cfg");
  if (!file_is_there(file)) {
    if (plsetup)
      plsetup(pl, name, radius);
    else
      SetPlDefaults(pl, name, radius);
    LdBaseList(pl);
    return;
  }
  SetPlDefaults(pl, name, radius);
  // Lines between the two list markers are tile numbers and no settings; they are passed over here
  // and read by LdSurfMaps.
  bool in_tiles = false;
  for (const parserectyp& e : ReadCfg(file, true, '=')) {
    const std::string k = key_of(e);
    if (in_tiles) {
      if (k == "end_surftilelist") in_tiles = false;
      continue;
    }
    if (k == "begin_surftilelist") in_tiles = true;
    else if (k == "seed") pl.seed = e.ival;
    else if (k == "radius") pl.radius = e.real;
    else if (k == "function") pl.function = e.value;
    else if (k == "belowsphere") pl.belowsphere = e.flag ? 1 : 0;
    else if (k == "levlimit") pl.levlimit = e.ival;
    else if (k == "sbcrater") pl.sbcrater = e.real;
    else if (k == "speccol") pl.speccol = e.triple;
    else if (k == "specpow") pl.specpow = e.real;
    else if (k == "ospeccol") pl.ospeccol = e.triple;
    else if (k == "ospecpow") pl.ospecpow = e.real;
    else if (k == "microtexture") pl.microtexture = e.flag ? 1 : 0;
    else if (k == "microtex_lev") pl.microtex_lev = e.real;
    else if (k == "maxpolycount") pl.maxpolycount = e.ival;
    else if (k == "altlimit") pl.altlimit = e.real;
    else if (k == "glhmaplevel") pl.glhmaplevel = e.ival;
    else if (k == "glhmapop") pl.glhmapop = e.ival;
    else if (k == "glhmapflag") pl.glhmapflag = e.ival;
    else if (k == "flat")
      GetFlat(pl, e.quad[0], e.quad[1], e.quad[2], e.quad[3], lowered(trimmed(e.value)));
    else if (k == "heightcolour")
      pl.hcolours.push_back(height_colour{e.quad[0], vec3{e.quad[1], e.quad[2], e.quad[3]}});
  }
  // Height colours may stand in the file in any order and are sorted upwards by height; the stable
  // sort keeps entries of equal height in file order.
  std::stable_sort(pl.hcolours.begin(), pl.hcolours.end(),
                   [](const height_colour& a, const height_colour& b) { return a.height < b.height; });
  // The global limit wins over the planet's own wish, so this must come before LdGlobalHmap starts
  // from glhmaplevel.
  if (pl.glhmaplevel > ocfg.globalhmaplimit) pl.glhmaplevel = ocfg.globalhmaplimit;
  // rnd_state is shared and not part of the planet; setting it to the same number here removes
  // what earlier loads left in it.
  rnd_state = 177;
  // The noise and the height function are prepared only after the loop, because seed and function
  // may stand anywhere in the file.
  noise_reset(pl.noise, pl.seed);
  pl.code = CompileFn(pl.function);
  // Last, because the bases are placed with the final radius and take the final sbcrater as their
  // depth.
  LdBaseList(pl);
}

void LdBaseList(roampl& pl) {
  const std::string crater_file = platform::resolve_path(ocfg.configs + "\\" + pl.name + ".crater");
  std::vector<crater_entry> craters;
  if (file_is_there(crater_file)) craters = read_craters(crater_file);

  const std::string folder = ocfg.basecfg + "\\" + pl.name + "\\base";
  // The mask 63 holds each bit attributes_of can set, so directories are listed too, and the
  // ending decides what is read.
  for (const std::string& fname : ListDir(folder + "\\*.*", 63)) {
    // The length test comes first because the position size - 4 would wrap round for a shorter
    // name.
    if (fname.size() < 4 || fname.compare(fname.size() - 4, 4, ".cfg") != 0) continue;
    // A file without these keys gives a base at longitude 0, latitude 0 with the least size.
    double lon = 0, lat = 0, size = 4000;
    std::string bname;
    for (const parserectyp& e : ReadCfg(platform::resolve_path(folder + "\\" + fname), true, '=')) {
      const std::string k = key_of(e);
      if (k == "location") {
        // The longitude stands first in a location, ahead of the latitude.
        lon = e.pair[0];
        lat = e.pair[1];
      } else if (k == "size") {
        size = e.real;
      } else if (k == "name") {
        bname = lowered(trimmed(e.value));
      }
    }
    srbtyp b;
    // A base counts as at least 4000 in size: 1500 in its file becomes 4000, with 16000000 in
    // size2. The size from the crater file, applied further down, has no such floor.
    b.size = size < 4000 ? 4000 : size;
    // The position is worked out from radians, while lat and lon below keep the file's degrees.
    b.pos = sph2cart(lon * deg, lat * deg, pl.radius);
    b.lat = lat;
    b.lon = lon;
    // Keeps the size from the base's own file; the crater entries below change size and size2 but
    // not this copy.
    b.size_copy = b.size;
    b.size2 = b.size * b.size;
    b.depth = pl.sbcrater;
    b.mode = 3;
    b.name = bname;
    b.active = 1;
    b.matched = 0;
    // There is no break after a match, so with several lines of one name the later ones overwrite
    // mode, and depth and size where they are not 0. A base once switched off stays off, because
    // nothing here sets active back to 1.
    for (const crater_entry& c : craters) {
      if (c.name != b.name) continue;
      // Only the low three bits are tested: mode 8 switches the base off, mode 3 leaves it on.
      if ((c.mode & 7) == 0) b.active = 0;
      if (c.depth != 0) b.depth = c.depth;
      b.mode = c.mode;
      if (c.size != 0) {
        b.size = c.size;
        // size2 is the square of size and must change together with it.
        b.size2 = c.size * c.size;
      }
      b.matched = 1;
    }
    // Bases switched off are stored as well, with active 0, so users of the list have to test the
    // flag.
    pl.bases.push_back(std::move(b));
  }
}

// Returns bare names without their folder, in the order the file system gives them, which is not
// sorted.
std::vector<std::string> ListDir(const std::string& pattern, int mask) {
  const std::size_t cut = pattern.find_last_of("\\/");
  // A pattern without a separator searches the current folder, and one whose only separator is its
  // first character keeps that as the root. For "cfg\base\*.*" the folder is "cfg\base" and the
  // name pattern "*.*".
  const std::string dir = cut == std::string::npos ? "." : (cut == 0 ? pattern.substr(0, 1) : pattern.substr(0, cut));
  const std::string wild = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  std::vector<std::string> names;
  std::error_code ec;
  // The forms with an error code do not throw: a folder that is missing or cannot be opened gives
  // an empty list, and an error on the way ends the list with the names found so far.
  std::filesystem::directory_iterator it(platform::resolve_path(dir), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == "." || name == "..") continue;
    if (!(attributes_of(*it, name) & mask)) continue;
    if (name_matches(wild, name)) names.push_back(name);
  }
  return names;
}

}  // namespace nevo

// ==== height and colour sources ====

namespace nevo {

namespace {

constexpr double pi = 3.14159265358979323846;

// Largest map a reader accepts, in samples (as for images).
constexpr std::uint64_t max_map_samples = std::uint64_t{1} << 28;

// Puts the value together byte by byte, so neither the machine's byte order nor the alignment of
// the data matters. It does not check the length; callers compare the file size with their header
// first.
std::uint32_t u32le(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::int32_t i32le(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::int32_t>(u32le(b, at)); }

bool read_all(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* why = nullptr) {
  return read_whole_file(path, bytes, why);
}

// The first byte goes into the lowest bits, so the bytes 10, 20, 30, FF (hex) become FF302010. The
// samplers rely on this when they take channel k with a shift by 8 * k.
std::uint32_t pack_rgba(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string not_found(const std::string& path) { return "Notice: File \"" + path + "\" not found or not loadable."; }

// Columns a..b (from 1) of a fixed-column record, trimmed.
std::string cols(const std::string& v, std::size_t a, std::size_t b) {
  // Columns 42 to 51 are the 10 characters from index 41. A record that ends before column a gives
  // an empty text, which field_real and field_int read as 0.
  if (v.size() < a) return {};
  return trimmed(std::string_view(v).substr(a - 1, b - a + 1));
}

// The first inactive slot of a map list, else a new one.
template <class T>
T& free_slot(std::vector<T>& list) {
  // The reference is good only until the list grows, and the slot stays free until the caller sets
  // active, so callers fill it at once.
  for (T& m : list)
    if (!m.active) return m;
  return list.emplace_back();
}

// Needs m.w and m.h to be set already. Spacing is the extent over one less than the count: 361
// columns over 360 degrees are 1 degree apart. With a single column or row the division by zero
// gives no usable spacing, and map_pos keeps such a map inside its grid.
void set_rect(hmaptyp& m, double lat0, double lat1, double lon0, double lon1) {
  m.lat0 = lat0 * deg;
  m.lat1 = lat1 * deg;
  m.lon0 = lon0 * deg;
  m.lon1 = lon1 * deg;
  m.dlon = (m.lon1 - m.lon0) / (m.w - 1);
  m.dlat = (m.lat1 - m.lat0) / (m.h - 1);
}

bool add_hmap(roampl& pl, std::int32_t w, std::int32_t h, std::vector<std::int16_t>&& samples, double lat0,
              double lat1, double lon0, double lon1, double scale, int mode, int flags, int source,
              const std::string& name) {
  // Common end of the three height map loaders; source records which one it was: 0 for GetHMap, 1
  // for GetH8Map, 2 for GetHeiHMap.
  hmaptyp& m = free_slot(pl.hmaps);
  m = hmaptyp{};
  m.w = w;
  m.h = h;
  set_rect(m, lat0, lat1, lon0, lon1);
  // The caller's scale belongs to a sample of 32768, the stored one to a single sample step: 8192
  // becomes 0.25.
  m.scale = scale / 32768;
  m.mode = mode;
  m.flags = flags;
  m.source = source;
  m.name = name;
  m.samples = std::move(samples);
  m.active = 1;
  return true;
}

// Interpolation position in a map: column x and row y, each kept inside the
// grid (a point outside or a degenerate map never indexes past the samples).
void map_pos(double lat, double lon, double lat0, double lon0, double dlat, double dlon, int w, int h, double& x,
             double& y) {
  // Rows are counted from the north, so y falls as latitude rises. At the southern limit y is h
  // itself, one past the last row, which is why the samplers cap their row indexes again.
  x = (lon - lon0) / dlon;
  y = h - (lat - lat0) / dlat;
  if (!(x >= 0)) x = 0;  // also NaN
  if (!(y >= 0)) y = 0;
  if (x > w - 1) x = w - 1;
  if (y > h) y = h;
}

// True when a map of w x h fits the readers' limits; else the reason is set.
bool dims_ok(std::int32_t w, std::int32_t h, const char* what, map_read& r) {
  // The sign test comes before the casts, as a negative size would turn into a huge unsigned one.
  // The product is formed in 64 bits and cannot overflow; 16384 x 16384 is just accepted.
  if (w >= 1 && h >= 1 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= max_map_samples)
    return true;
  r.why = "declares " + std::to_string(w) + " x " + std::to_string(h) + " " + what;
  return false;
}

using sample_reader = map_read (*)(std::span<const std::uint8_t>, std::int32_t&, std::int32_t&,
                                   std::vector<std::int16_t>&);

// Reads a heightmap file with one of the parsers. False when it is missing
// (a notice, when asked for), no regular file or unreadable (a notice saying
// so and what happens instead) or refused (an error line); a note goes to the log.
bool read_map_file(const std::string& path, const char* tag, sample_reader read, bool note_missing, std::int32_t& w,
                   std::int32_t& h, std::vector<std::int16_t>& samples, const char* instead = "the map is not used") {
  // On failure w and h may already hold what a refused file declared, so a caller that reads
  // straight into a map has to reset it.
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!read_all(platform::resolve_path(path), bytes, &why)) {
    if (why != missing_file)
      log_line_once(tag, "Notice: File \"" + path + "\" " + why + "; " + instead);
    else if (note_missing)
      log_line(tag, not_found(path));
    return false;
  }
  // The parser only judges the bytes; its reason for refusing, or its note on a file it accepted,
  // is written to the log here with the file's name.
  const map_read r = read(bytes, w, h, samples);
  if (!r.ok) {
    log_error(tag, "File \"" + path + "\" refused: " + r.why);
    return false;
  }
  if (!r.note.empty()) log_line(tag, "Notice: File \"" + path + "\" " + r.note);
  return true;
}

struct tile_patch {
  double lat0, lat1, lon0, lon1;  // radians, longitude 0 at -180 degrees
};

}  // namespace

std::string tile_name(const std::string& planet, int level, int lonidx, int latidx) {
  char buf[64];
  // Widened before the sign is changed, so that even the lowest int has a positive counterpart.
  const long long alon = lonidx < 0 ? -static_cast<long long>(lonidx) : lonidx;
  const long long alat = latidx < 0 ? -static_cast<long long>(latidx) : latidx;
  // The sign becomes a letter and the number is padded to four digits: "moon", level 7, -12 and 34
  // give "moon_7_W0012_N0034".
  std::snprintf(buf, sizeof buf, "_%d_%c%04lld_%c%04lld", level, lonidx < 0 ? 'W' : 'E', alon, latidx < 0 ? 'S' : 'N',
                alat);
  return planet + buf;
}

// Layout: width and height as 32-bit integers, then 16-bit samples, low byte first. A file of the
// wrong length is still accepted with a note.
map_read read_hei(std::span<const std::uint8_t> file, std::int32_t& w, std::int32_t& h,
                  std::vector<std::int16_t>& samples) {
  map_read r;
  if (file.size() < 8) {
    r.why = "shorter than its 8-byte header";
    return r;
  }
  w = i32le(file, 0);
  h = i32le(file, 4);
  if (!dims_ok(w, h, "samples", r)) return r;
  const std::uint64_t want = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  const std::uint64_t held = (file.size() - 8) / 2;
  // Takes no more samples than the file holds: a 4 x 3 map wants 12, but a file of 28 bytes has
  // (28 - 8) / 2 = 10. InterHmap reads the missing ones as 0.
  const std::uint64_t n = want < held ? want : held;
  samples.resize(static_cast<std::size_t>(n));
  // The cast brings back the sign: the bytes FF FF are the sample -1.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(file[8 + 2 * i] | file[9 + 2 * i] << 8);
  if (file.size() != 8 + 2 * want)
    r.note = "holds " + std::to_string(file.size()) + " bytes for " + std::to_string(w) + " x " + std::to_string(h) +
             " samples; " + std::to_string(n) + " samples taken";
  r.ok = true;
  return r;
}

// Reads the bitmap's bytes directly instead of decoding it as an image, because each pixel byte is
// itself a signed height; the palette is only skipped.
map_read read_h8bmp(std::span<const std::uint8_t> file, std::int32_t& w, std::int32_t& h,
                    std::vector<std::int16_t>& samples) {
  map_read r;
  if (file.size() < 54) {
    r.why = "shorter than its 54 bytes of headers";
    return r;
  }
  const std::uint32_t bf_size = u32le(file, 2), bf_off = u32le(file, 10);
  w = i32le(file, 18);
  h = i32le(file, 22);
  const int bits = file[28] | file[29] << 8;
  const std::uint32_t size_image = u32le(file, 34), clr_used = u32le(file, 46);
  std::uint64_t palette = static_cast<std::uint64_t>(clr_used) * 4;
  // A colour count of 0 means the full palette of the bit depth, at 4 bytes a colour: 256 colours,
  // or 1024 bytes, for 8 bits.
  if (clr_used == 0) palette = bits == 8 ? 1024 : bits == 4 ? 64 : bits == 1 ? 8 : 0;
  std::int64_t image = size_image;
  // The header's image size may be 0; then it follows from the file size and the pixel offset. The
  // difference is taken with sign, so an offset beyond the size comes out negative and is refused
  // below.
  if (image == 0) image = static_cast<std::int64_t>(bf_size) - static_cast<std::int64_t>(bf_off);
  if (!dims_ok(w, h, "pixels", r)) return r;
  const std::uint64_t n = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (image < 0 || n > static_cast<std::uint64_t>(image)) {
    r.why = "declares " + std::to_string(image) + " bytes of pixels for " + std::to_string(w) + " x " +
            std::to_string(h);
    return r;
  }
  // Compares with the bytes really there, not with the sizes the header declares, so the loop
  // below stays inside the file.
  if (54 + palette + n > file.size()) {
    r.why = "too short for its palette and " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    return r;
  }
  samples.resize(static_cast<std::size_t>(n));
  const std::size_t at = static_cast<std::size_t>(54 + palette);
  // Bytes count as signed: 127 gives 16256 and 200, which is -56, gives -7168. The range -16384
  // ... 16256 fits a 16-bit sample.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<std::int8_t>(file[at + i]) * 128);
  r.ok = true;
  return r;
}

// Each record takes 32 bytes: the image number, three numbers kept but not used here, and four
// child indexes from byte 16.
map_read read_tile_index(std::span<const std::uint8_t> file, std::vector<tilerec>& records) {
  map_read r;
  // With the mark "PLTS" in front the record count stands at byte 8, without it at byte 0.
  std::size_t at = file.size() >= 8 && std::memcmp(file.data(), "PLTS", 4) == 0 ? 8 : 0;
  if (file.size() < at + 4) {
    r.why = "too short for its record count";
    return r;
  }
  const std::int32_t count = i32le(file, at);
  at += 4;
  // The count is tested for its sign before the cast and multiplied in 64 bits. The subtraction
  // cannot wrap, because the file was just found to hold at least at + 4 bytes.
  if (count < 0 || static_cast<std::uint64_t>(count) * 32 > file.size() - at) {
    r.why = "declares " + std::to_string(count) + " records and holds " + std::to_string((file.size() - at) / 32);
    return r;
  }
  records.resize(static_cast<std::size_t>(count));
  for (tilerec& t : records) {
    t.image = i32le(file, at);
    for (int k = 0; k < 3; ++k) t.unused[k] = i32le(file, at + 4 + 4 * k);
    for (int k = 0; k < 4; ++k) t.child[k] = i32le(file, at + 16 + 4 * k);
    at += 32;
  }
  r.ok = true;
  return r;
}

// Loads a height map through the image decoder, so its heights run from 0 upwards, unlike the
// signed ones of GetH8Map.
bool GetHMap(roampl& pl, const std::string& file, double lat0, double lat1, double lon0, double lon1,
             double scale, int mode, int flags, const std::string& name) {
  return fault_guard("GetHMap", [](const std::string&) { return std::string("Hmap Loading error"); }, [&] {
    const std::string path = pl.hmapfolder + "\\" + file + ".bmp";
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    // The decoded size is checked as well, since the loop below reads four bytes for each of the w
    // * h pixels.
    if (!ldimg(platform::resolve_path(path), w, h, px) ||
        px.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) {
      log_line("gethmap", not_found(path));
      return false;
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(w) * h);
    // Only the first channel counts as height: 255 gives 32640, which still fits a 16-bit sample.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(px[4 * i] * 128);
    return add_hmap(pl, w, h, std::move(samples), lat0, lat1, lon0, lon1, scale, mode, flags, 0, name);
  });
}

bool GetH8Map(roampl& pl, const std::string& file, double lat0, double lat1, double lon0, double lon1,
              double scale, int mode, int flags, const std::string& name) {
  return fault_guard("GetH8Map", [](const std::string&) { return std::string("Undefined error"); }, [&] {
    std::int32_t w = 0, h = 0;
    std::vector<std::int16_t> samples;
    if (!read_map_file(pl.hmapfolder + "\\" + file + ".bmp", "geth8map", &read_h8bmp, true, w, h, samples))
      return false;
    return add_hmap(pl, w, h, std::move(samples), lat0, lat1, lon0, lon1, scale, mode, flags, 1, name);
  });
}

bool GetHeiHMap(roampl& pl, const std::string& file, double lat0, double lat1, double lon0, double lon1,
                double scale, int mode, int flags, const std::string& name) {
  return fault_guard(
      "GetHeiHMap", [](const std::string&) { return std::string("Undefined HEI loading error"); }, [&] {
        std::int32_t w = 0, h = 0;
        std::vector<std::int16_t> samples;
        if (!read_map_file(pl.hmapfolder + "\\" + file + ".hei", "getheihmap", &read_hei, true, w, h, samples))
          return false;
        // Flag bit 1 flattens what lies below zero to -1: the depth is lost, but such samples can
        // still be told by their sign.
        if (flags & 1)
          for (std::int16_t& s : samples)
            if (s < 0) s = -1;
        return add_hmap(pl, w, h, std::move(samples), lat0, lat1, lon0, lon1, scale, mode, flags, 2, name);
      });
}

bool GetCMap(roampl& pl, const std::string& file, double lat0, double lat1, double lon0, double lon1, int mode,
             int pass, const std::string& name) {
  return fault_guard("GetCMap", [](const std::string&) { return std::string("Bitmap loading error"); }, [&] {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    bool found = false;
    // The folder with the "2" is searched before the plain one, and in each .bmp before .dds. Once
    // found is set, ldimg is not called again, so the first usable image stays in px.
    for (const std::string& folder : {pl.texfolder + "2", pl.texfolder})
      for (const char* ext : {".bmp", ".dds"})
        if (!found && ldimg(platform::resolve_path(folder + "\\" + file + ext), w, h, px) &&
            px.size() >= static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
          found = true;
    if (!found) {
      log_line("getcmap", not_found(pl.texfolder + "\\" + file + ".bmp"));
      return false;
    }
    cmaptyp& m = free_slot(pl.cmaps);
    // A reused slot still holds its former map; the reset clears that before the new values go in.
    m = cmaptyp{};
    m.lat0 = lat0 * deg;
    m.lat1 = lat1 * deg;
    m.lon0 = lon0 * deg;
    m.lon1 = lon1 * deg;
    m.w = w;
    m.h = h;
    m.dlon = (m.lon1 - m.lon0) / (w - 1);
    m.dlat = (m.lat1 - m.lat0) / (h - 1);
    m.mode = mode;
    m.pass = pass;
    m.name = name;
    m.pixels.resize(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < m.pixels.size(); ++i) m.pixels[i] = pack_rgba(&px[4 * i]);
    m.active = 1;
    return true;
  });
}

bool GetCTile(roampl& pl, int level, int lonidx, int latidx, const std::string& key) {
  return fault_guard("GetCTile", [](const std::string&) { return std::string("Tile loading error"); }, [&] {
    // The width of a tile in degrees: 360 / 512 = 0.703125 at level 0 and half as much at each
    // further level. The level is held to -64 ... 64 so that the power of two stays finite and
    // above zero.
    const double f = 360.0 / std::ldexp(512.0, level < -64 ? -64 : (level > 64 ? 64 : level));
    // Longitudes of the tiles are shifted by 180: at level 0 the index -256 starts at 0 and the
    // index 0 at 180. Latitude index 64 starts at 45 degrees.
    const double lat0 = latidx * f, lon0 = lonidx * f + 180;
    return GetCMap(pl, tile_name(pl.name, level, lonidx, latidx), lat0, lat0 + f, lon0, lon0 + f, 1, 1,
                   "Tile-" + key);
  });
}

// The planet is marked active only after its maps are loaded and RmPlInit has run.
void LdSurfList(roampl& pl) {
  LdSurfMaps(pl);
  RmPlInit(pl, false);
  pl.active = 1;
}

// Goes through the planet's file a second time for the entries LdPlCfg passes over: maps and the
// tile list. A map that cannot be loaded does not stop the ones after it.
void LdSurfMaps(roampl& pl) {
  const std::string file = platform::resolve_path(ocfg.configs + "\\" + pl.name + ".cfg");
  bool in_tiles = false;
  for (const parserectyp& e : ReadCfg(file, true, '=')) {
    const std::string k = key_of(e);
    if (in_tiles) {
      if (k == "end_surftilelist") {
        in_tiles = false;
        continue;
      }
      // Level, longitude index and latitude index, separated by blanks or commas.
      std::string nums = e.name;
      for (char& c : nums)
        if (c == ',' || c == '\t') c = ' ';
      std::int32_t v[3] = {};
      std::size_t at = 0;
      int got = 0;
      // Takes up to three numbers and leaves got at the count found: "7,-12, 34" gives 7, -12 and
      // 34. A line with fewer is ignored, and anything after the third number is not looked at.
      for (; got < 3; ++got) {
        while (at < nums.size() && nums[at] == ' ') ++at;
        if (at >= nums.size()) break;
        const std::size_t end = nums.find(' ', at);
        v[got] = field_int(std::string_view(nums).substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? nums.size() : end;
      }
      if (got == 3) GetCTile(pl, v[0], v[1], v[2], trimmed(e.name));
      continue;
    }
    if (k == "begin_surftilelist") {
      in_tiles = true;
      continue;
    }
    const bool hm = k == "heightmap" || k == "heightmap8" || k == "heightmaphei";
    if (!hm && k != "colormap") continue;
    const std::string& v = e.value;
    // Map records have fixed columns: the file name in 1 to 40, then four limits of 10 columns
    // with one column between them. Text moved by even one column is cut in the wrong places.
    const std::string fname = cols(v, 1, 40);
    const double lat0 = field_real(cols(v, 42, 51)), lat1 = field_real(cols(v, 53, 62));
    const double lon0 = field_real(cols(v, 64, 73)), lon1 = field_real(cols(v, 75, 84));
    // The map is named after its whole record, so one file used for two rectangles gives two
    // different names.
    const std::string name = lowered(trimmed(v));
    if (!hm) {
      GetCMap(pl, fname, lat0, lat1, lon0, lon1, field_int(cols(v, 86, 86)), field_int(cols(v, 88, 88)), name);
      continue;
    }
    // A record that ends before column 99 reads 0 here and counts as disabled too.
    if (field_int(cols(v, 99, 99)) == 0) continue;  // disabled
    const double scale = field_real(cols(v, 86, 93));
    const int mode = field_int(cols(v, 95, 95)), flags = field_int(cols(v, 97, 97));
    if (k == "heightmap")
      GetHMap(pl, fname, lat0, lat1, lon0, lon1, scale, mode, flags, name);
    else if (k == "heightmap8")
      GetH8Map(pl, fname, lat0, lat1, lon0, lon1, scale, mode, flags, name);
    else
      GetHeiHMap(pl, fname, lat0, lat1, lon0, lon1, scale, mode, flags, name);
  }
}

// Tries the planet's levels from glhmaplevel downwards and keeps the first that loads. With a
// level of 0 or less, or when none loads, the global map stays inactive.
void LdGlobalHmap(roampl& pl) {
  pl.ghmap = hmaptyp{};
  for (int n = pl.glhmaplevel; n >= 1; --n) {
    const std::string path = pl.hmapfolder + "\\" + pl.name + "-lv" + std::to_string(n) + ".hei";
    hmaptyp& m = pl.ghmap;
    // A level that is missing, unreadable or damaged passes to the next lower one.
    if (!read_map_file(path, "getheihmap", &read_hei, false, m.w, m.h, m.samples,
                       n > 1 ? "the level below is tried" : "the planet has no global heightmap")) {
      // A failed read may have left a size or samples behind, which must not stay with an inactive
      // map.
      m = hmaptyp{};
      continue;
    }
    if (pl.glhmapflag & 1)
      for (std::int16_t& s : m.samples)
        if (s < 0) s = -1;
    // The spacing is worked out from m.w and m.h, which the read above has filled in.
    set_rect(m, -90, 90, 0, 360);
    // Samples of the global map count as they are, whereas add_hmap divides the scale by 32768.
    m.scale = 1;
    m.mode = pl.glhmapop;
    m.flags = pl.glhmapflag;
    m.source = 2;
    m.name = "Global";
    m.active = 1;
    // Writes back the level really loaded: with glhmaplevel 5 and only a file for level 3, it
    // becomes 3.
    pl.glhmaplevel = n;
    return;
  }
}

// Loads only the index of the tile tree; the pixels stay in the .tex file, whose path is kept for
// intertilex. Everything is cleared first, so tilelevel remains 0 unless a tree is found.
void LdTileTree(roampl& pl) {
  pl.tileidx.clear();
  pl.tilecache.clear();
  pl.tilelevel = 0;
  pl.tilefile.clear();
  for (const std::string& folder : {pl.texfolder + "2", pl.texfolder}) {
    const std::string tex = platform::resolve_path(folder + "/" + pl.name + "_tile.tex");
    const std::string bin = platform::resolve_path(folder + "/" + pl.name + "_tile.bin");
    // A folder counts only when it holds both files, as the index is of no use without its images.
    if (!file_is_there(tex) || !file_is_there(bin)) continue;
    std::vector<std::uint8_t> bytes;
    std::vector<tilerec> recs;
    map_read r;
    if (read_all(bin, bytes, &r.why)) r = read_tile_index(bytes, recs);
    // A failed read leaves its reason in r.why, so this branch reports it as well as a damaged
    // index. The search ends here and the other folder is not tried.
    if (!r.ok) {
      log_error("LdTileTree", "File \"" + bin + "\" refused: " + r.why);
      return;
    }
    pl.tileidx = std::move(recs);
    // One cache slot per record under the same index. The list must keep its size while points are
    // sampled, because intertilex works on references into it.
    pl.tilecache = std::vector<tilextyp>(pl.tileidx.size());
    pl.tilefile = tex;
    pl.tilelevel = 9;
    return;
  }
}

map_read make_tex_bands(const std::vector<dds_image>& images, std::vector<pltexband>& bands, std::int32_t& rows) {
  map_read r;
  bands.clear();
  rows = 0;
  // The file holds the images of all levels up to its finest, so the total names the level: 13
  // images mean level 5, of which 13 - 5 = 8 are its own tiles. A total in between, such as 4, is
  // refused.
  static const int counts[8] = {1, 2, 3, 5, 13, 37, 137, 501};
  int level = 0;
  for (int l = 0; l < 8; ++l)
    if (static_cast<int>(images.size()) == counts[l]) level = l + 1;
  if (level == 0) {
    r.why = std::to_string(images.size()) + " images name no level";
    return r;
  }
  auto rgba_ok = [](const dds_image& im) {
    return !im.compressed && im.width > 0 && im.height > 0 &&
           im.data.size() >= static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height) * 4;
  };
  // Up to level 3 one image covers the whole planet, and the last is the finest; it becomes the
  // only band.
  if (level <= 3) {
    const dds_image& im = images.back();
    if (!rgba_ok(im)) {
      r.why = "its last image holds no pixels";
      return r;
    }
    pltexband b{im.width, im.height, 0, std::vector<std::uint32_t>(static_cast<std::size_t>(im.width) * im.height)};
    for (std::size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = pack_rgba(&im.data[4 * i]);
    bands.push_back(std::move(b));
    rows = im.height;
    r.ok = true;
    return r;
  }
  const int first = counts[level - 2];  // images of the lower levels come first
  for (int i = first; i < counts[level - 1]; ++i)
    if (!rgba_ok(images[static_cast<std::size_t>(i)]) || images[static_cast<std::size_t>(i)].width != 256 ||
        images[static_cast<std::size_t>(i)].height != 256) {
      r.why = "image " + std::to_string(i) + " is not a 256 x 256 tile";
      return r;
    }
  // Band widths and tile rows (of 256 texel rows), north to south.
  struct band_rows {
    int w, tile_rows;
  };
  // Rows towards the poles have fewer tiles, and from level 7 on they get narrower bands of their
  // own instead of being stretched to the full width. The entries of row_tiles add up to the
  // level's own images: 100 = 137 - 37 for level 7.
  std::vector<band_rows> shape;
  std::vector<int> row_tiles;  // tiles of each tile row, north to south
  switch (level) {
    case 4: shape = {{512, 1}}; row_tiles = {2}; break;
    case 5: shape = {{1024, 2}}; row_tiles = {4, 4}; break;
    case 6: shape = {{2048, 4}}; row_tiles = {4, 8, 8, 4}; break;
    case 7:
      shape = {{1536, 1}, {3072, 1}, {4096, 4}, {3072, 1}, {1536, 1}};
      row_tiles = {6, 12, 16, 16, 16, 16, 12, 6};
      break;
    default:
      shape = {{1536, 1}, {3072, 1}, {4608, 1}, {6144, 1}, {7168, 1}, {7680, 1}, {8192, 4},
               {7680, 1}, {7168, 1}, {6144, 1}, {4608, 1}, {3072, 1}, {1536, 1}};
      row_tiles = {6, 12, 18, 24, 28, 30, 32, 32, 32, 32, 30, 28, 24, 18, 12, 6};
  }
  // rows serves as the first texel row of the next band while the bands are made and ends as the
  // total height: 2048 for level 7.
  for (const band_rows& s : shape) {
    bands.push_back(pltexband{s.w, 256 * s.tile_rows, rows,
                              std::vector<std::uint32_t>(static_cast<std::size_t>(s.w) * 256 * s.tile_rows)});
    rows += 256 * s.tile_rows;
  }
  // The level's tiles in file order: level 4 west then east; from level 5 the
  // northern tiles row by row from the pole, then the southern ones, again from
  // the pole, each turned by 180 degrees.
  const int nrows = static_cast<int>(row_tiles.size());
  const int half = level == 4 ? 1 : nrows / 2;
  int img = first;
  for (int pass = 0; pass < (level == 4 ? 1 : 2); ++pass)
    for (int g = 0; g < half; ++g) {
      const bool south = pass == 1;
      // The second pass also starts at its pole: g = 0 is the last tile row.
      const int trow = south ? nrows - 1 - g : g;
      const int n = row_tiles[static_cast<std::size_t>(trow)];
      // The band holding this tile row.
      int y0 = 256 * trow;
      // Bands lie in order of their first row, so the last one that starts at or above y0 holds
      // the tile row. The pointer stays good because no band is added any more.
      pltexband* band = &bands.front();
      for (pltexband& b : bands)
        if (b.row0 <= y0) band = &b;
      y0 -= band->row0;
      for (int k = 0; k < n; ++k, ++img) {
        const dds_image& im = images[static_cast<std::size_t>(img)];
        // Northern tile k starts k tiles east of -180 degrees; southern tile k
        // ends k tiles west of +180 degrees.
        const int col = south ? ((n / 2 - k - 1) % n + n) % n : k;
        const int x0 = col * band->w / n, x1 = (col + 1) * band->w / n;
        for (int y = 0; y < 256; ++y)
          for (int x = x0; x < x1; ++x) {
            // Stretches the tile to its share of the band. At level 6 the first row has 4 tiles on
            // 2048 texels, so tile 1 covers 512 ... 1023, and x = 700 reads column 188 * 256 / 512
            // = 94.
            int sx = (x - x0) * 256 / (x1 - x0), sy = y;
            // Reversing both directions turns the southern tile back by 180 degrees.
            if (south) {
              sx = 255 - sx;
              sy = 255 - sy;
            }
            band->pixels[static_cast<std::size_t>(y0 + y) * band->w + x] =
                pack_rgba(&im.data[(static_cast<std::size_t>(sy) * 256 + sx) * 4]);
          }
      }
    }
  r.ok = true;
  return r;
}

// Clears the old bands before searching, so a planet without a usable file ends up with none.
void LdPlTex(roampl& pl) {
  pl.bands.clear();
  pl.texrows = 0;
  pl.teximages = 0;
  fault_guard("LdPlTex",
              [](const std::string& m) { return "Undefined TEX loading error (" + m + ")"; },
              [&] {
                std::string file;
                // The first file that is there is taken: the folder with the "2", the plain
                // folder, then the shared default picked by deftex. If that one turns out damaged,
                // the later ones are not tried.
                for (const std::string& name :
                     {pl.texfolder + "2/" + pl.name + ".tex", pl.texfolder + "/" + pl.name + ".tex",
                      pl.texfolder + "/plntdefault_" + std::to_string(pl.deftex) + ".tex"}) {
                  const std::string path = platform::resolve_path(name);
                  if (file_is_there(path)) {
                    file = path;
                    break;
                  }
                }
                if (file.empty()) return;
                std::vector<dds_image> images;
                dds_load_all(file, false, images);
                // Dropping the empty image lets the number of good ones still name a level: 13
                // good and one failed give 13, while 14 would be refused.
                if (!images.empty() && images.back().data.empty()) images.pop_back();  // the failed one
                const map_read r = make_tex_bands(images, pl.bands, pl.texrows);
                if (!r.ok) {
                  log_error("LdPlTex", "File \"" + file + "\" gives no planet texture: " + r.why);
                  pl.bands.clear();
                  pl.texrows = 0;
                  return;
                }
                pl.teximages = static_cast<std::int32_t>(images.size());
              });
}

// Blends the four samples around the point and returns the result in sample units; m.scale is not
// applied here. Between samples 100 and 200, a quarter of the way along a row, it gives 125.
double InterHmap(const hmaptyp& m, double lat, double lon) {
  if (m.w < 1 || m.h < 1) return 0;
  double x, y;
  map_pos(lat, lon, m.lat0, m.lon0, m.dlat, m.dlon, m.w, m.h, x, y);
  const int c = static_cast<int>(x), r = static_cast<int>(y);
  // Indexes are capped at the last column and row, so at the border both neighbours are the same
  // sample and the blend adds nothing from outside.
  const int cc = c < m.w - 1 ? c : m.w - 1, rr = r < m.h - 1 ? r : m.h - 1;
  const int c1 = c + 1 < m.w - 1 ? c + 1 : m.w - 1, r1 = r + 1 < m.h - 1 ? r + 1 : m.h - 1;
  const double fx = x - c, fy = y - r;
  auto s = [&](int col, int row) -> double {
    // The list may be shorter than w * h when a .hei file was cut short; the test makes the
    // missing samples 0.
    const std::size_t i = static_cast<std::size_t>(row) * m.w + col;
    return i < m.samples.size() ? m.samples[i] : 0;
  };
  return round_even((1 - fx) * (1 - fy) * s(cc, rr) + fx * (1 - fy) * s(c1, rr) + (1 - fx) * fy * s(cc, r1) +
                    fx * fy * s(c1, r1));
}

// Blends like InterHmap but for each colour channel by itself, so that no carry runs from one into
// the next. The result has full alpha whatever the map holds, and a map without all its pixels
// gives opaque black.
std::uint32_t InterCMap(const cmaptyp& m, double lat, double lon) {
  if (m.w < 1 || m.h < 1 || m.pixels.size() < static_cast<std::size_t>(m.w) * m.h) return 0xFF000000u;
  double x, y;
  map_pos(lat, lon, m.lat0, m.lon0, m.dlat, m.dlon, m.w, m.h, x, y);
  const int c = static_cast<int>(x), r = static_cast<int>(y);
  const int cc = c < m.w - 1 ? c : m.w - 1, rr = r < m.h - 1 ? r : m.h - 1;
  const int c1 = c + 1 < m.w - 1 ? c + 1 : m.w - 1, r1 = r + 1 < m.h - 1 ? r + 1 : m.h - 1;
  const double fx = x - c, fy = y - r;
  auto px = [&](int col, int row) { return m.pixels[static_cast<std::size_t>(row) * m.w + col]; };
  std::uint32_t out = 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    auto ch = [&](int col, int row) { return static_cast<double>((px(col, row) >> (8 * k)) & 0xFF); };
    const double v = round_even((1 - fx) * (1 - fy) * ch(cc, rr) + fx * (1 - fy) * ch(c1, rr) +
                                (1 - fx) * fy * ch(cc, r1) + fx * fy * ch(c1, r1));
    const std::uint32_t b = v <= 0 ? 0u : v >= 255 ? 255u : static_cast<std::uint32_t>(v);
    out |= b << (8 * k);
  }
  return out;
}

// Finds the finest tile under a point and blends its colour there. Longitude runs from 0 to 2 pi;
// when no tile can serve, it returns false and leaves colour as it was.
bool intertilex(roampl& pl, double lat, double lon, std::uint32_t& colour) {
  // Declared outside the guarded body so that the error text can name the record reached.
  std::int64_t n = -1;
  return fault_guard(
      "intertilex", [&](const std::string&) { return "Undefined intertilex error, n=" + std::to_string(n); }, [&] {
        // Tiles around the globe in each band of 11.25 degrees, from the equator to the pole. The
        // other two tables number the tree's 364 roots: northern ones from the pole down, southern
        // ones counted back from 363.
        static const int counts[8] = {32, 32, 30, 28, 24, 18, 12, 6};
        static const int first[8] = {150, 118, 88, 60, 36, 18, 6, 0};
        static const int southfirst[8] = {0, 32, 64, 94, 122, 146, 164, 176};
        // Written with negations so that a NaN is turned away as well.
        if (!(lat >= -pi / 2 && lat <= pi / 2) || !(lon >= 0 && lon <= 2 * pi)) return false;
        // floor keeps the bands on both sides of the equator apart: 0.3 rad gives 1.53 and e = 1,
        // -0.3 gives -1.53 and e = -2, and both are band 1. Latitude pi / 2 itself would give 8
        // and is put into band 7.
        int e = static_cast<int>(std::floor(lat / (pi / 16)));
        if (e > 7) e = 7;
        if (e < -8) e = -8;
        const bool south = e < 0;
        const int band = south ? -e - 1 : e;
        const int count = counts[band];
        const double pw = 2 * pi / count;
        int k = static_cast<int>(lon / pw);
        if (k > count - 1) k = count - 1;
        // For longitude 1.0 in band 1, k is 5: the north takes record 118 + 5 = 123, the south 363
        // - 32 - 5 = 326.
        n = south ? 363 - southfirst[band] - k : first[band] + k;
        tile_patch patch{e * pi / 16, (e + 1) * pi / 16, k * pw, (k + 1) * pw};
        const std::int64_t nrec = static_cast<std::int64_t>(pl.tileidx.size());
        if (n < 0 || n >= nrec) return false;
        // A tree deeper than this would mean a cycle in the index: stop there.
        for (int depth = 0; depth < 32; ++depth) {
          const double mlat = (patch.lat0 + patch.lat1) / 2, mlon = (patch.lon0 + patch.lon1) / 2;
          const bool upper = lat >= mlat, left = lon < mlon;
          // Quadrants are numbered from the north-west: 0 and 1 above, 2 and 3 below. Southern
          // tiles are stored turned by 180 degrees, so 3 - q picks the opposite one: a
          // north-western point goes to child 3.
          int q = (upper ? 0 : 2) + (left ? 0 : 1);
          if (south) q = 3 - q;
          const std::int32_t child = pl.tileidx[static_cast<std::size_t>(n)].child[q];
          // An index of 0 or less, or one beyond the records, ends the descent at the current
          // tile. The patch is halved only after this test, so it always fits record n.
          if (child <= 0 || child >= nrec) break;
          n = child;
          (upper ? patch.lat0 : patch.lat1) = mlat;
          (left ? patch.lon1 : patch.lon0) = mlon;
        }
        const std::int32_t image = pl.tileidx[static_cast<std::size_t>(n)].image;
        if (image < 0) return false;
        tilextyp& slot = pl.tilecache[static_cast<std::size_t>(n)];
        // Several threads may sample at once. The acquire load pairs with the release store below,
        // so a thread that sees the flag set also sees the finished pixels and needs no lock.
        std::atomic_ref<std::uint8_t> loaded(slot.loaded);
        if (!loaded.load(std::memory_order_acquire)) {
          plock hold;
          // Tested again under the lock, because another thread may have loaded the tile while
          // this one was waiting.
          if (!loaded.load(std::memory_order_relaxed)) {
            std::vector<std::uint8_t> data;
            const bool ok = image > 29999 ? dds_load_at(pl.tilefile, static_cast<std::uint64_t>(image), data, false)
                                          : dds_load_tile(pl.tilefile, image, data, false);
            slot.pixels.clear();
            if (ok && data.size() == 256 * 256 * 4) {
              slot.pixels.resize(256 * 256);
              for (std::size_t i = 0; i < slot.pixels.size(); ++i) slot.pixels[i] = pack_rgba(&data[4 * i]);
              // Reversing the whole list exchanges pixel (x, y) with (255 - x, 255 - y), which
              // turns a southern tile the right way round.
              if (south) std::reverse(slot.pixels.begin(), slot.pixels.end());
            }
            // Set after a failed read too, so a tile that cannot be read is tried once and not
            // again for each point. It must follow the pixels, since other threads read them as
            // soon as the flag shows.
            loaded.store(1, std::memory_order_release);
          }
        }
        if (slot.pixels.size() != 256 * 256) return false;  // the tile could not be read
        double x = (lon - patch.lon0) / ((patch.lon1 - patch.lon0) / 255);
        double y = 256 - (lat - patch.lat0) / ((patch.lat1 - patch.lat0) / 255);
        if (!(x >= 0)) x = 0;
        if (!(y >= 0)) y = 0;
        if (x > 255) x = 255;
        if (y > 255) y = 255;
        const int c = static_cast<int>(x), r = static_cast<int>(y);
        const int c1 = c < 255 ? c + 1 : 255, r1 = r < 255 ? r + 1 : 255;
        const double fx = x - c, fy = y - r;
        std::uint32_t out = 0xFF000000u;
        for (int ch = 0; ch < 3; ++ch) {
          auto v = [&](int col, int row) {
            return static_cast<double>((slot.pixels[static_cast<std::size_t>(row) * 256 + col] >> (8 * ch)) & 0xFF);
          };
          const double s =
              round_even((1 - fx) * (1 - fy) * v(c, r) + fx * (1 - fy) * v(c1, r) + (1 - fx) * fy * v(c, r1) +
                         fx * fy * v(c1, r1));
          out |= static_cast<std::uint32_t>(s < 0 ? 0 : s > 255 ? 255 : s) << (8 * ch);
        }
        colour = out;
        return true;
      });
}

}  // namespace nevo
