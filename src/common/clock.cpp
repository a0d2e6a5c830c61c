/*
 * Converts and formats times in the local zone, hands out strictly increasing nanosecond ids,
 * writes durations as text, and supplies the Clock that the background tasks tell time and sleep
 * by. Every calendar conversion goes through local_tm, which floors to whole seconds and uses
 * localtime_r. clock() returns the clock stored by set_clock, or else one process-wide
 * SystemClock. ManualClock lets a test move time by hand: a test advances it, then calls
 * wait_for_sleepers until the task threads have parked on future deadlines before it advances
 * again.
 */
#include "common/clock.hpp"

#include <atomic>
#include <ctime>

#include <fmt/format.h>

namespace kv {

namespace {

// Flooring first keeps 12:00:00.9 in second 12:00:00, whatever rounding to_time_t would otherwise
// apply.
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
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and the +1900 in every formatter.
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
  // Example: last is 1000 and the clock reads 1000 again, so next is 1001. If another thread
  // stored first, compare_exchange_weak reloads prev, and the loop retries against that newer
  // value.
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

LocalTime local_time(SystemTime t) {
  std::tm tm = local_tm(t);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

SystemTime from_local(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide whether daylight time applies on that date, so a local wall-clock time
  // maps to the right instant across a change.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

namespace {

// Digits of `v` / `unit` with the fraction's trailing zeros dropped.
std::string fixed_units(std::int64_t v, std::int64_t unit) {
  // Adding `unit` before printing pads the fraction with leading zeros: v 1500000 with unit
  // 1000000 gives "1", then 1500000 → "500000" → "5", so "1.5". With unit 1000 and v 1005 it gives
  // "1.005".
  std::string out = std::to_string(v / unit);
  std::int64_t frac = v % unit;
  if (frac == 0) return out;
  std::string digits = std::to_string(unit + frac).substr(1);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return out + "." + digits;
}

}  // namespace

std::string format_duration(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // The sign is split off, so the unit choices below work on the magnitude.
  std::uint64_t u = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  const auto v = static_cast<std::int64_t>(u);
  if (u < 1000) return sign + std::to_string(v) + "ns";
  if (u < 1000000) return sign + fixed_units(v, 1000) + "us";
  if (u < 1000000000) return sign + fixed_units(v, 1000000) + "ms";
  constexpr std::int64_t kSecond = 1000000000;
  // Example: 3661.5 s gives hours 1, minutes 1, and a seconds remainder of 1.5, so "1h1m1.5s".
  // Once hours are shown, minutes are always shown too, even when zero, as in 1h0m5s.
  const std::int64_t hours = v / (3600 * kSecond);
  const std::int64_t minutes = v / (60 * kSecond) % 60;
  std::string out = sign;
  if (hours > 0) out += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  return out + fixed_units(v % (60 * kSecond), kSecond) + "s";
}

namespace {

class SystemClock : public Clock {
 public:
  SystemTime now() override { return std::chrono::system_clock::now(); }
  bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop) override {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // The predicate is never true, so wait_for returns false on both timeout and stop; the result
    // therefore rests on stop_requested alone. The local mutex and condition variable exist only
    // to give a timed wait that a stop can cut short.
    return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
  }
};

std::atomic<Clock*>& installed_clock() {
  static std::atomic<Clock*> c{nullptr};
  return c;
}

}  // namespace

// The installed pointer is read again on each call, so set_clock(nullptr) returns callers to the
// system clock.
Clock& clock() {
  static SystemClock system;
  Clock* c = installed_clock().load();
  return c != nullptr ? *c : system;
}

void set_clock(Clock* c) {
  installed_clock().store(c);
}

SystemTime ManualClock::now() {
  std::lock_guard lock(mu_);
  return now_;
}

// The deadline is registered and all waiters are notified, so wait_for_sleepers sees the new
// sleeper. Using a multiset lets two sleepers share one deadline. The entry is erased however the
// wait ends, and the notify after that lets wait_for_sleepers recount.
bool ManualClock::sleep_for(std::chrono::nanoseconds d, std::stop_token stop) {
  std::unique_lock lock(mu_);
  const SystemTime deadline = now_ + std::chrono::duration_cast<SystemTime::duration>(d);
  auto it = deadlines_.insert(deadline);
  cv_.notify_all();
  // With a stop token, wait returns the predicate's value, so a stop that arrives before the
  // deadline yields false.
  const bool due = cv_.wait(lock, stop, [&] { return now_ >= deadline; });
  deadlines_.erase(it);
  cv_.notify_all();
  return due;
}

void ManualClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  now_ += std::chrono::duration_cast<SystemTime::duration>(d);
  cv_.notify_all();
}

// Called with mu_ held. Sleepers that have woken but not yet erased their entry have deadlines at
// or before now_, so they are not counted.
std::size_t ManualClock::ahead() const {
  std::size_t n = 0;
  for (const SystemTime& t : deadlines_) n += t > now_ ? 1 : 0;
  return n;
}

// After advance, this returns only once the woken tasks have done their work and gone back to
// sleep on a later deadline.
void ManualClock::wait_for_sleepers(std::size_t n) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return ahead() >= n; });
}

}  // namespace kv
