// The scene stream's wire format: message and request types, framing, the
// fixed record sizes and the little-endian writer every message is built
// with. Pure data work: no host calls, no sockets.
//
// A message is one type byte, an int32 length and the payload. The length
// counts the whole message (header included) for the keep-alive, 'n', 's' and
// every client request; for the other server messages only the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/maths.h"

namespace nevo {

// Server messages.
constexpr std::uint8_t msg_ping = 1;        // keep-alive: one zero byte
constexpr std::uint8_t msg_surfaces = 'T';  // surface table
constexpr std::uint8_t msg_vessels = 'i';   // vessel list
constexpr std::uint8_t msg_mesh = 'm';      // one vessel mesh
constexpr std::uint8_t msg_hello = 'n';     // int32 0, first message of a connection
constexpr std::uint8_t msg_planets = 'p';   // planet list
constexpr std::uint8_t msg_stars = 's';     // star list
constexpr std::uint8_t msg_texture = 't';   // texture file
constexpr std::uint8_t msg_snapshot = 'v';  // positions and orientations

// Client requests.
constexpr std::uint8_t req_ping = 1;        // ignored
constexpr std::uint8_t req_ignored = 'e';   // ignored
constexpr std::uint8_t req_halt = 'h';      // ends the host process (loopback peers only)
constexpr std::uint8_t req_meshes = 'm';    // the meshes of every vessel
constexpr std::uint8_t req_texture = 't';   // int32 surface index at byte 5: its texture file
constexpr std::uint8_t req_snapshot = 'v';  // a full snapshot now, then periodic ones

constexpr int header_size = 5;
// Received requests are gathered in a buffer of this size; a request whose
// length field is larger ends the connection.
constexpr int request_buffer_size = 65536;
// The largest message that goes out as one UDP datagram.
constexpr std::size_t max_datagram = 65507;

// The fixed length (header included) of a request type; 0 for a type the
// server does not know.
int request_length(std::uint8_t type);
// Whether a server message's length field counts the header as well.
bool length_counts_header(std::uint8_t type);

// Record sizes, bytes.
constexpr std::size_t short_string_size = 256;  // length byte, up to 255 characters, zero fill
constexpr std::size_t star_colour_size = 4;
constexpr std::size_t planet_record_size = 421;
constexpr std::size_t haze_record_size = 72;    // the atmosphere description inside a planet record
constexpr std::size_t vessel_record_size = 396;
constexpr std::size_t surface_record_size = 273;
constexpr std::size_t mesh_header_size = 21;
constexpr std::size_t group_header_size = 66;
constexpr std::size_t vertex_record_size = 68;
constexpr std::size_t snapshot_record_size = 157;
constexpr std::size_t camera_tail_size = 33;
constexpr std::size_t atmosphere_tail_size = 56;

// Snapshot record kinds.
enum snapshot_kind : std::int32_t { snap_camera = 1, snap_star = 2, snap_planet = 3, snap_vessel = 4 };

// Appends little-endian values to a growing buffer.
struct wire_writer {
  std::vector<std::uint8_t> bytes;

  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u32(std::uint32_t v);
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v);
  void f64(double v);
  void v3(const vec3& v);
  void m3(const mat3& m);
  // 256 bytes: the length (text cut at 255 characters), the text, zeros.
  void short_string(std::string_view text);
  void raw(const void* data, std::size_t n);
  void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
  // Overwrites an int32 written earlier (a count known only at the end).
  void i32_at(std::size_t at, std::int32_t v);
  std::size_t size() const { return bytes.size(); }
};

// One 157-byte snapshot record.
void put_snapshot_record(wire_writer& w, std::int32_t kind, std::int32_t id, const vec3& pos, const vec3& second,
                         const vec3& third, std::uint8_t cockpit, const mat3& rot);

// The framed message: type, length field, payload. Empty when the message
// would not fit an int32 length.
std::vector<std::uint8_t> frame_message(std::uint8_t type, std::span<const std::uint8_t> payload);

// Little-endian int32 at a byte offset (the caller checks the bounds).
std::int32_t read_i32(const std::uint8_t* at);

// Whether a numeric peer address names this machine: 127.0.0.0/8, ::1, or an
// IPv4-mapped 127.x.x.x. Anything else, names and malformed text included, is not.
bool is_loopback_address(std::string_view address);

}  // namespace nevo
