/*
 * Handles the Idempotency-Key header of posting routes. read_idempotency_key validates the header
 * and binds it to an owner and a body hash. answered_before then looks for an earlier entry inside
 * the posting's transaction, and remember_reply stores the new reply in that same transaction.
 */
#include "http/idempotency.hpp"

#include "common/clock.hpp"
#include "common/text.hpp"
#include "store/idempotency.hpp"

#include <algorithm>
#include <chrono>

namespace kv::http {

namespace idem = store::idempotency;

std::string address_owner(const Request& req) {
  return "client " + req.remote_ip();
}

KeyRead read_idempotency_key(const Request& req, std::string owner) {
  // Presence is tested apart from the value, so a header sent empty is refused with 400 rather
  // than treated as absent.
  const bool sent = std::any_of(req.headers.begin(), req.headers.end(),
                                [](const auto& h) { return iequals(h.first, kIdempotencyHeader); });
  KeyRead read;
  if (!sent) return read;
  const std::string key = req.header(kIdempotencyHeader);
  // Allowed bytes are 0x21 to 0x7E, so spaces and control characters fail, and so do keys over 128
  // bytes.
  const bool valid = !key.empty() && key.size() <= kMaxIdempotencyKey &&
                     std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 127; });
  if (!valid) {
    read.refusal = json_error(400, "Invalid Idempotency-Key");
    return read;
  }
  read.key = IdempotencyKey{key, idem::request_hash(req.body), std::move(owner)};
  return read;
}

store::One<Response> answered_before(store::Lease& conn, std::string_view route,
                                     const std::optional<IdempotencyKey>& key) {
  store::One<Response> earlier;
  if (!key) return earlier;
  // The route is part of the lookup, so one key can be used on different routes.
  const store::One<idem::Entry> found = idem::find(conn, route, key->key);
  // A failed lookup passes on its error with no reply.
  if (!found.error.empty()) {
    earlier.error = found.error;
    return earlier;
  }
  if (!found.value) return earlier;
  // Never another sender's reply: a replayed key must not tell who ordered what, nor
  // stand in for the sender's own order.
  if (found.value->owner && *found.value->owner != key->owner) {
    earlier.value = json_error(409, "Idempotency-Key already used by another sender");
    return earlier;
  }
  // Checked after the owner, so another sender gets 409 even when its body also differs.
  if (found.value->request_hash != key->request_hash) {
    earlier.value = json_error(422, "Idempotency-Key reused with a different request");
    return earlier;
  }
  // Only status, Content-Type and body are stored, so only those are replayed.
  Response r;
  r.status = found.value->reply.status;
  r.set_header("Content-Type", found.value->reply.content_type);
  r.body = found.value->reply.body;
  earlier.value = std::move(r);
  return earlier;
}

store::ExecResult remember_reply(store::Lease& conn, std::string_view route,
                                 const std::optional<IdempotencyKey>& key, const Response& reply) {
  if (!key) return store::done();
  // Stamped with wall-clock Unix seconds, unlike the steady clock the sessions use.
  return idem::remember(conn, route, key->key, key->owner, key->request_hash,
                        {reply.status, reply.header("Content-Type"), reply.body},
                        unix_seconds(std::chrono::system_clock::now()));
}

}  // namespace kv::http
