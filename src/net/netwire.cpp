/*
 * Turns typed values into little-endian message bytes, wraps payloads in the five-byte header, and
 * decides from a peer's numeric address whether it is this machine. Multi-byte values are written
 * through u32, or the same shifting loop for doubles, so the output does not depend on the host's
 * byte order. A payload is built in a wire_writer and then copied behind its header by
 * frame_message. The address parsers accept only complete, well-formed text, because a loopback
 * result is what lets a peer's halt request through.
 */
#include "net/netwire.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

namespace nevo {

namespace {

// A strict dotted quad: four decimal parts of 1 to 3 digits, each at most 255.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view s) {
  std::array<std::uint8_t, 4> out{};
  std::size_t part = 0;
  std::size_t i = 0;
  while (part < 4) {
    int value = 0, digits = 0;
    // Taking up to four digits lets "1234" reach the check below and fail there, while value stays
    // at most 9999 and cannot overflow.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 4) {
      value = value * 10 + (s[i] - '0');
      ++i, ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    out[part++] = static_cast<std::uint8_t>(value);
    if (part < 4) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

// Colon-separated groups of 1 to 4 hex digits; the last may be a dotted quad
// (two groups). Empty text gives no groups.
bool parse_groups(std::string_view s, bool quad_allowed, std::vector<std::uint16_t>& groups) {
  // Either side of "::" may be empty; a wholly empty address still fails the caller's test for
  // eight groups.
  if (s.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = s.find(':', start);
    const std::string_view g = s.substr(start, colon == std::string_view::npos ? s.size() - start : colon - start);
    if (colon == std::string_view::npos && quad_allowed && g.find('.') != std::string_view::npos) {
      auto q = parse_ipv4(g);
      if (!q) return false;
      groups.push_back(static_cast<std::uint16_t>((*q)[0] << 8 | (*q)[1]));
      groups.push_back(static_cast<std::uint16_t>((*q)[2] << 8 | (*q)[3]));
      return true;
    }
    // An empty group means a stray colon at the start or the end, as in "1:".
    if (g.empty() || g.size() > 4) return false;
    unsigned value = 0;
    for (char c : g) {
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    if (colon == std::string_view::npos) return true;
    start = colon + 1;
  }
}

// Eight groups of an IPv6 address, "::" standing for one or more zero groups.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view s) {
  std::vector<std::uint16_t> head, tail;
  const std::size_t gap = s.find("::");
  if (gap == std::string_view::npos) {
    if (!parse_groups(s, true, head) || head.size() != 8) return std::nullopt;
  } else {
    // Searching from gap + 1 rejects ":::" as well as a second, separate "::".
    if (s.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view after = s.substr(gap + 2);
    if (!parse_groups(s.substr(0, gap), false, head) || !parse_groups(after, true, tail)) return std::nullopt;
    // At most seven written groups, so that "::" stands for at least one.
    if (head.size() + tail.size() > 7) return std::nullopt;
  }
  std::array<std::uint16_t, 8> out{};
  std::copy(head.begin(), head.end(), out.begin());
  // The tail is aligned to the end and the gap keeps its zeros: "::1" sets only out[7].
  std::copy(tail.begin(), tail.end(), out.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return out;
}

}  // namespace

// net_requests advances by this length, and waits for at least this many bytes before executing.
// The texture request's 9 is the header plus the int32 index that execute reads.
int request_length(std::uint8_t type) {
  switch (type) {
    case req_ping: return 6;
    case req_ignored: return 12;
    case req_halt: return 5;
    case req_meshes: return 5;
    case req_texture: return 9;
    case req_snapshot: return 5;
    default: return 0;
  }
}

bool length_counts_header(std::uint8_t type) { return type == msg_ping || type == msg_hello || type == msg_stars; }

void wire_writer::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void wire_writer::f32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  u32(bits);
}

void wire_writer::f64(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void wire_writer::v3(const vec3& v) {
  f64(v.x);
  f64(v.y);
  f64(v.z);
}

void wire_writer::m3(const mat3& m) {
  for (double d : m.m) f64(d);
}

void wire_writer::short_string(std::string_view text) {
  // Cut at 255 so that the length fits its byte; 1 + n + (255 - n) always gives 256 bytes.
  const std::size_t n = std::min<std::size_t>(text.size(), short_string_size - 1);
  u8(static_cast<std::uint8_t>(n));
  raw(text.data(), n);
  zeros(short_string_size - 1 - n);
}

// The source must not lie inside bytes, since the insertion may reallocate it.
void wire_writer::raw(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + n);
}

void wire_writer::i32_at(std::size_t at, std::int32_t v) {
  // Nothing is checked here: the four bytes from at on must already have been written.
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

void put_snapshot_record(wire_writer& w, std::int32_t kind, std::int32_t id, const vec3& pos, const vec3& second,
                         const vec3& third, std::uint8_t cockpit, const mat3& rot) {
  // The sizes add up to snapshot_record_size: 12 bytes of integers and zeros, 72 of vectors, 1 of
  // cockpit and 72 of rotation make 157.
  w.i32(kind);
  w.i32(id);
  w.zeros(4);
  w.v3(pos);
  w.v3(second);
  w.v3(third);
  w.u8(cockpit);
  w.m3(rot);
}

std::vector<std::uint8_t> frame_message(std::uint8_t type, std::span<const std::uint8_t> payload) {
  const std::size_t whole = payload.size() + header_size;
  // net_send takes the empty result as nothing to send and keeps the connection.
  if (whole > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return {};
  wire_writer w;
  w.bytes.reserve(whole);
  w.u8(type);
  // With a 4-byte payload, 'n' carries 9 here, whereas 'p' would carry 4.
  w.i32(static_cast<std::int32_t>(length_counts_header(type) ? whole : payload.size()));
  w.raw(payload.data(), payload.size());
  return std::move(w.bytes);
}

std::int32_t read_i32(const std::uint8_t* at) {
  // Each byte is widened to unsigned before shifting, so a top byte of 128 or more never shifts
  // into an int's sign bit.
  return static_cast<std::int32_t>(std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
                                   std::uint32_t(at[3]) << 24);
}

bool is_loopback_address(std::string_view address) {
  if (auto v4 = parse_ipv4(address)) return (*v4)[0] == 127;
  if (address.find(':') == std::string_view::npos) return false;
  auto v6 = parse_ipv6(address);
  if (!v6) return false;
  const auto& g = *v6;
  const bool zero_head = g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0;
  if (zero_head && g[5] == 0 && g[6] == 0 && g[7] == 1) return true;  // ::1
  return zero_head && g[5] == 0xffff && (g[6] >> 8) == 127;          // ::ffff:127.x.x.x
}

}  // namespace nevo
