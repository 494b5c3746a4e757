// Sockets on Windows: Winsock 2, non-blocking, waited on with select.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/socket.h"

namespace nevo::platform {

namespace {

// Wraps Winsock sockets behind plain ids and simple results: an id or no_socket from the calls
// that open a socket, a byte count, sock_would_block or sock_failed from those that move data.
// Sockets are switched to non-blocking as they are created or accepted, so a caller pairs the
// transfer calls with socket_wait. Addresses travel as numeric text, except for the host given to
// tcp_connect, which may be a name to look up. The openers reach winsock_ready first, and that
// one-time start is the only state the functions share.
SOCKET sock_of(socket_id s) { return static_cast<SOCKET>(s); }

// Winsock is started once, by the first socket anybody asks for, and stays
// up for the life of the process.
bool winsock_ready() {
  static std::once_flag once;
  static bool ready = false;
  // Concurrent first callers wait here until the start has finished. A failed start is remembered
  // too: the lambda still returns normally, so it is not run again and later calls keep getting
  // false.
  std::call_once(once, [] {
    WSADATA data;
    ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ready;
}

// Turns numeric text and a port into a socket address without a name lookup; a host name fails.
// Port 0 is accepted and lets the system pick a free port when binding. The family, IPv4 or IPv6,
// follows from the text, and callers open their socket with it.
bool numeric_address(const std::string& address, int port, sockaddr_storage& out, int& len, int socktype) {
  if (port < 0 || port > 65535 || !winsock_ready()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found) return false;
  // Copied out because the list is freed just below; sockaddr_storage has room for either address
  // family.
  std::memcpy(&out, found->ai_addr, found->ai_addrlen);
  len = static_cast<int>(found->ai_addrlen);
  freeaddrinfo(found);
  return true;
}

socket_id open_socket(int family, int type, int protocol) {
  if (!winsock_ready()) return no_socket;
  SOCKET s = ::socket(family, type, protocol);
  if (s == INVALID_SOCKET) return no_socket;
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  return static_cast<socket_id>(s);
}

bool describe(const sockaddr_storage& sa, int len, std::string& address, int& port) {
  char host[NI_MAXHOST] = {}, serv[NI_MAXSERV] = {};
  // The numeric flags keep this from doing a reverse lookup, which could block. The outputs are
  // written only on success.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), len, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  address = host;
  port = std::atoi(serv);
  return true;
}

// Errors that leave the socket usable, so the caller may simply try again later.
bool transient(int err) { return err == WSAEWOULDBLOCK || err == WSAEINTR || err == WSAENOBUFS; }

}  // namespace

socket_id tcp_listen(const std::string& address, int port, int linger_seconds) {
  sockaddr_storage sa{};
  int len = 0;
  if (!numeric_address(address, port, sa, len, SOCK_STREAM)) return no_socket;
  socket_id s = open_socket(sa.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == no_socket) return no_socket;
  // A negative value leaves the system's default linger behaviour alone.
  if (linger_seconds >= 0) {
    linger l{1, static_cast<u_short>(linger_seconds)};
    setsockopt(sock_of(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  }
  if (::bind(sock_of(s), reinterpret_cast<const sockaddr*>(&sa), len) != 0 || ::listen(sock_of(s), SOMAXCONN) != 0) {
    closesocket(sock_of(s));
    return no_socket;
  }
  return s;
}

socket_id tcp_accept(socket_id listener) {
  // No waiting connection and a real failure both come back as no_socket.
  SOCKET s = ::accept(sock_of(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return no_socket;
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  return static_cast<socket_id>(s);
}

// Tries each resolved address in turn until one connects. The timeout applies to each address, so
// a host with three silent addresses can take three times timeout_ms, besides the lookup.
socket_id tcp_connect(const std::string& host, int port, int timeout_ms, const std::string& local_address) {
  if (port <= 0 || port > 65535 || !winsock_ready()) return no_socket;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return no_socket;
  socket_id result = no_socket;
  for (addrinfo* a = found; a && result == no_socket; a = a->ai_next) {
    socket_id s = open_socket(a->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == no_socket) continue;
    sockaddr_storage from{};
    int from_len = 0;
    // With a local address given, a candidate of the other family is passed over: an IPv4 source
    // cannot reach an IPv6 target. Port 0 leaves the source port to the system.
    bool ok = local_address.empty() ||
              (numeric_address(local_address, 0, from, from_len, SOCK_STREAM) && from.ss_family == a->ai_family &&
               ::bind(sock_of(s), reinterpret_cast<const sockaddr*>(&from), from_len) == 0);
    ok = ok && ::connect(sock_of(s), a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
    if (!ok && WSAGetLastError() == WSAEWOULDBLOCK && socket_wait(s, true, timeout_ms) == 1) {
      int err = 0;
      int n = sizeof err;
      // A wait result of 1 means only that the attempt has ended, since socket_wait also reports
      // failed connects that way; SO_ERROR tells which it was.
      ok = getsockopt(sock_of(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &n) == 0 && err == 0;
    }
    if (ok) {
      BOOL on = TRUE;
      // Sends small writes at once instead of holding them back to be merged.
      setsockopt(sock_of(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      result = s;
    } else {
      closesocket(sock_of(s));
    }
  }
  freeaddrinfo(found);
  return result;
}

socket_id udp_connect(const std::string& address, int port) {
  sockaddr_storage sa{};
  int len = 0;
  if (!numeric_address(address, port, sa, len, SOCK_DGRAM)) return no_socket;
  socket_id s = open_socket(sa.ss_family, SOCK_DGRAM, IPPROTO_UDP);
  // Connecting a datagram socket sends nothing; it fixes the peer, so socket_send needs no address
  // and datagrams from elsewhere are not delivered.
  if (s != no_socket && ::connect(sock_of(s), reinterpret_cast<const sockaddr*>(&sa), len) != 0) {
    closesocket(sock_of(s));
    return no_socket;
  }
  return s;
}

socket_id udp_bind(const std::string& address, int port) {
  sockaddr_storage sa{};
  int len = 0;
  if (!numeric_address(address, port, sa, len, SOCK_DGRAM)) return no_socket;
  socket_id s = open_socket(sa.ss_family, SOCK_DGRAM, IPPROTO_UDP);
  if (s != no_socket && ::bind(sock_of(s), reinterpret_cast<const sockaddr*>(&sa), len) != 0) {
    closesocket(sock_of(s));
    return no_socket;
  }
  return s;
}

// Returns 1 when ready or failed, 0 on timeout and -1 on error, so the call that follows must
// still check its own result.
int socket_wait(socket_id s, bool for_write, int timeout_ms) {
  if (s == no_socket) return -1;
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(sock_of(s), &ready);
  // A connect that fails shows up among the exceptions, not as writable.
  FD_SET(sock_of(s), &failed);
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  int n = ::select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed, &tv);
  if (n == SOCKET_ERROR) return -1;
  return n > 0 ? 1 : 0;
}

int socket_recv(socket_id s, void* buffer, int size) {
  if (size <= 0) return 0;
  int n = ::recv(sock_of(s), static_cast<char*>(buffer), size, 0);
  // On a TCP socket, 0 for a positive size means the peer has closed its side.
  if (n >= 0) return n;
  int err = WSAGetLastError();
  if (err == WSAEMSGSIZE) return size;  // a datagram longer than the buffer: its first bytes
  return transient(err) ? sock_would_block : sock_failed;
}

int socket_recv_from(socket_id s, void* buffer, int size, std::string& address, int& port) {
  if (size <= 0) return 0;
  sockaddr_storage sa{};
  int len = sizeof sa;
  int n = ::recvfrom(sock_of(s), static_cast<char*>(buffer), size, 0, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0 && WSAGetLastError() == WSAEMSGSIZE) n = size;  // a datagram longer than the buffer: its first bytes
  // On truncation Winsock has still filled in the sender, so the address can be described.
  if (n >= 0) return describe(sa, len, address, port) ? n : sock_failed;
  return transient(WSAGetLastError()) ? sock_would_block : sock_failed;
}

int socket_send(socket_id s, const void* data, int size) {
  if (size <= 0) return 0;
  int n = ::send(sock_of(s), static_cast<const char*>(data), size, 0);
  // May be less than size on a stream socket; the caller sends the rest.
  if (n >= 0) return n;
  return transient(WSAGetLastError()) ? sock_would_block : sock_failed;
}

int socket_send_to(socket_id s, const void* data, int size, const std::string& address, int port) {
  sockaddr_storage sa{};
  int len = 0;
  // An empty payload counts as a failure here, whereas socket_send answers 0.
  if (size <= 0 || !numeric_address(address, port, sa, len, SOCK_DGRAM)) return sock_failed;
  int n = ::sendto(sock_of(s), static_cast<const char*>(data), size, 0, reinterpret_cast<const sockaddr*>(&sa), len);
  if (n >= 0) return n;
  return transient(WSAGetLastError()) ? sock_would_block : sock_failed;
}

bool socket_peer(socket_id s, std::string& address, int& port) {
  sockaddr_storage sa{};
  int len = sizeof sa;
  return ::getpeername(sock_of(s), reinterpret_cast<sockaddr*>(&sa), &len) == 0 && describe(sa, len, address, port);
}

bool socket_local(socket_id s, std::string& address, int& port) {
  sockaddr_storage sa{};
  int len = sizeof sa;
  return ::getsockname(sock_of(s), reinterpret_cast<sockaddr*>(&sa), &len) == 0 && describe(sa, len, address, port);
}

void socket_close(socket_id s, bool abort) {
  if (s == no_socket) return;
  if (abort) {
    // Linger on with zero seconds makes the close drop unsent data and reset a TCP connection.
    linger l{1, 0};
    setsockopt(sock_of(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  } else {
    // A non-blocking socket with a linger time refuses to close at all
    // (WSAEWOULDBLOCK); in blocking mode the linger applies as set.
    u_long off = 0;
    ioctlsocket(sock_of(s), FIONBIO, &off);
  }
  closesocket(sock_of(s));
}

void error_beep() { MessageBeep(MB_ICONHAND); }

}  // namespace nevo::platform
