// One viewer connection: the handshake, the stream loop with its schedule of
// snapshots and keep-alives, the requests the viewer sends, and sending.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace nevo {

// The stream's timing, microseconds.
constexpr long long snapshot_interval_us = 100000;   // periodic snapshots while subscribed
constexpr long long keepalive_interval_us = 2000000;  // keep-alives, subscribed or not
constexpr long long full_interval_us = 60000000;     // a full snapshot instead of a periodic one
// A request that stays incomplete this long ends its connection, and so does
// a send that makes no progress for send_stall_ms: a viewer that stops
// writing or reading cannot hold a server thread for ever.
constexpr int request_stall_ms = 5000;
constexpr int send_stall_ms = 10000;

// When the next snapshot cycle, keep-alive and full snapshot are due.
struct stream_schedule {
  long long cycle_due = 0;
  long long keepalive_due = 0;
  long long full_due = 0;
};

// What a cycle has to send.
struct stream_due {
  bool snapshot = false;   // a periodic snapshot (only while subscribed)
  bool full = false;       // ... and it is the full one of the minute
  bool keepalive = false;
};

// Every timer starts over at now.
void schedule_restart(stream_schedule& t, long long now);
// What is due at now; each event that fires is scheduled one interval after
// its last due time (no drift), or one interval from now after a stall.
stream_due schedule_step(stream_schedule& t, long long now, bool subscribed);
// Milliseconds to wait for requests before the next cycle is due (at most 50).
int schedule_wait_ms(const stream_schedule& t, long long now);

struct netsess;
// Takes the place of the sockets when set: receives every message net_send
// sends (and whether it went on the reliable channel); false ends the connection.
using net_sink = bool (*)(netsess& s, bool reliable, std::span<const std::uint8_t> message);

struct netsess {
  std::uint8_t subscribed = 0;  // periodic snapshots requested (set by the first 'v', then kept)
  platform::socket_id tcp = platform::no_socket;
  platform::socket_id udp = platform::no_socket;  // only with Use_UDP
  bool use_udp = false;
  bool loopback = false;        // the peer is this machine: only such a peer may end the host process
  std::string peer;             // numeric address of the peer
  int peer_port = 0;
  std::vector<std::uint8_t> inbox;  // received, not yet executed (at most request_buffer_size bytes)
  long long inbox_since = -1;   // when the incomplete request at the front began arriving; -1 none
  stream_schedule timers;
  net_sink sink = nullptr;
};

// Sends one message: over TCP when reliable or without UDP, else over UDP (a
// message too large for one datagram goes over TCP). Adds its size to
// bytes_sent. False when the connection is to end.
bool net_send(netsess& s, bool reliable, std::uint8_t type, std::span<const std::uint8_t> payload);

// Executes the whole requests at the front of the inbox and removes them
// (an incomplete one stays). False when the connection is to end: a length
// field below the header or above the buffer, a failed send, or the server stopping.
bool net_requests(netsess& s);

// The life of one accepted connection, on its own thread: handshake, the
// lists, then the stream loop until the peer goes, a socket fails or the
// server stops. Closes the socket.
void net_client(platform::socket_id tcp);

}  // namespace nevo
