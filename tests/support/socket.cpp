/*
 * Wraps one blocking TCP socket to the loopback address, over IPv4 or IPv6. The constructor sets
 * send and receive timeouts and TCP_NODELAY before connecting, and records the result in
 * connected_; a failed socket() leaves fd_ negative and connected_ false. receive maps each recv
 * result to data, a timeout or a close, and closed_by_peer peeks without blocking.
 */
#include "support/socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kv::test {

Socket::Socket(int port, const SocketOptions& options)
    : fd_(::socket(options.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0)) {
  if (fd_ < 0) return;
  const auto ms = options.timeout.count();
  // The timeout is split into seconds and microseconds: 60000 ms gives 60 s and 0 µs, and 1500 ms
  // gives 1 s and 500000 µs.
  const timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // Pieces a test sends apart must leave apart, not wait for the previous one's ACK.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const auto net_port = htons(static_cast<std::uint16_t>(port));
  if (options.ipv6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = net_port;
    addr.sin6_addr = in6addr_loopback;
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = net_port;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

bool Socket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // A failed or timed-out send gives false; MSG_NOSIGNAL turns a closed peer into an error
    // instead of SIGPIPE.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Socket::Received Socket::receive(std::string& into) {
  char buf[16384];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n > 0) {
    into.append(buf, static_cast<std::size_t>(n));
    return Received::Data;
  }
  // An expired SO_RCVTIMEO shows up as EAGAIN or EWOULDBLOCK. An orderly close and any other error
  // both count as Closed.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::TimedOut;
  return Received::Closed;
}

bool Socket::closed_by_peer() {
  char c;
  // Peeks one byte without consuming it or blocking. Waiting data, or nothing yet, gives false; a
  // close or a hard error gives true.
  const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace kv::test
