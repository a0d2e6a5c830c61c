#pragma once
#include "test_server.hpp"

namespace kv::test {

// Sends `bytes` to 127.0.0.1:port on a fresh connection and reads one reply.
HttpResponse exchange(int port, std::string_view bytes);
// Sends `bytes` and reads replies until the server closes the connection.
std::vector<HttpResponse> exchange_all(int port, std::string_view bytes);

}  // namespace kv::test
