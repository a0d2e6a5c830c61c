#pragma once
#include "test_server.hpp"

#include <memory>
#include <optional>

namespace kv::test {

// One keep-alive HTTP/1.1 connection to 127.0.0.1:port, for a sequence of requests.
class HttpConnection {
 public:
  explicit HttpConnection(int port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // `extra_headers` are whole header lines, each ending in CRLF.
  HttpResponse request(std::string_view method, std::string_view target, std::string_view body = {},
                       std::string_view extra_headers = {});
  HttpResponse get(std::string_view target) { return request("GET", target); }
  // As request(), but a closed connection or a cut reply is no test failure: nullopt, as
  // when the server is killed under the client.
  std::optional<HttpResponse> try_request(std::string_view method, std::string_view target,
                                          std::string_view body = {},
                                          std::string_view extra_headers = {});

 private:
  std::optional<HttpResponse> exchange_one(std::string_view method, std::string_view target,
                                           std::string_view body, std::string_view extra_headers,
                                           std::string& failure);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sends `bytes` to 127.0.0.1:port on a fresh connection and reads one reply.
HttpResponse exchange(int port, std::string_view bytes);
// Sends `bytes` and reads replies until the server closes the connection.
std::vector<HttpResponse> exchange_all(int port, std::string_view bytes);

}  // namespace kv::test
