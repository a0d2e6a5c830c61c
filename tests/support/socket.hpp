#pragma once
// A raw TCP connection to the server on the loopback address: bytes as a test writes
// them (split headers, pauses, many idle connections), beneath the HTTP client.
#include <chrono>
#include <string>
#include <string_view>

namespace kv::test {

struct SocketOptions {
  // Every send and receive gives up after this, so a hung server fails the test instead
  // of hanging it.
  std::chrono::milliseconds timeout{60'000};
  bool ipv6 = false;  // ::1 instead of 127.0.0.1
};

class Socket {
 public:
  enum class Received { Data, Closed, TimedOut };

  explicit Socket(int port, const SocketOptions& options = {});
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool connected() const { return connected_; }
  bool send_all(std::string_view bytes);
  // Appends what arrives to `into`.
  Received receive(std::string& into);
  // True when the server has closed its side by now; does not wait.
  bool closed_by_peer();

 private:
  int fd_;
  bool connected_ = false;
};

}  // namespace kv::test
