#pragma once
// Comparing file system paths as the kernel resolves them: the data root, the web root and
// the targets of copies must never overlap, whatever links or ".." a path holds.
#include <filesystem>
#include <string_view>

namespace kv {

// The database inside a data root, and so inside every copy of one.
inline constexpr std::string_view kDatabaseFile = "PRM/KELVANE.db";

// Whether `p` is `base` or lies below it; both compared as given (resolve them first).
bool path_within(const std::filesystem::path& p, const std::filesystem::path& base);

// `p` with every symbolic link and "." or ".." resolved, also where its last parts do not
// exist yet (std::filesystem::weakly_canonical); `p` itself when even that fails.
std::filesystem::path resolved(const std::filesystem::path& p);

}  // namespace kv
