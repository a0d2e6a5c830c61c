/*
 * Keeps login sessions in memory under random hex tokens, limits failed logins per account, and
 * parses bearer tokens. Each class guards its map with its own mutex. issue and begin also sweep
 * stale entries at most once a minute under that lock, while lookups drop expired entries as they
 * meet them.
 */
#include "http/auth.hpp"

#include "common/text.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>

namespace kv::http {

namespace {

// 32 bytes become 64 hex characters. getrandom may fill fewer bytes than asked, so the loop
// continues from `got`; an interrupted call is retried, and any other failure throws.
std::string random_token() {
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
  return token;
}

}  // namespace

// Comparisons are strict, so a session idle exactly `idle_` is still live. With no lifetime set,
// only idleness ends a session.
bool Sessions::expired(const Session& s, Clock::time_point now) const {
  return now - s.last_used > idle_ || (lifetime_ && now - s.created > *lifetime_);
}

std::string Sessions::issue(const std::string& who, Clock::time_point now) {
  // The token is drawn before taking mu_, so the random read never holds the lock.
  std::string token = random_token();
  std::lock_guard lock(mu_);
  sweep(sessions_, last_sweep_, now, std::chrono::minutes(1),
        [&](const Session& s) { return expired(s, now); });
  sessions_[token] = Session{who, now, now};
  return token;
}

std::optional<std::string> Sessions::owner(const std::string& token, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  // Erased on sight, so expiry holds even when no sweep has run since.
  if (expired(it->second, now)) {
    sessions_.erase(it);
    return std::nullopt;
  }
  // Only a successful lookup moves last_used; an expired one is gone already.
  it->second.last_used = now;
  return it->second.who;
}

bool Sessions::end(const std::string& token) {
  std::lock_guard lock(mu_);
  return sessions_.erase(token) > 0;
}

void Sessions::end_owner(const std::string& who) {
  std::lock_guard lock(mu_);
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second.who == who; });
}

LoginLockout::Try LoginLockout::begin(const std::vector<std::string>& accounts,
                                      Clock::time_point now) {
  std::lock_guard lock(mu_);
  sweep(failures_, last_sweep_, now, std::chrono::minutes(1),
        [&](const Failures& f) { return now - f.first > kWindow; });
  // This pass only checks, so a Locked answer returns before any count changes.
  for (const std::string& account : accounts) {
    auto it = failures_.find(account);
    if (it == failures_.end()) continue;
    // The window is tested again because the sweep may have skipped this minute.
    if (now - it->second.first > kWindow) {
      failures_.erase(it);
    } else if (it->second.count >= kMaxFailures) {
      return Try::Locked;
    }
  }
  Try result = Try::Allowed;
  for (const std::string& account : accounts) {
    // try_emplace keeps an existing window start. Four earlier failures make this the fifth try,
    // so the count reaches 5 and the answer is Last; a sixth try sees 5 and is Locked.
    auto [it, added] = failures_.try_emplace(account, Failures{now, 0});
    if (++it->second.count == kMaxFailures) result = Try::Last;
  }
  return result;
}

void LoginLockout::succeed(const std::string& account) {
  clear(account);
}

void LoginLockout::clear(const std::string& account) {
  std::lock_guard lock(mu_);
  failures_.erase(account);
}

std::string bearer_token(const Request& req) {
  const std::string auth = trim(req.header("Authorization"));
  constexpr std::string_view kScheme = "bearer ";
  if (auth.size() <= kScheme.size() ||
      !iequals(std::string_view(auth).substr(0, kScheme.size()), kScheme))
    return {};
  // "Bearer abc" gives "abc". A bare "Bearer " trims to six bytes, which is not longer than the
  // seven-byte scheme, so it gives empty.
  return trim(std::string_view(auth).substr(kScheme.size()));
}

}  // namespace kv::http
