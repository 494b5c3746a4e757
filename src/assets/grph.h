// The in-memory mesh: vertex, texture layer, group and mesh records, their
// reset and copy, the text mesh reader, and the packed-colour helpers.
// Meshes come either from the host simulator's own mesh objects or from
// ".msh" files read here; both end up in the same records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/maths.h"

namespace nevo {

// One vertex: 17 floats, 68 bytes. The scene stream sends these records as
// they are and the renderer hands them to the graphics library with fixed
// strides, so the layout below is part of the wire format.
struct pntyp {
  float nx = 0, ny = 0, nz = 0;   // normal (not necessarily unit length)
  float x = 0, y = 0, z = 0;      // position
  float tx = 0, ty = 0, tz = 0;   // tangent, for normal mapping
  float u = 0, v = 0;             // first texture coordinate set
  float u2 = 0, v2 = 0;           // second texture coordinate set
  float extra[4] = {};            // generated meshes put 255 in all four
};
static_assert(sizeof(pntyp) == 68, "pntyp travels as 68 bytes");
static_assert(offsetof(pntyp, nx) == 0 && offsetof(pntyp, x) == 12 && offsetof(pntyp, tx) == 24 &&
              offsetof(pntyp, u) == 36 && offsetof(pntyp, u2) == 44 && offsetof(pntyp, extra) == 52,
              "pntyp float order: normal, position, tangent, uv, uv2, extra");

// Decoded RGBA image of a mesh texture: bytes R, G, B, A, rows top to bottom.
// Every slot that names the same texture holds the same buffer.
using pixel_buffer = std::shared_ptr<std::vector<std::uint8_t>>;

// One texture layer of a group.
struct texslot {
  // Before upload the 1-based index into the mesh's texture list, after upload
  // the graphics library's texture name (pass it on as std::uint32_t); -1 for
  // none in both states.
  std::int32_t tex = -1;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t reserved = 0;
  pixel_buffer pixels;             // until upload; null after, or when the image failed
  std::int32_t spare[4] = {};
  std::int32_t uvset = 0;          // 0: floats u, v; 1: floats u2, v2
};

// One group: a triangle list with one material and up to three texture layers.
struct typmshgrp {
  std::int32_t reserved = 0;
  std::string label;
  std::vector<pntyp> verts;
  std::vector<std::int32_t> idx;   // three vertex indices per triangle
  std::uint8_t flag = 0;

  // Shadow-volume data, built by the shadow code on first use and kept.
  std::vector<quat> planes;                // per triangle: plane a, b, c, d (not normalised)
  std::vector<std::uint8_t> facing;        // per triangle: the light is in front
  std::vector<std::int32_t> neighbours;    // per triangle edge: triangle + 1 across it, 0 = none
  std::vector<float> areas;                // per triangle
  std::uint8_t connected = 0;              // the four arrays above exist
  std::vector<vec3f> edges;                // extruded silhouette quads, as positions
  std::int32_t edge_count = 0;

  texslot diffuse_slot;            // colour texture
  texslot nmlspec_slot;            // normal/specular map
  texslot light_slot;              // light map

  vec3 bb_min, bb_max, bb_centre;  // axis-aligned bounds of the positions
  rgba32 diffuse = 0xFFFFFFFFu;
  rgba32 emissive = 0xFF000000u;
  rgba32 specular = 0;
  float power = 0;
  double radius = 0;               // max(|bb_max|, |bb_min|)
  std::uint8_t host_flag = 0;      // imported from a host mesh; vertex buffers allowed
  std::uint8_t geom_dirty = 0;     // vertices edited after loading
  std::int32_t cache_key = 0;      // the renderer's vertex-buffer cache key
  std::int32_t host_tex = 0;
  std::int32_t host_mtrl = 0;
  std::int32_t surface = -1;       // bound surface handle index, -1 for none
  // What group_indices_ok found, for the index and vertex counts it checked:
  // 0 not checked, 1 every index names a vertex, 2 some index does not.
  std::uint8_t idx_check = 0;
  std::size_t idx_checked_counts[2] = {};
};

// One mesh.
struct typmsh {
  std::uint8_t loaded = 0;         // holds usable geometry
  std::string file_name;
  std::string tex_dir;             // prefix of every texture file name
  std::vector<std::string> tex_names;
  std::uint8_t flag = 0;
  std::int32_t grp_count = 0;
  std::vector<typmshgrp> grps;
  std::int32_t tex_count = 0;
  vec3 light_dir;                  // the shadow code's light direction of its last build
  vec3 ofs;                        // offset in the owner's frame
  double radius = 0;               // |per-axis maximum of |position||
  std::uint8_t tex_pending = 0;    // texture images wait for upload
};

// Reset a mesh to an empty, loaded record.
void typmsh_init(typmsh& mesh);
// Reset a group's material, texture slots, bounds centre and flags.
void typmshgrp_init(typmshgrp& grp);
// Whether every index of the group names one of its vertices (so GL never
// reads past the arrays). Checked once and remembered until the index or
// vertex count changes or the group is reset; code that rewrites indices in
// place calls group_indices_changed.
bool group_indices_ok(typmshgrp& grp);
void group_indices_changed(typmshgrp& grp);
// Copy geometry, slots and materials of src into dst. Only `loaded` and `ofs`
// when src is not loaded. Bounds, radii and shadow data are not copied; dst's
// own shadow data is dropped, since it described other geometry.
void copy_mesh(typmsh& dst, const typmsh& src);

// What reading a mesh file found, in words for a log line: why a file was
// not read, or what a file that was read did not hold of what it announced
// (groups, vertices, materials, textures) and the textures that did not load.
struct mesh_read_notes {
  std::string fault;                  // not read: "has no GROUPS line", ...
  std::vector<std::string> damage;    // read, with these parts missing
  std::vector<std::string> textures;  // "texture NAME: why" for each that did not load
  // The fault, or the damage and the textures joined by "; "; empty for a
  // whole file whose textures all loaded.
  std::string text() const;
};

// Read a ".msh" text mesh file and decode its textures (tex_dir + name).
// 1 on success; 0 for a missing file, a missing or out-of-range GROUPS line or
// geometry that does not fit its counts, and then the record is untouched.
// With notes, says what was wrong.
int rdmsh(typmsh& mesh, const std::string& file_path, const std::string& tex_dir,
          mesh_read_notes* notes = nullptr);
// The same, 0 for a null mesh.
int rdmsh(typmsh* mesh, const std::string& file_path, const std::string& tex_dir,
          mesh_read_notes* notes = nullptr);
// The same on the file's contents already in memory; file_path is only recorded.
int rdmsh_mem(typmsh& mesh, std::string_view text, const std::string& file_path,
              const std::string& tex_dir, mesh_read_notes* notes = nullptr);

// A generated vertex: position and normal to floats, (u, v) clamped into
// [0.002, 0.998], the four extra floats 255.
pntyp mk_vertex(const vec3& position, const vec3& normal, float u, float v);
// Multiply every vertex position of the group component by component.
void grp_scale(typmshgrp& grp, const vec3f& factor);

// ---- packed colours (red in the low byte) ----

// Bytes into a word, each taken modulo 256.
rgba32 rgba_pack(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a);
// Each channel x 255, rounded to nearest (ties to even), modulo 256; NaN and
// infinities give 0.
rgba32 rgba_from_f(float r, float g, float b, float a);
// (r, g, b, a) / 255.
vec4f rgba_to_f(rgba32 c);
// Red, green and blue added channel by channel modulo 256; alpha 255.
rgba32 rgba_add(rgba32 c1, rgba32 c2);
// Red, green and blue times s, rounded to nearest and held to 0..255; alpha 255.
rgba32 rgba_scale(rgba32 c, float s);

}  // namespace nevo
