#include "common/paths.hpp"

#include <algorithm>

namespace kv {

namespace fs = std::filesystem;

bool path_within(const fs::path& p, const fs::path& base) {
  // A trailing separator is an empty last part; it must not make a root look longer.
  const fs::path b = base.has_filename() ? base : base.parent_path();
  auto [at, rest] = std::mismatch(b.begin(), b.end(), p.begin(), p.end());
  return at == b.end();
}

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : out;
}

}  // namespace kv
