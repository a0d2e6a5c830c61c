#include "common/clock.hpp"

#include <atomic>
#include <ctime>

#include <fmt/format.h>

namespace kv {

namespace {

std::tm local_tm(SystemTime t) {
  std::time_t secs =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

std::int64_t now_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string date_mmddyyyy(SystemTime t) {
  std::tm tm = local_tm(t);
  return fmt::format("{:02}/{:02}/{:04}", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
}

std::string today_mmddyyyy() {
  return date_mmddyyyy(std::chrono::system_clock::now());
}

std::string datetime_mmddyyyy_hms(SystemTime t) {
  std::tm tm = local_tm(t);
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string log_timestamp(SystemTime t) {
  std::tm tm = local_tm(t);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::int64_t unique_unix_nanos() {
  // The last value handed out; a reading that does not pass it is bumped by one, so ids
  // made in the same clock tick (or after the clock steps back) stay distinct.
  static std::atomic<std::int64_t> last{0};
  std::int64_t prev = last.load(std::memory_order_relaxed);
  for (;;) {
    std::int64_t now = now_nanos();
    std::int64_t next = now > prev ? now : prev + 1;
    if (last.compare_exchange_weak(prev, next, std::memory_order_relaxed)) return next;
  }
}

std::int64_t unix_seconds(SystemTime t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace kv
