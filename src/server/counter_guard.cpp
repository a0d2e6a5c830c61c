// The counter API's check of client, Host and origin.
#include "server/counter_guard.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "server/cross_site.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>

namespace kv::server {

std::vector<std::string> counter_host_names(const std::vector<std::string>& configured) {
  std::vector<std::string> names{"localhost"};
  // The zeroed array and the size minus one keep a final zero byte, so a cut name still ends; an
  // empty name is not added.
  std::array<char, 256> own{};  // a host name is at most 64 bytes on Linux
  if (::gethostname(own.data(), own.size() - 1) == 0 && own[0] != '\0')
    names.push_back(to_lower(own.data()));
  for (const std::string& name : configured) names.push_back(to_lower(trim(name)));
  return names;
}

bool CounterGuard::known_host(const http::Request& req) const {
  const std::string host = req.header("Host");
  // Browsers always send one: a request without one names nothing to rebind.
  if (host.empty()) return true;
  // A Host that does not parse as an authority is refused; a Host without a port is read with port
  // 80.
  auto authority = parse_authority(host, "80");
  if (!authority) return false;
  const std::string_view name = authority->host;
  // A bracketed literal is accepted when the text between the brackets parses as an address.
  if (name.starts_with('[')) return parse_address(name.substr(1, name.size() - 2)).has_value();
  // A name holding '%' is never taken as an IPv4 literal; such names, and any other name that is
  // not an IPv4 literal, must appear in host_names_.
  if (name.find('%') == std::string_view::npos) {
    if (auto ip = parse_address(name); ip && ip->v4) return true;
  }
  return std::find(host_names_.begin(), host_names_.end(), name) != host_names_.end();
}

std::optional<http::Response> CounterGuard::refuse(const http::Request& req) const {
  // Refusals for the peer address or a cross-site request are not logged; only a Host refusal is
  // logged, with the Host cut to 255 bytes.
  if (!in_any(trusted_, req.remote_ip()) || cross_site(req))
    return http::http_error(403, "FORBIDDEN");
  if (!known_host(req)) {
    logf(
        ">> HOST REFUSED: [{}] from [{}] is not an IP address, localhost, this machine's name "
        "or a name of KELVANE_HOSTS",
        cut_bytes(req.header("Host"), 255), req.remote_ip());
    return http::http_error(403, "FORBIDDEN");
  }
  return std::nullopt;
}

}  // namespace kv::server
