// TCP and UDP sockets for the scene stream server and its viewers (Winsock 2
// on Windows, BSD sockets on Linux). Every socket is non-blocking: receive and
// send move what they can at once, and socket_wait does the waiting, with a
// timeout, so a caller can always come back to check whether it should stop.
// Addresses are numeric text ("0.0.0.0", "127.0.0.1", "::1"); only
// tcp_connect also takes a host name.
#pragma once

#include <cstdint>
#include <string>

namespace nevo::platform {

// An open socket; no_socket when there is none.
using socket_id = std::intptr_t;
constexpr socket_id no_socket = -1;

// What socket_recv and socket_send give instead of a byte count.
constexpr int sock_would_block = -2;  // nothing can move now; wait and try again
constexpr int sock_failed = -1;       // the connection is broken or the socket unusable

// A TCP socket bound to address and port and listening. linger_seconds >= 0
// turns lingering on close on with that value (connections accepted from it
// inherit it); negative leaves it off. no_socket when any step fails.
socket_id tcp_listen(const std::string& address, int port, int linger_seconds);
// The next pending connection of a listening socket, or no_socket.
socket_id tcp_accept(socket_id listener);
// A TCP connection to host and port, made within timeout_ms, or no_socket.
// With a local address (numeric) the connection leaves from it.
socket_id tcp_connect(const std::string& host, int port, int timeout_ms, const std::string& local_address = {});
// A UDP socket connected to address and port: its sends go there.
socket_id udp_connect(const std::string& address, int port);
// A UDP socket bound to a local address and port, for receiving.
socket_id udp_bind(const std::string& address, int port);

// Waits up to timeout_ms (0: just looks) until the socket can be read, or
// written with for_write. 1 ready (a closed or broken connection counts as
// readable: the next receive tells which), 0 timeout, -1 error.
int socket_wait(socket_id s, bool for_write, int timeout_ms);
// Bytes received (> 0), 0 when the peer has closed the connection,
// sock_would_block or sock_failed. For UDP one datagram, cut to size.
int socket_recv(socket_id s, void* buffer, int size);
// socket_recv for a UDP socket that also tells where the datagram came from.
int socket_recv_from(socket_id s, void* buffer, int size, std::string& address, int& port);
// Bytes sent (possibly fewer than size on TCP; a UDP datagram goes whole or
// not at all), sock_would_block or sock_failed.
int socket_send(socket_id s, const void* data, int size);
// socket_send of one datagram from an unconnected UDP socket to address and port.
int socket_send_to(socket_id s, const void* data, int size, const std::string& address, int port);

// The remote or the local address and port of a socket; false when unknown.
bool socket_peer(socket_id s, std::string& address, int& port);
bool socket_local(socket_id s, std::string& address, int& port);

// Closes the socket. abort resets a TCP connection at once instead of
// lingering to deliver what is still queued.
void socket_close(socket_id s, bool abort);

// The system's short warning sound (where there is one).
void error_beep();

}  // namespace nevo::platform
