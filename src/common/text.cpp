/*
 * ASCII-only letter case and Unicode white space over UTF-8 bytes. space_length decodes the one-,
 * two- or three-byte rune at an index and matches it against the white space code points. trim
 * uses it to strip runs from the front, then works backward from the end. iequals and cut_bytes
 * also work on bytes.
 */
#include "common/text.hpp"

#include <algorithm>
#include <cstdint>

namespace kv {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

std::string to_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Precondition: i < s.size(), since s[i] is read unchecked. Only runes of up to three bytes are
// decoded. A four-byte lead byte, a short tail or a bad continuation byte gives 0.
std::size_t space_length(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto cp = [&](std::size_t n) -> std::uint32_t {
    if (i + n > s.size()) return 0;
    std::uint32_t r = c & (n == 2 ? 0x1Fu : 0x0Fu);
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0u) != 0x80u) return 0;
      r = (r << 6) | (b & 0x3Fu);
    }
    return r;
  };
  if ((c & 0xE0u) == 0xC0u) {
    const std::uint32_t r = cp(2);
    return (r == 0x85 || r == 0xA0) ? 2 : 0;
  }
  if ((c & 0xF0u) == 0xE0u) {
    const std::uint32_t r = cp(3);
    const bool space = r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 ||
                       r == 0x202F || r == 0x205F || r == 0x3000;
    return space ? 3 : 0;
  }
  return 0;
}

std::string trim(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = space_length(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  // White space runes are at most three bytes long.
  for (bool cut = true; cut && !s.empty();) {
    cut = false;
    // Trying 1, 2, then 3 bytes from the end finds the lead byte of the last rune. For a trailing
    // U+3000, n=1 and n=2 land on continuation bytes and give 0, while n=3 decodes it and returns
    // 3.
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (space_length(s, s.size() - n) == n) {
        s.remove_suffix(n);
        cut = true;
        break;
      }
    }
  }
  return std::string(s);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string cut_bytes(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, std::min(n, s.size())));
}

}  // namespace kv
