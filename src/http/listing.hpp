#pragma once
// The reply shapes handlers share: a listing (every readable row as a JSON array), a
// lookup (one record, or {"found":false}) and the {"success":true} of a write.
#include "http/request.hpp"
#include "http/response.hpp"
#include "store/row_reader.hpp"

#include <cstdint>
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

// An offset or limit of a listing's query: a whole number from 0 up, or nullopt.
std::optional<std::int64_t> whole_number(std::string_view text);
// Counts every row of a statement that ends with " LIMIT <n>", as if it had none.
store::Statement count_of(const store::Statement& st);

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

// A listing cut at the LIMIT its statement ends with, which a page can walk: with an
// `offset` in the query it answers the rows from there on (at most as many) with the count
// of every row in the header X-Total-Count; without one it is `listing` as ever. An offset
// that is no whole number from 0 up is 400, JSON error "Invalid offset".
template <class Decode>
Response paged_listing(const Request& req, store::Lease& conn, const store::Statement& st,
                       Decode decode, const ListingOptions& options) {
  if (!req.has_param("offset")) return listing(conn, st, decode, options);
  const std::optional<std::int64_t> offset = whole_number(req.param("offset"));
  if (!offset) return json_error(400, "Invalid offset");
  store::Statement page = st;
  page.sql += " OFFSET ?";
  page.params.emplace_back(*offset);
  const store::Statement count = count_of(st);
  auto total =
      store::read_one(conn, count, [](store::RowReader& r) { return std::optional(r.integer(0)); });
  if (!total.value) return failed_listing(options.log_tag, total.error, options.form);
  Response r = listing(conn, page, decode, options);
  r.set_header("X-Total-Count", std::to_string(*total.value));
  return r;
}

template <class Decode>
Response paged_listing(const Request& req, store::Lease& conn, const store::Statement& st,
                       Decode decode, std::string_view log_tag = {}) {
  return paged_listing(req, conn, st, decode, ListingOptions{log_tag, FailedListing::Bare, {}});
}

// A full listing whose first rows a page shows while the rest arrive: with a `limit` in the
// query it answers at most that many rows, from `offset` (0 when not given); without one
// it is `listing` as ever. A limit that is no whole number from 1 up is 400, JSON error
// "Invalid limit"; an offset that is no whole number from 0 up, "Invalid offset".
template <class Decode, class Post = EveryRow>
Response windowed_listing(const Request& req, store::Lease& conn, const store::Statement& st,
                          Decode decode, const ListingOptions& options, Post post = {}) {
  if (!req.has_param("limit")) return listing(conn, st, decode, options, post);
  const std::optional<std::int64_t> limit = whole_number(req.param("limit"));
  if (!limit || *limit < 1) return json_error(400, "Invalid limit");
  const std::optional<std::int64_t> offset =
      req.has_param("offset") ? whole_number(req.param("offset")) : std::optional<std::int64_t>(0);
  if (!offset) return json_error(400, "Invalid offset");
  store::Statement window = st;
  window.sql += " LIMIT ? OFFSET ?";
  window.params.emplace_back(*limit);
  window.params.emplace_back(*offset);
  return listing(conn, window, decode, options, post);
}

// A lookup's reply: the record with "found": true, or {"found":false} without one.
Response lookup_reply(std::optional<json::SortedObject> record);

// A write's reply: {"success":true}, with `fields` beside it in sorted key order.
Response success_reply(json::SortedObject fields = {});

}  // namespace kv::http
