#pragma once
// The reply shapes handlers share: a listing (every readable row as a JSON array), a
// lookup (one record, or {"found":false}) and the {"success":true} of a write.
#include "http/response.hpp"
#include "store/row_reader.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv::http {

// How a failed listing answers: the bare "[]" of most routes, or the encoder's "[]\n".
enum class FailedListing { Bare, Encoded };

// The failed listing: logs ">> <log_tag>: <error>" (nothing when the tag is empty) and
// answers the empty list in the given form.
Response failed_listing(std::string_view log_tag, const std::string& error,
                        FailedListing form = FailedListing::Bare);

// Logs ">> <row_log>: <error>" for a row a listing leaves out as unreadable.
void log_unreadable_row(std::string_view row_log, const std::string& error);

struct ListingOptions {
  std::string_view log_tag = {};  // the failed query's log, as in failed_listing
  FailedListing form = FailedListing::Bare;
  // An unreadable row is left out, and logged as ">> <row_log>: <error>" when set.
  std::string_view row_log = {};
};

// A listing's default post-step: every decoded row, as it is.
struct EveryRow {
  template <class T>
  const T* operator()(const T& row) const {
    return &row;
  }
};

// Runs a listing statement: each row decoded by `decode(store::RowReader&)` (rows it
// leaves out or cannot read are skipped), then handed to `post(row&)`, which may adjust
// it and answers what to list for it (a pointer or optional; empty leaves the row out).
// The listed values are answered as a JSON array.
template <class Decode, class Post = EveryRow>
Response listing(store::Lease& conn, const store::Statement& st, Decode decode,
                 const ListingOptions& options, Post post = {}) {
  std::function<void(const std::string&)> unreadable;
  if (!options.row_log.empty())
    unreadable = [&options](const std::string& error) {
      log_unreadable_row(options.row_log, error);
    };
  auto found = store::read_rows(conn, st, decode, unreadable);
  if (!found.ok()) return failed_listing(options.log_tag, found.error, options.form);
  json::array rows;
  rows.reserve(found.rows.size());
  for (auto& row : found.rows) {
    if (auto listed = post(row)) rows.push_back(json::to_json(*listed));
  }
  return json_reply(rows);
}

template <class Decode>
Response listing(store::Lease& conn, const store::Statement& st, Decode decode,
                 std::string_view log_tag = {}, FailedListing form = FailedListing::Bare) {
  return listing(conn, st, decode, ListingOptions{log_tag, form, {}});
}

// A lookup's reply: the record with "found": true, or {"found":false} without one.
Response lookup_reply(std::optional<json::SortedObject> record);

// A write's reply: {"success":true}, with `fields` beside it in sorted key order.
Response success_reply(json::SortedObject fields = {});

}  // namespace kv::http
