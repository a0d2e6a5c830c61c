#include "common/clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace kv {
namespace {

// Local time is taken from TZ; each test that needs a zone sets one and restores it.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

SystemTime at_unix(std::int64_t secs, std::int64_t millis = 0) {
  return SystemTime(std::chrono::seconds(secs) + std::chrono::milliseconds(millis));
}

TEST(Clock, LocalDateTexts) {
  struct Case {
    const char* tz;
    std::int64_t unix;
    const char* date;
    const char* datetime;
    const char* log;
  } cases[] = {
      // 2024-03-05 07:08:09 UTC
      {"UTC0", 1709622489, "03/05/2024", "03/05/2024 07:08:09", "2024/03/05 07:08:09"},
      {"EST5", 1709622489, "03/05/2024", "03/05/2024 02:08:09", "2024/03/05 02:08:09"},
      // 2024-01-01 03:00:00 UTC is still New Year's Eve five hours west
      {"EST5", 1704078000, "12/31/2023", "12/31/2023 22:00:00", "2023/12/31 22:00:00"},
      {"UTC0", 0, "01/01/1970", "01/01/1970 00:00:00", "1970/01/01 00:00:00"},
  };
  for (const Case& c : cases) {
    ZoneGuard zone(c.tz);
    SystemTime t = at_unix(c.unix, 999);
    EXPECT_EQ(date_mmddyyyy(t), c.date);
    EXPECT_EQ(datetime_mmddyyyy_hms(t), c.datetime);
    EXPECT_EQ(log_timestamp(t), c.log);
  }
}

TEST(Clock, UnixSecondsRoundDown) {
  EXPECT_EQ(unix_seconds(at_unix(1700000042, 999)), 1700000042);
  EXPECT_EQ(unix_seconds(at_unix(0, -1500)), -2);
}

TEST(Clock, UniqueNanosStrictlyIncreaseAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 20000;
  std::vector<std::vector<std::int64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  const std::int64_t before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      seen[t].reserve(kCalls);
      for (int i = 0; i < kCalls; ++i) seen[t].push_back(unique_unix_nanos());
    });
  }
  for (auto& th : threads) th.join();

  std::vector<std::int64_t> all;
  for (const auto& s : seen) {
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    EXPECT_EQ(std::adjacent_find(s.begin(), s.end()), s.end());
    all.insert(all.end(), s.begin(), s.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a value was repeated";
  EXPECT_GE(all.front(), before);
  // A nanosecond count of this century has 19 digits.
  EXPECT_EQ(std::to_string(all.back()).size(), 19u);
}

}  // namespace
}  // namespace kv
