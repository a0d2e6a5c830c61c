#pragma once
// Dates as the ledger writes them, and the clock readings identifiers are made from.
#include <chrono>
#include <cstdint>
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

}  // namespace kv
