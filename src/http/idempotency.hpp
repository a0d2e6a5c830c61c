#pragma once
// The Idempotency-Key request header of the posting routes: a request sent again under
// the same key answers the first reply instead of posting again.
#include "http/request.hpp"
#include "http/response.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kv::http {

inline constexpr std::string_view kIdempotencyHeader = "Idempotency-Key";
inline constexpr std::size_t kMaxIdempotencyKey = 128;

struct IdempotencyKey {
  std::string key;
  std::string request_hash;  // of the body
  // Who sent it: the reply kept under a key answers its own sender only.
  std::string owner;
};

// The header as sent: no key when it is absent; a 400 refusal when it is empty, longer
// than kMaxIdempotencyKey bytes or holds anything but visible ASCII. The key belongs to
// `owner` (a signed-in customer, or the client's address).
struct KeyRead {
  std::optional<IdempotencyKey> key;
  std::optional<Response> refusal;
};
KeyRead read_idempotency_key(const Request& req, std::string owner);

// The owner of a key sent from the client's address alone (a guest, a counter).
std::string address_owner(const Request& req);

// What an earlier request under the same key settles: the first reply again, 422 for a
// different body, or 409 for a key another sender used; no reply when the key is new.
// `error` when the lookup failed: refuse rather than risk posting twice. Run inside the
// posting's transaction, before it writes anything.
store::One<Response> answered_before(store::Lease& conn, std::string_view route,
                                     const std::optional<IdempotencyKey>& key);

// Keeps `reply` under the key in the posting's own transaction, so the reply and the
// posting commit together. Nothing to do without a key.
store::ExecResult remember_reply(store::Lease& conn, std::string_view route,
                                 const std::optional<IdempotencyKey>& key, const Response& reply);

}  // namespace kv::http
