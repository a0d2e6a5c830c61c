#pragma once
// What a handler sees of a request. No Beast or Asio behind this header, so handler
// folders build fast.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;     // "GET", "POST", ...
  std::string target;     // the request URI as sent: escaped path and "?query"
  std::string path;       // the decoded path
  std::string raw_query;  // after "?", undecoded
  Headers headers;
  std::string body;
  std::string remote_addr;  // "host:port", IPv6 hosts in brackets, mapped IPv4 plain
  // The client's bare address as a trusted proxy forwarded it; empty when the peer is the
  // client. remote_host and remote_ip answer with it when set.
  std::string forwarded_ip;
  // Who is signed in at the counter: the owner of the request's bearer token, set before
  // the route runs; empty when nobody is.
  std::string clerk_id;

  // Case-insensitive header lookup; empty when absent.
  std::string header(std::string_view name) const;
  // First value of a query parameter, percent-decoded; empty when absent.
  std::string param(std::string_view name) const;
  bool has_param(std::string_view name) const;
  // The client's address without its port: the text before the last colon of
  // remote_addr ("192.168.1.20", "[::1]"), or the forwarded address in that form.
  std::string remote_host() const;
  // The client's bare address: remote_host without brackets or an IPv6 zone.
  std::string remote_ip() const;
};

// The host of a "host:port" remote address ("[::1]:5000" gives "::1"), without an IPv6
// zone.
std::string address_of(std::string_view remote_addr);

// Case-insensitive lookup in a header list; empty when absent.
std::string find_header(const Headers& headers, std::string_view name);

// The canonical form of a request path: rooted, no repeated slashes, no "." or ".."
// elements, a trailing slash kept.
std::string clean_path(std::string_view path);

// Splits a request target (origin or absolute form) into its decoded path and raw
// query. False when the target is unusable (not a path, or a broken escape).
bool split_target(std::string_view target, std::string& path, std::string& raw_query);

}  // namespace kv::http
