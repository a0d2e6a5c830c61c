#pragma once
// The clerk accounts' PIN check, shared by the login and the clerk routes.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv::admin {

// A PIN or password: 4 to 128 bytes once trimmed.
inline constexpr std::size_t kMinSecret = 4;
inline constexpr std::size_t kMaxSecret = 128;

// Whether `secret` (trimmed) is the PIN of the active clerk `id`. An unknown or inactive
// ID is checked against a decoy, so that it takes as long to refuse as a wrong PIN.
bool clerk_secret_ok(const std::string& id, std::string_view secret);

}  // namespace kv::admin
