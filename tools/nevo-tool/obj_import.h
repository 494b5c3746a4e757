// Wavefront OBJ models (positions, normals, texture coordinates, polygon
// faces, groups) turned into the text of the engine's mesh files.
#pragma once

#include <string>
#include <string_view>

namespace obj_import {

// The OBJ axis that points up: y in most OBJ files, z (the north pole) in
// planetary shape models.
enum class up_axis { y, z };

struct options {
  up_axis up = up_axis::y;
  // Scale positions so that the farthest vertex lies at distance 1: a
  // whole-sphere planet mesh, which the renderer scales by the planet's radius.
  bool unit_sphere = false;
  // The texture file every group names, relative to the texture folder; empty: none.
  std::string texture;
};

struct result {
  std::string msh;    // the mesh file's text; empty when the model was refused
  std::string error;  // why it was refused: "line N: ..."
  int groups = 0, vertices = 0, triangles = 0;
  double farthest = 0;  // the farthest vertex's distance from the origin, in OBJ units
};

// Converts an OBJ file's text. OBJ's right-handed frame becomes the engine's
// left-handed one (a mirror, so the faces' winding is reversed with it),
// texture rows count from the top, polygons are split into fans of
// triangles, and the vertices of faces without normals get smooth normals
// from the faces around them.
result convert(std::string_view obj_text, const options& o);

}  // namespace obj_import
