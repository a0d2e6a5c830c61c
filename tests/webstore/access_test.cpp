// The in-memory tables of the logins: the limiter, the session tokens and the login lockout.
#include "webstore/access.hpp"

#include "admin/routes.hpp"
#include "server/options.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace kv::webstore {
namespace {

using namespace std::chrono_literals;

// Requests one second apart from t0 to t0+19s use up the twenty-request allowance, so the call at
// t0+20s is the first one refused for this client.
TEST(RateLimiter, TwentyRequestsThenRefusedUntilSilentForMoreThanAMinute) {
  RateLimiter limiter;
  const auto t0 = Clock::now();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(limiter.allow("10.0.0.1", t0 + i * 1s)) << i;
  EXPECT_FALSE(limiter.allow("10.0.0.1", t0 + 20s));
  // Refusals refresh lastSeen: steady retries every 60 s stay refused.
  EXPECT_FALSE(limiter.allow("10.0.0.1", t0 + 80s));
  EXPECT_FALSE(limiter.allow("10.0.0.1", t0 + 140s));
  // Another client has its own allowance.
  EXPECT_TRUE(limiter.allow("10.0.0.2", t0 + 140s));
  // After more than 60 s of silence the allowance is back.
  EXPECT_TRUE(limiter.allow("10.0.0.1", t0 + 201s));
}

// A thousand distinct clients, all seen at t0, are built as 10.0.<i/250>.<i%250>; for example,
// i=251 gives 10.0.1.1.
TEST(RateLimiter, IdleEntriesAreDropped) {
  RateLimiter limiter;
  const auto t0 = Clock::now();
  for (int i = 0; i < 1000; ++i)
    limiter.allow("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), t0);
  EXPECT_EQ(limiter.size(), 1000u);
  // A single call 61 s later from a new client removes every entry idle for more than a minute, so
  // only the caller's own entry remains.
  limiter.allow("10.9.9.9", t0 + 61s);
  EXPECT_EQ(limiter.size(), 1u);
}

// IPv4 addresses are used as keys unchanged. IPv6 addresses are keyed by their first four groups
// as a /64, so ::1 becomes ::/64 and addresses that differ only in the low 64 bits share one
// allowance.
TEST(RateLimiter, ClientKeys) {
  struct Case {
    const char* ip;
    const char* key;
  } cases[] = {
      {"192.168.1.20", "192.168.1.20"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
  };
  for (const Case& c : cases) EXPECT_EQ(client_key(c.ip), c.key) << c.ip;
}

TEST(WebSessions, TokensAreRandomBoundAndExpire) {
  WebStore store;
  http::Sessions& sessions = store.sessions;
  const auto t0 = Clock::now();
  const std::string a = sessions.issue("C1", t0);
  const std::string b = sessions.issue("C2", t0);
  EXPECT_EQ(a.size(), 64u);  // 256 bits, in hex
  EXPECT_NE(a, b);
  EXPECT_EQ(sessions.owner(a, t0 + 1min), "C1");
  EXPECT_EQ(sessions.owner(b, t0 + 1min), "C2");
  EXPECT_FALSE(sessions.owner("not-a-token", t0));
  // Idle for more than 30 minutes.
  EXPECT_FALSE(sessions.owner(b, t0 + 32min));
  // Kept alive by use, but never beyond 12 hours.
  auto t = t0 + 1min;
  // Using the token every 20 minutes keeps it inside the 30-minute idle limit. The last check, at
  // t0+11h41m, still passes, so only the 12-hour cap ends the token.
  for (; t < t0 + 12h; t += 20min) ASSERT_EQ(sessions.owner(a, t), "C1");
  EXPECT_FALSE(sessions.owner(a, t0 + 12h + 1min));
}

TEST(OperatorSessions, EightHoursIdleExpireAndLogoutEnds) {
  admin::OperatorLogins operators;
  http::Sessions& sessions = operators.sessions;
  const auto t0 = Clock::now();
  const std::string a = sessions.issue("KELVANE", t0);
  const std::string b = sessions.issue("KELVANE", t0);
  // Used every 7 hours it lives on (no overall lifetime): a working day and beyond.
  for (auto t = t0 + 7h; t < t0 + 40h; t += 7h) ASSERT_EQ(sessions.owner(a, t), "KELVANE");
  // Token b is first used at 8h, which restarts its idle clock, so at 16h+1s it has been idle just
  // over eight hours.
  EXPECT_EQ(sessions.owner(b, t0 + 8h), "KELVANE");
  EXPECT_FALSE(sessions.owner(b, t0 + 16h + 1s));
  // end returns true for a live token, and the token stops resolving afterwards. A second end on
  // the same token returns false.
  EXPECT_TRUE(sessions.end(a));
  EXPECT_FALSE(sessions.owner(a, t0 + 40h));
  EXPECT_FALSE(sessions.end(a));
}

TEST(LoginLockout, FiveTriesThenLockedUntilTheWindowPasses) {
  http::LoginLockout lockout;
  using Try = http::LoginLockout::Try;
  const auto t0 = Clock::now();
  // The first four tries are Allowed. The fifth returns Last, which tells the caller that this is
  // the final try before the lock.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(lockout.begin({"C1"}, t0 + i * 1s), Try::Allowed);
  EXPECT_EQ(lockout.begin({"C1"}, t0 + 5s), Try::Last);
  EXPECT_EQ(lockout.begin({"C1"}, t0 + 6s), Try::Locked);
  // C1 is still locked 14 minutes in and free again by 16 minutes, while C2 keeps its own count
  // throughout.
  EXPECT_EQ(lockout.begin({"C1"}, t0 + 14min), Try::Locked);
  EXPECT_EQ(lockout.begin({"C2"}, t0 + 14min), Try::Allowed);
  EXPECT_EQ(lockout.begin({"C1"}, t0 + 16min), Try::Allowed);
  // A success clears the count.
  for (int i = 0; i < 4; ++i) lockout.begin({"C3"}, t0);
  lockout.succeed("C3");
  // Without the reset, the first of these four tries would already be the fifth one and would
  // return Last.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lockout.begin({"C3"}, t0), Try::Allowed);
}

TEST(LoginLockout, AnIdentifierNamingTwoAccountsCountsOnBoth) {
  http::LoginLockout lockout;
  using Try = http::LoginLockout::Try;
  const auto t0 = Clock::now();
  for (int i = 0; i < 4; ++i) lockout.begin({"C1"}, t0);
  // A phone shared by C1 and C2: the fifth try on C1, the first on C2.
  EXPECT_EQ(lockout.begin({"C1", "C2"}, t0), Try::Last);
  EXPECT_EQ(lockout.begin({"C1", "C2"}, t0), Try::Locked);
  // A refused try counts nothing: C2 has used one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lockout.begin({"C2"}, t0), Try::Allowed);
  EXPECT_EQ(lockout.begin({"C2"}, t0), Try::Last);
}

TEST(LoginLockout, AConcurrentBurstGetsExactlyFiveTries) {
  http::LoginLockout lockout;
  const auto t0 = Clock::now();
  std::atomic<int> allowed = 0;
  std::atomic<bool> go = false;
  std::vector<std::thread> burst;
  for (int i = 0; i < 12; ++i) {
    burst.emplace_back([&] {
      while (!go) std::this_thread::yield();
      // Both Allowed and Last count as granted, so exactly five grants out of twelve racing
      // threads shows that each try is counted and checked as one step.
      if (lockout.begin({"C1"}, t0) != http::LoginLockout::Try::Locked) ++allowed;
    });
  }
  go = true;
  for (std::thread& t : burst) t.join();
  EXPECT_EQ(allowed, 5);
}

}  // namespace
}  // namespace kv::webstore

namespace kv::webstore {
namespace {

TEST(WebStoreOptions, OperatorSessionsAreOffUnlessRequired) {
  auto parse = [](std::vector<std::string> args, const char* env) {
    // parse_options receives an environment in which only KELVANE_OPERATOR_SESSIONS can have a
    // value.
    return server::parse_options(args, [&](const char* name) -> const char* {
      return std::string_view(name) == "KELVANE_OPERATOR_SESSIONS" ? env : nullptr;
    });
  };
  EXPECT_FALSE(parse({}, nullptr).config.operator_sessions_required);
  EXPECT_TRUE(parse({}, "required").config.operator_sessions_required);
  // An explicit command-line flag overrides the environment variable.
  EXPECT_FALSE(parse({"--operator-sessions", "off"}, "required").config.operator_sessions_required);
  EXPECT_TRUE(
      parse({"--operator-sessions", "required"}, nullptr).config.operator_sessions_required);
  EXPECT_EQ(parse({}, "yes").error,
            "KELVANE_OPERATOR_SESSIONS: operator sessions must be off or required, not \"yes\"");
  EXPECT_NE(server::usage().find("--operator-sessions MODE"), std::string::npos);
}

TEST(WebStoreOptions, SessionsAndTrustedProxies) {
  auto parse = [](std::vector<std::string> args, const char* sessions_env) {
    return server::parse_options(args, [&](const char* name) -> const char* {
      return std::string_view(name) == "KELVANE_WEB_SESSIONS" ? sessions_env : nullptr;
    });
  };
  // Required unless turned off.
  EXPECT_TRUE(parse({}, nullptr).config.web_sessions_required);
  EXPECT_FALSE(parse({}, "off").config.web_sessions_required);
  EXPECT_TRUE(parse({}, "required").config.web_sessions_required);
  EXPECT_FALSE(parse({"--web-sessions", "off"}, "required").config.web_sessions_required);
  // The --flag=value form is accepted too, and it also takes precedence over the environment.
  EXPECT_TRUE(parse({"--web-sessions=required"}, "off").config.web_sessions_required);
  EXPECT_FALSE(parse({}, "maybe").error.empty());
  // The proxy list is split on commas, and the space after each comma is trimmed.
  EXPECT_EQ(parse({"--trusted-proxies", "10.0.0.1, ::1/128"}, nullptr).config.trusted_proxies,
            (std::vector<std::string>{"10.0.0.1", "::1/128"}));
}

}  // namespace
}  // namespace kv::webstore
