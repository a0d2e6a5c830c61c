/*
 * Keeps replies in kv_idempotency_keys under a route and client key: find creates the table when
 * missing and reads a kept reply, request_hash fingerprints a body, and remember purges expired
 * rows before inserting a new one. remember does not create the table, so it relies on find or
 * ensure_table having run first on that connection.
 */
#include "store/idempotency.hpp"

#include "store/columns.hpp"

#include <fmt/format.h>
#include <boost/uuid/detail/sha1.hpp>

namespace kv::store::idempotency {

namespace {

// Who sent the key: a table kept from before it has the column added.
constexpr ColumnFact kOwner[] = {{"kv_idempotency_keys", "owner", "TEXT"}};

}  // namespace

void ensure_table(Lease& conn) {
  conn.exec(
      "CREATE TABLE IF NOT EXISTS kv_idempotency_keys (route TEXT NOT NULL, key TEXT NOT NULL, "
      "request_hash TEXT NOT NULL, status INTEGER NOT NULL, content_type TEXT NOT NULL, "
      "body TEXT NOT NULL, created_at INTEGER NOT NULL, owner TEXT, PRIMARY KEY (route, key))");
  // Adds the owner column to a table created before that column existed; the CREATE result is
  // ignored.
  ensure_columns(conn, kOwner);
}

std::string request_hash(std::string_view body) {
  boost::uuids::detail::sha1 sha;
  sha.process_bytes(body.data(), body.size());
  boost::uuids::detail::sha1::digest_type digest;
  sha.get_digest(digest);
  std::string hex;
  // Each of the five 32-bit digest words becomes eight zero-padded hex digits (0x1a gives
  // "0000001a"), so the hash is always 40 characters.
  for (unsigned int word : digest) hex += fmt::format("{:08x}", word);
  return hex;
}

One<Entry> find(Lease& conn, std::string_view route, const std::string& key) {
  // A table that cannot be created fails the lookup below, which reports it.
  ensure_table(conn);
  One<Entry> found;
  auto c = conn.query(
      "SELECT request_hash, status, content_type, body, owner FROM kv_idempotency_keys "
      "WHERE route = ? AND key = ?",
      {std::string(route), key});
  if (c.next()) {
    const Row& row = c.row();
    Entry e;
    // NULL columns fall back to empty text or status 0; owner alone stays optional, so a NULL
    // owner remains distinguishable.
    e.request_hash = row.text(0).value_or("");
    e.reply.status = static_cast<int>(row.integer(1).value_or(0));
    e.reply.content_type = row.text(2).value_or("");
    e.reply.body = row.text(3).value_or("");
    e.owner = row.text(4);
    found.value = std::move(e);
  }
  // Checked after next(), which returns false both at the end and on an error.
  if (!c.ok()) found.error = c.error();
  return found;
}

ExecResult remember(Lease& conn, std::string_view route, const std::string& key,
                    const std::string& owner, const std::string& request_hash, const Reply& reply,
                    std::int64_t now_seconds) {
  // With now_seconds 100000 the cutoff is 13600; a failed purge returns before the insert runs.
  if (auto purged = conn.exec("DELETE FROM kv_idempotency_keys WHERE created_at < ?",
                              {now_seconds - kKeepSeconds});
      !purged)
    return purged;
  // A second insert for the same route and key violates the primary key and fails.
  return conn.exec(
      "INSERT INTO kv_idempotency_keys (route, key, request_hash, status, content_type, body, "
      "created_at, owner) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {std::string(route), key, request_hash, std::int64_t{reply.status}, reply.content_type,
       reply.body, now_seconds, owner});
}

}  // namespace kv::store::idempotency
