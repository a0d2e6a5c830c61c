#pragma once
// What the search routes accept as a search text.
#include <cstddef>

namespace kv::http {

// Longest search text a search route looks for; a longer one matches nothing (no part
// number or name comes near it, and SQLite refuses LIKE patterns past 50,000 bytes).
inline constexpr std::size_t kMaxSearchBytes = 256;

}  // namespace kv::http
