#include "obj_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/maths.h"

namespace obj_import {

namespace {

using nevo::vec2;
using nevo::vec3;

// One face corner: 0-based indices into the file's lists, -1 when absent.
struct corner {
  int v = -1, vt = -1, vn = -1;
};

struct group {
  std::string name;
  std::vector<std::array<corner, 3>> tris;  // in the OBJ's own winding
};

struct model {
  std::vector<vec3> v, vn;
  std::vector<vec2> vt;
  std::vector<group> groups;
};

// The whitespace-separated fields of a line, without its comment.
std::vector<std::string_view> fields_of(std::string_view line) {
  if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool parse_number(std::string_view text, double& out) {
  const std::string s(text);
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == 0 && std::isfinite(out);
}

// Reads fields [1, 1 + count) as numbers, of which the first `needed` must be there.
bool parse_numbers(const std::vector<std::string_view>& f, int needed, int count, double* out) {
  if (static_cast<int>(f.size()) - 1 < needed) return false;
  for (int k = 0; k < count; ++k) {
    out[k] = 0;
    if (k + 1 < static_cast<int>(f.size()) && !parse_number(f[static_cast<std::size_t>(k) + 1], out[k])) return false;
  }
  return true;
}

// An OBJ index (1-based, or negative: counted back from the last one defined
// so far) as a 0-based index into a list of `size` entries.
bool resolve_index(std::string_view text, std::size_t size, const char* what, int& out, std::string& error) {
  const std::string s(text);
  char* end = nullptr;
  const long long i = std::strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end) {
    error = std::string("'") + s + "' is no " + what + " index";
    return false;
  }
  const long long n = static_cast<long long>(size);
  const long long k = i > 0 ? i - 1 : n + i;
  if (i == 0 || k < 0 || k >= n) {
    error = std::string(what) + " index " + s + " is out of range (" + std::to_string(size) + " defined so far)";
    return false;
  }
  out = static_cast<int>(k);
  return true;
}

// "v", "v/vt", "v//vn" or "v/vt/vn".
bool parse_corner(std::string_view text, const model& m, corner& c, std::string& error) {
  std::array<std::string_view, 3> part;
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    if (count == part.size()) {
      error = "'" + std::string(text) + "' has too many parts";
      return false;
    }
    part[count++] = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!resolve_index(part[0], m.v.size(), "vertex", c.v, error)) return false;
  if (count > 1 && !part[1].empty() && !resolve_index(part[1], m.vt.size(), "texture coordinate", c.vt, error))
    return false;
  if (count > 2 && !resolve_index(part[2], m.vn.size(), "normal", c.vn, error)) return false;
  return true;
}

// Parses the file; an empty error means success.
std::string parse(std::string_view text, model& m) {
  m.groups.push_back({});
  std::size_t line_no = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++line_no;
    const std::vector<std::string_view> f = fields_of(line);
    if (f.empty()) continue;
    const auto fail = [&](const std::string& why) { return "line " + std::to_string(line_no) + ": " + why; };
    double n[3];
    if (f[0] == "v") {
      if (!parse_numbers(f, 3, 3, n)) return fail("a vertex needs three numbers, x y z");
      m.v.push_back({n[0], n[1], n[2]});
    } else if (f[0] == "vn") {
      if (!parse_numbers(f, 3, 3, n)) return fail("a normal needs three numbers");
      m.vn.push_back({n[0], n[1], n[2]});
    } else if (f[0] == "vt") {
      if (!parse_numbers(f, 1, 2, n)) return fail("a texture coordinate needs one or two numbers");
      m.vt.push_back({n[0], n[1]});
    } else if (f[0] == "g" || f[0] == "o") {
      // A new group, unless the current one is still empty.
      if (!m.groups.back().tris.empty()) m.groups.push_back({});
      m.groups.back().name = f.size() > 1 ? std::string(f[1]) : std::string();
    } else if (f[0] == "f") {
      if (f.size() < 4) return fail("a face needs at least three corners");
      std::vector<corner> poly(f.size() - 1);
      std::string why;
      for (std::size_t k = 1; k < f.size(); ++k)
        if (!parse_corner(f[k], m, poly[k - 1], why)) return fail(why);
      for (std::size_t k = 1; k + 1 < poly.size(); ++k)
        m.groups.back().tris.push_back({poly[0], poly[k], poly[k + 1]});
    }
    // Anything else (materials, smoothing groups, lines, curves) does not
    // change the surface's shape and is left out.
  }
  std::erase_if(m.groups, [](const group& g) { return g.tris.empty(); });
  if (m.groups.empty()) return "the file has no faces";
  // The mesh reader takes at most this many groups.
  if (m.groups.size() > 32768)
    return "the file has " + std::to_string(m.groups.size()) + " groups (a mesh file holds at most 32768)";
  return {};
}

// The engine's frame: a mirror of OBJ's, with the up axis on y.
vec3 to_engine(const vec3& p, up_axis up) {
  return up == up_axis::z ? vec3{p.x, p.z, p.y} : vec3{p.x, p.y, -p.z};
}

// Smooth normals per position for the faces of a group: the sum of the
// (area-weighted) normals of the group's faces around it, in the engine's
// frame and winding, made unit length.
std::map<int, vec3> position_normals(const model& m, const group& g, up_axis up) {
  std::map<int, vec3> sum;
  for (const auto& t : g.tris) {
    // The engine's order of the corners: 0, 2, 1.
    const vec3 a = to_engine(m.v[static_cast<std::size_t>(t[0].v)], up);
    const vec3 b = to_engine(m.v[static_cast<std::size_t>(t[2].v)], up);
    const vec3 c = to_engine(m.v[static_cast<std::size_t>(t[1].v)], up);
    const vec3 n = nevo::vcross(nevo::vsub(b, a), nevo::vsub(c, a));
    for (const corner& k : t) sum[k.v] = nevo::vadd(sum[k.v], n);
  }
  for (auto& [v, n] : sum) {
    const double l = nevo::vlen(n);
    if (l > 0) n = nevo::vscale(n, 1 / l);
  }
  return sum;
}

}  // namespace

result convert(std::string_view obj_text, const options& o) {
  result r;
  model m;
  r.error = parse(obj_text, m);
  if (!r.error.empty()) return r;

  for (const vec3& p : m.v) r.farthest = std::max(r.farthest, nevo::vlen(p));
  const double scale = o.unit_sphere && r.farthest > 0 ? 1 / r.farthest : 1;

  std::string& out = r.msh;
  out = "MSHX1\n; converted from a Wavefront OBJ file by nevo-tool mesh import\n";
  out += "GROUPS " + std::to_string(m.groups.size()) + "\n";
  for (std::size_t gi = 0; gi < m.groups.size(); ++gi) {
    const group& g = m.groups[gi];
    // One vertex per distinct corner of the group.
    std::map<std::array<int, 3>, int> index_of;
    std::vector<corner> verts;
    std::vector<std::array<int, 3>> tris;
    for (const auto& t : g.tris) {
      std::array<int, 3> idx{};
      for (int k = 0; k < 3; ++k) {
        const corner& c = t[static_cast<std::size_t>(k)];
        auto [it, fresh] = index_of.try_emplace({c.v, c.vt, c.vn}, static_cast<int>(verts.size()));
        if (fresh) verts.push_back(c);
        idx[static_cast<std::size_t>(k)] = it->second;
      }
      tris.push_back({idx[0], idx[2], idx[1]});
    }
    bool missing_normals = false;
    for (const corner& c : verts) missing_normals |= c.vn < 0;
    const std::map<int, vec3> smooth = missing_normals ? position_normals(m, g, o.up) : std::map<int, vec3>();
    if (!g.name.empty()) out += "LABEL " + g.name + "\n";
    out += "MATERIAL 1\n";
    out += o.texture.empty() ? "TEXTURE 0\n" : "TEXTURE 1\n";
    out += "GEOM " + std::to_string(verts.size()) + " " + std::to_string(tris.size()) + "\n";
    for (const corner& c : verts) {
      const vec3 p = nevo::vscale(to_engine(m.v[static_cast<std::size_t>(c.v)], o.up), scale);
      const vec3 n = c.vn >= 0 ? to_engine(m.vn[static_cast<std::size_t>(c.vn)], o.up) : smooth.at(c.v);
      // Texture rows count from the top in the engine, from the bottom in OBJ.
      vec2 uv{0, 0};
      if (c.vt >= 0) uv = {m.vt[static_cast<std::size_t>(c.vt)].x, 1 - m.vt[static_cast<std::size_t>(c.vt)].y};
      char line[256];
      std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.6g %.6g %.6g %.7g %.7g\n", p.x, p.y, p.z, n.x, n.y, n.z,
                    uv.x, uv.y);
      out += line;
    }
    for (const auto& t : tris)
      out += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
    r.vertices += static_cast<int>(verts.size());
    r.triangles += static_cast<int>(tris.size());
  }
  r.groups = static_cast<int>(m.groups.size());
  // One white material, so that the texture shows in its own colours.
  out += "MATERIALS 1\nwhite\nMATERIAL white\n1 1 1 1\n1 1 1 1\n0 0 0 1 0\n0 0 0 1\n";
  out += o.texture.empty() ? "TEXTURES 0\n" : "TEXTURES 1\n" + o.texture + "\n";
  return r;
}

}  // namespace obj_import
