#include "common/log.hpp"

#include "common/clock.hpp"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace kv {

std::string log_escape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += fmt::format("\\x{:02x}", u);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void log_line(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::string out = log_timestamp(std::chrono::system_clock::now());
  out.reserve(out.size() + line.size() + 2);
  out.push_back(' ');
  out.append(line);
  out.push_back('\n');
  // One write(2) per line keeps concurrent lines whole without a lock; the loop only
  // runs again for a signal or a short write to a pipe.
  const char* p = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(2, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace kv
