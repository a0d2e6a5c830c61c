#pragma once
// Who may call the counter API: clients on the trusted networks, and no cross-site
// browser requests. Pages, static files and public routes are open to everyone.
#include "admin/routes.hpp"
#include "http/response.hpp"
#include "http/router.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::server {

// One CIDR block. IPv4 blocks, and IPv4-mapped IPv6 blocks, are kept as IPv4.
struct Network {
  bool v4 = true;
  std::array<std::uint8_t, 16> bytes{};
  int prefix = 0;

  // "10.0.0.0/8", "fe80::/10", or a bare address (a single host).
  static std::optional<Network> parse(std::string_view cidr);
  bool contains(std::string_view address) const;
};

class CounterGuard {
 public:
  explicit CounterGuard(std::vector<Network> trusted) : trusted_(std::move(trusted)) {}
  // The 403 reply when the request may not reach a counter route.
  std::optional<http::Response> refuse(const http::Request& req) const;

 private:
  bool trusted_peer(const http::Request& req) const;
  std::vector<Network> trusted_;
};

// The counter routes that destroy or expose the store's data: restore, backup, settings
// save, opening balance, database scan, part, customer and purchase order deletes, the
// replacement of a posted invoice and the web-order cancel. Each call is logged with its
// operator (or "no session") and client; with operator sessions required, a call without
// a live operator token is refused 401 before its handler runs.
class OperatorGuard {
 public:
  OperatorGuard() = default;
  OperatorGuard(bool required, std::shared_ptr<admin::OperatorLogins> operators)
      : required_(required), operators_(std::move(operators)) {}

  std::optional<http::Response> refuse(const http::Request& req) const;
  // Fails start-up when a guarded path is not a route of `routes` (a renamed route must
  // not silently lose its guard).
  static void check_routes(const http::Router& routes);

 private:
  bool required_ = false;
  std::shared_ptr<admin::OperatorLogins> operators_;
};

// The client behind a trusted reverse proxy: when the peer is one of `proxies`, the
// right-most X-Forwarded-For address that is not itself a trusted proxy; empty when the
// peer is not a trusted proxy or the header names no usable address.
std::string forwarded_client(const http::Request& req, const std::vector<Network>& proxies);

// A browser request sent from a page of another origin than the server's own.
bool cross_site(const http::Request& req);

}  // namespace kv::server
