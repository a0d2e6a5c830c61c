#pragma once
// Text helpers. Letter case is ASCII-only, as SQLite's UPPER and LOWER are; white space
// is Unicode's, as the clients' trimming is.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

char ascii_lower(char c);
char ascii_upper(char c);
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
// The length of the white space rune at s[i] (ASCII blanks, U+0085, U+00A0 and the
// Unicode spaces such as U+2003 and U+3000); 0 when there is none.
std::size_t space_length(std::string_view s, std::size_t i);
// Trims white space, as space_length knows it, from both ends.
std::string trim(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
// First `n` bytes of `s` (the stored change texts are cut by bytes, not characters).
std::string cut_bytes(std::string_view s, std::size_t n);

}  // namespace kv
