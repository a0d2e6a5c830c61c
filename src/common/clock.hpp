#pragma once
// Dates as the ledger writes them, and the clock readings identifiers are made from.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

namespace kv {

using SystemTime = std::chrono::system_clock::time_point;

// Local date as MM/DD/YYYY.
std::string date_mmddyyyy(SystemTime t);
std::string today_mmddyyyy();
// Local date and time as MM/DD/YYYY HH:MM:SS (24-hour).
std::string datetime_mmddyyyy_hms(SystemTime t);
// Local time as YYYY/MM/DD HH:MM:SS (the log prefix).
std::string log_timestamp(SystemTime t);

// Nanoseconds since the Unix epoch, strictly increasing within the process: two calls
// never return the same value, so two ledger rows never share a transaction id.
std::int64_t unique_unix_nanos();
std::int64_t unix_seconds(SystemTime t);

// Local calendar pieces of a time (year as four digits, month 1-12).
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalTime local_time(SystemTime t);
// The time at a local calendar moment (mktime rules: out-of-range fields carry over).
SystemTime from_local(int year, int month, int day, int hour, int minute, int second);
// A duration as hours, minutes and seconds, the %v of log lines: 8759h59m58.5s, 1m1s,
// 0s; below one second in ms, us or ns (1.5ms).
std::string format_duration(std::chrono::nanoseconds d);

// The clock the background tasks tell time and sleep by. The system clock serves unless
// a test installs another one.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime now() = 0;
  // Waits `d` of this clock's time; false when `stop` was requested first.
  virtual bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop) = 0;
};
Clock& clock();
// Installs `c` (nullptr: the system clock again). Only before the tasks start.
void set_clock(Clock* c);

// A clock that moves only when told, for tests of the timed tasks.
class ManualClock : public Clock {
 public:
  explicit ManualClock(SystemTime start) : now_(start) {}
  SystemTime now() override;
  bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop) override;
  void advance(std::chrono::nanoseconds d);
  // Blocks until `n` sleepers wait for a time still ahead (each has done its work
  // for the times passed so far).
  void wait_for_sleepers(std::size_t n);

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  SystemTime now_;
  std::multiset<SystemTime> deadlines_;
  std::size_t ahead() const;
};

}  // namespace kv
