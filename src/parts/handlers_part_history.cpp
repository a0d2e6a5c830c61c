// /api/part/history and /api/reports/part_desc: read-only part enquiries.
#include "common/text.hpp"
#include "http/listing.hpp"
#include "http/search.hpp"
#include "ledger/keys.hpp"
#include "parts/handlers.hpp"
#include "parts/sql.hpp"
#include "store/db.hpp"
#include "store/words.hpp"

#include <string>

namespace kv::parts {

// Reads part_number first and falls back to part, each trimmed and upper-cased, so " ab12 "
// becomes "AB12"; when both are blank it replies with an empty list and never leases a connection.
http::Response handlePartHistory(const http::Request& req) {
  std::string part = to_upper(trim(req.param("part_number")));
  if (part.empty()) part = to_upper(trim(req.param("part")));
  if (part.empty()) return http::empty_list();

  auto conn = store::db()->acquire();
  // The part is bound both as an exact match and as a substring, so "AB1" also lists lines for
  // "XAB12".
  return http::paged_listing(req, conn, sql::part_history(part, ledger::customer_keys(conn).join),
                             sql::read_history_line);
}

http::Response handlePartDescReport(const http::Request& req) {
  const std::string text = to_upper(trim(req.param("q")));
  // A query longer than kMaxSearchBytes gets an empty list rather than an error.
  if (text.empty() || text.size() > http::kMaxSearchBytes) return http::empty_list();
  auto conn = store::db()->acquire();
  // words=all: the counter's lookup, every word anywhere, with the price.
  if (req.param("words") == "all") {
    return http::paged_listing(req, conn, sql::desc_words_search(store::split_words(text)),
                               sql::read_words_line, "PART DESC REPORT ERROR");
  }
  // Without words=all, the whole text is one substring matched against description or part number.
  return http::paged_listing(req, conn, sql::desc_search(text), sql::read_desc_line,
                             "PART DESC REPORT ERROR");
}

}  // namespace kv::parts
