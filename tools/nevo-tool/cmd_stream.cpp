// nevo-tool stream: a reference viewer of the scene stream. It connects,
// sends the handshake key, and prints every message it receives as one JSON
// object per line, decoded from the wire format on its own (it shares no code
// with the server's encoders, so it checks them).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "json_text.h"
#include "platform/socket.h"

namespace {

using namespace nevo::platform;
using clock_type = std::chrono::steady_clock;

const char* const usage =
    "  stream HOST[:PORT] [--key K] [--subscribe SECONDS] [--meshes] [--texture INDEX] [--udp]\n"
    "      connect to a stream server (port 15276 by default), send the key, and print every\n"
    "      message as one JSON object per line. After the opening lists it asks for the\n"
    "      vessel meshes (--meshes), a texture file (--texture) and snapshots for SECONDS\n"
    "      (--subscribe); without --subscribe it ends 2 s after the last answer. --udp also\n"
    "      receives snapshots on the UDP port matching the connection's own (servers with\n"
    "      Use_UDP). Exit 1 when the connection fails or the key is refused";

const char* const default_key = "Lpeahjx_Msticmmgpa_352091";
// Messages larger than this are taken for a broken stream.
constexpr std::size_t max_message = std::size_t(1) << 30;

// FNV-1a, 64 bits: a checksum a viewer author can reproduce in a few lines.
std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Padded to 16 digits and printed as a JSON string, because many JSON readers hold numbers as
// doubles and would lose bits above 2^53.
std::string hex64(std::uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Reads little-endian values; any read past the end marks the message truncated.
struct reader {
  const std::uint8_t* p;
  std::size_t n;
  std::size_t at = 0;
  bool bad = false;

  bool take(std::size_t k) {
    // Comparing with the remaining n - at, rather than adding k to at, cannot overflow for a huge
    // k; it relies on at never passing n.
    if (bad || n - at < k) bad = true;
    return !bad;
  }
  std::uint32_t u32() {
    if (!take(4)) return 0;
    std::uint32_t v = std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8 | std::uint32_t(p[at + 2]) << 16 |
                      std::uint32_t(p[at + 3]) << 24;
    at += 4;
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint8_t u8() { return take(1) ? p[at++] : 0; }
  float f32() {
    std::uint32_t b = u32();
    float f;
    std::memcpy(&f, &b, 4);
    return f;
  }
  double f64() {
    if (!take(8)) return 0;
    std::uint64_t b = 0;
    // Starts at the highest byte, so the first byte on the wire ends up as the lowest of b.
    for (int i = 7; i >= 0; --i) b = b << 8 | p[at + static_cast<std::size_t>(i)];
    at += 8;
    double d;
    std::memcpy(&d, &b, 8);
    return d;
  }
  std::string text(std::size_t k) {
    if (!take(k)) return {};
    std::string s(reinterpret_cast<const char*>(p + at), k);
    at += k;
    return s;
  }
  // A fixed field of 256 bytes: a length byte, then room for 255 characters. A length of 5 takes
  // the five bytes after it, yet the position still moves by 256, so the fields that follow stay
  // aligned.
  std::string short_string() {
    if (!take(256)) return {};
    std::string s(reinterpret_cast<const char*>(p + at + 1), p[at]);
    at += 256;
    return s;
  }
  void skip(std::size_t k) {
    if (take(k)) at += k;
  }
};

// One JSON object, written field by field.
struct json_line {
  std::string s = "{";
  void key(const char* k) {
    if (s.size() > 1) s += ',';
    s += '"';
    s += k;
    s += "\":";
  }
  void num(const char* k, double v) {
    key(k);
    s += host::json_number(v);
  }
  void integer(const char* k, long long v) {
    key(k);
    s += std::to_string(v);
  }
  void str(const char* k, const std::string& v) {
    key(k);
    s += host::json_string(v);
  }
  void raw(const char* k, const std::string& v) {
    key(k);
    s += v;
  }
  std::string done() { return s + "}"; }
};

// Writes exactly count elements even when the payload runs out, with zeros for the missing ones,
// so the line remains valid JSON.
std::string numbers(reader& r, int count) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) s += (i ? "," : "") + host::json_number(r.f64());
  return s + "]";
}

// Types outside printable ASCII become "?"; print_message also writes the numeric code, so they
// can still be told apart.
std::string type_name(std::uint8_t type) {
  if (type == 1) return "ping";
  if (type >= 32 && type < 127) return std::string(1, static_cast<char>(type));
  return "?";
}

// A count, then that many records, each decoded into an object of the list `key`.
template <class F>
void decode_list(reader& r, json_line& line, const char* key, F record) {
  const std::int32_t count = r.i32();
  line.integer("count", count);
  std::string list = "[";
  for (std::int32_t i = 0; i < count && !r.bad; ++i) {
    json_line e;
    record(e);
    list += (i ? "," : "") + e.done();
  }
  line.raw(key, list + "]");
}

// Decodes one payload into the fields of line; the planet list also leaves
// which planets have an atmosphere.
void decode(std::uint8_t type, reader& r, json_line& line, std::vector<bool>& planet_atm) {
  switch (type) {
    case 1:
      line.integer("value", r.u8());
      break;
    case 'n':
      line.integer("value", r.i32());
      break;
    case 's':
      decode_list(r, line, "stars", [&](json_line& e) {
        const std::int32_t len = r.i32();
        // A negative length would become a huge size_t, so it marks the payload bad without
        // calling text().
        e.str("name", len >= 0 ? r.text(static_cast<std::size_t>(len)) : (r.bad = true, std::string()));
        e.integer("handle", r.i32());
        e.raw("pos", numbers(r, 3));
        e.num("size", r.f64());
        std::string colour = "[";
        for (int c = 0; c < 4; ++c) colour += (c ? "," : "") + std::to_string(r.u8());
        e.raw("colour", colour + "]");
      });
      break;
    case 'p':
      // A new list replaces the old one; decode_snapshot looks planets up by their position in it.
      planet_atm.clear();
      decode_list(r, line, "planets", [&](json_line& e) {
        e.str("name", r.short_string());
        e.integer("handle", r.i32());
        e.raw("pos", numbers(r, 3));
        e.raw("vec2", numbers(r, 3));
        e.raw("euler", numbers(r, 3));
        e.num("size", r.f64());
        e.num("value2", r.f64());
        const bool atm = r.u8() != 0;
        planet_atm.push_back(atm);
        e.raw("atmosphere", atm ? "true" : "false");
        // The 72 haze bytes (16 + 48 + 4 + 1 + 3) are present in every planet record, so they are
        // read even without an atmosphere; only the output depends on atm. Skipping the reads
        // would misplace the next planet.
        json_line h;
        std::string colour = "[";
        for (int c = 0; c < 4; ++c) colour += (c ? "," : "") + host::json_number(r.f32());
        h.raw("colour", colour + "]");
        for (const char* k : {"radius", "extent", "density", "outer_shift", "shift_alt", "ring_factor"}) h.num(k, r.f64());
        h.integer("texture", r.u32());
        h.integer("clouds", r.u8());
        r.skip(3);
        if (atm) e.raw("haze", h.done());
      });
      break;
    case 'i':
      decode_list(r, line, "vessels", [&](json_line& e) {
        e.str("name", r.short_string());
        e.integer("handle", r.i32());
        e.raw("pos", numbers(r, 3));
        e.raw("vec2", numbers(r, 3));
        e.num("size", r.f64());
        e.num("value2", r.f64());
        e.raw("rot", numbers(r, 9));
      });
      break;
    case 'T':
      decode_list(r, line, "surfaces", [&](json_line& e) {
        e.integer("index", r.i32());
        e.integer("reserved", r.u8());
        e.integer("width", r.i32());
        e.integer("height", r.i32());
        e.integer("colour_key", r.u32());
        e.str("name", r.short_string());
      });
      break;
    case 'm': {
      // Taken from r.p over all n bytes, so it covers the header fields as well as the vertex
      // data, and it does not move the reader.
      line.raw("checksum", host::json_string(hex64(fnv1a(r.p, r.n))));
      line.integer("handle", r.i32());
      line.integer("mesh", r.i32());
      line.integer("visibility", r.i32());
      line.integer("flag", r.u8());
      const std::int32_t groups = r.i32();
      line.integer("groups", groups);
      line.integer("textures", r.i32());
      long long vertices = 0, indices = 0;
      std::string list = "[";
      for (std::int32_t g = 0; g < groups && !r.bad; ++g) {
        json_line e;
        const std::int32_t nv = r.i32(), ni = r.i32();
        e.integer("vertices", nv);
        e.integer("indices", ni);
        e.integer("tex", r.i32());
        e.raw("centre", numbers(r, 3));
        for (const char* k : {"diffuse", "emissive", "specular"}) e.integer(k, r.u32());
        e.num("power", r.f32());
        e.integer("flag", r.u8());
        r.skip(1);
        e.integer("reserved", r.i32());
        e.integer("host_tex", r.i32());
        e.integer("surface", r.i32());
        if (nv < 0 || ni < 0) r.bad = true;
        // Vertices take 68 bytes and indices 4, and neither is printed: 100 vertices and 300
        // indices pass over 6800 + 1200 = 8000 bytes. The max calls keep a negative count from
        // turning into a huge size.
        r.skip(static_cast<std::size_t>(std::max(nv, 0)) * 68 + static_cast<std::size_t>(std::max(ni, 0)) * 4);
        vertices += nv, indices += ni;
        list += (g ? "," : "") + e.done();
      }
      line.integer("vertices", vertices);
      line.integer("indices", indices);
      line.raw("group_list", list + "]");
      break;
    }
    case 't': {
      line.integer("index", r.i32());
      const std::int32_t size = r.i32();
      line.integer("size", size);
      // take() only checks that the bytes are there; the position is moved by hand after the
      // checksum, which here covers the file's bytes without the index and size before them.
      if (size >= 0 && r.take(static_cast<std::size_t>(size))) {
        line.raw("checksum", host::json_string(hex64(fnv1a(r.p + r.at, static_cast<std::size_t>(size)))));
        r.at += static_cast<std::size_t>(size);
      }
      break;
    }
    default:
      r.at = r.n;  // unknown: the length says how much to pass over
  }
}

// A planet record of a snapshot is followed by 56 more bytes when the planet
// has an atmosphere, which only the planet list tells (by planet ordinal).
void decode_snapshot(reader& r, json_line& line, const std::vector<bool>& planet_atm) {
  decode_list(r, line, "records", [&](json_line& e) {
    const std::int32_t kind = r.i32(), id = r.i32();
    e.integer("kind", kind);
    e.integer("id", id);
    r.skip(4);
    e.raw("pos", numbers(r, 3));
    e.raw("vec2", numbers(r, 3));
    e.raw("vec3", numbers(r, 3));
    e.integer("cockpit", r.u8());
    e.raw("rot", numbers(r, 9));
    if (kind == 1) {
      e.num("aperture", r.f64());
      e.integer("cockpit3", r.u8());
      e.raw("target_vec2", numbers(r, 3));
    }
    // The range test on id has to come before the lookup, as id is taken straight from the
    // message.
    if (kind == 3 && id >= 0 && static_cast<std::size_t>(id) < planet_atm.size() && planet_atm[static_cast<std::size_t>(id)])
      e.raw("atmosphere", numbers(r, 7));
  });
}

struct options {
  std::string host;
  int port = 15276;
  std::string key = default_key;
  double subscribe = -1;  // seconds; negative: no subscription
  bool meshes = false;
  long texture = -1;
  // Kept apart from texture because any integer is accepted as an index, -1 included, so no value
  // can stand for "not given".
  bool texture_set = false;
  bool udp = false;
};

// Accepts HOST, HOST:PORT, [ADDRESS] and [ADDRESS]:PORT. "[::1]:8000" gives ::1 and 8000. An
// unbracketed text with more than one colon, such as "::1", is taken as a bare IPv6 address
// without a port.
bool parse_address(const std::string& a, options& o) {
  std::string port;
  if (!a.empty() && a[0] == '[') {
    const auto close = a.find(']');
    if (close == std::string::npos) return false;
    o.host = a.substr(1, close - 1);
    if (close + 1 < a.size()) {
      if (a[close + 1] != ':') return false;
      port = a.substr(close + 2);
    }
  } else if (a.find(':') != std::string::npos && a.find(':') == a.rfind(':')) {
    o.host = a.substr(0, a.find(':'));
    port = a.substr(a.find(':') + 1);
  } else {
    o.host = a;
  }
  // Without a port, o.port keeps its default.
  if (!port.empty()) {
    char* end = nullptr;
    long p = std::strtol(port.c_str(), &end, 10);
    if (*end || p < 1 || p > 65535) return false;
    o.port = static_cast<int>(p);
  }
  return !o.host.empty();
}

// The address must come first. An option lacking its value fails the i + 1 < argc test and ends in
// the last branch as an error. On failure o may be partly filled, so the caller must not use it.
bool parse(int argc, char** argv, options& o) {
  if (argc < 1 || !parse_address(argv[0], o)) return false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    char* end = nullptr;
    if (a == "--key" && i + 1 < argc) {
      o.key = argv[++i];
    } else if (a == "--subscribe" && i + 1 < argc) {
      o.subscribe = std::strtod(argv[++i], &end);
      if (*end || o.subscribe < 0) return false;
    } else if (a == "--meshes") {
      o.meshes = true;
    } else if (a == "--texture" && i + 1 < argc) {
      o.texture = std::strtol(argv[++i], &end, 10);
      if (*end) return false;
      o.texture_set = true;
    } else if (a == "--udp") {
      o.udp = true;
    } else {
      return false;
    }
  }
  return true;
}

// Repeats until all bytes are taken, since one socket_send may accept only some of them. The ten
// seconds run from the start of the call but are looked at only when a send makes no progress, so
// a slow transfer that keeps moving is not cut off.
bool send_all(socket_id s, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  const auto give_up = clock_type::now() + std::chrono::seconds(10);
  while (done < bytes.size()) {
    const int n = socket_send(s, bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == sock_failed || clock_type::now() > give_up) {
      return false;
    } else {
      socket_wait(s, true, 50);
    }
  }
  return true;
}

// Builds a type byte, a little-endian length and an optional 32-bit argument. The length is not
// computed: callers pass the total with the five header bytes, 5 without an argument and 9 with
// one. A request for texture 3 is 74 09 00 00 00 03 00 00 00.
std::vector<std::uint8_t> request(std::uint8_t type, std::int32_t length, long argument = 0, bool with_argument = false) {
  std::vector<std::uint8_t> b{type};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(length) >> (8 * i)));
  if (with_argument)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(argument) >> (8 * i)));
  return b;
}

// Prints one message; its payload starts at p.
void print_message(std::uint8_t type, std::int32_t length, const std::uint8_t* p, std::size_t n, const char* channel,
                   std::vector<bool>& planet_atm) {
  json_line line;
  line.str("type", type_name(type));
  line.integer("code", type);
  line.integer("length", length);
  line.str("channel", channel);
  // The reader sees this payload alone, so a wrong count inside it cannot run into the next
  // message.
  reader r{p, n};
  if (type == 'v')
    decode_snapshot(r, line, planet_atm);
  else
    decode(type, r, line, planet_atm);
  if (r.bad) line.raw("truncated", "true");
  std::printf("%s\n", line.done().c_str());
  // Flushed per message so that a program reading through a pipe gets each line as it arrives.
  std::fflush(stdout);
}

// The payload size a message's length field gives, or -1 when it cannot be.
long long payload_size(std::uint8_t type, std::int32_t length) {
  const bool whole = type == 1 || type == 'n' || type == 's';
  const long long size = whole ? static_cast<long long>(length) - 5 : length;
  return size < 0 || static_cast<std::size_t>(size) > max_message ? -1 : size;
}

// One loop serves both sockets: it collects TCP bytes, prints the complete messages, sends the
// optional requests once after the vessel list, then looks for a datagram. Returns 0 when the
// viewer ends by its own timing, 1 on a connection or protocol failure, 2 on wrong usage.
int run_stream(int argc, char** argv) {
  options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage:\n%s\n", usage);
    return 2;
  }
  socket_id tcp = tcp_connect(o.host, o.port, 5000);
  if (tcp == no_socket) {
    std::fprintf(stderr, "nevo-tool: cannot connect to %s port %d\n", o.host.c_str(), o.port);
    return 1;
  }
  socket_id udp = no_socket;
  if (o.udp) {
    std::string local;
    int local_port = 0;
    // The local port is known only once the TCP connection exists, so this cannot come before
    // tcp_connect.
    if (socket_local(tcp, local, local_port)) udp = udp_bind(local, local_port);
    if (udp == no_socket) {
      std::fprintf(stderr, "nevo-tool: cannot receive UDP on the connection's port\n");
      socket_close(tcp, true);
      return 1;
    }
  }
  int status = 0;
  // The key goes out as bare bytes, without the type and length header that later requests have.
  if (!send_all(tcp, std::vector<std::uint8_t>(o.key.begin(), o.key.end()))) status = 1;

  // Received bytes not yet printed. A message may arrive in pieces or several at once, so nothing
  // here may assume that one receive is one message.
  std::vector<std::uint8_t> in;
  // Larger than any UDP payload, so a datagram is never cut short by the buffer.
  std::vector<std::uint8_t> datagram(65536);
  std::vector<bool> planet_atm;
  bool opened = false, requested = false;
  auto last_answer = clock_type::now();
  // Stays at the maximum, and so never ends the loop, until a subscription has been requested.
  auto subscribe_end = clock_type::time_point::max();
  while (status == 0) {
    const auto now = clock_type::now();
    if (now >= subscribe_end) break;
    // The quiet-time rule applies only without --subscribe; with it, subscribe_end decides.
    if (opened && o.subscribe < 0 && now - last_answer > std::chrono::seconds(2)) break;
    // The short wait keeps the loop turning while TCP is silent, so the deadlines above and the
    // UDP socket below still get their turn.
    if (socket_wait(tcp, false, 20) > 0) {
      std::uint8_t buf[65536];
      const int n = socket_recv(tcp, buf, sizeof buf);
      if (n == 0 || n == sock_failed) {
        std::fprintf(stderr, "nevo-tool: the server closed the connection\n");
        status = 1;
        break;
      }
      if (n > 0) in.insert(in.end(), buf, buf + n);
    }
    // Before 'n' the server may answer with an unframed "Echo: " text: the key was refused.
    if (!opened && in.size() >= 6 && std::memcmp(in.data(), "Echo: ", 6) == 0) {
      json_line line;
      line.str("type", "echo");
      line.str("text", std::string(in.begin() + 6, in.end()));
      std::printf("%s\n", line.done().c_str());
      std::fprintf(stderr, "nevo-tool: the server did not take the key\n");
      status = 1;
      break;
    }
    std::size_t pos = 0;
    while (in.size() - pos >= 5) {
      const std::uint8_t type = in[pos];
      const std::int32_t length = static_cast<std::int32_t>(std::uint32_t(in[pos + 1]) | std::uint32_t(in[pos + 2]) << 8 |
                                                            std::uint32_t(in[pos + 3]) << 16 | std::uint32_t(in[pos + 4]) << 24);
      const long long size = payload_size(type, length);
      if (size < 0) {
        std::fprintf(stderr, "nevo-tool: a message of type %d has the impossible length %d\n", type, length);
        status = 1;
        break;
      }
      // An incomplete message stays in the buffer, header included, and is parsed again from its
      // type byte after more data has arrived.
      if (in.size() - pos - 5 < static_cast<std::size_t>(size)) break;
      print_message(type, length, in.data() + pos + 5, static_cast<std::size_t>(size), "tcp", planet_atm);
      pos += 5 + static_cast<std::size_t>(size);
      // Pings do not count as answers; otherwise a server that sends them regularly would keep
      // putting off the two-second end.
      if (type != 1) last_answer = clock_type::now();
      // The vessel list is taken as the end of the opening lists and releases the requests below.
      if (type == 'i') opened = true;
    }
    // Erasing once after the loop moves the remaining bytes only one time, however many messages
    // were printed.
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(pos));
    if (opened && !requested) {
      requested = true;
      bool ok = true;
      if (o.meshes) ok = ok && send_all(tcp, request('m', 5));
      if (o.texture_set) ok = ok && send_all(tcp, request('t', 9, o.texture, true));
      if (o.subscribe >= 0) {
        ok = ok && send_all(tcp, request('v', 5));
        // Time runs from the request, not from the connection. Microseconds keep fractions: 1.5
        // becomes 1500000.
        subscribe_end = clock_type::now() + std::chrono::microseconds(static_cast<long long>(o.subscribe * 1e6));
      }
      if (!ok) status = 1;
      // Restarts the quiet time, so the server has two full seconds to answer the requests.
      last_answer = clock_type::now();
    }
    // Polls without waiting and takes at most one datagram per turn.
    if (udp != no_socket && socket_wait(udp, false, 0) > 0) {
      const int n = socket_recv(udp, datagram.data(), static_cast<int>(datagram.size()));
      if (n >= 5) {
        const std::uint8_t type = datagram[0];
        const std::int32_t length = static_cast<std::int32_t>(
            std::uint32_t(datagram[1]) | std::uint32_t(datagram[2]) << 8 | std::uint32_t(datagram[3]) << 16 |
            std::uint32_t(datagram[4]) << 24);
        const long long size = payload_size(type, length);
        // A datagram must hold its whole message, as nothing is joined across datagrams. One that
        // is too short or has an impossible length is dropped and the run goes on, whereas an
        // impossible length on TCP ends it because the next message could no longer be found.
        if (size >= 0 && static_cast<std::size_t>(size) <= static_cast<std::size_t>(n - 5))
          print_message(type, length, datagram.data() + 5, static_cast<std::size_t>(size), "udp", planet_atm);
      }
    }
  }
  socket_close(udp, false);
  socket_close(tcp, false);
  return status;
}

}  // namespace

NEVO_TOOL_COMMAND("stream", usage, run_stream);
