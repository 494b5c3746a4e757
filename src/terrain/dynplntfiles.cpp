#include "terrain/dynplntfiles.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include "base/asys.h"
#include "platform/platform.h"
#include "terrain/parser.h"

namespace nevo {

namespace {

constexpr double deg = 3.14159265358979323846 / 180;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && is_blank(s[a])) ++a;
  while (b > a && is_blank(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string key_of(const parserectyp& e) { return lowered(trimmed(e.name)); }

// Decimal real of a crater-file field; anything that is not a number reads 0.
double field_real(std::string_view s) {
  std::string t = trimmed(s);
  std::size_t start = (!t.empty() && t[0] == '+') ? 1 : 0;
  double v = 0;
  auto r = std::from_chars(t.data() + start, t.data() + t.size(), v);
  return r.ec == std::errc() ? v : 0;
}

// Integer of a crater-file field: optional sign and the leading digits; 0 without digits.
std::int32_t field_int(std::string_view s) {
  std::string t = trimmed(s);
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  long long v = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    v = v * 10 + (t[i++] - '0');
    if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(neg ? -v : v);
}

bool file_is_there(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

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

struct crater_entry {
  std::string name;
  double depth = 0;
  std::int32_t mode = 0;
  double size = 0;
};

std::vector<crater_entry> read_craters(const std::string& path) {
  std::vector<crater_entry> out;
  for (const std::string& line : text_lines(path)) {
    if (line.compare(0, 2, "//") == 0) continue;
    // A blank line would otherwise name the bases that have no name.
    if (trimmed(line).empty()) continue;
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

bool wild_match(const char* p, const char* s) {
  for (; *p; ++p, ++s) {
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
  return !*s;
}

// Windows patterns: a trailing ".*" also matches names without an extension.
bool name_matches(const std::string& pattern, const std::string& name) {
  if (wild_match(pattern.c_str(), name.c_str())) return true;
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
    return wild_match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  return false;
}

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

void LdGlobCfg() {
  ocfg = typocfg{};
  for (const parserectyp& e : ReadCfg(platform::resolve_path("gravik.cfg"), true, '=')) {
    const std::string k = key_of(e);
    if (k == "maxpolycount") {
      ocfg.maxpolycount = e.ival;
    } else if (k == "balance_t") {
      ocfg.balance_t = e.ival;
    } else if (k == "textures_t") {
      ocfg.textures_t = e.ival;
    } else if (k == "main_t") {
      ocfg.main_t = e.ival;
    } else if (k == "pri_calt_t") {
      ocfg.pri_calt_t = e.ival;
    } else if (k == "reflection") {
      const std::string v = lowered(trimmed(e.value));
      if (v == "c") ocfg.reflection = 0;
      else if (v == "b") ocfg.reflection = 1;
      else if (v == "a") ocfg.reflection = 2;
      else if (v == "off") ocfg.reflection = 3;
    } else if (k == "texgen") {
      ocfg.texgen = e.ival;
    } else if (k == "rangefactor") {
      ocfg.rangefactor = e.real;
    } else if (k == "texture_resolution") {
      const int r = e.ival < 3 ? 3 : (e.ival > 7 ? 7 : e.ival);
      ocfg.texres = (1 << r) + 1;
    } else if (k == "levlimit") {
      ocfg.levlimit = e.ival;
    } else if (k == "globalhmaplimit") {
      ocfg.globalhmaplimit = e.ival;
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

void GetFlat(roampl& pl, double lat0, double lat1, double lon0, double lon1, const std::string& name) {
  const flattyp f{1, lat0 * deg, lat1 * deg, lon0 * deg, lon1 * deg, name};
  for (flattyp& slot : pl.flats)
    if (!slot.active) {
      slot = f;
      return;
    }
  pl.flats.push_back(f);
}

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
  }
  if (pl.glhmaplevel > ocfg.globalhmaplimit) pl.glhmaplevel = ocfg.globalhmaplimit;
  rnd_state = 177;
  noise_reset(pl.noise, pl.seed);
  pl.code = CompileFn(pl.function);
  LdBaseList(pl);
}

void LdBaseList(roampl& pl) {
  const std::string crater_file = platform::resolve_path(ocfg.configs + "\\" + pl.name + ".crater");
  std::vector<crater_entry> craters;
  if (file_is_there(crater_file)) craters = read_craters(crater_file);

  const std::string folder = ocfg.basecfg + "\\" + pl.name + "\\base";
  for (const std::string& fname : ListDir(folder + "\\*.*", 63)) {
    if (fname.size() < 4 || fname.compare(fname.size() - 4, 4, ".cfg") != 0) continue;
    double lon = 0, lat = 0, size = 4000;
    std::string bname;
    for (const parserectyp& e : ReadCfg(platform::resolve_path(folder + "\\" + fname), true, '=')) {
      const std::string k = key_of(e);
      if (k == "location") {
        lon = e.pair[0];
        lat = e.pair[1];
      } else if (k == "size") {
        size = e.real;
      } else if (k == "name") {
        bname = lowered(trimmed(e.value));
      }
    }
    srbtyp b;
    b.size = size < 4000 ? 4000 : size;
    b.pos = sph2cart(lon * deg, lat * deg, pl.radius);
    b.lat = lat;
    b.lon = lon;
    b.size_copy = b.size;
    b.size2 = b.size * b.size;
    b.depth = pl.sbcrater;
    b.mode = 3;
    b.name = bname;
    b.active = 1;
    b.matched = 0;
    for (const crater_entry& c : craters) {
      if (c.name != b.name) continue;
      if ((c.mode & 7) == 0) b.active = 0;
      if (c.depth != 0) b.depth = c.depth;
      b.mode = c.mode;
      if (c.size != 0) {
        b.size = c.size;
        b.size2 = c.size * c.size;
      }
      b.matched = 1;
    }
    pl.bases.push_back(std::move(b));
  }
}

std::vector<std::string> ListDir(const std::string& pattern, int mask) {
  const std::size_t cut = pattern.find_last_of("\\/");
  const std::string dir = cut == std::string::npos ? "." : (cut == 0 ? pattern.substr(0, 1) : pattern.substr(0, cut));
  const std::string wild = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  std::vector<std::string> names;
  std::error_code ec;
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
