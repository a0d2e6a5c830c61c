/*
 * Wraps libsodium's password hashing. hash_secret and verify_secret first make sure sodium_init
 * has run, then call crypto_pwhash_str or its verifier with the fixed interactive limits.
 */
#include "http/secret_hash.hpp"

#include <sodium.h>

#include <array>

namespace kv::http {

namespace {

// The interactive limits keep a login at the counter quick (see bench_clerks).
constexpr auto kOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr auto kMem = crypto_pwhash_MEMLIMIT_INTERACTIVE;

bool ready() {
  // The function-local static is initialized once, thread-safely, and later calls reuse that
  // result.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

std::optional<std::string> hash_secret(std::string_view secret) {
  if (!ready()) return std::nullopt;
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str(out.data(), secret.data(), secret.size(), kOps, kMem) != 0)
    return std::nullopt;
  return std::string(out.data());
}

bool verify_secret(const std::string& stored, std::string_view secret) {
  // crypto_pwhash_str output, terminator included, fits in STRBYTES, so a longer stored text
  // cannot be one.
  if (!ready() || stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(stored.c_str(), secret.data(), secret.size()) == 0;
}

const std::string& decoy_hash() {
  // Computed on first use; if hashing fails the decoy is empty, which verify_secret refuses
  // outright.
  static const std::string decoy = hash_secret("decoy, never a PIN").value_or("");
  return decoy;
}

}  // namespace kv::http
