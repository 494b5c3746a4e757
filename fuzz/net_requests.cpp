// Fuzz target: what a viewer sends after the handshake, executed by the
// stream server against a small simulated world. The first two bytes choose
// how the rest arrives (how many bytes per receive). Whatever comes, the
// server answers with well-framed messages or ends the connection; the inbox
// never outgrows its buffer; nothing is read past what was received.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "../tests/net/stream_world.h"
#include "net/netsess.h"
#include "net/netwire.h"
#include "surface/glras_surface.h"

namespace {

bool check_message(nevo::netsess&, bool, std::span<const std::uint8_t> m) {
  if (m.size() < 5) std::abort();
  const std::int32_t length = nevo::read_i32(m.data() + 1);
  const std::size_t payload = nevo::length_counts_header(m[0]) ? static_cast<std::size_t>(length) - 5 : static_cast<std::size_t>(length);
  if (length < 0 || payload != m.size() - 5) std::abort();
  return true;
}

bool prepare() {
  stream_world::setup(3);
  // Texture requests find a named surface (whose file is nowhere), a nameless one and empty slots.
  nevo::tex_root = "/nonexistent-nevo-fuzz/Textures";
  nevo::txnew("hull.dds", 8, 8, false, false, true, false);
  nevo::txnew("", 8, 8, false, false, true, false);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = prepare();
  (void)ready;
  if (size < 2) return 0;
  const std::size_t chunk = 1 + (std::size_t(data[0]) << 8 | data[1]);
  nevo::netsess s;
  s.sink = &check_message;
  for (std::size_t at = 2; at < size;) {
    const std::size_t room = nevo::request_buffer_size - s.inbox.size();
    if (room == 0) std::abort();  // a full inbox always holds a whole request
    const std::size_t n = std::min({chunk, room, size - at});
    s.inbox.insert(s.inbox.end(), data + at, data + at + n);
    at += n;
    if (!nevo::net_requests(s)) return 0;
    if (s.inbox.size() > static_cast<std::size_t>(nevo::request_buffer_size)) std::abort();
  }
  return 0;
}
