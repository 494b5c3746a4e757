// nevo-tool mesh: read a ".msh" file the way the engine does and print it as
// JSON, and make mesh files from Wavefront OBJ models.
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "assets/grph.h"
#include "command.h"
#include "json_text.h"
#include "obj_import.h"

namespace {

// Offers two subcommands: dump loads a mesh through nevo::rdmsh and streams it to stdout as one
// JSON object, import converts an OBJ text in memory and writes the resulting bytes. The put_
// helpers write single JSON values, and dump supplies the commas and brackets between them. The
// output of import is opened only after the conversion succeeds, so a refused model leaves an
// existing file as it was. Wrong arguments return 2 with the usage text, failed reading,
// converting or writing returns 1.
const char* const usage =
    "  mesh dump FILE [--vertices] [--texdir DIR]\n"
    "      print the mesh as the engine reads it, as JSON (with --vertices every\n"
    "      vertex's 17 floats and the index list); textures are looked up in DIR\n"
    "      (default: the Textures folder beside the mesh's folder); exit 1 when\n"
    "      the file does not read\n"
    "  mesh import OBJ [--texture IMG] [--up y|z] [--unit-sphere] OUT.msh\n"
    "      convert a Wavefront OBJ model (gzip-compressed or not: positions, normals,\n"
    "      texture coordinates, polygons split into triangles, one mesh group per OBJ\n"
    "      group) into a mesh file; every group shows IMG, a file name relative to the\n"
    "      texture folder; --up: the OBJ axis that points up, y (default) or z (planetary\n"
    "      shape models); --unit-sphere: the farthest vertex at distance 1, for a\n"
    "      whole-sphere planet mesh (the planet's radius is then that distance); exit 1\n"
    "      when the model is refused, with the line at fault";

void put_string(std::FILE* out, const std::string& s) { std::fputs(host::json_string(s).c_str(), out); }

// JSON has no infinities or NaN.
void put_number(std::FILE* out, double v, int digits) {
  // The precision comes from the caller: 17 significant digits read back as the same double, 9 as
  // the same float.
  if (std::isfinite(v))
    std::fprintf(out, "%.*g", digits, v);
  else
    std::fputs("null", out);
}

void put_vec3(std::FILE* out, const nevo::vec3& v) {
  std::fputc('[', out);
  put_number(out, v.x, 17);
  std::fputc(',', out);
  put_number(out, v.y, 17);
  std::fputc(',', out);
  put_number(out, v.z, 17);
  std::fputc(']', out);
}

// Writes key and object without a comma; the caller puts those between the slots.
void put_slot(std::FILE* out, const char* name, const nevo::texslot& s) {
  std::fprintf(out, "\"%s\":{\"tex\":%d,\"width\":%d,\"height\":%d,\"uvset\":%d}", name, s.tex, s.width, s.height,
               s.uvset);
}

void dump(std::FILE* out, const nevo::typmsh& m, bool vertices) {
  std::fprintf(out, "{\"loaded\":%d,\"grp_count\":%d,\"tex_count\":%d,\"radius\":", m.loaded, m.grp_count,
               m.tex_count);
  put_number(out, m.radius, 17);
  std::fputs(",\"tex_names\":[", out);
  for (std::size_t i = 0; i < m.tex_names.size(); ++i) {
    // The comma goes before every element but the first, since JSON allows none after the last.
    // The other lists here work the same way.
    if (i) std::fputc(',', out);
    put_string(out, m.tex_names[i]);
  }
  std::fputs("],\n\"groups\":[", out);
  for (std::size_t gi = 0; gi < m.grps.size(); ++gi) {
    const nevo::typmshgrp& g = m.grps[gi];
    // These counts come from the vectors themselves, while grp_count and tex_count above are
    // fields stored in the mesh.
    std::fprintf(out, "%s\n {\"nverts\":%lu,\"nidx\":%lu,", gi ? "," : "",
                 static_cast<unsigned long>(g.verts.size()), static_cast<unsigned long>(g.idx.size()));
    put_slot(out, "diffuse_slot", g.diffuse_slot);
    std::fputc(',', out);
    put_slot(out, "nmlspec_slot", g.nmlspec_slot);
    std::fputc(',', out);
    put_slot(out, "light_slot", g.light_slot);
    // Colours are quoted because JSON has no hexadecimal numbers.
    std::fprintf(out, ",\"diffuse\":\"%08X\",\"emissive\":\"%08X\",\"specular\":\"%08X\",\"power\":", g.diffuse,
                 g.emissive, g.specular);
    put_number(out, g.power, 9);
    std::fputs(",\"bb_min\":", out);
    put_vec3(out, g.bb_min);
    std::fputs(",\"bb_max\":", out);
    put_vec3(out, g.bb_max);
    std::fputs(",\"bb_centre\":", out);
    put_vec3(out, g.bb_centre);
    std::fputs(",\"radius\":", out);
    put_number(out, g.radius, 17);
    if (vertices) {
      std::fputs(",\n  \"vertices\":[", out);
      for (std::size_t i = 0; i < g.verts.size(); ++i) {
        float f[17];
        // The vertex is copied out as raw bytes, so this stops the build when pntyp changes size;
        // the 17 in the array, the loop and the usage text must then change together.
        static_assert(sizeof f == sizeof(nevo::pntyp));
        std::memcpy(f, &g.verts[i], sizeof f);
        std::fputs(i ? ",\n   [" : "\n   [", out);
        for (int k = 0; k < 17; ++k) {
          if (k) std::fputc(',', out);
          put_number(out, f[k], 9);
        }
        std::fputc(']', out);
      }
      std::fputs("],\n  \"idx\":[", out);
      for (std::size_t i = 0; i < g.idx.size(); ++i) std::fprintf(out, i ? ",%d" : "%d", g.idx[i]);
      std::fputc(']', out);
    }
    std::fputc('}', out);
  }
  std::fputs("]}\n", out);
}

// "<mesh folder>/../Textures/": where the simulator keeps a mesh's textures.
std::string default_tex_dir(const std::string& file) {
  // Either kind of slash ends the folder part: "a/Meshes/x.msh" gives "a/Meshes/../Textures/", and
  // a bare "x.msh" gives "./../Textures/".
  const std::size_t slash = file.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
  return dir + "/../Textures/";
}

// The whole file, inflated when it is gzip-compressed.
bool read_maybe_gzip(const std::string& file, std::string& text) {
  // zlib passes a file that is not gzip-compressed through unchanged, so one read loop serves both
  // kinds.
  gzFile f = gzopen(file.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  // gzread gives 0 at the end of the data and a negative number on an error. Both end the loop,
  // and after an error text may hold part of the file.
  const bool ok = n == 0;
  gzclose(f);
  return ok;
}

int import(int argc, char** argv) {
  obj_import::options o;
  std::string files[2];
  // Counts the file names met so far, first the OBJ and then the output; options may stand before,
  // between or after them.
  int positional = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--texture" && i + 1 < argc) {
      o.texture = argv[++i];
    } else if (a == "--up" && i + 1 < argc && (!std::strcmp(argv[i + 1], "y") || !std::strcmp(argv[i + 1], "z"))) {
      // The condition has already limited the value to exactly "y" or "z", so its first letter is
      // enough.
      o.up = argv[++i][0] == 'z' ? obj_import::up_axis::z : obj_import::up_axis::y;
    } else if (a == "--unit-sphere") {
      o.unit_sphere = true;
    } else if (!a.empty() && a[0] != '-' && positional < 2) {
      // A third name, an empty argument or an unknown option does not get here and is refused
      // below.
      files[positional++] = a;
    } else {
      std::fprintf(stderr, "mesh import: unknown argument '%s'\nusage:\n%s\n", a.c_str(), usage);
      return 2;
    }
  }
  if (positional != 2) {
    std::fprintf(stderr, "usage:\n%s\n", usage);
    return 2;
  }
  std::string text;
  if (!read_maybe_gzip(files[0], text)) {
    std::fprintf(stderr, "mesh import: cannot read %s\n", files[0].c_str());
    return 1;
  }
  const obj_import::result r = obj_import::convert(text, o);
  if (!r.error.empty()) {
    std::fprintf(stderr, "mesh import: %s: %s\n", files[0].c_str(), r.error.c_str());
    return 1;
  }
  // Binary mode keeps the bytes of the mesh as they are on systems that translate line ends.
  std::ofstream out(files[1], std::ios::binary);
  out << r.msh;
  // Closing flushes the buffer and records a failure in the stream, so the one test below covers
  // opening, writing and closing.
  out.close();
  if (!out) {
    std::fprintf(stderr, "mesh import: cannot write %s\n", files[1].c_str());
    return 1;
  }
  std::printf("%s: %d group%s, %d vertices, %d triangles; farthest vertex %.9g%s\n", files[1].c_str(), r.groups,
              r.groups == 1 ? "" : "s", r.vertices, r.triangles, r.farthest, o.unit_sphere ? " (now at 1)" : "");
  return 0;
}

int run(int argc, char** argv) {
  // import counts its own arguments, so it is split off before the test that demands "dump" and a
  // file.
  if (argc >= 1 && !std::strcmp(argv[0], "import")) return import(argc - 1, argv + 1);
  if (argc < 2 || std::strcmp(argv[0], "dump") != 0) {
    std::fprintf(stderr, "usage:\n%s\n", usage);
    return 2;
  }
  const std::string file = argv[1];
  bool vertices = false;
  std::string tex_dir = default_tex_dir(file);
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--vertices")) {
      vertices = true;
    } else if (!std::strcmp(argv[i], "--texdir") && i + 1 < argc) {
      tex_dir = argv[++i];
      // Ends the folder with a separator as the default does, so "tex" becomes "tex/"; an empty
      // name stays empty.
      if (!tex_dir.empty() && tex_dir.back() != '/' && tex_dir.back() != '\\') tex_dir += '/';
    } else {
      std::fprintf(stderr, "mesh dump: unknown argument '%s'\nusage:\n%s\n", argv[i], usage);
      return 2;
    }
  }
  nevo::typmsh mesh;
  if (!nevo::rdmsh(mesh, file, tex_dir)) {
    std::fprintf(stderr, "mesh dump: %s: not a readable mesh file\n", file.c_str());
    return 1;
  }
  dump(stdout, mesh, vertices);
  // The error flag of stdout stays set once a write fails, so this one test answers for the
  // unchecked writes in dump.
  return std::ferror(stdout) ? 1 : 0;
}

}  // namespace

NEVO_TOOL_COMMAND("mesh", usage, run);
