// Every real mesh file of the shared test data reads, and what it declares is
// what we get: checked against a separate, deliberately naive scan of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/grph.h"

namespace {

namespace fs = std::filesystem;
using namespace nevo;

// Reads each .msh file of a folder twice, with the small scan here and with rdmsh, and compares
// the two results. The scan keeps groups, colours and texture names in file order, so group g of
// one result is set against group g of the other. The first test makes sure the scan is complete
// before it measures the reader by it. The second follows one file down to its decoded pixels.
// Both are skipped when the data is absent.
const fs::path orbiter_dir = fs::path(NEVO_TESTDATA_DIR) / "orbiter";

// Holds the two counts of a GEOM line together with the material and texture numbers in force when
// that line was reached.
struct declared_group {
  long nv = 0, nt = 0;
  int material = 0, texture = 0;  // 0 = none
};

struct declared_mesh {
  // Stays -1 when the file has no GROUPS line, which tells that case apart from a declared count
  // of 0.
  long groups = -1;
  std::vector<declared_group> grps;
  long materials = 0;
  std::vector<std::vector<float>> diffuse;  // first colour line of each MATERIAL block
  long textures = 0;
  std::vector<std::string> tex_names;
};

// Searching backwards from position 0 can only match at the very start, so this is a prefix test;
// a line shorter than the key gives false.
bool begins(const std::string& s, const char* key) { return s.rfind(key, 0) == 0; }

// Yields 0 when no number follows the key. The line must be at least key_len long, or substr
// throws; callers test the prefix first.
int number_after(const std::string& line, std::size_t key_len) {
  std::istringstream in(line.substr(key_len));
  int v = 0;
  in >> v;
  return v;
}

// What the file says about itself, read line by line with iostreams.
declared_mesh scan(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    // Binary mode keeps the carriage return of CRLF files; left in place it would end up in the
    // texture names and hide their " D" ending.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  declared_mesh d;
  std::size_t i = 0;
  while (i < lines.size() && !begins(lines[i], "GROUPS")) ++i;
  if (i == lines.size()) return d;
  d.groups = number_after(lines[i++], 6);
  // Declared outside the loop on purpose: a group without its own MATERIAL or TEXTURE line
  // inherits the number of the group before it.
  declared_group cur;
  while (i < lines.size() && static_cast<long>(d.grps.size()) < d.groups) {
    const std::string& l = lines[i++];
    if (begins(l, "MATERIAL ")) cur.material = number_after(l, 8);
    if (begins(l, "TEXTURE ")) cur.texture = number_after(l, 7);
    if (begins(l, "GEOM")) {
      std::istringstream g(l.substr(4));
      g >> cur.nv >> cur.nt;
      d.grps.push_back(cur);
      // Steps over the vertex and triangle lines, one line each: "GEOM 4 2" skips 6. i already
      // stands behind the GEOM line.
      i += static_cast<std::size_t>(cur.nv + cur.nt);
    }
  }
  while (i < lines.size() && !begins(lines[i], "MATERIALS")) ++i;
  if (i < lines.size()) {
    d.materials = number_after(lines[i++], 9);
    for (; i < lines.size() && static_cast<long>(d.diffuse.size()) < d.materials; ++i) {
      if (!begins(lines[i], "MATERIAL ") || i + 1 >= lines.size()) continue;
      // Takes the line after the block's header; the loop's own ++i then moves past it. Further
      // lines of the block fail the prefix test and are skipped.
      std::string c = lines[++i];
      // Blanks for commas let one stream read either separator. Components the line lacks stay 0.
      std::replace(c.begin(), c.end(), ',', ' ');
      std::istringstream cs(c);
      std::vector<float> rgba(4, 0.0f);
      for (float& x : rgba) cs >> x;
      d.diffuse.push_back(rgba);
    }
  }
  while (i < lines.size() && !begins(lines[i], "TEXTURES")) ++i;
  if (i < lines.size()) {
    d.textures = number_after(lines[i++], 8);
    for (long t = 0; t < d.textures && i < lines.size(); ++t, ++i) {
      std::string name = lines[i];
      // Drops a trailing " D" marker, so "hull.dds D" is expected from the reader as "hull.dds".
      if (name.size() >= 2 && name.compare(name.size() - 2, 2, " D") == 0) name.resize(name.size() - 2);
      d.tex_names.push_back(name);
    }
  }
  return d;
}

TEST(real_meshes, EveryFileReadsAsItDeclaresItself) {
  if (!fs::is_directory(orbiter_dir / "meshes")) GTEST_SKIP() << "no shared test data at " << orbiter_dir;
  const std::string tex_dir = (orbiter_dir / "textures").string() + "/";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(orbiter_dir / "meshes")) {
    if (entry.path().extension() != ".msh") continue;
    ++files;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const declared_mesh d = scan(entry.path());
    ASSERT_GE(d.groups, 0);
    // These size checks must stop the test, since the group loop below indexes the scanned vectors
    // without looking at their sizes.
    ASSERT_EQ(static_cast<long>(d.grps.size()), d.groups) << "the scan found every GEOM block";
    ASSERT_EQ(static_cast<long>(d.diffuse.size()), d.materials) << "the scan found every MATERIAL block";

    typmsh m;
    ASSERT_EQ(rdmsh(m, entry.path().string(), tex_dir), 1);
    EXPECT_EQ(m.loaded, 1);
    ASSERT_EQ(m.grp_count, d.groups);
    ASSERT_EQ(static_cast<long>(m.grps.size()), d.groups);
    EXPECT_EQ(m.tex_count, d.textures);
    EXPECT_EQ(m.tex_names, d.tex_names);

    double max_len = 0;
    for (std::size_t g = 0; g < m.grps.size(); ++g) {
      const typmshgrp& grp = m.grps[g];
      const declared_group& dg = d.grps[g];
      ASSERT_EQ(static_cast<long>(grp.verts.size()), dg.nv) << "group " << g;
      ASSERT_EQ(static_cast<long>(grp.idx.size()), 3 * dg.nt) << "group " << g;
      for (std::int32_t k : grp.idx) {
        ASSERT_GE(k, 0) << "group " << g;
        ASSERT_LT(k, static_cast<std::int32_t>(grp.verts.size())) << "group " << g;
      }
      for (const pntyp& p : grp.verts) {
        // Written as a positive range test, so a NaN coordinate fails it too.
        ASSERT_TRUE(p.x >= grp.bb_min.x && p.x <= grp.bb_max.x) << "group " << g;
        ASSERT_TRUE(p.y >= grp.bb_min.y && p.y <= grp.bb_max.y) << "group " << g;
        ASSERT_TRUE(p.z >= grp.bb_min.z && p.z <= grp.bb_max.z) << "group " << g;
        // Widened to double before squaring, to keep float rounding out of the comparison with the
        // radius.
        max_len = std::max(max_len, std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
      }
      // Numbers count from 1. Both 0 and a number beyond the table mean no material, and the group
      // must then be opaque mid-grey.
      const bool has_material = dg.material >= 1 && dg.material <= d.materials;
      if (has_material) {
        const std::vector<float>& c = d.diffuse[static_cast<std::size_t>(dg.material - 1)];
        EXPECT_EQ(grp.diffuse, rgba_from_f(c[0], c[1], c[2], c[3])) << "group " << g;
      } else {
        EXPECT_EQ(grp.diffuse, 0xFF808080u) << "group " << g;
      }
      // The slot keeps the file's 1-based number: with two textures, 2 stays 2, while 0 or 3
      // becomes -1.
      const int want_tex = dg.texture >= 1 && dg.texture <= d.textures ? dg.texture : -1;
      EXPECT_EQ(grp.diffuse_slot.tex, want_tex) << "group " << g;
    }
    // Lengths are taken from the mesh origin over all groups; the tiny factor only absorbs
    // rounding.
    EXPECT_LE(max_len, m.radius * (1 + 1e-12));
  }
  // Without this count an empty folder would pass. It has to change whenever a mesh is added or
  // removed.
  EXPECT_EQ(files, 18);
}

TEST(real_meshes, TexturesOfAVesselDecodeThroughTheImageLoaders) {
  const fs::path file = orbiter_dir / "meshes" / "ShuttlePB.msh";
  if (!fs::exists(file)) GTEST_SKIP() << "no shared test data at " << orbiter_dir;
  typmsh m;
  // The file names "shuttlepb.dds"; the folder holds "ShuttlePB.dds".
  ASSERT_EQ(rdmsh(m, file.string(), (orbiter_dir / "textures").string() + "/"), 1);
  // Indexed by texture number, so entry 0 stays unused. The pointers refer into m.grps, which must
  // not be resized meanwhile.
  const pixel_buffer* buffer[3] = {nullptr, nullptr, nullptr};
  int seen[3] = {0, 0, 0};
  for (const typmshgrp& g : m.grps) {
    const texslot& s = g.diffuse_slot;
    if (s.tex < 1) continue;
    // Guards the three-element arrays that the number indexes next.
    ASSERT_LE(s.tex, 2);
    ++seen[s.tex];
    const int size = s.tex == 1 ? 256 : 128;
    EXPECT_EQ(s.width, size);
    EXPECT_EQ(s.height, size);
    ASSERT_NE(s.pixels, nullptr);
    // Four bytes a pixel: 262144 for the 256 square, 65536 for the 128 square.
    EXPECT_EQ(s.pixels->size(), static_cast<std::size_t>(size) * size * 4);
    if (buffer[s.tex]) {
      EXPECT_EQ(s.pixels, *buffer[s.tex]) << "one buffer per texture";
    }
    buffer[s.tex] = &s.pixels;
  }
  EXPECT_GT(seen[1], 0);
  // More than one group must use texture 2, or the shared-buffer comparison above would never run
  // for it.
  EXPECT_GT(seen[2], 1);
}

}  // namespace
