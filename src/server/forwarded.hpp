#pragma once
// The client behind a trusted reverse proxy, read from X-Forwarded-For.
#include "http/request.hpp"
#include "server/network.hpp"

#include <string>
#include <vector>

namespace kv::server {

// Who a request came from behind a trusted reverse proxy.
struct Forwarded {
  bool via_proxy = false;  // the peer is one of the trusted proxies
  // The right-most X-Forwarded-For address that is not itself a trusted proxy; empty when
  // the peer is no trusted proxy, or when it is one but names no usable client (no
  // header, or a hop that does not read as an address where the client should be).
  std::string client;
  bool refused() const { return via_proxy && client.empty(); }
};
Forwarded forwarded_client(const http::Request& req, const std::vector<Network>& proxies);

}  // namespace kv::server
