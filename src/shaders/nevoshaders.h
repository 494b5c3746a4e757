// The GLSL programs: assembled from source fragments, one program for each
// combination of add-on light count, fog and shadow mapping a frame may need,
// built with their log in the shader log file, and kept in tables the drawing
// floors pick from. Everything here issues GL calls on the current context
// and needs gl20_sup; a table entry with program 0 is not built, and the
// drawing floors then use the fixed-function pipeline.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/nevodata.h"

namespace nevo {

// One program and its shaders (GL names; 0 = none) with its uniform locations
// (-1 = not found) in the order of its table's slot list.
struct ogl_shader {
  std::int32_t fragment = 0;
  std::int32_t vertex = 0;
  std::int32_t geometry = 0;
  std::int32_t program = 0;
  std::vector<std::int32_t> uniforms;
};

// Slots of the vessel programs; vu_tangent holds an attribute location.
enum vessel_uniform : int {
  vu_shadmap, vu_crgba, vu_tex0, vu_ltex0, vu_nstex0, vu_tex, vu_ltex, vu_nstex, vu_smap,
  vu_lt_pos, vu_lt_diff, vu_lt_sco, vu_lt_dir, vu_lt_quad, vu_lt_cnt, vu_tangent, vu_ltex1, vu_nlight,
  vu_count
};
// Slots of the planet (terrain) programs.
enum planet_uniform : int {
  pu_subtex, pu_smap, pu_shadmap, pu_istx2, pu_rad, pu_alt, pu_hfo, pu_FogColor, pu_FogDensity, pu_cufo,
  pu_lt_pos, pu_lt_diff, pu_lt_sco, pu_lt_dir, pu_lt_quad, pu_lt_cnt,
  pu_count
};
// Slots of the haze program (slot 0 names no uniform).
enum haze_uniform : int { hu_none, hu_rad, hu_alt, hu_hfo, hu_FogColor, hu_FogDensity, hu_cufo, hu_count };
// Slots of the ring program.
enum ring_uniform : int { ru_tex, ru_tex1, ru_sdist, ru_fdist, ru_pov, ru_count };

// The program tables. Vessel programs 0 ... 7 (0 ... 4 with gl_shm4), planet
// programs 0 ... 15 (0 ... 9 with gl_shm4); only this module writes them.
extern std::array<ogl_shader, 8> vessel_programs;
extern std::array<ogl_shader, 16> planet_programs;
extern ogl_shader haze_program;
extern ogl_shader ring_program;

// The file every program build appends its title and the driver's messages to.
extern std::string shader_log_name;

// Builds one program: shaders created and attached (fragment, vertex, then
// geometry), the title appended to the shader log, each shader's source set
// and compiled and the link done, every non-empty info log appended as one
// line. False (nothing created) when the vertex or fragment source is null;
// true otherwise, also when compiling or linking failed.
bool build_program(const char* vertex, const char* fragment, const char* geometry, const std::string& title,
                   ogl_shader& out);
// Writes a fragment source into "out-" + i + ".frag", replacing it.
void dump_fragment(const std::string& source, int i);

// ---- assembly (pure) ----

// How many programs each table builds.
int vessel_program_count(bool shm4);
int planet_program_count(bool shm4);
// The program of a frame with n add-on lights: ceil(n / 10) with gl_shm4, else n.
int vessel_program_index(int lights, bool shm4);
// The planet program: ceil(n / 10) + 5 x fog with gl_shm4, else n + 8 x fog.
int planet_program_index(int lights, bool fog, bool shm4);

std::string vessel_vertex_source();
std::string vessel_fragment_source(int i, bool shm4, bool shadow_map);
std::string planet_vertex_source();
std::string planet_fragment_source(int i, bool shm4, bool multilight, bool shadow_map);
std::string haze_vertex_source();
std::string haze_fragment_source();
std::string ring_vertex_source();
std::string ring_fragment_source();

// ---- the tables ----

// Each builds its table unless it exists with the same switches (the haze and
// ring programs are always rebuilt); what it replaces is deleted first.
void build_vessel_programs(bool shadow_map);
void build_planet_programs(bool multilight, bool shadow_map);
void build_haze_program();
void build_ring_program();

// Builds (again) every program the scene's switches call for, and loads the
// scattering tables on the first call; then the texture matrix is identity
// and the model-view matrix current. Without gl20_sup or Advanced_Graphics
// nothing is built.
void rebuild_programs(nevoscene& scn);

// Deletes every program with its shaders and the scattering tables (the
// context must be current); the next rebuild builds everything anew.
// NOTE: nothing calls it at library unload: by then the host may have
// destroyed its window, the GL objects end with their context and the
// tables' memory with the library's static data.
void release_programs();

}  // namespace nevo
