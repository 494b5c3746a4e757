// The renderer's settings: built-in defaults and NEVOClient.cfg, applied at
// library load and again at start-up; the crash-scenario save at unload.
#pragma once

#include <string>

#include "core/nevodata.h"

namespace nevo {

// Library-wide switches that do not live in the scene record.
extern int camera2_side;          // 0 "Retro", 1 "Landing"
extern bool aux_info;             // status texts and frame_flag
extern bool gdi_emulation;        // nevo_getsdc / nevo_relsdc work
extern bool server_mode;          // stream server
extern bool use_udp;              // stream transport
// The stream server's handshake text, listening address and port, and how
// many viewers it serves at once (Server_key, Server_address, Server_port,
// Server_max_clients).
extern std::string server_key;
extern std::string server_address;
extern int server_port;
extern int server_max_clients;
extern int server_handshake_timeout;  // seconds a viewer has to send the key
extern bool check_for_ng;         // executable check at load
extern bool dbg_gpu_info_write;   // "GPU INFO" log lines at start-up

// What one texture a setting sizes (a shadow map, the second camera) may
// cost at most; its side is held to it as well as to GL_MAX_TEXTURE_SIZE.
constexpr double texture_budget_bytes = 64.0 * 1024 * 1024;

// The name of the settings file, relative to the working directory.
extern const char* const settings_file_name;

// Defaults, then the settings file, then the overlay closed.
void apply_defaults(nevoscene& scn);

// Applies the entries of the settings file; nothing happens without the file.
void read_settings(nevoscene& scn);
// Applies settings text (the file's contents): the entries in file order,
// then every numeric setting the text set is held in its usable range, with
// one log line for each that was not (texture sizes need the GL context's
// limit, the second camera the window's size; before that they are open).
void apply_settings(nevoscene& scn, const std::string& text);

// At unload after a fatal stop: the simulator saves its state as "crash_scenario".
void save_crash_scenario();

}  // namespace nevo
