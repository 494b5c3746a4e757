#include "scene/planetres.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>

#include "assets/dds.h"
#include "assets/grplib.h"
#include "assets/procgenlib.h"
#include "base/asys.h"
#include "base/failure.h"
#include "core/log.h"
#include "core/simtable.h"
#include "gl/glgr.h"
#include "gl/opengl1x.h"
#include "gl/splash.h"
#include "platform/platform.h"
#include "scene/dpringbs.h"
#include "scene/nevocalc.h"
#include "scene/nevoutil.h"
#include "scene/plntgen.h"
#include "terrain/dynplntbase.h"
#include "terrain/dynplntfiles.h"

namespace nevo {

namespace {

constexpr double pi = std::numbers::pi;
constexpr std::array<int, planet_levels> tiles_per_level{1, 1, 1, 2, 8, 24, 100, 364};

// Tiles per north latitude band of levels 5..8, pole first: the longitude
// counts of the template patches, one band per template group. Constant
// data with nothing to destroy: the painting thread may still read it while
// the process's exit tears the library's objects down.
std::span<const int> north_bands(int level) {
  static constexpr int l5[] = {4}, l6[] = {4, 8}, l7[] = {6, 12, 16, 16}, l8[] = {6, 12, 18, 24, 28, 30, 32, 32};
  static constexpr std::span<const int> bands[4] = {l5, l6, l7, l8};
  return bands[level - 5];
}

std::array<std::array<double, haze_segments>, 2> make_haze_tables() {
  std::array<std::array<double, haze_segments>, 2> t{};
  for (int k = 0; k < haze_segments; ++k) {
    t[0][static_cast<size_t>(k)] = std::cos(2 * pi * k / haze_segments);
    t[1][static_cast<size_t>(k)] = std::sin(2 * pi * k / haze_segments);
  }
  return t;
}

const auto haze_tables = make_haze_tables();

std::string tex_folder(const nevoscene& scn) { return scn.inf ? scn.inf->tex_dir : std::string("Textures"); }
std::string mesh_folder(const nevoscene& scn) { return scn.inf ? scn.inf->mesh_dir : std::string("Meshes"); }

// Planet parameters arrive as pointers to the simulator's own values.
double param_double(const planet_rec& p, int code) {
  const void* v = sim_planet_param(p.handle, code);
  double d = 0;
  if (v) std::memcpy(&d, v, sizeof d);
  return d;
}

std::uint8_t param_byte(const planet_rec& p, int code) {
  const void* v = sim_planet_param(p.handle, code);
  return v ? *static_cast<const std::uint8_t*>(v) : 0;
}

double record_double(const void* rec, int offset) {
  double d = 0;
  std::memcpy(&d, static_cast<const std::uint8_t*>(rec) + offset, sizeof d);
  return d;
}

std::uint32_t read_u32le(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// One image as a GL texture: blocks as they are, or RGBA pixels; 0 when it fails.
std::int32_t upload_image(const nevoscene& scn, const dds_image& img) {
  std::uint32_t name = 0;
  if (img.compressed) {
    if (img.data.size() > static_cast<std::size_t>(INT32_MAX)) return -1;
    gl_tex_dxt(name, img.width, img.height, true, scn.smooth_tex, static_cast<std::int32_t>(img.data.size()),
               img.format, img.data.data());
  } else if (!img.data.empty()) {
    gl_tex_rgba(name, img.width, img.height, scn.mipmaps, true, scn.smooth_tex, scn.compress_tex, img.data.data());
  }
  return name ? static_cast<std::int32_t>(name) : -1;
}

void delete_texture(std::int32_t& t) {
  if (t > 0) gl_tex_delete(static_cast<std::uint32_t>(t));
  t = -1;
}

// What reading a set's file found, for the log: the file's name as the
// search built it, the images read whole and, when the file is damaged, why
// the one after them is not.
struct set_file {
  std::string name;
  dds_sequence seq;
  bool passed_over = false;  // a file was there but held no image that reads whole
};

// "FILE: 4 of about 5 images read whole (image 5 is cut short (...))".
std::string sequence_damage(const std::string& file, const dds_sequence& seq) {
  if (!seq.damaged) return file + ": holds no image";
  return file + ": " + std::to_string(seq.images.size()) + " of about " + std::to_string(seq.holds) +
         " images read whole (image " + std::to_string(seq.images.size() + 1) + " " + seq.fault + ")";
}

// The bytes of a planet resource file named as the scene names it. Missing:
// false with why empty; there but no regular file, or unreadable: false with the reason.
bool read_resource(const std::string& f, std::vector<std::uint8_t>& bytes, std::string& why) {
  const std::string path = platform::resolve_path(f);
  why = file_problem(path);
  if (why == missing_file) {
    why.clear();
    return false;
  }
  return why.empty() && read_image_file(path, bytes, &why);
}

// The set's file in search order: the first that exists and holds at least
// one image that reads whole; one that holds none is passed over with a log line.
bool read_set_file(const nevoscene& scn, const drawplanetrec& dp, const std::string& suffix, const std::string& name,
                   bool compressed, set_file& out) {
  const std::string tex = tex_folder(scn);
  for (const std::string& f : {tex + "2/" + name + suffix + ".tex", tex + "/" + name + suffix + ".tex",
                               tex + "/plntdefault_" + std::to_string(dp.default_class) + suffix + ".tex"}) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!read_resource(f, bytes, why)) {
      if (why.empty()) continue;
      log_line("PLNT", f + ": " + why + "; the file is not used");
      out.passed_over = true;
      continue;
    }
    dds_sequence seq = dds_read_sequence(bytes, compressed);
    if (!seq.images.empty()) {
      out.name = f;
      out.seq = std::move(seq);
      return true;
    }
    log_line("PLNT", sequence_damage(f, seq) + "; the file is not used");
    out.passed_over = true;
  }
  return false;
}

// The flag table of a set, once: from name + "_lmask.bin" for the night
// lights, all flags 1 for the others. A flag file that cannot describe the
// tiles is not used (the images then go in tile order, as without one); one
// that holds fewer entries than it announces keeps those it holds. Either
// gets one log line.
void load_flags(const nevoscene& scn, opmeshrec& set, const std::string& suffix, const std::string& name) {
  set.flags_loaded = 1;
  set.flags.clear();
  set.flag_count = 0;
  if (suffix != "_lmask") {
    tile_flags ones{};
    ones[1] = 1;
    set.flags.assign(static_cast<std::size_t>(level_cum(std::clamp(scn.cfg1, 0, planet_levels))), ones);
    return;
  }
  const std::string tex = tex_folder(scn);
  std::string file, why;
  std::vector<std::uint8_t> bytes;
  for (const std::string& f : {tex + "2/" + name + "_lmask.bin", tex + "/" + name + "_lmask.bin"}) {
    if (read_resource(f, bytes, why)) {
      file = f;
      break;
    }
    if (!why.empty()) {
      log_line("PLNT", f + ": " + why + "; the file is not used");
      return;
    }
  }
  if (file.empty()) return;
  int last = 0;
  flag_file_check check;
  std::vector<tile_flags> flags = parse_flag_file(bytes, scn.cfg1, last, &check);
  if (!check.fault.empty()) {
    log_line("PLNT", file + ": " + check.fault + "; the file is not used");
    return;
  }
  if (check.held < check.announced)
    log_line("PLNT", file + ": announces " + std::to_string(check.announced) + " entries but holds " +
                         std::to_string(check.held) + "; the tiles after them have no lights");
  set.flags = std::move(flags);
  set.flag_last_level = last;
  set.flag_count = static_cast<std::int32_t>(std::min<std::uint64_t>(check.announced, INT32_MAX));
}

vec3 vmin3(const vec3& a, const vec3& b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
vec3 vmax3(const vec3& a, const vec3& b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

// Drawing records live as long as the scene's planet list; initplanets replaces them.
std::vector<std::unique_ptr<drawplanetrec>>& draw_store() {
  static std::vector<std::unique_ptr<drawplanetrec>> store;
  return store;
}

// The triangles of a template group indexed by where they lie in texture
// space, to find the surface point a texel is drawn at.
struct uv_index {
  const typmshgrp* grp = nullptr;
  static constexpr int cells = 32;
  std::vector<std::vector<int>> cell;  // triangles whose (u, v) box touches the cell

  vec3 pos(int i) const {
    const pntyp& p = grp->verts[static_cast<std::size_t>(grp->idx[static_cast<std::size_t>(i)])];
    return {p.x, p.y, p.z};
  }
  vec2 uv(int i) const {
    const pntyp& p = grp->verts[static_cast<std::size_t>(grp->idx[static_cast<std::size_t>(i)])];
    return {p.u, p.v};
  }
  int triangles() const { return static_cast<int>(grp->idx.size() / 3); }

  // Barycentric weights of (u, v) in triangle t (uv space); false when degenerate.
  bool weights(int t, double u, double v, double w[3]) const {
    const vec2 a = uv(3 * t), b = uv(3 * t + 1), c = uv(3 * t + 2);
    const double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::fabs(det) < 1e-14) return false;
    w[1] = ((u - a.x) * (c.y - a.y) - (c.x - a.x) * (v - a.y)) / det;
    w[2] = ((b.x - a.x) * (v - a.y) - (u - a.x) * (b.y - a.y)) / det;
    w[0] = 1 - w[1] - w[2];
    return true;
  }

  vec3 blend(int t, const double w[3]) const {
    return vadd(vadd(vscale(pos(3 * t), w[0]), vscale(pos(3 * t + 1), w[1])), vscale(pos(3 * t + 2), w[2]));
  }

  // The point of the group drawn with texture coordinates (u, v); outside the
  // group's texture area, the nearest point of its edge.
  vec3 point_at(double u, double v) const {
    const int cu = std::clamp(static_cast<int>(u * cells), 0, cells - 1);
    const int cv = std::clamp(static_cast<int>(v * cells), 0, cells - 1);
    double w[3];
    for (int t : cell[static_cast<std::size_t>(cv * cells + cu)])
      if (weights(t, u, v, w) && w[0] >= -1e-9 && w[1] >= -1e-9 && w[2] >= -1e-9) return blend(t, w);
    double best = 1e300;
    vec3 out;
    for (int t = 0; t < triangles(); ++t) {
      if (!weights(t, u, v, w)) continue;
      // Clamp to the triangle, then measure in texture space.
      for (double& x : w) x = std::max(x, 0.0);
      const double sum = w[0] + w[1] + w[2];
      for (double& x : w) x /= sum;
      const vec2 a = uv(3 * t), b = uv(3 * t + 1), c = uv(3 * t + 2);
      const double pu = w[0] * a.x + w[1] * b.x + w[2] * c.x, pv = w[0] * a.y + w[1] * b.y + w[2] * c.y;
      const double d = (pu - u) * (pu - u) + (pv - v) * (pv - v);
      if (d < best) {
        best = d;
        out = blend(t, w);
      }
    }
    return out;
  }

  // The texture coordinates where the ray from the centre along q meets the
  // group; false when it misses.
  bool hit(const vec3& q, double& u, double& v) const {
    for (int t = 0; t < triangles(); ++t) {
      const vec3 a = pos(3 * t), e1 = vsub(pos(3 * t + 1), a), e2 = vsub(pos(3 * t + 2), a);
      const vec3 pv = vcross(q, e2);
      const double det = vdot(e1, pv);
      if (std::fabs(det) < 1e-14) continue;
      const vec3 tv = vscale(a, -1);
      const double b1 = vdot(tv, pv) / det;
      if (b1 < -1e-9 || b1 > 1 + 1e-9) continue;
      const vec3 qv = vcross(tv, e1);
      const double b2 = vdot(q, qv) / det;
      if (b2 < -1e-9 || b1 + b2 > 1 + 1e-9) continue;
      if (vdot(e2, qv) / det <= 0) continue;  // behind the centre
      const vec2 ua = uv(3 * t), ub = uv(3 * t + 1), uc = uv(3 * t + 2);
      u = (1 - b1 - b2) * ua.x + b1 * ub.x + b2 * uc.x;
      v = (1 - b1 - b2) * ua.y + b1 * ub.y + b2 * uc.y;
      return true;
    }
    return false;
  }
};

const uv_index& uv_index_of(int level, int group) {
  static std::mutex lock;
  static std::map<std::pair<int, int>, uv_index> made;
  std::lock_guard<std::mutex> g(lock);
  auto it = made.find({level, group});
  if (it != made.end()) return it->second;
  uv_index& ix = made[{level, group}];
  ix.grp = &sphere_template(level)->grps[static_cast<std::size_t>(group)];
  ix.cell.assign(uv_index::cells * uv_index::cells, {});
  for (int t = 0; t < ix.triangles(); ++t) {
    const vec2 a = ix.uv(3 * t), b = ix.uv(3 * t + 1), c = ix.uv(3 * t + 2);
    const auto lo = [](double x) { return std::clamp(static_cast<int>(x * uv_index::cells), 0, uv_index::cells - 1); };
    for (int y = lo(std::min({a.y, b.y, c.y})); y <= lo(std::max({a.y, b.y, c.y})); ++y)
      for (int x = lo(std::min({a.x, b.x, c.x})); x <= lo(std::max({a.x, b.x, c.x})); ++x)
        ix.cell[static_cast<std::size_t>(y * uv_index::cells + x)].push_back(t);
  }
  return ix;
}

// A template point where its tile puts it: mirrored by the scale (x and y),
// turned about the polar axis as glRotate turns it.
vec3 place_point(const tile_place& t, vec3 p) {
  p.x *= t.scale;
  p.y *= t.scale;
  vroty(p, t.lng * pi / 180);
  return p;
}

vec2 direction_lnglat(const vec3& p) {
  const double r = vlen(p);
  return {datan2(p.z, p.x), r > 0 ? std::asin(std::clamp(p.y / r, -1.0, 1.0)) : 0.0};
}

// The tile whose latitude band and longitude span hold a point.
int analytic_tile(int level, double lng, double lat) {
  if (level <= 3) return 0;
  if (level == 4) return std::remainder(lng, 2 * pi) < 0 ? 0 : 1;
  const std::span<const int> bands = north_bands(level);
  const int nlat = static_cast<int>(bands.size());
  const bool south = lat < 0;
  const int ilat = std::min(static_cast<int>(std::fabs(lat) / (pi / 2) * nlat), nlat - 1);
  const int group = nlat - 1 - ilat;
  int first = 0;
  for (int g = 0; g < group; ++g) first += bands[static_cast<size_t>(g)];
  const int n = bands[static_cast<size_t>(group)];
  // North: the template longitude is lng + (pi - k width); south: -lng - k width.
  double x = std::fmod(south ? -lng : lng + pi, 2 * pi);
  if (x < 0) x += 2 * pi;
  const int k = std::min(static_cast<int>(x / (2 * pi / n)), n - 1);
  return first + k + (south ? level_tiles(level) / 2 : 0);
}

void release_ring(drawplanetrec& dp) {
  for (std::int32_t& t : dp.ring_tex)
    if (t != static_cast<std::int32_t>(ring_proc_tex)) delete_texture(t);
}

}  // namespace

const std::array<double, haze_segments> haze_cos = haze_tables[0];
const std::array<double, haze_segments> haze_sin = haze_tables[1];

drawplanetrec::drawplanetrec() = default;
drawplanetrec::~drawplanetrec() { gen_forget(*this); }

// ---- the level table ----

int level_tiles(int level) {
  return level >= 1 && level <= planet_levels ? tiles_per_level[static_cast<size_t>(level - 1)] : 0;
}

int level_cum(int level) {
  int n = 0;
  for (int l = 1; l <= std::min(level, planet_levels); ++l) n += level_tiles(l);
  return n;
}

int level_of_count(int count) {
  if (count >= level_cum(planet_levels)) return planet_levels;
  for (int l = 1; l < planet_levels; ++l)
    if (count == level_cum(l)) return l;
  return 0;
}

// ---- the tile layout ----

tile_place tile_layout(int level, int j) {
  if (level <= 3) return {0, 1, 0};
  if (level == 4) return {j == 0 ? 0 : 1, 1, 0};
  // Levels 5..8: the northern tiles band by band from the pole, then each of
  // them again turned into the south, with the longitude mirrored.
  const int half = level_tiles(level) / 2;
  const bool south = j >= half;
  int k = south ? j - half : j;
  const std::span<const int> bands = north_bands(level);
  int group = 0;
  while (group + 1 < static_cast<int>(bands.size()) && k >= bands[static_cast<size_t>(group)])
    k -= bands[static_cast<size_t>(group++)];
  const double lng = 180.0 - 360.0 / bands[static_cast<size_t>(group)] * k;
  return south ? tile_place{group, -1, 360.0 - lng} : tile_place{group, 1, lng};
}

vec2 tile_lnglat(int level, int j, double u, double v) {
  const tile_place t = tile_layout(level, j);
  const uv_index& ix = uv_index_of(level, t.group);
  return direction_lnglat(place_point(t, ix.point_at(u, v)));
}

tile_point tile_at(int level, double lng, double lat) {
  const vec3 d = sph2cart(lng, lat, 1);
  const int n = level_tiles(level);
  const int guess = analytic_tile(level, lng, lat);
  tile_point t;
  for (int k = 0; k <= n; ++k) {
    // The tile the latitude band suggests, then the others.
    const int cand = k == 0 ? guess : k - 1;
    if (k > 0 && cand == guess) continue;
    const tile_place place = tile_layout(level, cand);
    vec3 q = d;
    vroty(q, -place.lng * pi / 180);
    q.x *= place.scale;
    q.y *= place.scale;
    if (uv_index_of(level, place.group).hit(q, t.u, t.v)) {
      t.j = cand;
      return t;
    }
  }
  t.j = guess;
  t.u = t.v = 0.5;
  return t;
}

// ---- tile flags ----

bool tile_lit(std::int32_t flags) { return (flags & 3) == 3 || (flags & 4) != 0; }

std::vector<tile_flags> parse_flag_file(std::span<const std::uint8_t> file, int cfg1, int& last_level,
                                        flag_file_check* check) {
  last_level = 0;
  flag_file_check local;
  flag_file_check& c = check ? *check : local;
  c = flag_file_check{};
  const bool header = file.size() >= 8 && std::memcmp(file.data(), "PLTA0100", 8) == 0;
  const std::size_t start = header ? 22 : 2;
  if (file.size() < start) {
    c.fault = "is too short for its header (" + std::to_string(file.size()) + " bytes)";
    return {};
  }
  const int l0 = header ? file[20] : file[0];
  const int l1 = header ? file[21] : file[1];
  if (l0 < 1 || l1 > planet_levels || l0 > l1)
    c.fault = "levels " + std::to_string(l0) + " ... " + std::to_string(l1) + " are not within 1 ... 8";
  last_level = std::clamp(l1, 0, planet_levels);
  std::uint64_t entries = header ? read_u32le(file, 16)
                                 : static_cast<std::uint64_t>(std::max(0, level_cum(l1) - level_cum(l0 - 1)));
  const std::size_t entry_size = header ? 2 : 1;
  c.announced = entries;
  c.held = (file.size() - start) / entry_size;
  entries = std::min<std::uint64_t>(entries, c.held);

  const std::size_t size = static_cast<std::size_t>(level_cum(std::clamp(cfg1, 0, planet_levels)));
  std::vector<tile_flags> table(size, tile_flags{});
  const std::size_t first = std::min(size, static_cast<std::size_t>(level_cum(l0 - 1)));
  for (std::size_t i = 0; i < first; ++i) table[i][1] = 1;
  for (std::size_t i = first, e = 0; i < size && e < entries; ++i, ++e)
    table[i][1] = file[start + e * entry_size];  // only the low byte of a 16-bit entry counts
  return table;
}

int level_complete(int count) {
  int level = 0;
  for (int l = 1; l <= planet_levels; ++l)
    if (level_cum(l) <= count) level = l;
  return level;
}

set_plan plan_set(int images, bool whole, bool night_lights, std::span<const tile_flags> flags, int flag_last_level,
                  int cfg1, int requested) {
  set_plan plan;
  const int n = std::max(images, 0);
  int level = whole ? level_of_count(n) : level_complete(n);
  if (night_lights && !flags.empty()) {
    // In tile order to the lit tiles; the level is the highest, up to the
    // flag file's last level, whose lit tiles all received an image.
    plan.tile_image.assign(flags.size(), -1);
    std::size_t covered = flags.size();
    int next = 0;
    for (std::size_t i = 0; i < flags.size(); ++i) {
      if (!tile_lit(flags[i][1])) continue;
      if (next < n)
        plan.tile_image[i] = next++;
      else if (covered == flags.size())
        covered = i;
    }
    int lit = 0;
    const int top = std::min({flag_last_level, planet_levels, std::max(cfg1, 0)});
    for (int l = 1; l <= top; ++l)
      if (static_cast<std::size_t>(level_cum(l)) <= covered) lit = l;
    if (lit > 0) level = lit;
  } else {
    plan.tile_image.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) plan.tile_image[static_cast<std::size_t>(i)] = i;
  }
  // A whole file's count off the table: the request stands. (No image gives nothing.)
  if (level == 0 && whole && n > 0) level = std::clamp(requested, 0, planet_levels);
  plan.level = level;
  return plan;
}

// ---- texture sets ----

int plres(const nevoscene& scn, const planet_rec& p) {
  try {
    const double d = vdist(p.pos, scn.cam.pos);
    if (d == 0) return 0;
    const double R = p.radius;
    const double a = scn.height * R * 0.5 / (std::tan(scn.fov) * std::max(d - R, 1.0));
    if (!(a <= 1e100) || a < 1) return 0;
    const double c = 2 * pi * a;
    if (c < 128) return 1;
    if (c < 256) return 2;
    if (c < 512) return 3;
    if (c < 2048) return 5;
    if (c < 4096) return 6;
    if (c < 8192) return 7;
    if (c < 16384) return 8;
    if (c < 32768) return 9;
    return 10;
  } catch (const failure&) {
    log_error("RIROV", "Error in plres");
    return 0;
  }
}

void release_set(opmeshrec& set) {
  for (std::int32_t& t : set.tex) delete_texture(t);
  set.tex.clear();
  set.tex_count = 0;
  for (level_slot& s : set.levels) s = level_slot{};
  set.level = 0;
}

void proc_lv1to8(nevoscene& scn, planet_rec& p, opmeshrec& set, int& level, const std::string& suffix,
                 const std::string& name) {
  try {
    drawplanetrec& dp = *p.draw;
    if (level > 0 && set.level < level && set.max_level >= level && level <= planet_levels && !set.unusable) {
      set_file file;
      if (!set.file_missing && read_set_file(scn, dp, suffix, name, gl_comp_sup, file)) {
        std::vector<dds_image>& images = file.seq.images;
        const set_plan plan = plan_set(static_cast<int>(images.size()), !file.seq.damaged, suffix == "_lmask",
                                       set.flags, set.flag_last_level, scn.cfg1, level);
        for (std::int32_t& t : set.tex) delete_texture(t);
        std::vector<std::int32_t> names(plan.tile_image.size(), -1);
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (plan.tile_image[i] < 0) continue;
          dds_image& img = images[static_cast<std::size_t>(plan.tile_image[i])];
          names[i] = upload_image(scn, img);
          img.data = {};
        }
        set.tex = std::move(names);
        set.tex_count = static_cast<std::int32_t>(set.tex.size());
        for (level_slot& s : set.levels) s = level_slot{};
        set.max_level = set.level = plan.level;
        level = std::min(level, plan.level);
        if (file.seq.damaged)
          log_line("PLNT", sequence_damage(file.name, file.seq) + "; level " + std::to_string(plan.level) + " used");
        else
          log_line("PLNT", "Loading " + tex_folder(scn) + "/" + name + suffix + ".tex " + "OK");
        return;
      }
      // Not searched for again; a file that is there but unusable is not read again either.
      set.file_missing = 1;
      if (file.passed_over) set.unusable = 1;
      // Without a file the terrain engine paints the surface and the clouds
      // level by level; the set stays at its level meanwhile. Night lights
      // have nothing to be painted from.
      if (dp.gen_textures && suffix != "_lmask" && !set.unusable) {
        gen_set_level(p, set, suffix == "_cloud", level, name);
        level = set.level;
      } else {
        level = 0;
      }
    } else if (gen_busy(set)) {
      gen_set_level(p, set, suffix == "_cloud", level, name);  // drops what is no longer wanted
    }
    if (set.unusable) level = 0;
    if (set.level > 0 && level == 0 && !gen_busy(set)) {
      release_set(set);
      log_line("PLNT", "Released " + name + suffix + ".tex ");
    }
  } catch (const failure&) {
    log_error("RIROV", "Error in proc_lv1to8");
  }
}

vec3 planet_surface_colour(const nevoscene& scn, planet_rec& p) {
  if (!p.draw) return planet_glow(p);
  drawplanetrec& dp = *p.draw;
  if (dp.surface_colour_known) return dp.surface_colour;
  dp.surface_colour_known = 1;
  dp.surface_colour = planet_glow(p);
  const std::string tex = tex_folder(scn), name = short_name_text(p.name);
  for (const std::string& f : {tex + "2/" + name + ".tex", tex + "/" + name + ".tex"}) {
    if (!file_exists(f)) continue;
    dds_image img;
    if (!dds_load(platform::resolve_path(f), false, img) || img.compressed || img.data.size() < 4) continue;
    double sum[3] = {0, 0, 0};
    const std::size_t n = img.data.size() / 4;
    for (std::size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += img.data[i * 4 + static_cast<std::size_t>(c)];
    dp.surface_colour = {sum[0] / n / 255, sum[1] / n / 255, sum[2] / n / 255};
    break;
  }
  return dp.surface_colour;
}

void build_level_tiles(opmeshrec& set, int level) {
  for (int l = 1; l <= std::min(level, planet_levels); ++l) {
    level_slot& slot = set.levels[static_cast<size_t>(l - 1)];
    if (slot.built) continue;
    const typmsh* tmpl = sphere_template(l);
    const int n = level_tiles(l);
    slot.tiles.assign(static_cast<size_t>(n), planet_tile{});
    for (int j = 0; j < n; ++j) {
      planet_tile& t = slot.tiles[static_cast<size_t>(j)];
      const tile_place place = tile_layout(l, j);
      const int index = level_cum(l - 1) + j;
      t.lng = place.lng;
      t.scale = place.scale;
      t.flag_index = index;
      t.tex = static_cast<std::size_t>(index) < set.tex.size() ? set.tex[static_cast<size_t>(index)] : -1;
      if (tmpl && static_cast<std::size_t>(place.group) < tmpl->grps.size()) {
        const typmshgrp& g = tmpl->grps[static_cast<size_t>(place.group)];
        t.grp = &g;
        if (!g.verts.empty()) {
          vec3 lo{g.verts[0].x, g.verts[0].y, g.verts[0].z}, hi = lo;
          for (const pntyp& v : g.verts) {
            lo = vmin3(lo, {v.x, v.y, v.z});
            hi = vmax3(hi, {v.x, v.y, v.z});
          }
          t.bb_min = lo;
          t.bb_max = hi;
          t.centre = vmid(lo, hi);
          t.radius = std::max(vdist(t.centre, lo), vdist(t.centre, hi));
        }
      }
    }
    slot.count = n;
    slot.built = 1;
  }
}

int transopmesh(nevoscene& scn, planet_rec& p, opmeshrec& set, const std::string& suffix,
                const std::string& name) {
  try {
    int level = std::clamp(plres(scn, p), 0, planet_levels);
    level = std::min(level, std::max(scn.cfg1, 0));
    if (set.max_level > 0) level = std::min(level, set.max_level);

    if (!set.mesh_checked) {
      set.mesh_checked = 1;
      // One that is there but no regular file is said when it is read.
      const std::string file = platform::resolve_path(mesh_folder(scn) + "\\" + name + suffix + ".msh");
      set.mesh_exists = file_problem(file) != missing_file ? 1 : 0;
    }
    if (set.mesh_exists) {
      if (!set.mesh_loaded) {
        const std::string file = mesh_folder(scn) + "\\" + name + suffix + ".msh";
        mesh_read_notes notes;
        if (rdmsh(set.sphere_mesh, file, tex_folder(scn) + "\\", &notes)) {
          set.mesh_loaded = 1;
          upload_mesh_textures(set.sphere_mesh, scn.mipmaps);
          if (!notes.text().empty()) log_line("PLNT", file + ": " + notes.text() + "; the rest is drawn");
        } else {
          set.mesh_exists = 0;
          log_line("PLNT", file + ": " + notes.text() + "; the texture tiles are drawn instead");
        }
      }
      if (set.mesh_loaded) {
        // The mesh replaces the tiles; a level above 0 tells the renderer the
        // planet is big enough on screen to draw it.
        set.req_level = level;
        return 0;
      }
    }

    if (!set.flags_loaded) load_flags(scn, set, suffix, name);
    proc_lv1to8(scn, p, set, level, suffix, name);
    build_level_tiles(set, level);
    set.req_level = level;
    return level;
  } catch (const failure&) {
    log_error("RIROV", "Error in transopmesh");
    return 0;
  }
}

namespace {

// Only a planet with a terrain file of its own enters the terrain engine:
// its record is made at once, and it is configured and loaded once the
// camera comes within 4 R (the worker can then build it before the drawing
// hands the surface over).
void terrain_setup(planet_rec& p) {
  drawplanetrec& dp = *p.draw;
  const std::string name = short_name_text(p.name);
  if (!dp.terrain_cfg_checked) {
    dp.terrain_cfg_checked = 1;
    dp.has_terrain_cfg = HasPlCfg(name) ? 1 : 0;
    dp.gen_textures = dp.has_terrain_cfg;
  }
  if (!dp.has_terrain_cfg) return;
  if (!dp.terrain) dp.terrain = std::make_unique<roampl>();
  const double d = vlen(p.rel_pos);  // 0 before the first frame placed the camera
  roampl& t = *dp.terrain;
  if (d > 0 && d < 4 * p.radius && !(t.allocated && t.active)) {
    LdPlCfg(t, name, p.radius);
    LdSurfList(t);
  }
}

}  // namespace

int updoplanet_grnd(nevoscene& scn, planet_rec& p) {
  try {
    drawplanetrec& dp = *p.draw;
    if (scn.terrain) terrain_setup(p);
    if (!dp.haze_mesh.loaded) make_haze_mesh(dp.haze_mesh);
    if (dp.has_rings) updoplanetring(scn, p);
    // The ring particle field, once the camera comes within two radii; it
    // stays for the life of the planet's record.
    if (dp.has_rings && !dp.ring_field && dp.ring_mesh.loaded && vdist(scn.cam.pos, p.pos) < 2 * p.radius) {
      auto field = std::make_unique<dpring>();
      ring_field_init(*field, dp.ring_outer * p.radius, dp.ring_inner * p.radius);
      if (!dp.ring_colours.empty()) field->colours = dp.ring_colours;
      vec3 cam = vsub(scn.cam.pos, p.pos);
      vrotx(cam, p.angles.x);
      vroty(cam, p.angles.y);
      vrotz(cam, p.angles.z);
      field->cam = cam;
      ring_field_build(*field);
      dp.ring_field = std::move(field);
    }
    return transopmesh(scn, p, dp.surface, "", short_name_text(p.name));
  } catch (const failure&) {
    log_error("RIROV", "Error in updoplanet_grnd");
    return 0;
  }
}

int updoplanet_clds(nevoscene& scn, planet_rec& p) {
  try {
    drawplanetrec& dp = *p.draw;
    if (!dp.has_atm || !dp.haze || !dp.haze->clouds) return 0;
    return transopmesh(scn, p, dp.clouds, "_cloud", short_name_text(p.name));
  } catch (const failure&) {
    log_error("RIROV", "Error in updoplanet_clds");
    return 0;
  }
}

int updoplanet_lgts(nevoscene& scn, planet_rec& p) {
  try {
    return transopmesh(scn, p, p.draw->lights, "_lmask", short_name_text(p.name));
  } catch (const failure&) {
    log_error("RIROV", "Error in updoplanet_lgts");
    return 0;
  }
}

void updoplanetring(nevoscene& scn, planet_rec& p) {
  int n = 0, i = 0;
  try {
    drawplanetrec& dp = *p.draw;
    if (dp.ring_tex[0] != -1 && dp.ring_tex[0] != 0) return;
    const std::string name = short_name_text(p.name);
    const std::string tex = tex_folder(scn);
    std::string f, why;
    std::vector<std::uint8_t> bytes;
    if (!dp.ring_file_missing)
      for (const std::string& c : {tex + "2/" + name + "_ring.tex", tex + "/" + name + "_ring.tex", tex + "/default_ring.tex"}) {
        if (read_resource(c, bytes, why) || !why.empty()) {
          f = c;
          break;
        }
      }
    dds_sequence seq;
    if (!f.empty() && why.empty()) seq = dds_read_sequence(bytes, gl_comp_sup);
    std::vector<dds_image>& images = seq.images;
    if (!why.empty()) {
      log_line("PLNTR", f + ": " + why + "; the file is not used");
    } else if (!f.empty() && (seq.damaged || images.empty())) {
      // Said once: a ring file without a usable image is not searched for again.
      log_line("PLNTR", sequence_damage(f, seq) + (images.empty() ? "; the file is not used"
                                                                   : "; " + std::to_string(std::min<std::size_t>(images.size(), 3)) + " used"));
    }
    if (!images.empty()) {
      n = static_cast<int>(std::min<std::size_t>(images.size(), 3));
      for (i = 0; i < n; ++i) {
        delete_texture(dp.ring_tex[static_cast<size_t>(i)]);
        dp.ring_tex[static_cast<size_t>(i)] = upload_image(scn, images[static_cast<size_t>(i)]);
      }
      // A file of fewer than three images: its last one stands in for the third.
      if (n < 3) dp.ring_tex[2] = dp.ring_tex[static_cast<size_t>(n - 1)];
      const dds_sequence plain = dds_read_sequence(bytes, false);
      dp.ring_colours.clear();
      if (plain.images.size() >= static_cast<std::size_t>(n)) {
        const dds_image& img = plain.images[static_cast<size_t>(n - 1)];
        const std::size_t x = static_cast<std::size_t>(img.width / 2);
        if (!img.compressed && img.data.size() >= static_cast<std::size_t>(img.width) * img.height * 4) {
          for (int row = img.height - 1; row >= 0; --row) {
            const std::uint8_t* px = &img.data[(static_cast<std::size_t>(row) * img.width + x) * 4];
            dp.ring_colours.push_back({px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f});
          }
        }
      }
      if (!seq.damaged) log_line("PLNTR", "Loading " + tex + "/" + name + "_ring.tex " + "OK");
    } else {
      dp.ring_file_missing = 1;
      if (dp.gen_textures) {
        dp.ring_tex[0] = dp.ring_tex[1] = -1;
        if (dp.ring_tex[2] == -1) dp.ring_tex[2] = static_cast<std::int32_t>(ring_proc_tex);
        dp.ring_colours.clear();
        for (i = 0; i < 10; ++i) {
          const float r = static_cast<float>(rnd()), g = static_cast<float>(rnd()), b = static_cast<float>(rnd());
          dp.ring_colours.push_back({r, g, b, 1});
        }
      }
    }
    // The ring: one white group, the third ring texture, 16 segments.
    typmsh& m = dp.ring_mesh;
    if (!m.loaded || m.grps.size() != 1 || m.grps[0].diffuse_slot.tex != dp.ring_tex[2]) {
      typmsh_init(m);
      m.grps.emplace_back();
      typmshgrp& g = m.grps.back();
      typmshgrp_init(g);
      mk_ring(g, 16, dp.ring_inner, dp.ring_outer);
      g.diffuse = 0xFFFFFFFFu;
      g.diffuse_slot.tex = dp.ring_tex[2];
      m.grp_count = 1;
      m.loaded = 1;
    }
  } catch (const failure&) {
    log_error("RIROV", "Error in updoplanetring (n=" + std::to_string(n) + " i=" + std::to_string(i) + ")");
  }
}

void mkhaze(nevoscene& scn, haze_rec& h, double radius, const std::string& name) {
  try {
    h.radius = radius;
    h.tex = haze_default_tex;
    const std::string f = tex_folder(scn) + "/" + name + "_Horizon.dds";
    if (!file_exists(f)) return;
    int w = 0, ht = 0;
    std::vector<std::uint8_t> pixels;
    if (!ldimg(platform::resolve_path(f), w, ht, pixels)) return;
    std::uint32_t t = 0;
    if (gl_tex_rgba(t, w, ht, false, false, scn.smooth_tex, scn.compress_tex, pixels.data())) h.tex = t;
  } catch (const failure&) {
    log_error("RIROV", "Error in mkhaze");
  }
}

void plntatm(haze_rec& h, const planet_rec& p) {
  const double R = p.radius;
  h.clouds = param_byte(p, 9);
  if (const void* atm = sim_atm(p.handle)) {
    const void* c = sim_planet_param(p.handle, 6);
    double rgb[3] = {};
    if (c) std::memcpy(rgb, c, sizeof rgb);
    h.colour = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]), 255.0f};
    const double height = record_double(atm, 64);
    h.extent = R > 0 ? height / R : 0;
    h.density = std::min(param_double(p, 4) * height / 64000, 1.0);
  } else {
    h.colour = {1, 1, 1, 1};
    h.extent = 0.01;
    h.density = 1.0;
  }
  h.outer_shift = h.clouds ? param_double(p, 5) : 0;
  h.shift_alt = h.clouds ? param_double(p, 10) : 0;
  h.ring_factor = 1 - param_double(p, 3);
}

void make_haze_mesh(typmsh& mesh) {
  typmsh_init(mesh);
  for (int gi = 0; gi < 3; ++gi) {
    mesh.grps.emplace_back();
    typmshgrp& g = mesh.grps.back();
    typmshgrp_init(g);
    g.diffuse = 0xFFFFFFFFu;
    g.verts.assign(2 * haze_segments, pntyp{});
    for (int k = 0; k < haze_segments; ++k) {
      const float u = static_cast<float>(k % 2);
      pntyp& a = g.verts[static_cast<size_t>(2 * k)];
      pntyp& b = g.verts[static_cast<size_t>(2 * k + 1)];
      a.u = b.u = u;
      a.v = 1;
      b.v = 0;
    }
    g.idx.clear();
    for (int k = 0; k < haze_segments; ++k) {
      g.idx.push_back(2 * k + 1);
      g.idx.push_back(2 * k);
    }
    g.idx.push_back(1);
    g.idx.push_back(0);
  }
  mesh.grp_count = 3;
  mesh.loaded = 1;
}

void initplanets(nevoscene& scn) {
  int k = 0, count = 0;
  try {
    for (auto& pl : scn.planets)
      if (pl && pl->draw) {
        release_set(pl->draw->surface);
        release_set(pl->draw->clouds);
        release_set(pl->draw->lights);
        release_ring(*pl->draw);
      }
    scn.planets.clear();
    draw_store().clear();

    const int n = sim_obj_count();
    for (int i = 0; i < n; ++i)
      if (sim_obj_type(sim_obj_by_index(i)) == obj_planet) ++count;
    scn.planets.reserve(static_cast<size_t>(count));

    for (k = 0; k < n; ++k) {
      const sim_obj obj = sim_obj_by_index(k);
      if (sim_obj_type(obj) != obj_planet) continue;
      auto pl = std::make_unique<planet_rec>();
      draw_store().push_back(std::make_unique<drawplanetrec>());
      drawplanetrec& dp = *draw_store().back();
      pl->draw = &dp;
      const std::string name = sim_obj_name(obj);
      pl->pos = sim_obj_pos(obj);
      render_splash("Loading Planets (" + name + ")", 1, 1, n > 1 ? static_cast<double>(k) / (n - 1) : 1.0);

      pl->name = make_short_name(name, ' ');
      pl->handle = obj;
      pl->radius = pl->vis_radius = sim_obj_size(obj);
      const double R = pl->radius;
      dp.near_limit = std::max(R + 10000, 900000.0);
      dp.has_atm = sim_has_atm(obj) ? 1 : 0;
      dp.terrain.reset();
      if (dp.has_atm) {
        dp.haze = std::make_unique<haze_rec>();
        mkhaze(scn, *dp.haze, R, name);
        plntatm(*dp.haze, *pl);
      }
      if (param_byte(*pl, 16) != 0) {
        dp.has_rings = 1;
        dp.ring_inner = param_double(*pl, 17);
        dp.ring_outer = param_double(*pl, 18);
        dp.ring_tex = {-1, -1, -1};
        pl->vis_radius = dp.ring_outer * R;
      }
      planet_rec& p = *pl;
      scn.planets.push_back(std::move(pl));
      updoplanet_grnd(scn, p);
      updoplanet_clds(scn, p);
      updoplanet_lgts(scn, p);
    }
  } catch (const failure&) {
    log_error("INIT", "Error in initplanets (i=" + std::to_string(k) + ", c=" + std::to_string(count) + ")");
  }
}

void update_planet_atm(planet_rec& p) {
  drawplanetrec* dp = p.draw;
  if (!dp || !dp->has_atm) return;
  const void* S = sim_atm(p.handle);
  if (!S) return;
  dp->atm_limit = record_double(S, 56);
  dp->clouds.rot_offset = param_double(p, 11);
  const double d = vlen(p.rel_pos);
  if (d < dp->atm_limit) {
    alignas(8) std::uint8_t out[256] = {};
    sim_atm_at(p.handle, d, out);
    dp->atm_density_now = record_double(out, 16);
    dp->atm_value = record_double(S, 8);
    dp->atm_colour = {static_cast<float>(record_double(S, 72)), static_cast<float>(record_double(S, 80)),
                      static_cast<float>(record_double(S, 88)), 1.0f};
  }
}

}  // namespace nevo
