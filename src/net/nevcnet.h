// The scene stream server: its settings, its shared state and its lifetime.
// A listener thread accepts viewers and gives each a thread of its own
// (netsess); the host starts it at scene load in server mode and the
// library's unload code stops it. render_mutex exists from library load
// because the frame cycle holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/asys.h"

namespace nevo {

// What the host's settings say about the server; handed to net_start.
struct stream_settings {
  bool use_udp = false;                           // Use_UDP: snapshots over UDP
  std::string key = "Lpeahjx_Msticmmgpa_352091";  // Server_key: the handshake text
  std::string address = "0.0.0.0";                // Server_address: where to listen
  int port = 15276;                               // Server_port
  int max_clients = 8;                            // Server_max_clients: more are closed at once
  int handshake_timeout = 5;                      // Server_handshake_timeout: seconds to send the key
};

// Held by the render thread except for a 15 ms window per frame in server
// mode; server threads touch host and scene state only while holding it.
extern os_mutex* render_mutex;

// Viewers connected now (shown after "Clients connected: ").
extern std::atomic<int> clients_connected;
// Running totals of the bytes the server sent and received.
extern std::atomic<std::int64_t> bytes_sent;
extern std::atomic<std::int64_t> bytes_received;
// The outgoing rate in KiB/s, as stream_rate_update last measured it
// (render thread only).
extern int send_rate_kib;

// Creates render_mutex, free until start-up takes it (library load).
void net_init();
// Starts the listener with these settings; nothing when it runs already.
void net_start(const stream_settings& settings);
// Stops the listener and every viewer thread and waits until they are gone,
// whatever the render thread is doing. Does nothing when nothing runs.
void net_stop();
// At unload: stops the server and gives back its state.
void net_end();
// True while net_stop is ending the threads: every wait in them checks it.
bool net_stopping();
// The settings the running server was started with.
const stream_settings& net_settings();

// The stream's clock: microseconds on the monotonic clock.
long long net_clock_us();
// Every frame in server mode, on the render thread: measures the outgoing
// rate every 2 s.
void stream_rate_update();

// render_mutex for a server thread, for one scope. It waits in short steps so
// that a stop is noticed; `held` is false when the server stopped first.
struct scene_lock {
  bool held = false;
  scene_lock();
  ~scene_lock();
  scene_lock(const scene_lock&) = delete;
  scene_lock& operator=(const scene_lock&) = delete;
};

}  // namespace nevo
