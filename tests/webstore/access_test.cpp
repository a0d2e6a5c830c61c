// The web store's in-memory tables: the limiter, the session tokens and the login lockout.
#include "webstore/access.hpp"

#include "server/options.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace kv::webstore {
namespace {

using namespace std::chrono_literals;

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

TEST(RateLimiter, IdleEntriesAreDropped) {
  RateLimiter limiter;
  const auto t0 = Clock::now();
  for (int i = 0; i < 1000; ++i)
    limiter.allow("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), t0);
  EXPECT_EQ(limiter.size(), 1000u);
  limiter.allow("10.9.9.9", t0 + 61s);
  EXPECT_EQ(limiter.size(), 1u);
}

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
  WebSessions sessions;
  const auto t0 = Clock::now();
  const std::string a = sessions.issue("C1", t0);
  const std::string b = sessions.issue("C2", t0);
  EXPECT_GE(a.size(), 32u);  // 128 bits or more, in hex
  EXPECT_NE(a, b);
  EXPECT_EQ(sessions.customer_of(a, t0 + 1min), "C1");
  EXPECT_EQ(sessions.customer_of(b, t0 + 1min), "C2");
  EXPECT_FALSE(sessions.customer_of("not-a-token", t0));
  // Idle for more than 30 minutes.
  EXPECT_FALSE(sessions.customer_of(b, t0 + 32min));
  // Kept alive by use, but never beyond 12 hours.
  auto t = t0 + 1min;
  for (; t < t0 + 12h; t += 20min) ASSERT_EQ(sessions.customer_of(a, t), "C1");
  EXPECT_FALSE(sessions.customer_of(a, t0 + 12h + 1min));
}

TEST(LoginLockout, FiveFailuresLockUntilTheWindowPasses) {
  LoginLockout lockout;
  const auto t0 = Clock::now();
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(lockout.fail("C1", t0 + i * 1s));
  EXPECT_FALSE(lockout.locked("C1", t0 + 5s));
  EXPECT_TRUE(lockout.fail("C1", t0 + 5s));   // the fifth locks, once
  EXPECT_FALSE(lockout.fail("C1", t0 + 6s));  // no second lock
  EXPECT_TRUE(lockout.locked("C1", t0 + 14min));
  EXPECT_FALSE(lockout.locked("C2", t0 + 14min));
  EXPECT_FALSE(lockout.locked("C1", t0 + 16min));
  // A success clears the count.
  for (int i = 0; i < 4; ++i) lockout.fail("C3", t0);
  lockout.succeed("C3");
  EXPECT_FALSE(lockout.fail("C3", t0));
  EXPECT_FALSE(lockout.locked("C3", t0));
}

}  // namespace
}  // namespace kv::webstore

namespace kv::webstore {
namespace {

TEST(WebStoreOptions, SessionsAndTrustedProxies) {
  auto parse = [](std::vector<std::string> args, const char* sessions_env) {
    return server::parse_options(args, [&](const char* name) -> const char* {
      return std::string_view(name) == "KELVANE_WEB_SESSIONS" ? sessions_env : nullptr;
    });
  };
  EXPECT_FALSE(parse({}, nullptr).config.web_sessions_required);
  EXPECT_TRUE(parse({}, "required").config.web_sessions_required);
  EXPECT_FALSE(parse({"--web-sessions", "off"}, "required").config.web_sessions_required);
  EXPECT_FALSE(parse({}, "maybe").error.empty());
  EXPECT_EQ(parse({"--trusted-proxies", "10.0.0.1, ::1/128"}, nullptr).config.trusted_proxies,
            (std::vector<std::string>{"10.0.0.1", "::1/128"}));
}

}  // namespace
}  // namespace kv::webstore
