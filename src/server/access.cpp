#include "server/access.hpp"

#include "common/json.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/auth.hpp"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace kv::server {

namespace {

constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// An IPv4 or IPv6 address; IPv4-mapped IPv6 comes back as IPv4.
std::optional<Network> parse_address(std::string_view text) {
  if (auto zone = text.find('%'); zone != std::string_view::npos) text = text.substr(0, zone);
  const std::string s(text);
  Network n;
  if (inet_pton(AF_INET, s.c_str(), n.bytes.data()) == 1) {
    n.v4 = true;
    n.prefix = 32;
    return n;
  }
  if (inet_pton(AF_INET6, s.c_str(), n.bytes.data()) != 1) return std::nullopt;
  if (std::memcmp(n.bytes.data(), kMappedPrefix, sizeof kMappedPrefix) == 0) {
    std::memmove(n.bytes.data(), n.bytes.data() + 12, 4);
    std::memset(n.bytes.data() + 4, 0, 12);
    n.v4 = true;
    n.prefix = 32;
    return n;
  }
  n.v4 = false;
  n.prefix = 128;
  return n;
}

bool prefix_equal(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b,
                  int bits) {
  const int whole = bits / 8;
  if (std::memcmp(a.data(), b.data(), whole) != 0) return false;
  const int rest = bits % 8;
  if (rest == 0) return true;
  const std::uint8_t mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

struct Authority {
  std::string host;
  std::string port;
};

// "host", "host:port", "[v6]" or "[v6]:port"; the host lower-cased, the port defaulted.
std::optional<Authority> parse_authority(std::string_view text, std::string_view default_port) {
  Authority a;
  std::string_view port;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    a.host = to_lower(text.substr(0, close + 1));
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const auto colon = text.rfind(':');
    a.host = to_lower(text.substr(0, colon));
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
  }
  if (a.host.empty()) return std::nullopt;
  a.port = port.empty() ? std::string(default_port) : std::string(port);
  return a;
}

}  // namespace

std::optional<Network> Network::parse(std::string_view cidr) {
  const auto slash = cidr.find('/');
  auto n = parse_address(trim(cidr.substr(0, slash)));
  if (!n || slash == std::string_view::npos) return n;
  const std::string_view bits = cidr.substr(slash + 1);
  int prefix = -1;
  auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
  if (ec != std::errc{} || end != bits.data() + bits.size()) return std::nullopt;
  // A mapped block was written in IPv6 terms: its first 96 bits are the mapping prefix.
  const bool mapped = n->v4 && cidr.find(':') != std::string_view::npos;
  if (mapped) prefix -= 96;
  if (prefix < 0 || prefix > (n->v4 ? 32 : 128)) return std::nullopt;
  n->prefix = prefix;
  return n;
}

bool Network::contains(std::string_view address) const {
  auto a = parse_address(address);
  return a && a->v4 == v4 && prefix_equal(a->bytes, bytes, prefix);
}

namespace {

bool in_any(const std::vector<Network>& networks, std::string_view address) {
  for (const Network& n : networks) {
    if (n.contains(address)) return true;
  }
  return false;
}

// An address in the form the log and the checks use (IPv4-mapped as plain IPv4).
std::optional<std::string> canonical_address(std::string_view hop) {
  const std::string trimmed = trim(hop);
  std::string_view text = trimmed;
  if (text.starts_with('[') && text.ends_with(']')) text = text.substr(1, text.size() - 2);
  auto a = parse_address(text);
  if (!a) return std::nullopt;
  char out[INET6_ADDRSTRLEN] = {};
  inet_ntop(a->v4 ? AF_INET : AF_INET6, a->bytes.data(), out, sizeof out);
  return std::string(out);
}

}  // namespace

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

namespace {

// The origin ("scheme://host:port") of the page a URL names; the text itself when it is
// no URL.
std::string_view origin_of(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return url;
  return url.substr(0, url.find_first_of("/?#", sep + 3));
}

}  // namespace

bool cross_site(const http::Request& req) {
  const std::string fetch_site = req.header("Sec-Fetch-Site");
  if (fetch_site == "cross-site") return true;
  std::string origin = req.header("Origin");
  // A browser that sends neither header on a request (a plain GET, an older browser)
  // still names the page it came from in the Referer.
  if (origin.empty() && fetch_site.empty()) {
    const std::string referer = req.header("Referer");
    origin = origin_of(referer);
  }
  if (origin.empty()) return false;
  // The server speaks plain HTTP, so its own origin is http:// and the Host it was sent to.
  const auto sep = origin.find("://");
  if (sep == std::string::npos) return true;  // "null" and other opaque origins
  const std::string scheme = to_lower(std::string_view(origin).substr(0, sep));
  if (scheme != "http") return true;
  auto from = parse_authority(std::string_view(origin).substr(sep + 3), "80");
  auto to = parse_authority(req.header("Host"), "80");
  return !from || !to || from->host != to->host || from->port != to->port;
}

std::vector<std::string> counter_host_names(const std::vector<std::string>& configured) {
  std::vector<std::string> names{"localhost"};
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
  auto authority = parse_authority(host, "80");
  if (!authority) return false;
  const std::string_view name = authority->host;
  if (name.starts_with('[')) return parse_address(name.substr(1, name.size() - 2)).has_value();
  if (name.find('%') == std::string_view::npos) {
    if (auto ip = parse_address(name); ip && ip->v4) return true;
  }
  return std::find(host_names_.begin(), host_names_.end(), name) != host_names_.end();
}

bool CounterGuard::trusted_peer(const http::Request& req) const {
  return in_any(trusted_, req.remote_ip());
}

std::optional<http::Response> CounterGuard::refuse(const http::Request& req) const {
  if (!trusted_peer(req) || cross_site(req)) return http::http_error(403, "FORBIDDEN");
  if (!known_host(req)) {
    logf(
        ">> HOST REFUSED: [{}] from [{}] is not an IP address, localhost, this machine's name "
        "or a name of KELVANE_HOSTS",
        cut_bytes(req.header("Host"), 255), req.remote_ip());
    return http::http_error(403, "FORBIDDEN");
  }
  return std::nullopt;
}

namespace {

bool any_method(const http::Request& /*req*/) {
  return true;
}
bool post(const http::Request& req) {
  return req.method == "POST";
}
bool del(const http::Request& req) {
  return req.method == "DELETE";
}

// A posting whose `invoice_id` names an invoice other than a held S- one deletes that
// invoice and takes back its stock and customer figures. Recalling a held invoice is the
// counter's ordinary work and stays open. The key is found as the handler binds it.
bool replaces_invoice(const http::Request& req) {
  if (req.method != "POST") return false;
  auto body = json::parse_body(req.body);
  if (!body || !body->is_object()) return false;
  const json::value* id = json::ObjectReader(body->get_object()).find("invoice_id");
  if (id == nullptr || !id->is_string()) return false;
  const std::string_view number = id->get_string();
  return !number.empty() && !number.starts_with("S-");
}

bool post_or_delete(const http::Request& req) {
  return req.method == "POST" || req.method == "DELETE";
}

struct OperatorRoute {
  std::string_view path;
  bool (*applies)(const http::Request&);
};

// Every counter write but the sale: the masters, counts, receipts, purchase orders,
// pickup tickets, settings and the ledger, and the routes that copy or expose the whole
// database. Posting a sale and storing an invoice (the counter's own work), the operator
// login itself, every read and the public web store routes stay out. The handlers write
// only on the methods named.
constexpr OperatorRoute kOperatorRoutes[] = {
    {"/api/system/xbu_restore", any_method},
    {"/api/system/xbu_backup", any_method},
    {"/api/scandb", any_method},
    {"/api/cntrl", post},
    {"/api/bf/init-ytd", post},
    {"/api/part", post_or_delete},
    {"/api/customer", post_or_delete},
    {"/api/pi", post},
    {"/api/order/submit", post},
    {"/api/orders", del},
    {"/api/inventory/receive", post},
    {"/api/pd/submit", post},
    {"/api/pd/update", post},
    {"/api/pd/delete", del},
    {"/api/invoice/psi", replaces_invoice},
    {"/api/web/orders/cancel", post},
};

}  // namespace

void OperatorGuard::check_routes(const http::Router& routes) {
  for (const OperatorRoute& d : kOperatorRoutes) {
    if (routes.find(std::string(d.path)) == nullptr)
      throw std::logic_error("guarded route not registered: " + std::string(d.path));
  }
}

std::optional<http::Response> OperatorGuard::refuse(const http::Request& req) const {
  bool guarded = false;
  for (const OperatorRoute& d : kOperatorRoutes)
    guarded = guarded || (d.path == req.path && d.applies(req));
  if (!guarded) return std::nullopt;
  std::optional<std::string> who;
  if (const std::string token = http::bearer_token(req); !token.empty() && operators_)
    who = operators_->sessions.owner(token, http::Clock::now());
  if (required_ && !who) {
    logf(">> OPERATOR LOGIN REQUIRED: [{}] {} from [{}]", req.method, req.path, req.remote_ip());
    http::Response r = http::json_error(401, "Operator login required");
    r.set_header("WWW-Authenticate", "Bearer realm=\"operator\"");
    return r;
  }
  logf(">> OPERATOR AUDIT: [{}] executed [{}] {} from [{}]", who.value_or("no session"), req.method,
       req.path, req.remote_ip());
  return std::nullopt;
}

}  // namespace kv::server
