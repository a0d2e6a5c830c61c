#pragma once
// Who may call the counter API: clients on the trusted networks, through a host name no
// outsider controls, and no cross-site browser requests. Pages, static files and public
// routes are open to everyone.
#include "http/response.hpp"
#include "server/network.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kv::server {

class CounterGuard {
 public:
  // `host_names`: the names besides IP literals a counter request's Host may carry
  // (lower-case): localhost, this machine's own name and the configured ones.
  explicit CounterGuard(std::vector<Network> trusted, std::vector<std::string> host_names = {})
      : trusted_(std::move(trusted)), host_names_(std::move(host_names)) {}
  // The 403 reply when the request may not reach a counter route.
  std::optional<http::Response> refuse(const http::Request& req) const;

 private:
  // A Host naming anything else could be a name an attacker's DNS points at this server
  // (DNS rebinding): the browser would then treat the counter API as the attacker's site.
  bool known_host(const http::Request& req) const;
  std::vector<Network> trusted_;
  std::vector<std::string> host_names_;
};

// The names a counter request's Host may carry besides IP literals: localhost, this
// machine's host name and `configured` (KELVANE_HOSTS), lower-cased.
std::vector<std::string> counter_host_names(const std::vector<std::string>& configured);

}  // namespace kv::server
