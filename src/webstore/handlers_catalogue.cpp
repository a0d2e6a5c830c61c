// The public catalogue: a category, or a search over part numbers, cross-references and
// descriptions.
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/search.hpp"
#include "ledger/settings.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"
#include "store/words.hpp"
#include "webstore/handlers.hpp"
#include "webstore/sql.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::webstore {

http::Response handleWebInventory(const http::Request& req) {
  // Pre-flight is answered before the query is checked.
  if (req.method == "OPTIONS") return preflight("GET");
  const std::string q = req.param("q");
  if (q.empty()) return with_cors(http::json_error(400, "Search query required"));
  const std::string text = to_upper(trim(q));
  // An over-long text answers an empty list, not an error.
  if (text.size() > http::kMaxSearchBytes) return with_cors(http::json_reply(json::array()));

  store::Lease conn = store::db()->acquire();
  constexpr std::string_view kCategoryPrefix = "CAT:";
  store::Statement search;
  // The text is upper-cased first, so "cat:filters" also matches the prefix and searches the
  // category "FILTERS".
  if (text.starts_with(kCategoryPrefix)) {
    search = sql::category_search(text.substr(kCategoryPrefix.size()));
  } else {
    // A category typed exactly lists the category.
    search = store::exists(conn, sql::category_exists(text)) ? sql::category_search(text)
                                                             : sql::general_search(text);
  }
  // Both branches read rows with read_safe_part, so a category and a search reply share one row
  // shape.
  auto found = store::read_rows(conn, search, sql::read_safe_part);
  if (!found.ok()) {
    logf(">> WEB INV DB ERROR: {}", found.error);
    return with_cors(http::json_error(500, "Database error"));
  }
  return with_cors(http::json_reply(json::to_json(found.rows)));
}

namespace {

// A whole number parameter within [low, high]; `fallback` when absent or unreadable.
std::int64_t bounded(const std::string& text, std::int64_t fallback, std::int64_t low,
                     std::int64_t high) {
  std::int64_t v = fallback;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // An empty text, unreadable digits or trailing characters give `fallback`: "12x" gives the
  // default. A readable value is clamped: offset "-5" becomes 0, limit "900" becomes 500.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return fallback;
  return std::clamp(v, low, high);
}

// More words than a shopper types narrow nothing further.
constexpr std::size_t kMaxWords = 8;

}  // namespace

http::Response handleWebSearch(const http::Request& req) {
  if (req.method == "OPTIONS") return preflight("GET");
  const std::string q = req.param("q");
  if (trim(q).empty()) return with_cors(http::json_error(400, "Search query required"));
  std::vector<std::string> words;
  // Upper-casing comes before splitting. Every word is checked for length before the cap, so an
  // over-long ninth word still answers 400. Repeats are dropped, and distinct words past the
  // eighth are ignored.
  for (std::string& w : store::split_words(to_upper(q))) {
    if (w.size() > http::kMaxSearchBytes)
      return with_cors(http::json_error(400, "Search word too long"));
    if (std::find(words.begin(), words.end(), w) == words.end() && words.size() < kMaxWords)
      words.push_back(std::move(w));
  }
  const std::int64_t offset = bounded(req.param("offset"), 0, 0, 1'000'000'000);
  // Without a readable limit a page holds 48 parts.
  const std::int64_t limit = bounded(req.param("limit"), 48, 1, 500);

  store::Lease conn = store::db()->acquire();
  // The count and the page run as two queries on one lease; the count query must return a row.
  auto total = store::read_rows(conn, sql::word_search_count(words),
                                [](store::RowReader& r) { return std::optional(r.number(0)); });
  auto found = store::read_rows(conn, sql::word_search(words, offset, limit), sql::read_safe_part);
  // An empty count result is answered as a database error as well.
  if (!total.ok() || !found.ok() || total.rows.empty()) {
    logf(">> WEB INV DB ERROR: {}", !total.ok() ? total.error : found.error);
    return with_cors(http::json_error(500, "Database error"));
  }
  return with_cors(
      http::json_reply(json::SortedObject{{"offset", json::value(offset)},
                                          {"parts", json::to_json(found.rows)},
                                          {"total", json::value(total.rows.front())}}));
}

http::Response handleWebTaxRate(const http::Request& req) {
  if (req.method == "OPTIONS") return preflight("GET");
  // The rate is read from the settings on every request, so a change shows on the next cart.
  store::Lease conn = store::db()->acquire();
  return with_cors(http::json_reply(
      json::SortedObject{{"tax_rate", json::value(ledger::settings::web_tax_percent(conn))}}));
}

}  // namespace kv::webstore
