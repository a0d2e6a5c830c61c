#pragma once
// Replies kept under a client's idempotency key, so a retried posting answers what the
// first one did instead of posting twice. A key is kept for at least a day; the table
// lives in the database, so a restart keeps it.
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::store::idempotency {

inline constexpr std::int64_t kKeepSeconds = 24 * 60 * 60;

// Creates the table when missing (start-up, and a restored database from before it).
void ensure_table(Lease& conn);

// The request's fingerprint: SHA-1 of its body bytes, in hex.
std::string request_hash(std::string_view body);

struct Reply {
  int status = 0;
  std::string content_type;
  std::string body;
};
struct Entry {
  std::string request_hash;
  Reply reply;
  std::optional<std::string> owner;  // none for a key kept before owners were
};
// The entry kept under the key, none when there is none; `error` when the lookup failed.
// Run inside the writer's transaction, so a concurrent request with the same key waits
// for the first one's commit and then finds its reply.
One<Entry> find(Lease& conn, std::string_view route, const std::string& key);

// Keeps `reply` under the key, in the writer's transaction, and drops keys older than
// kKeepSeconds (an index seek; usually nothing to drop).
ExecResult remember(Lease& conn, std::string_view route, const std::string& key,
                    const std::string& owner, const std::string& request_hash, const Reply& reply,
                    std::int64_t now_seconds);

}  // namespace kv::store::idempotency
