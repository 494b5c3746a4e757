#include "net/netsess.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "core/log.h"
#include "net/netscene.h"
#include "net/netwire.h"
#include "net/nevcnet.h"
#include "platform/platform.h"

namespace nevo {

namespace {

constexpr int wait_step_ms = 50;

// Sends every byte over TCP, waiting while the socket is full. Gives up when
// the connection fails, the server stops or nothing moves for send_stall_ms.
bool send_all(platform::socket_id sock, const std::uint8_t* p, std::size_t n) {
  long long last_progress = net_clock_us();
  while (n > 0) {
    if (net_stopping()) return false;
    const int chunk = static_cast<int>(std::min<std::size_t>(n, 1 << 20));
    const int sent = platform::socket_send(sock, p, chunk);
    if (sent > 0) {
      p += sent;
      n -= static_cast<std::size_t>(sent);
      last_progress = net_clock_us();
      continue;
    }
    if (sent == platform::sock_failed) return false;
    if (net_clock_us() - last_progress > send_stall_ms * 1000LL) return false;
    if (platform::socket_wait(sock, true, wait_step_ms) < 0) return false;
  }
  return true;
}

// Reads what is waiting into the inbox, as much as fits. False when the peer
// has gone or the socket failed.
bool receive(netsess& s) {
  const std::size_t held = s.inbox.size();
  const std::size_t room = request_buffer_size - held;
  if (room == 0) return true;
  s.inbox.resize(held + room);
  const int n = platform::socket_recv(s.tcp, s.inbox.data() + held, static_cast<int>(room));
  s.inbox.resize(held + static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0) bytes_received += n;
  return n > 0 || n == platform::sock_would_block;
}

bool send_meshes(netsess& s) {
  mesh_cursor cursor;
  for (;;) {
    std::optional<std::vector<std::uint8_t>> mesh;
    {
      scene_lock lock;
      if (!lock.held) return false;
      mesh = next_vessel_mesh(cursor);
    }
    if (!mesh) return true;
    if (!net_send(s, true, msg_mesh, *mesh)) return false;
  }
}

// The whole file, or nothing when it cannot be read or is too large for the message.
std::vector<std::uint8_t> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > std::numeric_limits<std::int32_t>::max() - 64) return {};
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return {};
  return data;
}

bool send_texture(netsess& s, std::int32_t index) {
  std::optional<std::string> path;
  {
    scene_lock lock;
    if (!lock.held) return false;
    path = texture_file(index);
  }
  if (!path) return true;  // nothing to answer
  // The file is read with the scene released: the frame need not wait for the disk.
  const std::vector<std::uint8_t> data = path->empty() ? std::vector<std::uint8_t>() : read_whole(*path);
  wire_writer w;
  w.i32(index);
  w.i32(static_cast<std::int32_t>(data.size()));
  w.raw(data.data(), data.size());
  return net_send(s, true, msg_texture, w.bytes);
}

bool send_snapshot(netsess& s, bool full) {
  std::vector<std::uint8_t> payload;
  {
    scene_lock lock;
    if (!lock.held) return false;
    payload = snapshot(full);
  }
  return net_send(s, false, msg_snapshot, payload);
}

[[noreturn]] void halt_host(const netsess& s) {
  log_line("NET", "Stream viewer at " + s.peer + " port " + std::to_string(s.peer_port) + " ended the host process");
  platform::exit_process_now(0);
}

bool execute(netsess& s, std::uint8_t type, const std::uint8_t* message) {
  switch (type) {
    case req_halt: halt_host(s);
    case req_meshes: return send_meshes(s);
    case req_texture: return send_texture(s, read_i32(message + header_size));
    case req_snapshot:
      s.subscribed = 1;
      return send_snapshot(s, true);
    default: return true;  // the keep-alive and 'e' are ignored
  }
}

// The first packet must start with the key; any other is echoed back (cut to
// the receive buffer) and the handshake goes on. Bytes after the key are the
// first requests. A peer that has not sent the key within timeout_s seconds
// (silent, or a byte at a time) is closed: it would hold a place for ever.
bool handshake(netsess& s, const std::string& key, int timeout_s) {
  std::vector<std::uint8_t> packet(request_buffer_size);
  const std::string echo_prefix = "Echo: ";
  const long long deadline = net_clock_us() + timeout_s * 1000000LL;
  while (!net_stopping() && net_clock_us() < deadline) {
    const int ready = platform::socket_wait(s.tcp, false, wait_step_ms);
    if (ready < 0) return false;
    if (ready == 0) continue;
    const int n = platform::socket_recv(s.tcp, packet.data(), static_cast<int>(packet.size()));
    if (n == platform::sock_would_block) continue;
    if (n <= 0) return false;
    bytes_received += n;
    const auto got = static_cast<std::size_t>(n);
    if (got >= key.size() && std::memcmp(packet.data(), key.data(), key.size()) == 0) {
      s.inbox.assign(packet.begin() + static_cast<std::ptrdiff_t>(key.size()), packet.begin() + n);
      return true;
    }
    std::vector<std::uint8_t> echo(echo_prefix.begin(), echo_prefix.end());
    const std::size_t echoed = std::min(got, packet.size() - echo_prefix.size());
    echo.insert(echo.end(), packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(echoed));
    if (!send_all(s.tcp, echo.data(), echo.size())) return false;
    bytes_sent += static_cast<std::int64_t>(echo.size());
  }
  return false;
}

// 'n', then the star, planet, surface and vessel lists, built in one hold of the scene.
bool send_opening(netsess& s) {
  std::vector<std::uint8_t> stars, planets, surfaces, vessels;
  {
    scene_lock lock;
    if (!lock.held) return false;
    stars = star_list();
    planets = planet_list();
    surfaces = surface_table();
    vessels = vessel_list();
  }
  const std::uint8_t zero[4] = {0, 0, 0, 0};
  return net_send(s, true, msg_hello, zero) && net_send(s, true, msg_stars, stars) &&
         net_send(s, true, msg_planets, planets) && net_send(s, true, msg_surfaces, surfaces) &&
         net_send(s, true, msg_vessels, vessels);
}

void stream_loop(netsess& s) {
  while (!net_stopping()) {
    const int ready = platform::socket_wait(s.tcp, false, schedule_wait_ms(s.timers, net_clock_us()));
    if (ready < 0) return;
    if (ready > 0 && (!receive(s) || !net_requests(s))) return;
    if (s.inbox_since >= 0 && net_clock_us() - s.inbox_since > request_stall_ms * 1000LL) return;
    const stream_due due = schedule_step(s.timers, net_clock_us(), s.subscribed != 0);
    if (due.snapshot && !send_snapshot(s, due.full)) return;
    const std::uint8_t zero = 0;
    if (due.keepalive && !net_send(s, true, msg_ping, std::span<const std::uint8_t>(&zero, 1))) return;
  }
}

void serve(netsess& s) {
  const stream_settings& cfg = net_settings();
  s.use_udp = cfg.use_udp;
  platform::socket_peer(s.tcp, s.peer, s.peer_port);
  s.loopback = is_loopback_address(s.peer);
  schedule_restart(s.timers, net_clock_us());
  if (s.use_udp) {
    s.udp = platform::udp_connect(s.peer, s.peer_port);
    if (s.udp == platform::no_socket) return;
  }
  if (!handshake(s, cfg.key, cfg.handshake_timeout) || !send_opening(s)) return;
  schedule_restart(s.timers, net_clock_us());
  // Requests that came with the key.
  if (!s.inbox.empty() && !net_requests(s)) return;
  stream_loop(s);
}

// An event that fires is due again one interval after it was due; after a
// stall longer than the interval, one interval from now.
void advance(long long& due, long long interval, long long now) {
  due += interval;
  if (due <= now) due = now + interval;
}

}  // namespace

void schedule_restart(stream_schedule& t, long long now) {
  t.cycle_due = now + snapshot_interval_us;
  t.keepalive_due = now + keepalive_interval_us;
  t.full_due = now + full_interval_us;
}

stream_due schedule_step(stream_schedule& t, long long now, bool subscribed) {
  stream_due d;
  if (now < t.cycle_due) return d;
  advance(t.cycle_due, snapshot_interval_us, now);
  if (subscribed) {
    d.snapshot = true;
    if (now >= t.full_due) {
      d.full = true;
      advance(t.full_due, full_interval_us, now);
    }
  }
  if (now >= t.keepalive_due) {
    d.keepalive = true;
    advance(t.keepalive_due, keepalive_interval_us, now);
  }
  return d;
}

int schedule_wait_ms(const stream_schedule& t, long long now) {
  const long long left = t.cycle_due - now;
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>((left + 999) / 1000, wait_step_ms));
}

bool net_send(netsess& s, bool reliable, std::uint8_t type, std::span<const std::uint8_t> payload) {
  const std::vector<std::uint8_t> message = frame_message(type, payload);
  if (message.empty()) return true;  // beyond what a length field can say: nothing can carry it
  bool ok;
  if (s.sink) {
    ok = s.sink(s, reliable, message);
  } else if (!reliable && s.use_udp && s.udp != platform::no_socket && message.size() <= max_datagram) {
    // A datagram the system cannot take now is lost, as datagrams may be;
    // only a failing socket (the viewer's port closed) ends the connection.
    ok = platform::socket_send(s.udp, message.data(), static_cast<int>(message.size())) != platform::sock_failed;
  } else {
    ok = send_all(s.tcp, message.data(), message.size());
  }
  if (ok) bytes_sent += static_cast<std::int64_t>(message.size());
  return ok;
}

bool net_requests(netsess& s) {
  std::vector<std::uint8_t>& in = s.inbox;
  std::size_t pos = 0;
  bool keep = true;
  try {
    while (keep && in.size() - pos >= static_cast<std::size_t>(header_size)) {
      const std::uint8_t* message = in.data() + pos;
      const std::int32_t length = read_i32(message + 1);
      if (length < header_size || length > request_buffer_size) {
        keep = false;
        break;
      }
      const std::uint8_t type = message[0];
      // A halt from another machine is dropped like an unknown request.
      const int fixed = type == req_halt && !s.loopback ? 0 : request_length(type);
      if (fixed == 0) {
        pos = in.size();  // an unknown request discards the rest of what was received
        break;
      }
      // The whole message as its length says, and never less than its type reads.
      const auto need = static_cast<std::size_t>(std::max<std::int32_t>(length, fixed));
      if (in.size() - pos < need) break;
      keep = execute(s, type, message);
      pos += static_cast<std::size_t>(fixed);
    }
  } catch (const std::exception&) {
    keep = false;  // the host failed under a request: the connection ends quietly
  }
  in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(std::min(pos, in.size())));
  if (in.empty())
    s.inbox_since = -1;
  else if (pos > 0 || s.inbox_since < 0)
    s.inbox_since = net_clock_us();
  return keep;
}

void net_client(platform::socket_id tcp) {
  ++clients_connected;
  {
    netsess s;
    s.tcp = tcp;
    try {
      serve(s);
    } catch (const std::exception&) {
      // A failure of the host or the memory ends this connection, never the server.
    }
    platform::socket_close(s.udp, false);
    platform::socket_close(s.tcp, true);
  }
  --clients_connected;
}

}  // namespace nevo
