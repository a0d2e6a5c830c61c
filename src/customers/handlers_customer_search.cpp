// /api/psi/customer_search and /api/customer/history: read-only customer enquiries.
#include "common/text.hpp"
#include "customers/handlers.hpp"
#include "customers/sql.hpp"
#include "http/listing.hpp"
#include "http/search.hpp"
#include "ledger/keys.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"

#include <string>

namespace kv::customers {

// Answers the customer search. The typed name is trimmed and upper-cased, the customers columns
// decide which query is built, and an empty text lists everyone through a windowed reply while
// other text gets one plain listing. An over-long text, an unreadable column list or no searchable
// column all answer with an empty list, not an error.
http::Response handleCustomerSearchPSI(const http::Request& req) {
  const std::string text = to_upper(trim(req.param("name")));
  // The length check comes before a connection is acquired.
  if (text.size() > http::kMaxSearchBytes) return http::empty_list();
  auto conn = store::db()->acquire();
  const store::ColumnSet columns = store::cached_columns(conn, "customers");
  if (columns.query_failed) return http::empty_list();

  const auto query = sql::customer_search(columns, text);
  if (!query) return http::empty_list();
  // Everyone, when nothing is typed: the page shows the first rows while the rest arrive.
  if (text.empty()) return http::windowed_listing(req, conn, *query, sql::read_customer_view, {});
  return http::listing(conn, *query, sql::read_customer_view);
}

http::Response handleCustomerHistory(const http::Request& req) {
  std::string id = to_upper(trim(req.param("customer_id")));
  // The id comes from customer_id, else from customer; the join column is looked up per request by
  // ledger::customer_keys.
  if (id.empty()) id = to_upper(trim(req.param("customer")));
  if (id.empty()) return http::empty_list();

  auto conn = store::db()->acquire();
  return http::paged_listing(req, conn, sql::customer_history(ledger::customer_keys(conn).join, id),
                             sql::read_history_line, {.form = http::FailedListing::Encoded});
}

}  // namespace kv::customers
