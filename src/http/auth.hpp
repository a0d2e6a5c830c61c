#pragma once
// Logins shared by the web store's customers and the counter's operator: random bearer
// tokens kept in memory, and the lockout that counts failed logins per account.
#include "http/request.hpp"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kv::http {

using Clock = std::chrono::steady_clock;

// Sweeps a table of entries at most once per `every`, erasing those `stale` says are.
template <class Map, class Stale>
void sweep(Map& map, Clock::time_point& last, Clock::time_point now, Clock::duration every,
           Stale stale) {
  if (now - last < every) return;
  last = now;
  std::erase_if(map, [&](const auto& entry) { return stale(entry.second); });
}

// Login identifiers longer than this are refused before any lookup, and logged cut to it.
inline constexpr std::size_t kMaxIdentifier = 64;

// Random bearer tokens (256 bits, in hex) bound to who logged in. A token expires after
// `idle` without use and, when `lifetime` is set, that long after its login; a restart
// forgets every token.
class Sessions {
 public:
  Sessions(Clock::duration idle, std::optional<Clock::duration> lifetime)
      : idle_(idle), lifetime_(lifetime) {}

  std::string issue(const std::string& who, Clock::time_point now);
  // Who the token belongs to, refreshing its idle time; nullopt when unknown or expired.
  std::optional<std::string> owner(const std::string& token, Clock::time_point now);
  // Ends the session; false when the token was not a live one.
  bool end(const std::string& token);
  // Ends every session of `who` (a deactivated clerk).
  void end_owner(const std::string& who);

 private:
  struct Session {
    std::string who;
    Clock::time_point created;
    Clock::time_point last_used;
  };
  bool expired(const Session& s, Clock::time_point now) const;
  Clock::duration idle_;
  std::optional<Clock::duration> lifetime_;
  std::mutex mu_;
  std::unordered_map<std::string, Session> sessions_;
  Clock::time_point last_sweep_{};
};

// Failed logins per account: 5 tries within 15 minutes of the first, then the account is
// locked until those 15 minutes have passed. A try is counted when it starts, under the
// lock that checks it, so a burst of concurrent logins gets exactly 5; a success clears
// the account's count.
class LoginLockout {
 public:
  static constexpr int kMaxFailures = 5;
  static constexpr auto kWindow = std::chrono::minutes(15);

  enum class Try {
    Allowed,  // go ahead
    Last,     // go ahead; a failure now locks the account
    Locked,   // refused without a check
  };
  // Counts one try against every account the identifier names (a phone may name two);
  // refused when any of them is locked, and then nothing is counted.
  Try begin(const std::vector<std::string>& accounts, Clock::time_point now);
  void succeed(const std::string& account);
  // Forgets the account's failures at once: a manager unlocking a clerk.
  void clear(const std::string& account);

 private:
  struct Failures {
    Clock::time_point first;
    int count = 0;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Failures> failures_;
  Clock::time_point last_sweep_{};
};

// The token of "Authorization: Bearer <token>" (scheme in any case); empty without one.
std::string bearer_token(const Request& req);

}  // namespace kv::http
