#include "host/nevcvar.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <variant>

#include "base/asys.h"
#include "base/failure.h"
#include "core/log.h"
#include "core/simtable.h"
#include "gl/opengl1x.h"
#include "net/nevcnet.h"
#include "platform/platform.h"
#include "terrain/parser.h"

namespace nevo {

int camera2_side = 0;
bool aux_info = true;
bool gdi_emulation = true;
bool server_mode = false;
bool use_udp = false;
std::string server_key = stream_settings{}.key;
std::string server_address = stream_settings{}.address;
int server_port = stream_settings{}.port;
int server_max_clients = stream_settings{}.max_clients;
int server_handshake_timeout = stream_settings{}.handshake_timeout;
bool check_for_ng = true;
bool dbg_gpu_info_write = true;

const char* const settings_file_name = "NEVOClient.cfg";

namespace {

struct setting {
  const char* key;
  std::function<void(nevoscene&, const parserectyp&)> apply;
};

// A text reading: the value must be one of the names exactly; anything else
// leaves the target as it was.
template <size_t N>
void set_by_name(int& target, const std::string& value, const char* const (&names)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] && value == names[i]) target = static_cast<int>(i);
}

void set_flag(std::uint8_t& target, const parserectyp& e) { target = e.flag ? 1 : 0; }

const std::vector<setting>& settings_table() {
  static const std::vector<setting> table = {
      {"Camera-2_Mode",
       [](nevoscene&, const parserectyp& e) {
         static const char* const names[] = {"Retro", "Landing"};
         set_by_name(camera2_side, e.value, names);
       }},
      {"Aux_Info", [](nevoscene&, const parserectyp& e) { aux_info = e.flag; }},
      {"GDI_Emulation", [](nevoscene&, const parserectyp& e) { gdi_emulation = e.flag; }},
      {"Server_mode", [](nevoscene&, const parserectyp& e) { server_mode = e.flag; }},
      {"Use_UDP", [](nevoscene&, const parserectyp& e) { use_udp = e.flag; }},
      // An empty text or a number out of range leaves the value as it was.
      {"Server_key", [](nevoscene&, const parserectyp& e) { if (!e.value.empty()) server_key = e.value; }},
      {"Server_address", [](nevoscene&, const parserectyp& e) { if (!e.value.empty()) server_address = e.value; }},
      {"Server_port", [](nevoscene&, const parserectyp& e) { if (e.ival >= 1 && e.ival <= 65535) server_port = e.ival; }},
      {"Server_max_clients", [](nevoscene&, const parserectyp& e) { if (e.ival >= 0) server_max_clients = e.ival; }},
      {"Server_handshake_timeout",
       [](nevoscene&, const parserectyp& e) { if (e.ival >= 1 && e.ival <= 3600) server_handshake_timeout = e.ival; }},
      {"Check_for_NG", [](nevoscene&, const parserectyp& e) { check_for_ng = e.flag; }},
      {"dbg_gpu_info_write", [](nevoscene&, const parserectyp& e) { dbg_gpu_info_write = e.flag; }},
      {"Smooth_textures", [](nevoscene& s, const parserectyp& e) { set_flag(s.smooth_tex, e); }},
      {"Compress_textures", [](nevoscene& s, const parserectyp& e) { set_flag(s.compress_tex, e); }},
      {"MipMaps", [](nevoscene& s, const parserectyp& e) { set_flag(s.mipmaps, e); }},
      {"Shadows_General_Switch", [](nevoscene& s, const parserectyp& e) { set_flag(s.shadows_on, e); }},
      {"Shadows_Mode",
       [](nevoscene& s, const parserectyp& e) {
         static const char* const names[] = {"Off", "Projective", "Low_Stencil", "Med_Stencil", "High_Stencil",
                                             "Mapped"};
         int mode = s.shadows_mode;
         set_by_name(mode, e.value, names);
         s.shadows_mode = mode;
       }},
      {"Auto_Resolution", [](nevoscene& s, const parserectyp& e) { set_flag(s.auto_res, e); }},
      {"Projection", [](nevoscene& s, const parserectyp& e) { s.projection = e.ival; }},
      {"Multilight_Terrain", [](nevoscene& s, const parserectyp& e) { set_flag(s.multilight_terrain, e); }},
      {"Terrain", [](nevoscene& s, const parserectyp& e) { set_flag(s.terrain, e); }},
      {"Terrain_Mode", [](nevoscene& s, const parserectyp& e) { s.terrain_mode = e.ival; }},
      {"Advanced_atmosphere", [](nevoscene& s, const parserectyp& e) { set_flag(s.adv_atmosphere, e); }},
      {"Raytraced_atmosphere", [](nevoscene& s, const parserectyp& e) { set_flag(s.raytraced_atm, e); }},
      {"Camera-2", [](nevoscene& s, const parserectyp& e) { set_flag(s.camera2, e); }},
      {"Multilight", [](nevoscene& s, const parserectyp& e) { set_flag(s.multilight, e); }},
      {"Fast_Multilight", [](nevoscene&, const parserectyp& e) { gl_shm4 = !e.flag; }},
      {"Advanced_Graphics", [](nevoscene& s, const parserectyp& e) { set_flag(s.adv_graphics, e); }},
      {"Draw_Mode_Override", [](nevoscene& s, const parserectyp& e) { s.draw_mode = e.ival; }},
      {"Shadow_Maps_Resolution", [](nevoscene& s, const parserectyp& e) { s.shadowmap_size = e.ival; }},
      {"Second_Camera_Resolution", [](nevoscene& s, const parserectyp& e) { s.camera2_size = e.ival; }},
      {"Wireframe", [](nevoscene& s, const parserectyp& e) { set_flag(s.wireframe, e); }},
      {"Stereo", [](nevoscene& s, const parserectyp& e) { set_flag(s.stereo, e); }},
      {"Stereo_distance", [](nevoscene& s, const parserectyp& e) { s.stereo_dist = e.real; }},
      {"Planet_light", [](nevoscene& s, const parserectyp& e) { set_flag(s.planet_light, e); }},
      {"Real_rings", [](nevoscene& s, const parserectyp& e) { set_flag(s.real_rings, e); }},
  };
  return table;
}

// ---- the ranges of the numeric settings ----

// What a value outside a range turns into at that end: the end itself, or
// the setting's default where the end would make no sense (a one-pixel
// camera for a negative size, the last view layout for an unknown one).
enum class beyond { clamp, use_default };

struct setting_range {
  const char* key;
  std::variant<std::int32_t nevoscene::*, double nevoscene::*> target;
  double lo, hi;
  beyond below, above;
  double fallback;  // the default (held within lo ... hi); also for a value that is no number
};

constexpr double unlimited = std::numeric_limits<double>::infinity();

// The largest texture side the driver takes; unlimited until the context is
// there (the settings apply again once it is, before anything is made).
double texture_limit() { return gl_max_tex_size > 0 ? gl_max_tex_size : unlimited; }

// The largest side of a square texture of that many bytes per texel that
// stays within texture_budget_bytes, and within what the driver takes.
double texture_side_limit(double bytes_per_texel) {
  return std::min(texture_limit(), std::floor(std::sqrt(texture_budget_bytes / bytes_per_texel)));
}

// Usable values of the numeric settings. Keep one row per numeric key of
// the settings table; the rows apply after the whole file has been read.
std::vector<setting_range> setting_ranges(const nevoscene& scn) {
  // The second camera is drawn in the window's frame and copied out of it:
  // a square larger than the window's smaller side would copy undefined pixels.
  const double window = scn.width > 0 && scn.height > 0 ? std::min(scn.width, scn.height) : unlimited;
  return {
      {"Projection", &nevoscene::projection, 0, 4, beyond::use_default, beyond::use_default, 0},
      // A depth texture of 24 bits keeps 4 bytes a texel; the camera's colour texture too.
      {"Shadow_Maps_Resolution", &nevoscene::shadowmap_size, 1, texture_side_limit(4), beyond::use_default,
       beyond::clamp, 512},
      {"Second_Camera_Resolution", &nevoscene::camera2_size, 1, std::min(texture_side_limit(4), window),
       beyond::use_default, beyond::clamp, 256},
      // Metres between the eyes; the scene's coordinates stay exact well past this.
      {"Stereo_distance", &nevoscene::stereo_dist, -10000, 10000, beyond::clamp, beyond::clamp, 0.05},
  };
}

std::string number_text(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// Holds one setting inside its range; one log line when it was outside.
void apply_range(nevoscene& scn, const setting_range& r, const std::string& text_read) {
  const double value = std::visit([&](auto member) { return static_cast<double>(scn.*member); }, r.target);
  // A default beyond a limit that depends on the window or the driver (a
  // camera of 256 in a window 200 high) is held to it as well.
  const double fallback = std::clamp(r.fallback, r.lo, r.hi);
  double used = value;
  if (!std::isfinite(value))
    used = fallback;
  else if (value < r.lo)
    used = r.below == beyond::clamp ? r.lo : fallback;
  else if (value > r.hi)
    used = r.above == beyond::clamp ? r.hi : fallback;
  if (used == value) return;
  std::visit([&](auto member) { scn.*member = static_cast<std::remove_reference_t<decltype(scn.*member)>>(used); },
             r.target);
  log_line("INIT", std::string("Setting ") + r.key + " = " + text_read + " is outside " + number_text(r.lo) +
                       " ... " + number_text(r.hi) + "; " + number_text(used) + " is used");
}

// Where the text holds a byte no settings file has (a control character
// other than tab, line ends and form feed), or npos.
std::size_t first_binary_byte(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return i;
  }
  return std::string::npos;
}

}  // namespace

void apply_settings(nevoscene& scn, const std::string& text) {
  // Entries apply in file order, so a key given twice keeps its last value.
  std::vector<std::pair<std::string, std::string>> read;  // key, value text of the entries applied
  for (const parserectyp& e : ReadCfgText(text, false, '=')) {
    for (const setting& s : settings_table()) {
      if (e.name == s.key) {
        s.apply(scn, e);
        read.emplace_back(e.name, e.value);
        break;
      }
    }
  }
  for (const setting_range& r : setting_ranges(scn)) {
    auto last = std::find_if(read.rbegin(), read.rend(), [&](const auto& kv) { return kv.first == r.key; });
    if (last != read.rend()) apply_range(scn, r, last->second);
  }
  // A file that is not text (damaged, or another file saved over it) is said
  // once; whatever lines of it still name a setting have applied.
  const std::size_t binary = first_binary_byte(text);
  if (binary != std::string::npos)
    log_line("INIT", std::string("Settings file ") + settings_file_name + " is not text (byte " +
                         std::to_string(static_cast<unsigned char>(text[binary])) + " at offset " +
                         std::to_string(binary) + "); " + std::to_string(read.size()) +
                         " settings read from it, the built-in defaults for the rest");
}

void read_settings(nevoscene& scn) {
  const std::string path = platform::resolve_path(settings_file_name);
  std::string text;
  if (!read_whole_file(path, text)) {
    // No file is the usual case; one that is there but cannot be read (a
    // folder of that name, no access) is worth a line: the user meant settings.
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
      log_line("INIT", std::string("Settings file ") + settings_file_name +
                           " cannot be read (a folder, or no access); the built-in defaults stay");
    return;
  }
  apply_settings(scn, text);
}

void apply_defaults(nevoscene& scn) {
  camera2_side = 0;
  aux_info = true;
  gdi_emulation = true;
  server_mode = false;
  use_udp = false;
  server_key = stream_settings{}.key;
  server_address = stream_settings{}.address;
  server_port = stream_settings{}.port;
  server_max_clients = stream_settings{}.max_clients;
  server_handshake_timeout = stream_settings{}.handshake_timeout;
  check_for_ng = true;
  dbg_gpu_info_write = true;
  gl_shm4 = true;  // Fast_Multilight off

  scn.smooth_tex = 1;
  scn.compress_tex = 1;
  scn.mipmaps = 1;
  scn.shadows_on = 1;
  scn.shadows_mode = 0;
  scn.auto_res = 0;
  scn.projection = 0;
  scn.multilight_terrain = 0;
  scn.terrain = 0;
  scn.terrain_mode = 0;
  scn.adv_atmosphere = 0;
  scn.raytraced_atm = 0;
  scn.camera2 = 0;
  scn.multilight = 0;
  scn.adv_graphics = 0;
  scn.draw_mode = 0;
  scn.shadowmap_size = 512;
  scn.camera2_size = 256;
  scn.wireframe = 0;
  scn.stereo = 0;
  scn.stereo_dist = 0.05;
  scn.planet_light = 0;
  scn.real_rings = 1;

  // Defaults that no key sets.
  scn.menu_key = 118;
  scn.menu_key_label = "F7";
  scn.shot_key = 86;
  scn.shot_key_label = "V";
  scn.camera_light = 0;
  scn.sun_tint = 1;
  scn.cfg9 = 1;
  scn.cfg10 = 1;
  scn.cfg1 = 14;
  scn.gl_reset = 1;

  read_settings(scn);
  scn.menu_open = 0;
}

void save_crash_scenario() {
  if (!crash_flag) return;
  try {
    sim_save_scenario("crash_scenario", "Game state, as intercepted during NEVO crash.");
  } catch (const failure&) {
    // No simulator table to save through: nothing more can be done at unload.
  }
}

}  // namespace nevo
