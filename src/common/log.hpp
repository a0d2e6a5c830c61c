#pragma once
// The process log: standard error, each line prefixed with the local date and time
// (YYYY/MM/DD HH:MM:SS and a blank) and ended with one line feed.
#include <fmt/format.h>

#include <string_view>

namespace kv {

// Writes one log line; a trailing line feed in `line` is not doubled.
void log_line(std::string_view line);

template <class... Args>
void logf(fmt::format_string<Args...> f, Args&&... args) {
  log_line(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace kv
