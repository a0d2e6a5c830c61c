// The public catalogue: a category, or a search over part numbers, cross-references and
// descriptions.
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/search.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"
#include "store/settings.hpp"
#include "webstore/handlers.hpp"
#include "webstore/sql.hpp"

#include <string>

namespace kv::webstore {

http::Response handleWebInventory(const http::Request& req) {
  if (req.method == "OPTIONS") return preflight("GET");
  const std::string q = req.param("q");
  if (q.empty()) return with_cors(http::json_error(400, "Search query required"));
  const std::string text = to_upper(trim(q));
  if (text.size() > http::kMaxSearchBytes) return with_cors(http::json_reply(json::array()));

  store::Lease conn = store::db()->acquire();
  constexpr std::string_view kCategoryPrefix = "CAT:";
  store::Statement search;
  if (text.starts_with(kCategoryPrefix)) {
    search = sql::category_search(text.substr(kCategoryPrefix.size()));
  } else {
    // A category typed exactly lists the category.
    search = store::exists(conn, sql::category_exists(text)) ? sql::category_search(text)
                                                             : sql::general_search(text);
  }
  auto found = store::read_rows(conn, search, sql::read_safe_part);
  if (!found.ok()) {
    logf(">> WEB INV DB ERROR: {}", found.error);
    return with_cors(http::json_error(500, "Database error"));
  }
  return with_cors(http::json_reply(json::to_json(found.rows)));
}

http::Response handleWebTaxRate(const http::Request& req) {
  if (req.method == "OPTIONS") return preflight("GET");
  store::Lease conn = store::db()->acquire();
  return with_cors(http::json_reply(
      json::SortedObject{{"tax_rate", json::value(store::settings::web_tax_percent(conn))}}));
}

}  // namespace kv::webstore
