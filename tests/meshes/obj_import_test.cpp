// nevo-tool mesh import: Wavefront OBJ models become mesh files the reader
// loads, in the engine's frame and winding; broken models are refused with
// the line at fault; the shape models of stellarium-data convert whole.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "assets/grph.h"
#include "mesh_files.h"
#include "support.h"

namespace {

using namespace nevo;
using mesh_test::scratch_dir;

const std::string tool = std::string(NEVO_BINARY_DIR) + "/bin/nevo-tool";

class obj_import : public scratch_dir {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "nevo-tool is not built at " << tool;
    scratch_dir::SetUp();
  }
  testsupport::run_result import(const std::string& obj_file, const std::string& options = "") {
    return testsupport::run(tool + " mesh import " + testsupport::shell_quote(obj_file) + " " + options + " " +
                            testsupport::shell_quote(path("out.msh")));
  }
  // Converts OBJ text and reads the mesh back.
  typmsh convert(const std::string& obj_text, const std::string& options = "") {
    typmsh m;
    const auto r = import(write("in.obj", obj_text), options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(rdmsh(m, path("out.msh"), path("") + "/"), 1);
    return m;
  }
};

vec3 position(const pntyp& p) { return {p.x, p.y, p.z}; }
vec3 normal(const pntyp& p) { return {p.nx, p.ny, p.nz}; }

// The face normal of triangle t of a group as the engine takes it: (B - A) x (C - A).
vec3 face_normal(const typmshgrp& g, std::size_t t) {
  const vec3 a = position(g.verts[static_cast<std::size_t>(g.idx[3 * t])]);
  const vec3 b = position(g.verts[static_cast<std::size_t>(g.idx[3 * t + 1])]);
  const vec3 c = position(g.verts[static_cast<std::size_t>(g.idx[3 * t + 2])]);
  return vcross(vsub(b, a), vsub(c, a));
}

// A cube's +y face as a quad without normals, and its -z face as two
// triangles with normals and texture coordinates (the second by indices
// counted back from the last), in two groups; OBJ's own counter-clockwise
// winding seen from outside.
const char* const cube_faces = R"(# two faces of a cube
v -1 1 -1
v 1 1 -1
v 1 1 1
v -1 1 1
v -1 -1 -1
v 1 -1 -1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 -1
g top
f 4 3 2 1
g back
f 5/1/1 1/4/1 2/3/1
f -2/-4/-1 -5/-2/-1 -1/-3/-1
)";

}  // namespace

TEST_F(obj_import, GroupsQuadsNormalsAndTheEnginesFrame) {
  const typmsh m = convert(cube_faces, "--texture rock.dds");
  ASSERT_EQ(m.grp_count, 2);
  EXPECT_EQ(m.tex_names, std::vector<std::string>{"rock.dds"});
  const typmshgrp& top = m.grps[0];
  const typmshgrp& back = m.grps[1];
  // The quad split into two triangles over its four corners.
  EXPECT_EQ(top.verts.size(), 4u);
  EXPECT_EQ(top.idx.size(), 6u);
  EXPECT_EQ(back.verts.size(), 4u);
  EXPECT_EQ(back.idx.size(), 6u);
  for (const typmshgrp* g : {&top, &back}) {
    EXPECT_EQ(g->diffuse_slot.tex, 1) << "every group shows the texture";
    EXPECT_EQ(g->diffuse, 0xFFFFFFFFu) << "in its own colours";
  }
  // OBJ's y-up right-handed frame mirrored into the engine's: z changes sign,
  // so the back face (OBJ z = -1) lies at z = +1 and faces +z.
  for (const pntyp& p : back.verts) EXPECT_FLOAT_EQ(p.z, 1.0f);
  for (const pntyp& p : top.verts) EXPECT_FLOAT_EQ(p.y, 1.0f);
  // Normals computed for the quad (it has none) and the given ones mirrored;
  // each face's winding makes its engine face normal agree with them (no
  // face turned inside out).
  const struct {
    const typmshgrp* g;
    vec3 outward;
  } faces[] = {{&top, {0, 1, 0}}, {&back, {0, 0, 1}}};
  for (const auto& f : faces) {
    for (const pntyp& p : f.g->verts) {
      EXPECT_NEAR(vdist(normal(p), f.outward), 0, 1e-6);
    }
    for (std::size_t t = 0; t < 2; ++t) EXPECT_GT(vdot(face_normal(*f.g, t), f.outward), 0) << "triangle " << t;
  }
  // Texture rows from the top: OBJ's (0, 1) at the top left corner is (0, 0) here.
  for (const pntyp& p : back.verts)
    if (p.x == -1 && p.y == 1) {
      EXPECT_FLOAT_EQ(p.u, 0);
      EXPECT_FLOAT_EQ(p.v, 0);
    } else if (p.x == 1 && p.y == -1) {
      EXPECT_FLOAT_EQ(p.u, 1);
      EXPECT_FLOAT_EQ(p.v, 1);
    }
}

TEST_F(obj_import, SmoothNormalsAndTheUnitSphereOfAZUpModel) {
  // A tetrahedron-like cap of four faces around the apex (0, 0, 2), z up.
  const std::string obj = "v 0 0 2\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\nf 1 2 3\nf 1 3 4\nf 1 4 5\nf 1 5 2\n";
  const typmsh m = convert(obj, "--up z --unit-sphere");
  ASSERT_EQ(m.grp_count, 1);
  const typmshgrp& g = m.grps[0];
  ASSERT_EQ(g.verts.size(), 5u);
  EXPECT_EQ(m.tex_count, 0);
  EXPECT_EQ(g.diffuse_slot.tex, -1);
  double farthest = 0;
  for (const pntyp& p : g.verts) {
    farthest = std::max(farthest, vlen(position(p)));
    EXPECT_NEAR(vlen(normal(p)), 1, 1e-6);
    if (p.y > 0.9) {
      // The apex, OBJ z = 2, is the top at y = 1: its normal the mean of the four faces', straight up.
      EXPECT_NEAR(vdist(normal(p), {0, 1, 0}), 0, 1e-6);
      EXPECT_FLOAT_EQ(p.y, 1);
    }
    // OBJ (0, 1, 0) lands at engine (0, 0, 0.5) once scaled by 1/2.
    if (p.z > 0.4) EXPECT_NEAR(vdist(position(p), {0, 0, 0.5}), 0, 1e-7);
  }
  EXPECT_DOUBLE_EQ(farthest, 1);
  for (std::size_t t = 0; t < 4; ++t) EXPECT_GT(face_normal(g, t).y, 0) << "triangle " << t << " faces up and out";
}

TEST_F(obj_import, BrokenModelsAreRefusedWithTheLineAtFault) {
  const struct {
    const char* obj;
    const char* message;
  } cases[] = {
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "line 4: vertex index 9 is out of range (3 defined so far)"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 0\n", "line 4: vertex index 0 is out of range (3 defined so far)"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 2 3\n", "line 4: vertex index -4 is out of range (3 defined so far)"},
      {"v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", "line 3: vertex index 3 is out of range (2 defined so far)"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n",
       "line 5: texture coordinate index 2 is out of range (1 defined so far)"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//1 3//1\n", "line 4: normal index 1 is out of range (0 defined so far)"},
      {"v 0 0 0\nv 1 0 0\nf 1 2\n", "line 3: a face needs at least three corners"},
      {"v 0 0\n", "line 1: a vertex needs three numbers, x y z"},
      {"v 0 0 zero\n", "line 1: a vertex needs three numbers, x y z"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3x\n", "line 4: '3x' is no vertex index"},
      {"v 0 0 0\n# nothing but points\n", "the file has no faces"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path("out.msh"));
    const auto r = import(write("bad.obj", c.obj));
    EXPECT_EQ(r.exit_code, 1) << c.obj;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.obj << "\n" << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("out.msh"))) << c.obj;
  }
  // More groups than a mesh file holds.
  std::string many = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int g = 0; g <= 32768; ++g) many += "g part\nf 1 2 3\n";
  const auto r = import(write("many.obj", many));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("the file has 32769 groups (a mesh file holds at most 32768)"), std::string::npos) << r.err;
  EXPECT_EQ(import(path("missing.obj")).exit_code, 1);
  EXPECT_EQ(import(write("ok.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), "--up x").exit_code, 2);
}

// The shape models of Debian's stellarium-data, as the build converts them:
// every face and every distinct corner of the file arrives.
TEST_F(obj_import, ShapeModelsOfStellariumData) {
  const std::string models = "/usr/share/stellarium/models";
  for (const char* name : {"m1phobos", "m2deimos"}) {
    const std::string obj = models + "/" + name + ".obj.gz";
    if (!std::filesystem::exists(obj)) GTEST_SKIP() << obj << " is missing (Debian package stellarium-data)";
    // What the file declares, counted here on its own.
    std::string text;
    gzFile f = gzopen(obj.c_str(), "rb");
    ASSERT_TRUE(f);
    char buf[65536];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    gzclose(f);
    std::istringstream lines(text);
    long faces = 0;
    std::set<std::string> corners;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("f ", 0) != 0) continue;
      std::istringstream fields(line.substr(2));
      int n = 0;
      for (std::string corner; fields >> corner; ++n) corners.insert(corner);
      ASSERT_EQ(n, 3) << "the models hold triangles: " << line;
      ++faces;
    }
    const auto r = import(obj, "--texture Moon.png --up z --unit-sphere");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    typmsh m;
    ASSERT_EQ(rdmsh(m, path("out.msh"), path("") + "/"), 1) << name;
    ASSERT_EQ(m.grp_count, 1) << name;
    const typmshgrp& g = m.grps[0];
    EXPECT_EQ(static_cast<long>(g.idx.size()), 3 * faces) << name;
    EXPECT_EQ(g.verts.size(), corners.size()) << name;
    EXPECT_EQ(m.tex_names, std::vector<std::string>{"Moon.png"});
    double farthest = 0;
    for (const pntyp& p : g.verts) {
      farthest = std::max(farthest, vlen(position(p)));
      ASSERT_NEAR(vlen(normal(p)), 1, 1e-3) << name;
    }
    EXPECT_NEAR(farthest, 1, 1e-6) << name;
    // Outward faces: the engine's face normals point away from the centre almost everywhere.
    std::size_t outward = 0;
    const std::size_t tris = g.idx.size() / 3;
    for (std::size_t t = 0; t < tris; ++t) {
      const vec3 centre = position(g.verts[static_cast<std::size_t>(g.idx[3 * t])]);
      outward += vdot(face_normal(g, t), centre) > 0;
    }
    EXPECT_GT(outward, tris * 95 / 100) << name;
  }
}
