// The client behind a trusted reverse proxy.
#include "server/forwarded.hpp"

#include "common/text.hpp"

#include <iterator>
#include <string_view>

namespace kv::server {

Forwarded forwarded_client(const http::Request& req, const std::vector<Network>& proxies) {
  Forwarded out;
  if (proxies.empty() || !in_any(proxies, http::address_of(req.remote_addr))) return out;
  out.via_proxy = true;
  // Every X-Forwarded-For header in order, as one list; each proxy appends on the right.
  std::vector<std::string_view> hops;
  for (const auto& [name, value] : req.headers) {
    if (!iequals(name, "X-Forwarded-For")) continue;
    for (std::string_view rest = value; !rest.empty();) {
      const auto comma = rest.find(',');
      hops.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    auto address = canonical_address(*hop);
    if (!address) return out;  // a hop we cannot read: no client, and nothing to its left
    if (!in_any(proxies, *address) || std::next(hop) == hops.rend()) {
      out.client = std::move(*address);
      return out;
    }
  }
  return out;  // the proxy named nobody
}

}  // namespace kv::server
