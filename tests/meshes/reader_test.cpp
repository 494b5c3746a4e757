// The ".msh" reader on small hand-written files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assets/grph.h"
#include "mesh_files.h"

namespace {

using namespace nevo;
using mesh_test::scratch_dir;

// Fixture for tests that hand the reader literal file text. The inherited SetUp gives each test
// its own folder. load writes to the fixed name m.msh there, so a second load in one test
// overwrites the first file; meshes returned earlier are held in memory and stay usable.
class reader : public scratch_dir {
 protected:
  // Reads text as a mesh file; expects success.
  typmsh load(const std::string& text, const std::string& tex_dir = "") {
    typmsh m;
    // A failed read is reported but does not stop the test, so the caller still receives a mesh
    // and should assert its group count before indexing. Without a tex_dir, texture names resolve
    // in the scratch folder's tex subfolder. The slash is added here because the reader joins
    // folder and name directly, as the note "tex/none.dds" for folder "tex/" shows.
    EXPECT_EQ(rdmsh(m, write("m.msh", text), tex_dir.empty() ? path("tex") + "/" : tex_dir), 1) << text;
    return m;
  }
};

void expect_vec(const vec3& v, double x, double y, double z, const char* what) {
  EXPECT_DOUBLE_EQ(v.x, x) << what;
  EXPECT_DOUBLE_EQ(v.y, y) << what;
  EXPECT_DOUBLE_EQ(v.z, z) << what;
}

// A refused file must have no effect on the record: it is filled with marker values first, and the
// same values are expected after the failed read.
TEST_F(reader, BadFilesReturnZeroAndLeaveTheRecordAlone) {
  struct bad_case {
    const char* what;
    const char* text;  // nullptr: no file at all
    const char* fault;  // what the notes say
  };
  // Group counts must lie in 0 to 32768, the other counts must not be negative, and a vertex index
  // must be below its own group's vertex count, so 3 of 3 is already refused. The last case shows
  // that indices are local to a group: vertex 2 exists in group 0, which has three vertices, but
  // not in group 1, which has two.
  const bad_case cases[] = {
      {"missing file", nullptr, "is missing"},
      {"no GROUPS line", "MSHX1\nGEOM 1 0\n0 0 0\n", "has no GROUPS line"},
      {"group count above the limit", "MSHX1\nGROUPS 40000\n", "announces 40000 groups (0 ... 32768)"},
      {"negative group count", "GROUPS -1\n", "announces -1 groups (0 ... 32768)"},
      {"negative vertex count", "GROUPS 1\nGEOM -1 0\n", "group 0 announces -1 vertices and 0 triangles"},
      {"negative triangle count", "GROUPS 1\nGEOM 3 -2\n0 0 0\n1 0 0\n0 1 0\n",
       "group 0 announces 3 vertices and -2 triangles"},
      {"index equal to the vertex count", "GROUPS 1\nGEOM 3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 3\n",
       "triangle 0 of group 0 names vertex 3 of 3"},
      {"negative index", "GROUPS 1\nGEOM 3 1\n0 0 0\n1 0 0\n0 1 0\n0 -1 2\n",
       "triangle 0 of group 0 names vertex -1 of 3"},
      {"index valid only in an earlier group",
       "GROUPS 2\nGEOM 3 0\n0 0 0\n1 0 0\n0 1 0\nGEOM 2 1\n0 0 0\n1 0 0\n0 1 2\n",
       "triangle 0 of group 1 names vertex 2 of 2"},
  };
  for (const bad_case& c : cases) {
    typmsh m;
    m.file_name = "before";
    m.grp_count = 5;
    m.grps.resize(1);
    m.grps[0].label = "old";
    m.radius = 42;
    m.tex_names = {"old.dds"};
    // absent.msh is never written, so its path stands for a file that does not exist.
    const std::string file = c.text ? write("bad.msh", c.text) : path("absent.msh");
    mesh_read_notes notes;
    EXPECT_EQ(rdmsh(m, file, "tex/", &notes), 0) << c.what;
    // The whole text is compared, so a case must trigger exactly one note.
    EXPECT_EQ(notes.text(), c.fault) << c.what;
    EXPECT_EQ(m.loaded, 0) << c.what;
    EXPECT_EQ(m.file_name, "before") << c.what;
    EXPECT_EQ(m.grp_count, 5) << c.what;
    ASSERT_EQ(m.grps.size(), 1u) << c.what;
    EXPECT_EQ(m.grps[0].label, "old") << c.what;
    EXPECT_EQ(m.radius, 42) << c.what;
    EXPECT_EQ(m.tex_names.size(), 1u) << c.what;
    EXPECT_EQ(m.tex_pending, 0) << c.what;
  }
  // A file with GROUPS 0 is valid, so the 0 returned here comes from the null record alone.
  EXPECT_EQ(rdmsh(static_cast<typmsh*>(nullptr), write("ok.msh", "GROUPS 0\n"), ""), 0);
}

// An empty mesh counts as a success, unlike a file without a GROUPS line: the read returns 1,
// marks the record loaded and stores the folder and file name as given.
TEST_F(reader, ZeroGroupsIsAnEmptyLoadedMesh) {
  typmsh m;
  // Set before the read, so that the check at the end can tell an untouched offset from one reset
  // to zero.
  m.ofs = {1, 2, 3};
  ASSERT_EQ(rdmsh(&m, write("zero.msh", "MSHX1\nGROUPS 0\n"), "textures/"), 1);
  EXPECT_EQ(m.loaded, 1);
  EXPECT_EQ(m.grp_count, 0);
  EXPECT_TRUE(m.grps.empty());
  EXPECT_EQ(m.radius, 0);
  EXPECT_EQ(m.tex_pending, 1);
  EXPECT_EQ(m.tex_count, 0);
  EXPECT_EQ(m.tex_dir, "textures/");
  EXPECT_EQ(m.file_name, path("zero.msh"));
  expect_vec(m.ofs, 1, 2, 3, "the reader leaves the offset alone");
}

// Material and texture numbers stay in force for later groups until another line replaces them,
// while the coordinate set falls back to 0 at each new group. The material and texture lists come
// after the groups, so the numbers can be resolved only once the lists have been read.
TEST_F(reader, MaterialsAndTexturesCarryOverToGroupsThatNameNone) {
  const typmsh m = load(
      "MSHX1\nGROUPS 5\n"
      "MATERIAL 2\nTEXTURE 1\nNMLSPECTEXTURE 2\nLIGHTTEXTURE 1\nDIFFUV 2\nNMLUV 2\nLIGHTUV 2\nGEOM 0 0\n"
      "GEOM 0 0\n"
      "TEXTURE 0\nLIGHTTEXTURE 0\nGEOM 0 0\n"
      "GEOM 0 0\n"
      "MATERIAL 1\nTEXTURE 2\nGEOM 0 0\n"
      "MATERIALS 2\none\ntwo\n"
      "MATERIAL one\n0.1 0.2 0.3 0.4\n0.9 0.9 0.9 0.9\n0.5 0.6 0.7 0.8 12.5\n0.01 0.02 0.03 0.04\n"
      "MATERIAL two\n1 0 0 1\n0 1 0 1\n0 0 1 1\n0.2 0.2 0.2 1\n"
      "TEXTURES 2\na.dds\nb.dds\n");
  ASSERT_EQ(m.grp_count, 5);
  struct expect_grp {
    int mat;  // 1 or 2
    int tex, nml, light;
    int uvset;  // of all three slots
  };
  // Group 0 sets everything; DIFFUV 2 becomes set 1, counted from zero. Group 1 inherits the
  // numbers but not the set. Group 2 switches two layers off with 0, stored as -1, and group 3
  // inherits that too. Group 4 names material 1 and texture 2, and still keeps normal map 2 and
  // the disabled light layer.
  const expect_grp want[5] = {{2, 1, 2, 1, 1}, {2, 1, 2, 1, 0}, {2, -1, 2, -1, 0}, {2, -1, 2, -1, 0}, {1, 2, 2, -1, 0}};
  for (int g = 0; g < 5; ++g) {
    const typmshgrp& grp = m.grps[static_cast<std::size_t>(g)];
    const expect_grp& w = want[g];
    EXPECT_EQ(grp.diffuse_slot.tex, w.tex) << "group " << g;
    EXPECT_EQ(grp.nmlspec_slot.tex, w.nml) << "group " << g;
    EXPECT_EQ(grp.light_slot.tex, w.light) << "group " << g;
    EXPECT_EQ(grp.diffuse_slot.uvset, w.uvset) << "group " << g;
    EXPECT_EQ(grp.nmlspec_slot.uvset, w.uvset) << "group " << g;
    EXPECT_EQ(grp.light_slot.uvset, w.uvset) << "group " << g;
    // The names do not exist: the index stays, the image is absent.
    EXPECT_EQ(grp.diffuse_slot.pixels, nullptr);
    EXPECT_EQ(grp.diffuse_slot.width, 0);
    if (w.mat == 2) {
      EXPECT_EQ(grp.diffuse, rgba_pack(255, 0, 0, 255)) << "group " << g;
      EXPECT_EQ(grp.specular, rgba_pack(0, 0, 255, 255)) << "group " << g;
      EXPECT_EQ(grp.emissive, rgba_pack(51, 51, 51, 255)) << "group " << g;
      // The third line of material two has four numbers, so there is no fifth to give a power and
      // it stays 0.
      EXPECT_EQ(grp.power, 0) << "group " << g;
    } else {
      // Components are scaled by 255 and rounded: 0.1 gives 25.5 and so 26, 0.3 gives 76.5 and so
      // 77, 0.4 gives 102. The block's second line, 0.9 four times, is not checked by any
      // assertion here.
      EXPECT_EQ(grp.diffuse, rgba_pack(26, 51, 77, 102)) << "group " << g;
      // 0.7 in single precision lies slightly below 0.7, so its product stays under 178.5 and
      // gives 178, where 0.5 gives 127.5 and so 128.
      EXPECT_EQ(grp.specular, rgba_pack(128, 153, 178, 204)) << "group " << g;
      EXPECT_EQ(grp.emissive, rgba_pack(3, 5, 8, 10)) << "group " << g;
      EXPECT_FLOAT_EQ(grp.power, 12.5f) << "group " << g;
    }
  }
  EXPECT_EQ(m.tex_count, 2);
}

// The number of fields on a vertex line decides their meaning. With four or five, the fields after
// the position are u and v; with six or more, they are a normal followed by up to two coordinate
// pairs.
TEST_F(reader, VertexLineFieldsDecideNormalsAndCoordinates) {
  // The 8th field starts at column 252, so the 255-character limit keeps "0.1" of it.
  std::string long_line = "1 2 3 0 1 0 0.5";
  long_line.append(252 - long_line.size(), ' ');
  long_line += "0.123456 0.7 0.8";
  ASSERT_EQ(long_line.find("0.123456"), 252u);

  struct line_case {
    std::string line;
    float n[3], uv[2], uv2[2];
  };
  // Missing fields read as 0 and fields past the tenth are ignored. A word that is no number also
  // reads as 0 but keeps its place, so "abc 0.25" still puts 0.25 into v. In the long line, 0.7
  // and 0.8 lie beyond the limit and the second pair stays 0.
  const line_case cases[] = {
      {"1 2 3 0.5 0.25", {0, 0, 0}, {0.5f, 0.25f}, {0, 0}},
      {"1 2 3 0 1 0 0.5 0.25 0.1 0.2", {0, 1, 0}, {0.5f, 0.25f}, {0.1f, 0.2f}},
      {"1 2 3", {0, 0, 0}, {0, 0}, {0, 0}},
      {"1 2 3 0 0 1", {0, 0, 1}, {0, 0}, {0, 0}},
      {"1 2 3 0.5", {0, 0, 0}, {0.5f, 0}, {0, 0}},
      {"1 2 3 0 1 0 0.5 0.25 0.1", {0, 1, 0}, {0.5f, 0.25f}, {0.1f, 0}},
      {"1\t2   3 0 1 0 0.5 0.25 0.1 0.2 9 9", {0, 1, 0}, {0.5f, 0.25f}, {0.1f, 0.2f}},
      {long_line, {0, 1, 0}, {0.5f, 0.1f}, {0, 0}},
      {"1 2 3 0 1 0 abc 0.25", {0, 1, 0}, {0, 0.25f}, {0, 0}},
      {"1 2 3 -0 .5 1e-1 2.5E-1 +0.75", {0, 0.5f, 0.1f}, {0.25f, 0.75f}, {0, 0}},
  };
  // The vertex count follows the table, so a new case needs no other change. With no triangles
  // there are no face normals to add, and the normals checked below are those of the lines
  // themselves.
  std::string text = "GROUPS 1\nGEOM " + std::to_string(std::size(cases)) + " 0\n";
  for (const line_case& c : cases) text += c.line + "\n";
  const typmsh m = load(text);
  ASSERT_EQ(m.grps.size(), 1u);
  ASSERT_EQ(m.grps[0].verts.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const pntyp& p = m.grps[0].verts[i];
    const line_case& c = cases[i];
    const std::string what = "line \"" + c.line.substr(0, 40) + "\"";
    EXPECT_EQ(p.x, 1) << what;
    EXPECT_EQ(p.y, 2) << what;
    EXPECT_EQ(p.z, 3) << what;
    EXPECT_EQ(p.nx, c.n[0]) << what;
    EXPECT_EQ(p.ny, c.n[1]) << what;
    EXPECT_EQ(p.nz, c.n[2]) << what;
    EXPECT_EQ(p.u, c.uv[0]) << what;
    EXPECT_EQ(p.v, c.uv[1]) << what;
    EXPECT_EQ(p.u2, c.uv2[0]) << what;
    EXPECT_EQ(p.v2, c.uv2[1]) << what;
    EXPECT_EQ(p.tx, 0) << what;
    EXPECT_EQ(p.extra[0], 0) << what;
    EXPECT_EQ(p.extra[3], 0) << what;
  }
}

// Computed normals are sums of (B - A) x (C - A) over the triangles at a vertex, with the length
// left as it is, so larger triangles weigh more.
TEST_F(reader, GroupsWithoutNormalsGetUnnormalisedFaceNormals) {
  const typmsh m = load(
      "GROUPS 4\n"
      // the plain case: one unit triangle
      "GEOM 3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 2\n"
      // two triangles of area 2 sharing the edge 0-2: sums, not unit vectors
      "GEOM 4 2\n0 0 0\n2 0 0\n0 2 0\n-2 0 0\n0 1 2\n0 2 3\n"
      // normals in the file are kept
      "GEOM 3 1\n0 0 0 0 1 0\n1 0 0 0 1 0\n0 1 0 0 1 0\n0 1 2\n"
      // the last vertex line decides: its lack of a normal adds to the file normals
      "GEOM 3 1\n0 0 0 0 1 0\n1 0 0 0 1 0\n0 1 0\n0 1 2\n");
  struct want_n {
    std::size_t g, v;
    float n[3];
  };
  // In group 1 each triangle's cross product is (0, 0, 4). Vertices 0 and 2 belong to both
  // triangles and get 8, vertices 1 and 3 get 4. In group 3 the last line has no normal, so (0, 0,
  // 1) is added to the whole group: the first two vertices become (0, 1, 1), and the third,
  // starting from zero, (0, 0, 1).
  const want_n want[] = {
      {0, 0, {0, 0, 1}}, {0, 1, {0, 0, 1}}, {0, 2, {0, 0, 1}}, {1, 0, {0, 0, 8}}, {1, 1, {0, 0, 4}},
      {1, 2, {0, 0, 8}}, {1, 3, {0, 0, 4}}, {2, 0, {0, 1, 0}}, {2, 2, {0, 1, 0}}, {3, 0, {0, 1, 1}},
      {3, 1, {0, 1, 1}}, {3, 2, {0, 0, 1}},
  };
  for (const want_n& w : want) {
    const pntyp& p = m.grps[w.g].verts[w.v];
    EXPECT_EQ(p.nx, w.n[0]) << "group " << w.g << " vertex " << w.v;
    EXPECT_EQ(p.ny, w.n[1]) << "group " << w.g << " vertex " << w.v;
    EXPECT_EQ(p.nz, w.n[2]) << "group " << w.g << " vertex " << w.v;
  }
  // The indices keep the order of the file; the reader does not turn the winding round.
  EXPECT_EQ(m.grps[1].idx, (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3}));
}

TEST_F(reader, MaterialLinesTakeCommasOrBlanksAndBadIndicesGetGrey) {
  const typmsh m = load(
      "GROUPS 9\n"
      "MATERIAL 1\nGEOM 0 0\nMATERIAL 2\nGEOM 0 0\nMATERIAL 3\nGEOM 0 0\nMATERIAL 4\nGEOM 0 0\n"
      "MATERIAL 5\nGEOM 0 0\nMATERIAL 0\nGEOM 0 0\nMATERIAL 300\nGEOM 0 0\nMATERIAL -2\nGEOM 0 0\n"
      "MATERIAL 256\nGEOM 0 0\n"
      "MATERIALS 4\na\nb\nc\nd\n"
      "MATERIAL a\n0.2, 0.4, 0.6, 1\n0 0 0 0\n0 0 0 1\n0 0 0 1\n"
      "; a comment between blocks\n"
      "MATERIAL b\n0.2 0.4 0.6 1\n0 0 0 0\n0 0 0 1 7\n0 0 0 1\n"
      "MATERIAL c\n0.2,0.4,0.6,1\n0 0 0 0\n0,0,0,1,7\n0 0 0 1\n"
      "MATERIAL d\n0.2\t 0.4  ,0.6 ,  1\n0 0 0 0\n0 0 0 1\n0 0 0 1\n"
      "TEXTURES 0\n");
  const rgba32 colour = rgba_pack(51, 102, 153, 255);
  const rgba32 grey = rgba_pack(128, 128, 128, 255);
  // Materials b and c carry a fifth number, 7, on their third line, one after a blank and one
  // after a comma; a and d have four numbers there.
  const float power[4] = {0, 7, 7, 0};
  for (std::size_t g = 0; g < 4; ++g) {
    EXPECT_EQ(m.grps[g].diffuse, colour) << "material " << g + 1;
    EXPECT_EQ(m.grps[g].specular, rgba_pack(0, 0, 0, 255)) << "material " << g + 1;
    EXPECT_EQ(m.grps[g].emissive, rgba_pack(0, 0, 0, 255)) << "material " << g + 1;
    EXPECT_EQ(m.grps[g].power, power[g]) << "material " << g + 1;
  }
  // Numbers 5, 0, 300, -2 and 256 all miss the list of four. The fallback is opaque grey with
  // specular and emissive zero in all four components, unlike the listed materials, whose black
  // has alpha 255.
  for (std::size_t g = 4; g < 9; ++g) {
    EXPECT_EQ(m.grps[g].diffuse, grey) << "group " << g;
    EXPECT_EQ(m.grps[g].emissive, 0u) << "group " << g;
    EXPECT_EQ(m.grps[g].specular, 0u) << "group " << g;
    EXPECT_EQ(m.grps[g].power, 0) << "group " << g;
  }

  // With an empty list even material 1 is out of range.
  const typmsh none = load("GROUPS 1\nMATERIAL 1\nGEOM 0 0\nMATERIALS 0\n");
  EXPECT_EQ(none.grps[0].diffuse, grey);
  EXPECT_EQ(none.grps[0].emissive, 0u);
}

TEST_F(reader, BoundsAndRadii) {
  const typmsh m = load(
      "GROUPS 3\n"
      "GEOM 3 0\n-3 1 0.5\n1 -1 0\n0 0.5 -2\n"
      "GEOM 0 0\n"
      "GEOM 1 0\n1 -4 2\n");
  // The centre is the middle of the box, for instance (-3 + 1) / 2 = -1 in x. The radius is not
  // measured from it: it is the length of the largest absolute value per axis, (3, 1, 2), giving 9
  // + 1 + 4 = 14. That may exceed the distance of the farthest vertex, here the root of 10.25.
  const typmshgrp& g0 = m.grps[0];
  expect_vec(g0.bb_min, -3, -1, -2, "bb_min");
  expect_vec(g0.bb_max, 1, 1, 0.5, "bb_max");
  expect_vec(g0.bb_centre, -1, 0, -0.75, "bb_centre");
  EXPECT_DOUBLE_EQ(g0.radius, std::sqrt(14.0));

  // A group without vertices keeps the inverted start values of its box, so its own radius is
  // huge. It must not enter the mesh radius, which would otherwise be swamped by it.
  const typmshgrp& empty = m.grps[1];
  expect_vec(empty.bb_min, 1e100, 1e100, 1e100, "empty bb_min");
  expect_vec(empty.bb_max, -1e100, -1e100, -1e100, "empty bb_max");
  expect_vec(empty.bb_centre, 0, 0, 0, "empty bb_centre");
  EXPECT_DOUBLE_EQ(empty.radius, std::sqrt(3.0) * 1e100);

  expect_vec(m.grps[2].bb_centre, 1, -4, 2, "one vertex");
  EXPECT_DOUBLE_EQ(m.grps[2].radius, std::sqrt(21.0));
  // Per-axis largest |coordinate| over all groups: (3, 4, 2).
  EXPECT_DOUBLE_EQ(m.radius, std::sqrt(29.0));
}

TEST_F(reader, ToleratesTheLayoutsRealFilesUse) {
  // Covers carriage returns, a count joined to its keyword, comments after values, surplus fields
  // on a triangle line and a last line without a line end.
  const typmsh m = load(
      "MSHX1\r\nSTATICMESH\r\n; made by hand\r\nGROUPS1\r\n"
      "LABEL hull\r\nFLAG 3\r\nMATERIAL 1 ; first\r\nTEXTURE 1\t; comment\r\nNONORMAL\r\nTEXWRAP V\r\n"
      "GEOM 3 1\t; one triangle\r\n0 0 0 0 0\r\n1 0 0 1 0\r\n0 1 0 0 1\r\n0 1 2 7 junk\r\n"
      "MATERIALS 1\r\nhull\r\nMATERIAL hull\r\n1 1 1 1\r\n1 1 1 1\r\n0 0 0 1\r\n0 0 0 1\r\n"
      "TEXTURES 1\r\ntex.dds");
  ASSERT_EQ(m.grp_count, 1);
  const typmshgrp& g = m.grps[0];
  ASSERT_EQ(g.verts.size(), 3u);
  EXPECT_EQ(g.idx, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(g.verts[1].u, 1);
  EXPECT_EQ(g.verts[2].v, 1);
  // The five-field vertex lines hold coordinates and no normals, so this one is computed from the
  // triangle, in spite of the NONORMAL line.
  EXPECT_EQ(g.verts[0].nz, 1);
  EXPECT_EQ(g.diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(g.diffuse_slot.tex, 1);
  // LABEL and FLAG lines are accepted, but their values do not reach the group.
  EXPECT_TRUE(g.label.empty());
  EXPECT_EQ(g.flag, 0);
  ASSERT_EQ(m.tex_names.size(), 1u);
  EXPECT_EQ(m.tex_names[0], "tex.dds");
}

TEST_F(reader, ShortFilesKeepWhatTheyHoldAndSaySo) {
  // Counts beyond the end of the file, a group without GEOM, a texture list
  // that stops early, a material block missing; the notes say each.
  struct short_case {
    const char* text;
    const char* notes;
  } cases[] = {
      {"GROUPS 1\nGEOM 3 1\n0 0 0\n1 0 0\n", "group 0 announces 3 vertices and 1 triangles, the file holds 2 more lines"},
      {"GROUPS 2\nGEOM 2000000000 2000000000\n5 0 0\n",
       "group 0 announces 2000000000 vertices and 2000000000 triangles, the file holds 1 more lines; ends after 1 of "
       "its 2 groups"},
      {"GROUPS 3\nGEOM 1 0\n1 1 1\nMATERIAL 1\n", "ends after 1 of its 3 groups"},
      {"GROUPS 0\nMATERIALS 3\nMATERIAL a\n1 1 1 1\n1 1 1 1\n1 1 1 1\n1 1 1 1\n", "announces 3 materials, holds 1"},
      {"GROUPS 0\nTEXTURES 3\nnone.dds\n",
       "announces 3 textures, names 1; texture tex/none.dds: not found"},
      {"GROUPS 1\nGEOM 3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 2\n", ""},
  };
  // A shortage is no failure: the read returns 1 and the notes, joined by semicolons, carry the
  // details. A texture file that cannot be found is treated likewise, and the complete file in the
  // last case yields no note.
  for (const short_case& c : cases) {
    typmsh m;
    mesh_read_notes notes;
    EXPECT_EQ(rdmsh(m, write("short.msh", c.text), "tex/", &notes), 1) << c.text;
    EXPECT_EQ(notes.text(), c.notes) << c.text;
  }

  const typmsh a = load("GROUPS 1\nGEOM 3 1\n0 0 0\n1 0 0\n");
  EXPECT_EQ(a.grps[0].verts.size(), 2u);
  EXPECT_TRUE(a.grps[0].idx.empty());

  // Announced counts must not size the storage. The group ends up with the one vertex the file
  // holds, and the second group exists but is empty.
  const typmsh b = load("GROUPS 2\nGEOM 2000000000 2000000000\n5 0 0\n");
  ASSERT_EQ(b.grps.size(), 2u);
  ASSERT_EQ(b.grps[0].verts.size(), 1u);
  EXPECT_EQ(b.grps[0].verts[0].x, 5);
  EXPECT_TRUE(b.grps[0].idx.empty());
  EXPECT_TRUE(b.grps[1].verts.empty());

  // The count stays at the announced 3. A MATERIAL line without a GEOM after it does not complete
  // a group.
  const typmsh c = load("GROUPS 3\nGEOM 1 0\n1 1 1\nMATERIAL 1\n");
  ASSERT_EQ(c.grp_count, 3);
  EXPECT_EQ(c.grps[1].verts.size(), 0u);
  EXPECT_EQ(c.grps[2].verts.size(), 0u);

  // The texture count becomes the number of names found, and index 1 is still valid against that
  // shorter list.
  const typmsh d = load("GROUPS 1\nTEXTURE 1\nGEOM 0 0\nTEXTURES 1000000000\na.dds\n");
  EXPECT_EQ(d.tex_count, 1);
  EXPECT_EQ(d.grps[0].diffuse_slot.tex, 1);

  // Two of three announced blocks are present and no name list precedes them; material 2 still
  // resolves to the second block.
  const typmsh e = load(
      "GROUPS 1\nMATERIAL 2\nTEXTURE 2\nGEOM 0 0\nMATERIALS 3\nMATERIAL a\n1 1 1 1\n1 1 1 1\n1 1 1 1\n1 1 1 1\n"
      "MATERIAL b\n0 0 1 1\n0 0 0 0\n0 0 0 0\n0 0 0 0\nTEXTURES 2\nx.dds\ny.dds\n");
  EXPECT_EQ(e.grps[0].diffuse, rgba_pack(0, 0, 255, 255));
  EXPECT_EQ(e.tex_count, 2);
  EXPECT_EQ(e.grps[0].diffuse_slot.tex, 2);

  const typmsh f = load("GROUPS 1\nTEXTURE 1\nGEOM 0 0\nTEXTURES 1\nonly.dds\n");
  EXPECT_EQ(f.tex_count, 1);
  EXPECT_EQ(f.grps[0].diffuse_slot.tex, 1);
}

TEST_F(reader, TexturesDecodeOnceAndAreSharedByTheGroupsNamingThem) {
  // Must exist before the load, which decodes textures while reading. A single colour makes the
  // pixel check independent of the BMP's bottom-up row order.
  write("tex/sub/shade.bmp", mesh_test::bmp24(4, 2, 10, 200, 30));
  // 4294967297 is 2^32 + 1 and would turn into a valid 1 if cut to 32 bits, so it must be rejected
  // instead. The backslash works as a folder separator when the file is opened, though the stored
  // name keeps it, and the trailing D is not part of the name.
  const typmsh m = load(
      "GROUPS 5\n"
      "TEXTURE 3\nNMLSPECTEXTURE -3\nGEOM 0 0\n"
      "TEXTURE 1\nGEOM 0 0\n"
      "GEOM 0 0\n"
      "TEXTURE 2\nLIGHTTEXTURE 1\nGEOM 0 0\n"
      "TEXTURE 4294967297\nGEOM 0 0\n"
      "MATERIALS 0\nTEXTURES 2\nsub\\shade.bmp D\nmissing.bmp\n",
      path("tex") + "/");
  ASSERT_EQ(m.tex_count, 2);
  EXPECT_EQ(m.tex_names[0], "sub\\shade.bmp");
  EXPECT_EQ(m.tex_names[1], "missing.bmp");

  EXPECT_EQ(m.grps[0].diffuse_slot.tex, -1) << "index past the list";
  EXPECT_EQ(m.grps[0].nmlspec_slot.tex, -1) << "negative index";
  EXPECT_EQ(m.grps[4].diffuse_slot.tex, -1) << "unparseable index";

  const texslot& s1 = m.grps[1].diffuse_slot;
  EXPECT_EQ(s1.tex, 1);
  EXPECT_EQ(s1.width, 4);
  EXPECT_EQ(s1.height, 2);
  ASSERT_NE(s1.pixels, nullptr);
  // Four bytes per pixel, 4 x 2 x 4 = 32, with red first, although the BMP stores blue first.
  ASSERT_EQ(s1.pixels->size(), 4u * 2 * 4);
  EXPECT_EQ((*s1.pixels)[0], 10);
  EXPECT_EQ((*s1.pixels)[1], 200);
  EXPECT_EQ((*s1.pixels)[2], 30);
  // This compares the pointers, so equal copies of the image would not pass.
  EXPECT_EQ(m.grps[2].diffuse_slot.pixels, s1.pixels) << "sticky texture shares the buffer";
  EXPECT_EQ(m.grps[3].light_slot.pixels, s1.pixels) << "another layer shares it too";

  // A valid index does not promise an image: the missing file keeps its number and its place in
  // the list, so users of a slot have to check pixels.
  const texslot& s3 = m.grps[3].diffuse_slot;
  EXPECT_EQ(s3.tex, 2);
  EXPECT_EQ(s3.pixels, nullptr);
  EXPECT_EQ(s3.width, 0);
  EXPECT_EQ(s3.height, 0);
}

// A successful read replaces groups and texture names completely, including fields set by other
// code after loading; the offset is the exception and survives.
TEST_F(reader, ReadingIntoAUsedRecordStartsEveryGroupAfresh) {
  typmsh m = load("GROUPS 2\nGEOM 3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 2\nGEOM 0 0\nTEXTURES 1\nold.dds\n");
  // These values are planted so that a group reused without clearing would show them after the
  // second read.
  m.grps[0].label = "edited";
  m.grps[0].host_tex = 7;
  m.grps[0].planes.resize(1);
  m.grps[0].connected = 1;
  m.ofs = {4, 5, 6};
  ASSERT_EQ(rdmsh(m, write("m2.msh", "GROUPS 1\nGEOM 1 0\n1 1 1\n"), ""), 1);
  ASSERT_EQ(m.grps.size(), 1u);
  EXPECT_TRUE(m.grps[0].label.empty());
  EXPECT_EQ(m.grps[0].host_tex, 0);
  EXPECT_TRUE(m.grps[0].planes.empty());
  EXPECT_EQ(m.grps[0].connected, 0);
  EXPECT_TRUE(m.tex_names.empty());
  EXPECT_EQ(m.tex_count, 0);
  expect_vec(m.ofs, 4, 5, 6, "offset");
}

}  // namespace
