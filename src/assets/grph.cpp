// Mesh records, the ".msh" reader and packed colours.
#include "assets/grph.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "assets/grplib.h"
#include "base/asys.h"
#include "platform/platform.h"

namespace nevo {

namespace {

constexpr std::int32_t max_groups = 32768;
// Material indices live in one byte while a file is read; 255 means none.
constexpr std::int32_t no_material = 255;
// Also the number of material records kept, so index 255 would lie outside that table.
constexpr std::int32_t max_material = 254;
// A vertex line is read into a 255-character buffer and split into at most 10 fields.
constexpr std::size_t vertex_line_chars = 255;
constexpr int vertex_fields = 10;

// Boxes start inside out at this distance, so the first vertex sets both corners.
constexpr double bound_start = 1e100;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A bare prefix test: "GROUPS7" matches "GROUPS", and "MATERIALS" matches "MATERIAL". Callers
// choose their keywords with that in mind.
bool starts_with(std::string_view line, std::string_view key) {
  return line.size() >= key.size() && std::memcmp(line.data(), key.data(), key.size()) == 0;
}

// Lines of a text held in memory. A CR right before the LF (or before the end
// of the text) is dropped.
struct line_cursor {
  const char* p;
  const char* end;
  std::int64_t lines_left;  // lines not yet handed out

  bool at_end() const { return p >= end; }

  // The returned view points into the text, which must outlive it. At the end it gives an empty
  // line and leaves lines_left alone, so callers that need to tell that from a blank line ask
  // at_end first.
  std::string_view next() {
    if (p >= end) return {};
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = nl ? nl : end;
    std::string_view line(p, static_cast<std::size_t>(stop - p));
    p = nl ? nl + 1 : end;
    --lines_left;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
};

// Must count just as line_cursor::next hands lines out, because the reader caps its allocations
// with the result. "a\nb" has two lines and "a\n" has one: the text after the last LF counts only
// if there is some.
std::int64_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  std::int64_t n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
    ++n;
    p = nl + 1;
  }
  return p < end ? n + 1 : n;
}

// A number field; anything that is not entirely a number reads as 0.
float read_float(std::string_view f) {
  const char* b = f.data();
  const char* e = b + f.size();
  // from_chars does not accept a leading plus sign, so it is skipped here.
  if (b != e && *b == '+') ++b;
  if (b == e) return 0;
  // from_chars would also take "inf" and "nan"; the format has only decimals.
  const char c0 = *b == '-' ? (b + 1 < e ? b[1] : '\0') : *b;
  if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) return 0;
  float v = 0;
  const auto r = std::from_chars(b, e, v);
  // The whole field has to be used up: "1.5x" gives 0, and so does a value out of range.
  if (r.ec != std::errc() || r.ptr != e) return 0;
  return v;
}

// Whole numbers only: "3.0" stops at the point and reads as 0, as does a number that overflows 32
// bits.
std::int32_t read_int(std::string_view f) {
  const char* b = f.data();
  const char* e = b + f.size();
  if (b != e && *b == '+') ++b;
  std::int32_t v = 0;
  const auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e) return 0;
  return v;
}

// Split at runs of spaces and tabs into at most max_fields fields; returns the count.
template <std::size_t N>
int split_blank(std::string_view s, std::array<std::string_view, N>& out, int max_fields) {
  // The fields are views into s, so s must stay alive while they are used. Whatever follows the
  // last allowed field is ignored, and entries of out beyond the returned count keep their old
  // contents.
  int n = 0;
  const char* p = s.data();
  const char* end = p + s.size();
  while (n < max_fields) {
    while (p < end && is_blank(*p)) ++p;
    if (p >= end) break;
    const char* start = p;
    while (p < end && !is_blank(*p)) ++p;
    out[static_cast<std::size_t>(n++)] = std::string_view(start, static_cast<std::size_t>(p - start));
  }
  return n;
}

// The text of a keyword line after the keyword, with any ";" comment removed.
std::string_view keyword_rest(std::string_view line, std::size_t key_len) {
  std::string_view rest = line.substr(key_len);
  const std::size_t semi = rest.find(';');
  if (semi != std::string_view::npos) rest = rest.substr(0, semi);
  return rest;
}

// The number that follows a keyword ("GROUPS 7", "GROUPS7", "TEXTURE 2 ; hull").
std::int32_t keyword_int(std::string_view line, std::size_t key_len) {
  // Returns 0 both for a missing number and for one that cannot be read, so callers cannot tell
  // these from a written 0.
  std::array<std::string_view, 1> f;
  return split_blank(keyword_rest(line, key_len), f, 1) ? read_int(f[0]) : 0;
}

// Up to five numbers separated by commas or blanks (a comma with blanks
// around it is one separator; two commas hold an empty field).
void read_colour_line(std::string_view s, float out[5]) {
  // "1,,3" gives 1, 0, 3: the second pass starts on a comma, takes an empty field and steps over
  // it. When the line ends early, the remaining entries of out are left untouched; material
  // records begin as zeros, so those stay 0.
  const char* p = s.data();
  const char* end = p + s.size();
  for (int i = 0; i < 5; ++i) {
    while (p < end && is_blank(*p)) ++p;
    const char* start = p;
    while (p < end && !is_blank(*p) && *p != ',') ++p;
    out[i] = read_float(std::string_view(start, static_cast<std::size_t>(p - start)));
    while (p < end && is_blank(*p)) ++p;
    if (p < end && *p == ',') ++p;
    if (p >= end) break;
  }
}

struct material_rec {
  float diffuse[5] = {};
  float ambient[5] = {};
  float specular[5] = {};  // the fifth number is the power
  float emissive[5] = {};
};

// The pixels are held through a shared pointer, so groups that name the same texture share one
// buffer.
struct loaded_texture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  pixel_buffer pixels;
};

// A texture that fails does not fail the mesh: the result has size 0 and no pixels, and the reason
// goes into the notes if the caller passed any. An empty name gives the same empty result without
// a note.
loaded_texture decode_texture(const std::string& tex_dir, const std::string& name, mesh_read_notes* notes) {
  loaded_texture t;
  if (name.empty()) return t;
  std::string path = tex_dir + name;
  // Names may use backslashes; they are turned into slashes before the path is resolved.
  std::replace(path.begin(), path.end(), '\\', '/');
  int w = 0, h = 0;
  std::vector<std::uint8_t> px;
  const std::string file = platform::resolve_path(path);
  if (ldimg(file, w, h, px) && w > 0 && h > 0 && !px.empty()) {
    t.width = w;
    t.height = h;
    t.pixels = std::make_shared<std::vector<std::uint8_t>>(std::move(px));
  } else if (notes) {
    notes->textures.push_back("texture " + path + ": " + ldimg_fault(file));
  }
  return t;
}

void reset_slot(texslot& s) {
  s = texslot{};
}


// Round half to even, whatever the floating-point environment says.
double round_even(double v) {
  // Adding 0.5 and taking the floor rounds ties up, and the next line moves a tie that landed on
  // an odd number down by one: 2.5 goes to 3 and then 2, while 1.5 goes to 2 and stays.
  double r = std::floor(v + 0.5);
  if (r - v == 0.5 && std::fmod(r, 2.0) != 0) r -= 1;
  return r;
}

std::uint32_t channel_from_f(float x) {
  const double v = static_cast<double>(x) * 255.0;
  if (!std::isfinite(v)) return 0;
  double m = std::fmod(round_even(v), 256.0);
  if (m < 0) m += 256.0;
  return static_cast<std::uint32_t>(m);
}

}  // namespace

// ---- records ----

void typmsh_init(typmsh& mesh) {
  // Leaves an empty mesh that counts as loaded. The file name, texture directory and texture names
  // are not touched.
  mesh.loaded = 1;
  mesh.flag = 0;
  mesh.radius = 0;
  mesh.tex_count = 0;
  mesh.light_dir = zero_vec;
  mesh.ofs = zero_vec;
  mesh.grp_count = 0;
  mesh.grps.clear();
}

// Resets colours, texture slots and flags but keeps the vertices and indices. The cached index
// verdict is dropped as well, so the next group_indices_ok looks at them afresh.
void typmshgrp_init(typmshgrp& grp) {
  grp.diffuse = 0xFFFFFFFFu;
  grp.emissive = 0xFF000000u;
  grp.specular = 0;
  grp.power = 0;
  grp.radius = 0;
  reset_slot(grp.diffuse_slot);
  reset_slot(grp.nmlspec_slot);
  reset_slot(grp.light_slot);
  grp.reserved = 0;
  grp.bb_centre = zero_vec;
  grp.host_flag = 0;
  grp.geom_dirty = 0;
  group_indices_changed(grp);
}

// Tells whether every index names an existing vertex, remembering the answer in idx_check: 0
// unknown, 1 good, 2 bad. The scan is repeated when the number of indices or vertices differs from
// the last one. Changing index values without changing a count goes unnoticed, so code that does
// so must call group_indices_changed.
bool group_indices_ok(typmshgrp& grp) {
  const std::size_t counts[2] = {grp.idx.size(), grp.verts.size()};
  if (grp.idx_check == 0 || grp.idx_checked_counts[0] != counts[0] || grp.idx_checked_counts[1] != counts[1]) {
    const auto n = static_cast<std::int64_t>(counts[1]);
    const bool ok = std::all_of(grp.idx.begin(), grp.idx.end(), [n](std::int32_t i) { return i >= 0 && i < n; });
    grp.idx_check = ok ? 1 : 2;
    grp.idx_checked_counts[0] = counts[0];
    grp.idx_checked_counts[1] = counts[1];
  }
  return grp.idx_check == 1;
}

void group_indices_changed(typmshgrp& grp) { grp.idx_check = 0; }

void copy_mesh(typmsh& dst, const typmsh& src) {
  // Copying a mesh onto itself would otherwise clear its own shadow data below.
  if (&dst == &src) return;
  dst.loaded = src.loaded;
  dst.ofs = src.ofs;
  // From a mesh that is not loaded, only the loaded mark and the offset are taken; the groups dst
  // already had stay in place.
  if (!src.loaded) return;
  dst.flag = src.flag;
  dst.radius = src.radius;
  dst.tex_count = src.tex_count;
  dst.light_dir = src.light_dir;
  dst.grp_count = src.grp_count;
  dst.grps.resize(src.grps.size());
  for (std::size_t i = 0; i < src.grps.size(); ++i) {
    const typmshgrp& s = src.grps[i];
    typmshgrp& d = dst.grps[i];
    d.reserved = s.reserved;
    d.label = s.label;
    d.verts = s.verts;
    d.idx = s.idx;
    // The verdict in d was about its former indices. Equal counts could make it look current, so
    // it has to be dropped explicitly.
    group_indices_changed(d);
    d.diffuse_slot = s.diffuse_slot;
    d.nmlspec_slot = s.nmlspec_slot;
    d.light_slot = s.light_slot;
    d.diffuse = s.diffuse;
    d.emissive = s.emissive;
    d.specular = s.specular;
    d.power = s.power;
    d.host_flag = s.host_flag;
    d.geom_dirty = s.geom_dirty;
    d.cache_key = s.cache_key;
    d.host_tex = s.host_tex;
    // Whatever shadow data dst had belongs to its old triangles.
    d.planes.clear();
    d.facing.clear();
    d.neighbours.clear();
    d.areas.clear();
    d.connected = 0;
    d.edges.clear();
    d.edge_count = 0;
  }
}

// ---- reader ----

std::string mesh_read_notes::text() const {
  // A fault means nothing was read, so it stands alone. Otherwise the damage notes come first and
  // the texture notes after, joined by "; ".
  if (!fault.empty()) return fault;
  std::string out;
  for (const auto* list : {&damage, &textures})
    for (const std::string& d : *list) out += (out.empty() ? "" : "; ") + d;
  return out;
}

// Reads the text in one forward pass: the GROUPS line, then for each group its keywords, vertices
// and triangles, then the material blocks, then the texture names. References are resolved last,
// because the lists they point into come after the groups. All work is done on locals and moved
// into mesh at the end, so a refusal returns 0 with mesh unchanged. Shortened files are accepted
// with a damage note; bad counts and bad vertex indices are refused.
int rdmsh_mem(typmsh& mesh, std::string_view text, const std::string& file_path,
              const std::string& tex_dir, mesh_read_notes* notes) {
  line_cursor cur{text.data(), text.data() + text.size(), count_lines(text)};
  mesh_read_notes scratch;
  mesh_read_notes& note = notes ? *notes : scratch;
  // Notes left from an earlier read are cleared before anything is reported.
  note = mesh_read_notes{};
  // A file that is not read says why; the record stays untouched.
  auto refuse = [&](std::string why) {
    note.fault = std::move(why);
    return 0;
  };

  std::string_view line;
  bool found = false;
  while (!cur.at_end()) {
    line = cur.next();
    if (starts_with(line, "GROUPS")) {
      found = true;
      break;
    }
  }
  if (!found) return refuse("has no GROUPS line");
  const std::int32_t ngrp = keyword_int(line, 6);
  // Checked before the group vector is sized, so the number in the file cannot ask for more than
  // max_groups records.
  if (ngrp < 0 || ngrp > max_groups)
    return refuse("announces " + std::to_string(ngrp) + " groups (0 ... " + std::to_string(max_groups) + ")");
  std::size_t groups_read = 0;  // groups whose GEOM line was there

  std::vector<typmshgrp> grps(static_cast<std::size_t>(ngrp));
  std::vector<std::int32_t> grp_material(grps.size(), no_material);
  double ext[3] = {0, 0, 0};  // per-axis maximum of |coordinate| over the mesh

  // Sticky across groups: a group that names none keeps the previous group's.
  std::int32_t cur_mat = no_material;
  std::int32_t cur_tex = -1, cur_ltex = -1, cur_ntex = -1;

  std::array<std::string_view, vertex_fields> f;
  for (std::size_t g = 0; g < grps.size(); ++g) {
    typmshgrp& grp = grps[g];
    // Unlike the texture and material choices, the UV sets start again at 0 for each group. The
    // file counts them from 1, so "DIFFUV 2" stores 1.
    std::int32_t diff_uv = 0, nml_uv = 0, light_uv = 0;
    std::int64_t nv = 0, nt = 0;
    // GEOM ends the keyword part, and the vertex lines follow it directly. If the text runs out
    // first, the counts stay 0 and the group is left empty.
    while (!cur.at_end()) {
      line = cur.next();
      if (starts_with(line, "GEOM")) {
        const int n = split_blank(keyword_rest(line, 4), f, 2);
        nv = n > 0 ? read_int(f[0]) : 0;
        nt = n > 1 ? read_int(f[1]) : 0;
        ++groups_read;
        break;
      }
      if (starts_with(line, "MATERIAL")) {
        const std::int32_t m = keyword_int(line, 8);
        // Numbers outside 1 to 254 mean no material. Whether the file really has that many is
        // checked once the blocks have been read.
        cur_mat = (m >= 1 && m <= max_material) ? m : no_material;
      } else if (starts_with(line, "TEXTURE")) {
        const std::int32_t t = keyword_int(line, 7);
        // A 0 switches the texture off for this group and the ones after it, until another is
        // named.
        cur_tex = t == 0 ? -1 : t;
      } else if (starts_with(line, "LIGHTTEXTURE")) {
        const std::int32_t t = keyword_int(line, 12);
        cur_ltex = t == 0 ? -1 : t;
      } else if (starts_with(line, "NMLSPECTEXTURE")) {
        const std::int32_t t = keyword_int(line, 14);
        cur_ntex = t == 0 ? -1 : t;
      } else if (starts_with(line, "DIFFUV")) {
        diff_uv = keyword_int(line, 6) - 1;
      } else if (starts_with(line, "NMLUV")) {
        nml_uv = keyword_int(line, 5) - 1;
      } else if (starts_with(line, "LIGHTUV")) {
        light_uv = keyword_int(line, 7) - 1;
      }
      // NONORMAL and anything else: the vertex lines decide on normals.
    }
    if (nv < 0 || nt < 0)
      return refuse("group " + std::to_string(g) + " announces " + std::to_string(nv) + " vertices and " +
                    std::to_string(nt) + " triangles");
    // Counts beyond the lines the file still holds are cut to them: a truncated
    // file keeps what it has, and a bogus count cannot make us allocate for it.
    if (nv + nt > cur.lines_left)
      note.damage.push_back("group " + std::to_string(g) + " announces " + std::to_string(nv) + " vertices and " +
                            std::to_string(nt) + " triangles, the file holds " + std::to_string(cur.lines_left) +
                            " more lines");
    // Vertices are served first. With 100 vertices and 50 triangles announced and 120 lines left,
    // nv stays 100 and nt becomes 20.
    nv = std::min(nv, cur.lines_left);
    nt = std::min(nt, cur.lines_left - nv);

    // Only the numbers are stored here; pixels and colours are filled in after the lists have been
    // read.
    grp_material[g] = cur_mat;
    grp.diffuse_slot.tex = cur_tex;
    grp.light_slot.tex = cur_ltex;
    grp.nmlspec_slot.tex = cur_ntex;
    grp.diffuse_slot.uvset = diff_uv;
    grp.nmlspec_slot.uvset = nml_uv;
    grp.light_slot.uvset = light_uv;

    grp.verts.resize(static_cast<std::size_t>(nv));
    grp.idx.resize(static_cast<std::size_t>(nt) * 3);

    // A group without vertices keeps these inside-out values in its box.
    double bmin[3] = {bound_start, bound_start, bound_start};
    double bmax[3] = {-bound_start, -bound_start, -bound_start};
    bool last_had_normal = false;
    for (pntyp& vx : grp.verts) {
      std::string_view vl = cur.next();
      if (vl.size() > vertex_line_chars) vl = vl.substr(0, vertex_line_chars);
      const int n = split_blank(vl, f, vertex_fields);
      // Fields missing from a short line read as 0.
      auto field = [&](int i) { return i < n ? read_float(f[static_cast<std::size_t>(i)]) : 0.0f; };
      vx.x = field(0);
      vx.y = field(1);
      vx.z = field(2);
      const float p[3] = {vx.x, vx.y, vx.z};
      for (int a = 0; a < 3; ++a) {
        const double c = p[a];
        ext[a] = std::max(ext[a], std::fabs(c));
        bmax[a] = std::max(bmax[a], c);
        bmin[a] = std::min(bmin[a], c);
      }
      // The number of fields decides the layout. Six or more mean position, normal, then up to
      // four texture coordinates; with four or five the coordinates follow the position directly.
      // So "x y z u v" has no normal. After the loop the flag holds the answer for the group's
      // last vertex line, and the triangle loop uses it for the whole group.
      last_had_normal = n >= 6;
      int uv_at = 3;
      if (last_had_normal) {
        vx.nx = field(3);
        vx.ny = field(4);
        vx.nz = field(5);
        uv_at = 6;
      }
      if (uv_at < n) {
        vx.u = field(uv_at);
        vx.v = field(uv_at + 1);
        vx.u2 = field(uv_at + 2);
        vx.v2 = field(uv_at + 3);
      }
    }
    grp.bb_min = {bmin[0], bmin[1], bmin[2]};
    grp.bb_max = {bmax[0], bmax[1], bmax[2]};
    grp.bb_centre = {bmin[0] + (bmax[0] - bmin[0]) * 0.5, bmin[1] + (bmax[1] - bmin[1]) * 0.5,
                     bmin[2] + (bmax[2] - bmin[2]) * 0.5};
    // The lengths are taken from the origin of the mesh coordinates, not from bb_centre.
    grp.radius = std::max(vlen(grp.bb_max), vlen(grp.bb_min));

    const std::int64_t nverts = nv;
    for (std::int64_t t = 0; t < nt; ++t) {
      const int n = split_blank(cur.next(), f, 3);
      std::int32_t k[3];
      for (int i = 0; i < 3; ++i) {
        // A missing number reads as 0 and names the first vertex. In a group without vertices even
        // 0 is out of range, so a triangle there refuses the file.
        k[i] = i < n ? read_int(f[static_cast<std::size_t>(i)]) : 0;
        // Every later user indexes verts with these unchecked.
        if (k[i] < 0 || k[i] >= nverts)
          return refuse("triangle " + std::to_string(t) + " of group " + std::to_string(g) + " names vertex " +
                        std::to_string(k[i]) + " of " + std::to_string(nverts));
      }
      std::int32_t* out = &grp.idx[static_cast<std::size_t>(t) * 3];
      out[0] = k[0];
      out[1] = k[1];
      out[2] = k[2];
      if (!last_had_normal) {
        // Face normal (B - A) x (C - A) in Newell's form, added unnormalised
        // to each corner; the renderer normalises.
        pntyp& a = grp.verts[static_cast<std::size_t>(k[0])];
        pntyp& b = grp.verts[static_cast<std::size_t>(k[1])];
        pntyp& c = grp.verts[static_cast<std::size_t>(k[2])];
        // For A (0,0,0), B (1,0,0), C (0,1,0) this gives (0, 0, 1). The length is twice the
        // triangle's area, so larger faces weigh more in a shared vertex's normal. The differences
        // are taken in double to lose less precision.
        const double nx = (double(b.z) - c.z) * a.y + (double(c.z) - a.z) * b.y + (double(a.z) - b.z) * c.y;
        const double ny = (double(b.x) - c.x) * a.z + (double(c.x) - a.x) * b.z + (double(a.x) - b.x) * c.z;
        const double nz = (double(b.y) - c.y) * a.x + (double(c.y) - a.y) * b.x + (double(a.y) - b.y) * c.x;
        for (pntyp* v : {&a, &b, &c}) {
          v->nx = static_cast<float>(v->nx + nx);
          v->ny = static_cast<float>(v->ny + ny);
          v->nz = static_cast<float>(v->nz + nz);
        }
      }
    }
  }

  if (groups_read < grps.size())
    note.damage.push_back("ends after " + std::to_string(groups_read) + " of its " + std::to_string(grps.size()) +
                          " groups");

  // Materials. Only indices 1..254 can name one, so later blocks are read past
  // but not kept.
  std::vector<material_rec> materials(static_cast<std::size_t>(max_material));
  std::int32_t mat_count = 0;
  // Kept so that, if the search for MATERIALS runs to the end without a match, the search for
  // TEXTURES can start here again.
  const line_cursor after_groups = cur;
  found = false;
  while (!cur.at_end()) {
    line = cur.next();
    if (starts_with(line, "MATERIALS")) {
      found = true;
      break;
    }
  }
  if (found) {
    // A negative count is treated as none.
    mat_count = std::max<std::int32_t>(0, keyword_int(line, 9));
    line_cursor after_blocks = cur;
    for (std::int32_t m = 0; m < mat_count; ++m) {
      bool block = false;
      while (!cur.at_end()) {
        // The trailing blank in the key keeps a "MATERIALS" line from being taken for a block.
        // Other lines between blocks are skipped.
        if (starts_with(cur.next(), "MATERIAL ")) {
          block = true;
          break;
        }
      }
      if (!block) {
        // Fewer blocks than announced: look for the textures after the last one.
        note.damage.push_back("announces " + std::to_string(mat_count) + " materials, holds " + std::to_string(m));
        cur = after_blocks;
        break;
      }
      // Blocks beyond the 254th are read into this buffer, so the cursor still moves past their
      // four lines.
      float scratch[5];
      material_rec* rec = m < max_material ? &materials[static_cast<std::size_t>(m)] : nullptr;
      read_colour_line(cur.next(), rec ? rec->diffuse : scratch);
      read_colour_line(cur.next(), rec ? rec->ambient : scratch);
      read_colour_line(cur.next(), rec ? rec->specular : scratch);
      read_colour_line(cur.next(), rec ? rec->emissive : scratch);
      // Marks the end of the last complete block, the point to return to if the search for the
      // next one runs through the texture list.
      after_blocks = cur;
    }
  } else {
    cur = after_groups;
  }

  // Textures.
  std::vector<std::string> tex_names;
  while (!cur.at_end()) {
    line = cur.next();
    if (starts_with(line, "TEXTURES")) {
      const std::int32_t ntex = keyword_int(line, 8);
      // Names past the end of the file are not there: the list ends with the file.
      for (std::int32_t t = 0; t < ntex && !cur.at_end(); ++t) {
        std::string_view name = cur.next();
        // A name may carry a " D" suffix, which is not part of the file name: "hull.dds D" becomes
        // "hull.dds".
        if (name.size() >= 2 && name.substr(name.size() - 2) == " D") name.remove_suffix(2);
        tex_names.emplace_back(name);
      }
      if (tex_names.size() < static_cast<std::size_t>(std::max(ntex, 0)))
        note.damage.push_back("announces " + std::to_string(ntex) + " textures, names " +
                              std::to_string(tex_names.size()));
      break;
    }
  }
  std::vector<loaded_texture> textures;
  textures.reserve(tex_names.size());
  if (!tex_names.empty()) register_image_formats();
  // One entry is added per name, even for an empty or failing one, because groups refer to
  // textures by position. The caller's own notes pointer is passed, so reasons are gathered only
  // when someone asked for them.
  for (const std::string& name : tex_names) textures.push_back(decode_texture(tex_dir, name, notes));
  const std::uint32_t tex_count = static_cast<std::uint32_t>(tex_names.size());

  // Resolve texture and material references.
  for (std::size_t g = 0; g < grps.size(); ++g) {
    typmshgrp& grp = grps[g];
    for (texslot* s : {&grp.diffuse_slot, &grp.nmlspec_slot, &grp.light_slot}) {
      // As an unsigned number -1, like other negative values, lies far above tex_count, so the
      // range test below also catches "none".
      const std::uint32_t t = static_cast<std::uint32_t>(s->tex);
      if (t >= 1 && t <= tex_count) {
        // File numbers start at 1 and the vector at 0. A texture that failed to load still keeps
        // its number here, with size 0 and no pixels.
        const loaded_texture& lt = textures[t - 1];
        s->width = lt.width;
        s->height = lt.height;
        s->pixels = lt.pixels;
      } else {
        s->tex = -1;
      }
    }
    const std::int32_t m = grp_material[g];
    // The last condition matters in files that announce 255 materials or more: there 255 would
    // pass the count test and index past the 254 records.
    if (m >= 1 && m <= mat_count && m != no_material) {
      const material_rec& mr = materials[static_cast<std::size_t>(m - 1)];
      grp.diffuse = rgba_from_f(mr.diffuse[0], mr.diffuse[1], mr.diffuse[2], mr.diffuse[3]);
      grp.specular = rgba_from_f(mr.specular[0], mr.specular[1], mr.specular[2], mr.specular[3]);
      grp.emissive = rgba_from_f(mr.emissive[0], mr.emissive[1], mr.emissive[2], mr.emissive[3]);
      grp.power = mr.specular[4];
    } else {
      // Without a usable material the group is opaque mid grey, 128 in each colour, with no glow
      // or highlight.
      grp.diffuse = rgba_from_f(0.5f, 0.5f, 0.5f, 1.0f);
      grp.emissive = 0;
      grp.specular = 0;
      grp.power = 0;
    }
  }

  // From here on nothing can refuse the file, so the record is replaced as a whole.
  mesh.grps = std::move(grps);
  mesh.grp_count = ngrp;
  mesh.flag = 0;
  mesh.tex_count = static_cast<std::int32_t>(tex_count);
  mesh.tex_names = std::move(tex_names);
  mesh.file_name = file_path;
  mesh.tex_dir = tex_dir;
  mesh.tex_pending = 1;
  // Combines the largest |x|, |y| and |z|, which may come from different vertices, so the radius
  // covers the mesh but can be larger than needed. Vertices (3,0,0) and (0,4,0) give 5, though the
  // farthest is 4 away.
  mesh.radius = vlen(vec3{ext[0], ext[1], ext[2]});
  mesh.loaded = 1;
  return 1;
}

int rdmsh(typmsh& mesh, const std::string& file_path, const std::string& tex_dir, mesh_read_notes* notes) {
  std::string text, why = "has no name";
  // An empty path stops the condition before any file access, which leaves the preset "has no
  // name" as the reason.
  if (file_path.empty() || !read_whole_file(platform::resolve_path(file_path), text, &why)) {
    if (notes) *notes = mesh_read_notes{why, {}, {}};
    return 0;
  }
  return rdmsh_mem(mesh, text, file_path, tex_dir, notes);
}

int rdmsh(typmsh* mesh, const std::string& file_path, const std::string& tex_dir, mesh_read_notes* notes) {
  // With a null mesh nothing is read and notes is not written.
  return mesh ? rdmsh(*mesh, file_path, tex_dir, notes) : 0;
}

// ---- generated-mesh helpers ----

pntyp mk_vertex(const vec3& position, const vec3& normal, float u, float v) {
  // Values at or beyond the edges move just inside the texture: 1 becomes 0.998 and 0 becomes
  // 0.002. Values strictly between 0 and 1 are not changed, not even 0.001.
  auto clamp_uv = [](float t) {
    if (t >= 1) t = 0.998f;
    if (t <= 0) t = 0.002f;
    return t;
  };
  pntyp p;
  p.nx = static_cast<float>(normal.x);
  p.ny = static_cast<float>(normal.y);
  p.nz = static_cast<float>(normal.z);
  p.x = static_cast<float>(position.x);
  p.y = static_cast<float>(position.y);
  p.z = static_cast<float>(position.z);
  p.u = clamp_uv(u);
  p.v = clamp_uv(v);
  for (float& e : p.extra) e = 255;
  return p;
}

// Changes positions only; normals, the box and the radius keep their former values.
void grp_scale(typmshgrp& grp, const vec3f& factor) {
  for (pntyp& p : grp.verts) {
    p.x *= factor.x;
    p.y *= factor.y;
    p.z *= factor.z;
  }
}

// ---- packed colours ----

rgba32 rgba_pack(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
  // Two's complement makes "& 0xFF" the mathematical modulo 256 for negatives too.
  return (static_cast<std::uint32_t>(r) & 0xFFu) | (static_cast<std::uint32_t>(g) & 0xFFu) << 8 |
         (static_cast<std::uint32_t>(b) & 0xFFu) << 16 | (static_cast<std::uint32_t>(a) & 0xFFu) << 24;
}

// Red goes into the low byte and alpha into the high one. Each channel wraps by itself, so an
// out-of-range value does not spill into its neighbour.
rgba32 rgba_from_f(float r, float g, float b, float a) {
  return channel_from_f(r) | channel_from_f(g) << 8 | channel_from_f(b) << 16 | channel_from_f(a) << 24;
}

// Dividing by 255 is undone by the rounding in rgba_from_f, so a colour survives the round trip
// unchanged.
vec4f rgba_to_f(rgba32 c) {
  return vec4f{static_cast<float>(c & 0xFFu) / 255.0f, static_cast<float>((c >> 8) & 0xFFu) / 255.0f,
               static_cast<float>((c >> 16) & 0xFFu) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

// Each colour channel wraps modulo 256 rather than saturating: 200 + 100 gives 44. Alpha is 255
// whatever the inputs hold.
rgba32 rgba_add(rgba32 c1, rgba32 c2) {
  rgba32 out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8)
    out |= (((c1 >> shift) + (c2 >> shift)) & 0xFFu) << shift;
  return out;
}

// Saturates, unlike rgba_add: 200 * 1.5 gives 255. Ties round to even, so 5 * 0.5 gives 2. Alpha
// is set to 255 and not scaled.
rgba32 rgba_scale(rgba32 c, float s) {
  rgba32 out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    double v = round_even(static_cast<double>((c >> shift) & 0xFFu) * static_cast<double>(s));
    // Written as a negated comparison because a NaN fails every ordering test; it must not reach
    // the integer conversion below.
    if (!(v > 0)) v = 0;  // NaN too
    if (v > 255) v = 255;
    out |= static_cast<rgba32>(v) << shift;
  }
  return out;
}

}  // namespace nevo
