#include "webstore/access.hpp"

#include "common/text.hpp"
#include "http/response.hpp"

#include <arpa/inet.h>
#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace kv::webstore {

namespace {

// Sweeps a table of entries at most once per `every`, erasing those `stale` says are.
template <class Map, class Stale>
void sweep(Map& map, Clock::time_point& last, Clock::time_point now, Clock::duration every,
           Stale stale) {
  if (now - last < every) return;
  last = now;
  std::erase_if(map, [&](const auto& entry) { return stale(entry.second); });
}

}  // namespace

std::string client_key(std::string_view ip) {
  std::array<std::uint8_t, 16> bytes{};
  const std::string text(ip);
  if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
    return text;
  std::memset(bytes.data() + 8, 0, 8);
  char out[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, bytes.data(), out, sizeof out);
  return std::string(out) + "/64";
}

bool RateLimiter::allow(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mu);
  sweep(visitors, last_sweep_, now, kIdle,
        [&](const visitor& v) { return now - v.lastSeen > kIdle; });
  auto [it, added] = visitors.try_emplace(key, visitor{now, kAllowance});
  visitor& v = it->second;
  if (now - v.lastSeen > kIdle) v.tokens = kAllowance;
  v.lastSeen = now;
  // A refused client stays at -1: the decision is the same and the count cannot wrap.
  if (v.tokens >= 0) --v.tokens;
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

bool WebSessions::expired(const Session& s, Clock::time_point now) const {
  return now - s.last_used > kIdle || now - s.created > kLifetime;
}

std::string WebSessions::issue(const std::string& customer_id, Clock::time_point now) {
  std::array<std::uint8_t, 32> random{};  // 256 bits
  for (std::size_t got = 0; got < random.size();) {
    const ssize_t n = getrandom(random.data() + got, random.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    got += static_cast<std::size_t>(n);
  }
  std::string token;
  for (std::uint8_t b : random) token += fmt::format("{:02x}", b);
  std::lock_guard lock(mu_);
  sweep(sessions_, last_sweep_, now, std::chrono::minutes(1),
        [&](const Session& s) { return expired(s, now); });
  sessions_[token] = Session{customer_id, now, now};
  return token;
}

std::optional<std::string> WebSessions::customer_of(const std::string& token,
                                                    Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  if (expired(it->second, now)) {
    sessions_.erase(it);
    return std::nullopt;
  }
  it->second.last_used = now;
  return it->second.customer_id;
}

bool LoginLockout::locked(const std::string& identifier, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = failures_.find(identifier);
  if (it == failures_.end()) return false;
  if (now - it->second.first > kWindow) {
    failures_.erase(it);
    return false;
  }
  return it->second.count >= kMaxFailures;
}

bool LoginLockout::fail(const std::string& identifier, Clock::time_point now) {
  std::lock_guard lock(mu_);
  sweep(failures_, last_sweep_, now, std::chrono::minutes(1),
        [&](const Failures& f) { return now - f.first > kWindow; });
  auto [it, added] = failures_.try_emplace(identifier, Failures{now, 0});
  Failures& f = it->second;
  if (now - f.first > kWindow) f = Failures{now, 0};
  if (f.count >= kMaxFailures) return false;  // already locked
  return ++f.count == kMaxFailures;
}

void LoginLockout::succeed(const std::string& identifier) {
  std::lock_guard lock(mu_);
  failures_.erase(identifier);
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

namespace {

// The token of "Authorization: Bearer <token>" (scheme in any case); empty without one.
std::string bearer_token(const http::Request& req) {
  const std::string auth = trim(req.header("Authorization"));
  constexpr std::string_view kScheme = "bearer ";
  if (auth.size() <= kScheme.size() ||
      !iequals(std::string_view(auth).substr(0, kScheme.size()), kScheme))
    return {};
  return trim(std::string_view(auth).substr(kScheme.size()));
}

}  // namespace

bool has_bearer(const http::Request& req) {
  return !req.header("Authorization").empty();
}

std::optional<std::string> customer_for(const http::Request& req, WebStore& store,
                                        const std::string& page_id) {
  if (has_bearer(req)) {
    const std::string token = bearer_token(req);
    if (token.empty()) return std::nullopt;
    return store.sessions.customer_of(token, Clock::now());
  }
  if (store.sessions_required) return std::nullopt;
  return page_id;
}

http::Response login_required() {
  return with_cors(http::json_error(401, "Login required"));
}

}  // namespace kv::webstore
