#pragma once
// What the web store keeps in memory: the per-client request limiter, the customers'
// session tokens and the count of failed logins per customer account. Each table sits
// behind its own lock, held only for one lookup and update.
#include "http/auth.hpp"
#include "http/router.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv::webstore {

using Clock = http::Clock;

// The limiter's key for a client address: the address itself, or for IPv6 its /64
// prefix ("2001:db8:1:2::/64"), since one subscriber holds a whole /64.
std::string client_key(std::string_view ip);

// 20 requests; each refused one also counts as activity, so a client must stay silent
// for more than 60 seconds to get its allowance back.
class RateLimiter {
 public:
  static constexpr int kAllowance = 20;
  static constexpr auto kIdle = std::chrono::seconds(60);

  // Takes one token for `key`; false when the client has none left.
  bool allow(const std::string& key, Clock::time_point now);
  std::size_t size() const;

 private:
  struct visitor {
    Clock::time_point lastSeen;
    int tokens = kAllowance;
  };
  mutable std::mutex mu;
  std::unordered_map<std::string, visitor> visitors;
  // An idle entry behaves as an absent one; they are dropped at most once a minute.
  Clock::time_point last_sweep_{};
};

// 429 "Rate limit exceeded" (without the web store's CORS headers) once the client's
// allowance is spent; otherwise `next`.
http::Handler rateLimitMiddleware(std::shared_ptr<RateLimiter> limiter, http::Handler next);

// The web store's state, owned by its routes.
struct WebStore {
  bool sessions_required = true;
  std::shared_ptr<RateLimiter> limiter = std::make_shared<RateLimiter>();
  // Checkouts count apart from browsing, so a crowd of orders from one client is held up
  // without starving its catalogue searches, and the other way round.
  RateLimiter checkout_limiter;
  // 30 minutes idle, 12 hours at most.
  http::Sessions sessions{std::chrono::minutes(30), std::chrono::hours(12)};
  http::LoginLockout lockout;
  // One checkout at a time: the W- number is drawn and used under it.
  std::mutex webCheckoutMutex;
};

// Every reply a web store handler writes itself may be read by a page of any origin.
http::Response with_cors(http::Response r);
// The answer to a browser's pre-flight request: 200, empty body, the CORS headers.
http::Response preflight(std::string_view methods, std::string_view headers = {});
// A pre-flight of a route that otherwise treats OPTIONS as any method: it names the
// method it asks for.
bool is_preflight(const http::Request& req);

// Who a customer route answers for. With "Authorization: Bearer <token>" it is the
// token's customer only; without one, the id the page sent (`page_id`), unless sessions
// are required. nullopt: answer 401 "Login required".
std::optional<std::string> customer_for(const http::Request& req, WebStore& store,
                                        const std::string& page_id);
bool has_bearer(const http::Request& req);
http::Response login_required();

}  // namespace kv::webstore
