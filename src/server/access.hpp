#pragma once
// Who may call the counter API: clients on the trusted networks, through a host name no
// outsider controls, and no cross-site browser requests. Pages, static files and public
// routes are open to everyone.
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
  // `host_names`: the names besides IP literals a counter request's Host may carry
  // (lower-case): localhost, this machine's own name and the configured ones.
  explicit CounterGuard(std::vector<Network> trusted, std::vector<std::string> host_names = {})
      : trusted_(std::move(trusted)), host_names_(std::move(host_names)) {}
  // The 403 reply when the request may not reach a counter route.
  std::optional<http::Response> refuse(const http::Request& req) const;

 private:
  bool trusted_peer(const http::Request& req) const;
  // A Host naming anything else could be a name an attacker's DNS points at this server
  // (DNS rebinding): the browser would then treat the counter API as the attacker's site.
  bool known_host(const http::Request& req) const;
  std::vector<Network> trusted_;
  std::vector<std::string> host_names_;
};

// The names a counter request's Host may carry besides IP literals: localhost, this
// machine's host name and `configured` (KELVANE_HOSTS), lower-cased.
std::vector<std::string> counter_host_names(const std::vector<std::string>& configured);

// The counter routes that write (every one but the sale's posting and storing) and those
// that copy or expose the whole database: restore, backup, database scan, settings,
// opening balance, part and customer saves and deletes, counts, purchase orders and
// receipts, pickup tickets, the replacement of a posted invoice and the web-order cancel.
// Each call is logged with its operator (or "no session") and client; with operator
// sessions required, a call without a live operator token is refused 401 before its
// handler runs.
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

// A browser request sent from a page of another origin than the server's own: by its
// Origin or Sec-Fetch-Site, or, when a browser sent neither, by its Referer.
bool cross_site(const http::Request& req);

}  // namespace kv::server
