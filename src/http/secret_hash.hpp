#pragma once
// Salted, deliberately slow hashes of the clerks' PINs and passwords (Argon2id), so a copy
// of the database does not give them away.
#include <optional>
#include <string>
#include <string_view>

namespace kv::http {

// The self-describing hash text (algorithm, limits, salt, digest); nullopt when the
// hashing itself fails (out of memory).
std::optional<std::string> hash_secret(std::string_view secret);

// Whether `secret` is the one `stored` was made from. The library's check: its time does
// not depend on how much of the digest matches. A malformed `stored` matches nothing.
bool verify_secret(const std::string& stored, std::string_view secret);

// A hash no secret matches in practice, checked against when the account is unknown so
// that an unknown ID takes as long to refuse as a wrong PIN.
const std::string& decoy_hash();

}  // namespace kv::http
