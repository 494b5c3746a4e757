// Sockets on Linux: BSD sockets, non-blocking, waited on with poll.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/socket.h"

namespace nevo::platform {

namespace {

int fd_of(socket_id s) { return static_cast<int>(s); }

// A numeric address and port as a socket address; false when the text is no address.
bool numeric_address(const std::string& address, int port, sockaddr_storage& out, socklen_t& len, int socktype) {
  if (port < 0 || port > 65535) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found) return false;
  std::memcpy(&out, found->ai_addr, found->ai_addrlen);
  len = found->ai_addrlen;
  freeaddrinfo(found);
  return true;
}

// Non-blocking mode is set at creation, so later connect, recv and send calls return at once and
// waiting is left to socket_wait. Close-on-exec keeps the descriptor out of programs the host
// starts.
socket_id open_socket(int family, int type) {
  int fd = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd < 0 ? no_socket : fd;
}

// Turns a socket address into numeric text and a port without a reverse lookup. The outputs are
// written only on success.
bool describe(const sockaddr_storage& sa, socklen_t len, std::string& address, int& port) {
  char host[NI_MAXHOST] = {}, serv[NI_MAXSERV] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), len, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  address = host;
  port = std::atoi(serv);
  return true;
}

// Errors that mean "try again later" rather than a broken socket. The send and receive loops retry
// EINTR themselves before asking here.
bool transient(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

}  // namespace

socket_id tcp_listen(const std::string& address, int port, int linger_seconds) {
  sockaddr_storage sa{};
  socklen_t len = 0;
  if (!numeric_address(address, port, sa, len, SOCK_STREAM)) return no_socket;
  socket_id s = open_socket(sa.ss_family, SOCK_STREAM);
  if (s == no_socket) return no_socket;
  int on = 1;
  // A restarted server must get its port back while old connections sit in TIME_WAIT.
  setsockopt(fd_of(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // A negative value leaves the system's default close behaviour. Zero or more turns lingering on,
  // and zero makes a close reset the connection.
  if (linger_seconds >= 0) {
    linger l{1, linger_seconds};
    setsockopt(fd_of(s), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  if (::bind(fd_of(s), reinterpret_cast<const sockaddr*>(&sa), len) != 0 || ::listen(fd_of(s), SOMAXCONN) != 0) {
    ::close(fd_of(s));
    return no_socket;
  }
  return s;
}

// On Linux an accepted socket does not inherit the listener's non-blocking flag, so both flags are
// passed again. With no connection pending the result is no_socket, the same as for an error.
socket_id tcp_accept(socket_id listener) {
  int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return fd < 0 ? no_socket : fd;
}

// Tries each address the host name resolves to until one connects. The timeout covers one
// address's handshake, not the lookup: with 3000 ms and two silent addresses the call can take
// about 6000 ms.
socket_id tcp_connect(const std::string& host, int port, int timeout_ms, const std::string& local_address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // The port test comes first, so a bad port returns before anything is allocated that
  // freeaddrinfo would have to release.
  if (port <= 0 || port > 65535 || getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return no_socket;
  socket_id result = no_socket;
  for (addrinfo* a = found; a && result == no_socket; a = a->ai_next) {
    socket_id s = open_socket(a->ai_family, SOCK_STREAM);
    if (s == no_socket) continue;
    sockaddr_storage from{};
    socklen_t from_len = 0;
    // A given local address must be numeric and of the candidate's family, so an IPv4 one rules
    // out every IPv6 candidate. Port 0 leaves the outgoing port to the kernel.
    bool ok = local_address.empty() ||
              (numeric_address(local_address, 0, from, from_len, SOCK_STREAM) && from.ss_family == a->ai_family &&
               ::bind(fd_of(s), reinterpret_cast<const sockaddr*>(&from), from_len) == 0);
    ok = ok && ::connect(fd_of(s), a->ai_addr, a->ai_addrlen) == 0;
    // A non-blocking connect normally reports EINPROGRESS. Becoming writable only means the
    // attempt has ended, refused or not; SO_ERROR holds the outcome.
    if (!ok && errno == EINPROGRESS && socket_wait(s, true, timeout_ms) == 1) {
      int err = 0;
      socklen_t n = sizeof err;
      ok = getsockopt(fd_of(s), SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0;
    }
    if (ok) {
      int on = 1;
      // Turns off Nagle's algorithm, so small writes go out without waiting for earlier data to be
      // acknowledged.
      setsockopt(fd_of(s), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      result = s;
    } else {
      ::close(fd_of(s));
    }
  }
  freeaddrinfo(found);
  return result;
}

// Connecting a datagram socket exchanges no packets; it fixes the peer, so socket_send needs no
// address and datagrams from other senders are filtered out.
socket_id udp_connect(const std::string& address, int port) {
  sockaddr_storage sa{};
  socklen_t len = 0;
  if (!numeric_address(address, port, sa, len, SOCK_DGRAM)) return no_socket;
  socket_id s = open_socket(sa.ss_family, SOCK_DGRAM);
  if (s != no_socket && ::connect(fd_of(s), reinterpret_cast<const sockaddr*>(&sa), len) != 0) {
    ::close(fd_of(s));
    return no_socket;
  }
  return s;
}

socket_id udp_bind(const std::string& address, int port) {
  sockaddr_storage sa{};
  socklen_t len = 0;
  if (!numeric_address(address, port, sa, len, SOCK_DGRAM)) return no_socket;
  socket_id s = open_socket(sa.ss_family, SOCK_DGRAM);
  if (s != no_socket && ::bind(fd_of(s), reinterpret_cast<const sockaddr*>(&sa), len) != 0) {
    ::close(fd_of(s));
    return no_socket;
  }
  return s;
}

// Returns 1 when ready, 0 on timeout and -1 on failure. An error or hang-up also counts as ready,
// so the following call on the socket reports it.
int socket_wait(socket_id s, bool for_write, int timeout_ms) {
  if (s == no_socket) return -1;
  pollfd p{fd_of(s), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The remaining time is recomputed after a signal: 100 ms interrupted after 40 continues with
    // 60. At zero or below, poll just checks and returns.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    int n = ::poll(&p, 1, left > 0 ? left : 0);
    if (n > 0) return (p.revents & POLLNVAL) ? -1 : 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// On a TCP socket, 0 for a positive size means the peer has closed its sending side; no data yet
// is sock_would_block.
int socket_recv(socket_id s, void* buffer, int size) {
  if (size <= 0) return 0;
  for (;;) {
    ssize_t n = ::recv(fd_of(s), buffer, static_cast<size_t>(size), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    return transient(errno) ? sock_would_block : sock_failed;
  }
}

int socket_recv_from(socket_id s, void* buffer, int size, std::string& address, int& port) {
  if (size <= 0) return 0;
  for (;;) {
    sockaddr_storage sa{};
    // recvfrom overwrites len with the address's real size, so it is set afresh for every attempt.
    socklen_t len = sizeof sa;
    ssize_t n = ::recvfrom(fd_of(s), buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n >= 0) return describe(sa, len, address, port) ? static_cast<int>(n) : sock_failed;
    if (errno == EINTR) continue;
    return transient(errno) ? sock_would_block : sock_failed;
  }
}

int socket_send(socket_id s, const void* data, int size) {
  if (size <= 0) return 0;
  for (;;) {
    // No SIGPIPE for a peer that has gone: the error comes back as a result.
    ssize_t n = ::send(fd_of(s), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    // The count can be below size on a stream: if 600 of 1000 bytes fit the send buffer, the
    // caller must send the other 400.
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    return transient(errno) || errno == ENOBUFS ? sock_would_block : sock_failed;
  }
}

int socket_send_to(socket_id s, const void* data, int size, const std::string& address, int port) {
  sockaddr_storage sa{};
  socklen_t len = 0;
  // Unlike socket_send, an empty payload is a failure here, not 0. The address is parsed on every
  // call and must be numeric.
  if (size <= 0 || !numeric_address(address, port, sa, len, SOCK_DGRAM)) return sock_failed;
  for (;;) {
    ssize_t n = ::sendto(fd_of(s), data, static_cast<size_t>(size), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), len);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    return transient(errno) || errno == ENOBUFS ? sock_would_block : sock_failed;
  }
}

bool socket_peer(socket_id s, std::string& address, int& port) {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  return ::getpeername(fd_of(s), reinterpret_cast<sockaddr*>(&sa), &len) == 0 && describe(sa, len, address, port);
}

bool socket_local(socket_id s, std::string& address, int& port) {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  return ::getsockname(fd_of(s), reinterpret_cast<sockaddr*>(&sa), &len) == 0 && describe(sa, len, address, port);
}

void socket_close(socket_id s, bool abort) {
  if (s == no_socket) return;
  // Lingering on with zero seconds makes close discard unsent data and reset a TCP connection.
  // Without abort, the socket's existing linger setting stays in force.
  linger l{abort ? 1 : 0, 0};
  if (abort) setsockopt(fd_of(s), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd_of(s));
}

// A Linux process has no system sound of its own; the X server's bell would
// need a display connection, which belongs to the render thread.
void error_beep() {}

}  // namespace nevo::platform
