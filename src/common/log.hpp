#pragma once
// The process log: standard error, each line prefixed with the local date and time
// (YYYY/MM/DD HH:MM:SS and a blank) and ended with one line feed.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <type_traits>

namespace kv {

// Writes one log line; a trailing line feed in `line` is not doubled.
void log_line(std::string_view line);

// A value written into a log line with its line breaks and other control characters
// escaped (\n, \r, \t, \xHH), so no value can start a line of its own.
std::string log_escape(std::string_view value);

namespace detail {
template <class T>
decltype(auto) log_value(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>)
    return log_escape(std::string_view(v));
  else
    return (v);
}
}  // namespace detail

// Formats one log line. The format's own text is written as it is; every text argument
// goes through log_escape.
template <class... Args>
void logf(fmt::format_string<Args...> f, Args&&... args) {
  log_line(fmt::vformat(fmt::string_view(f), fmt::make_format_args(detail::log_value(args)...)));
}

}  // namespace kv
