#pragma once
// The reply shapes of the enquiry routes, written once: a listing (every readable row as
// a JSON array) and a lookup (one record, or {"found":false}).
#include "http/response.hpp"
#include "store/row_reader.hpp"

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

// Runs a listing statement: each row decoded by `decode(store::RowReader&)` (rows it
// leaves out or cannot read are skipped) and answered as a JSON array.
template <class Decode>
Response listing(store::Lease& conn, const store::Statement& st, Decode decode,
                 std::string_view log_tag = {}, FailedListing form = FailedListing::Bare) {
  auto found = store::read_rows(conn, st, decode);
  if (!found.ok()) return failed_listing(log_tag, found.error, form);
  json::array rows;
  rows.reserve(found.rows.size());
  for (const auto& row : found.rows) rows.push_back(json::to_json(row));
  return json_reply(rows);
}

// A lookup's reply: the record with "found": true, or {"found":false} without one.
Response lookup_reply(std::optional<json::SortedObject> record);

}  // namespace kv::http
