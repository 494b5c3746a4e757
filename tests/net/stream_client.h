// A minimal viewer of the scene stream for tests: connect, send bytes,
// read framed messages with a timeout, decode snapshots. Written from the
// wire format on its own, without the server's encoders. Header only: the
// test programs of several folders include it once each.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace stream_test {

using nevo::platform::socket_id;
using steady = std::chrono::steady_clock;

inline const std::string default_key = "Lpeahjx_Msticmmgpa_352091";

struct message {
  std::uint8_t type = 0;
  std::int32_t length = 0;  // the length field as sent
  std::vector<std::uint8_t> payload;
  steady::time_point when;  // when its last byte arrived
};

inline std::int32_t le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24);
}

inline double le64f(const std::uint8_t* p) {
  std::uint64_t b = 0;
  for (int i = 7; i >= 0; --i) b = b << 8 | p[i];
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

// A request: type, int32 length, and an int32 argument when given.
inline std::vector<std::uint8_t> request(std::uint8_t type, std::int32_t length, std::optional<std::int32_t> arg = {}) {
  std::vector<std::uint8_t> b{type};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(length) >> (8 * i)));
  if (arg)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(*arg) >> (8 * i)));
  return b;
}

// A free TCP port on 127.0.0.1 (free when asked; a server takes it right after).
inline int free_port() {
  socket_id s = nevo::platform::tcp_listen("127.0.0.1", 0, -1);
  std::string address;
  int port = 0;
  nevo::platform::socket_local(s, address, port);
  nevo::platform::socket_close(s, false);
  return port;
}

struct client {
  socket_id s = nevo::platform::no_socket;
  std::vector<std::uint8_t> in;  // received, not yet taken
  bool closed = false;           // the server closed or reset the connection

  client() = default;
  client(const client&) = delete;
  client& operator=(const client&) = delete;
  client(client&& o) noexcept : s(o.s), in(std::move(o.in)), closed(o.closed) { o.s = nevo::platform::no_socket; }
  ~client() { close(); }

  // Connects, retrying for up to timeout_ms while nothing listens yet; from
  // another loopback address (127.0.0.2, ...) when given.
  bool connect(int port, int timeout_ms = 5000, const std::string& from = {}) {
    const auto end = steady::now() + std::chrono::milliseconds(timeout_ms);
    do {
      s = nevo::platform::tcp_connect("127.0.0.1", port, 1000, from);
      if (s != nevo::platform::no_socket) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (steady::now() < end);
    return false;
  }

  void close() {
    nevo::platform::socket_close(s, false);
    s = nevo::platform::no_socket;
  }

  bool send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    const auto end = steady::now() + std::chrono::seconds(10);
    while (done < bytes.size() && steady::now() < end) {
      int n = nevo::platform::socket_send(s, bytes.data() + done, static_cast<int>(bytes.size() - done));
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else if (n == nevo::platform::sock_failed)
        return false;
      else
        nevo::platform::socket_wait(s, true, 20);
    }
    return done == bytes.size();
  }
  bool send(const std::string& text) { return send(std::vector<std::uint8_t>(text.begin(), text.end())); }

  // Receives what arrives within timeout_ms into `in`; false when nothing came.
  bool pump(int timeout_ms) {
    if (closed || nevo::platform::socket_wait(s, false, timeout_ms) <= 0) return false;
    std::uint8_t buf[65536];
    int n = nevo::platform::socket_recv(s, buf, sizeof buf);
    if (n == 0 || n == nevo::platform::sock_failed) {
      closed = true;
      return false;
    }
    if (n > 0) in.insert(in.end(), buf, buf + n);
    return n > 0;
  }

  // At least n raw bytes within timeout_ms (for the unframed echo).
  std::optional<std::string> read_raw(std::size_t n, int timeout_ms) {
    const auto end = steady::now() + std::chrono::milliseconds(timeout_ms);
    while (in.size() < n && steady::now() < end && !closed) pump(20);
    if (in.size() < n) return std::nullopt;
    std::string out(in.begin(), in.end());
    in.clear();
    return out;
  }

  // The next whole message within timeout_ms, or nullopt.
  std::optional<message> read(int timeout_ms) {
    const auto end = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (in.size() >= 5) {
        message m;
        m.type = in[0];
        m.length = le32(&in[1]);
        const bool whole = m.type == 1 || m.type == 'n' || m.type == 's';
        const long long size = whole ? m.length - 5LL : m.length;
        if (size < 0) return std::nullopt;
        if (in.size() - 5 >= static_cast<std::size_t>(size)) {
          m.payload.assign(in.begin() + 5, in.begin() + 5 + size);
          in.erase(in.begin(), in.begin() + 5 + size);
          m.when = steady::now();
          return m;
        }
      }
      const auto now = steady::now();
      if (closed || now >= end) return std::nullopt;
      pump(static_cast<int>(std::min<long long>(
          50, std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1)));
    }
  }

  // The next message of a type within timeout_ms (others are passed over).
  std::optional<message> read_type(std::uint8_t type, int timeout_ms) {
    const auto end = steady::now() + std::chrono::milliseconds(timeout_ms);
    while (steady::now() < end) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - steady::now()).count();
      auto m = read(static_cast<int>(std::max<long long>(left, 1)));
      if (!m) return std::nullopt;
      if (m->type == type) return m;
    }
    return std::nullopt;
  }

  // Sends the key and reads the opening messages 'n', 's', 'p', 'T', 'i'.
  std::vector<message> handshake(const std::string& key = default_key, int timeout_ms = 10000) {
    std::vector<message> opening;
    if (!send(key)) return opening;
    for (int i = 0; i < 5; ++i) {
      auto m = read(timeout_ms);
      if (!m) break;
      opening.push_back(std::move(*m));
    }
    return opening;
  }

  // Whether the server has closed the connection within timeout_ms (whatever it still sends is read and dropped).
  bool sees_close(int timeout_ms) {
    const auto end = steady::now() + std::chrono::milliseconds(timeout_ms);
    while (!closed && steady::now() < end) {
      pump(50);
      in.clear();
    }
    return closed;
  }
};

struct snapshot_record {
  std::int32_t kind = 0, id = 0;
  double pos[3] = {}, second[3] = {}, third[3] = {};
  std::uint8_t cockpit = 0;
  double rot[9] = {};
  double atmosphere[7] = {};  // planets with an atmosphere
};

// Decodes a 'v' payload; planet_atm[k] says whether planet ordinal k has an
// atmosphere (its record then carries 56 more bytes). Empty when it does not
// decode to exactly its size.
inline std::vector<snapshot_record> decode_snapshot(const std::vector<std::uint8_t>& p, const std::vector<bool>& planet_atm) {
  std::vector<snapshot_record> out;
  if (p.size() < 4) return {};
  const std::int32_t count = le32(p.data());
  std::size_t at = 4;
  for (std::int32_t i = 0; i < count; ++i) {
    if (p.size() - at < 157) return {};
    snapshot_record r;
    r.kind = le32(&p[at]);
    r.id = le32(&p[at + 4]);
    for (int k = 0; k < 3; ++k) {
      r.pos[k] = le64f(&p[at + 12 + 8 * k]);
      r.second[k] = le64f(&p[at + 36 + 8 * k]);
      r.third[k] = le64f(&p[at + 60 + 8 * k]);
    }
    r.cockpit = p[at + 84];
    for (int k = 0; k < 9; ++k) r.rot[k] = le64f(&p[at + 85 + 8 * k]);
    at += 157;
    if (r.kind == 1) {
      if (p.size() - at < 33) return {};
      at += 33;
    }
    if (r.kind == 3 && r.id >= 0 && static_cast<std::size_t>(r.id) < planet_atm.size() && planet_atm[r.id]) {
      if (p.size() - at < 56) return {};
      for (int k = 0; k < 7; ++k) r.atmosphere[k] = le64f(&p[at + 8 * k]);
      at += 56;
    }
    out.push_back(r);
  }
  if (at != p.size()) return {};
  return out;
}

// The atmosphere flags of a 'p' payload, by planet ordinal.
inline std::vector<bool> planet_atmospheres(const std::vector<std::uint8_t>& p) {
  std::vector<bool> out;
  if (p.size() < 4) return out;
  const std::int32_t count = le32(p.data());
  for (std::int32_t i = 0; i < count && 4 + 421 * static_cast<std::size_t>(i + 1) <= p.size(); ++i)
    out.push_back(p[4 + 421 * static_cast<std::size_t>(i) + 256 + 4 + 72 + 16] != 0);
  return out;
}

}  // namespace stream_test
