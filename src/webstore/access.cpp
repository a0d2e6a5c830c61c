/*
 * Keys and limits web store traffic, adds the CORS headers and decides which customer a route
 * answers for. rateLimitMiddleware turns the remote address into a key with client_key, then asks
 * RateLimiter::allow, which holds the limiter's mutex for one sweep, lookup and update. A refused
 * request gets 429 without CORS headers. customer_for picks the bearer token's owner when the
 * Authorization header is present, else the page's id when sessions are optional.
 */
#include "webstore/access.hpp"

#include "common/text.hpp"
#include "http/response.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace kv::webstore {

std::string client_key(std::string_view ip) {
  std::array<std::uint8_t, 16> bytes{};
  const std::string text(ip);
  // Text without ':' or that inet_pton cannot read as IPv6 is returned as it stands, so IPv4
  // addresses and unreadable text each key on their own.
  if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
    return text;
  // Zeroing the last 8 bytes keeps only the /64 prefix: "2001:db8:1:2:a:b:c:d" becomes
  // "2001:db8:1:2::" and then "2001:db8:1:2::/64".
  std::memset(bytes.data() + 8, 0, 8);
  char out[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, bytes.data(), out, sizeof out);
  return std::string(out) + "/64";
}

bool RateLimiter::allow(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mu);
  // The sweep's predicate is the same idle test as the reset below, so dropping an entry changes
  // no later decision.
  http::sweep(visitors, last_sweep_, now, kIdle,
              [&](const visitor& v) { return now - v.lastSeen > kIdle; });
  auto [it, added] = visitors.try_emplace(key, visitor{now, kAllowance});
  visitor& v = it->second;
  // Past kIdle an entry starts over with the full allowance, just as a new one would.
  if (now - v.lastSeen > kIdle) v.tokens = kAllowance;
  v.lastSeen = now;
  // A refused client stays at -1: the decision is the same and the count cannot wrap.
  if (v.tokens >= 0) --v.tokens;
  // Counting from 20, the 20th request leaves 0 and passes; the 21st goes to -1 and is refused.
  return v.tokens >= 0;
}

std::size_t RateLimiter::size() const {
  std::lock_guard lock(mu);
  return visitors.size();
}

http::Handler rateLimitMiddleware(std::shared_ptr<RateLimiter> limiter, http::Handler next) {
  return [limiter = std::move(limiter), next = std::move(next)](const http::Request& req) {
    if (!limiter->allow(client_key(req.remote_ip()), Clock::now()))
      return http::json_error(429, "Rate limit exceeded");
    return next(req);
  };
}

http::Response with_cors(http::Response r) {
  r.set_header("Access-Control-Allow-Origin", "*");
  return r;
}

http::Response preflight(std::string_view methods, std::string_view headers) {
  http::Response r = with_cors(http::empty_reply());
  r.set_header("Access-Control-Allow-Methods", std::string(methods));
  if (!headers.empty()) r.set_header("Access-Control-Allow-Headers", std::string(headers));
  return r;
}

bool is_preflight(const http::Request& req) {
  return req.method == "OPTIONS" && !req.header("Access-Control-Request-Method").empty();
}

bool has_bearer(const http::Request& req) {
  return !req.header("Authorization").empty();
}

std::optional<std::string> customer_for(const http::Request& req, WebStore& store,
                                        const std::string& page_id) {
  if (has_bearer(req)) {
    const std::string token = http::bearer_token(req);
    // A present header without a readable token refuses; it never falls back to page_id.
    if (token.empty()) return std::nullopt;
    return store.sessions.owner(token, Clock::now());
  }
  if (store.sessions_required) return std::nullopt;
  // page_id may be empty here; the callers reject an empty id themselves.
  return page_id;
}

http::Response login_required() {
  return with_cors(http::json_error(401, "Login required"));
}

}  // namespace kv::webstore
