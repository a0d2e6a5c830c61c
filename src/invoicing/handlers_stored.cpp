// The stored-invoice search: held invoices with everything the screen needs to reload one.
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/sql.hpp"
#include "store/db.hpp"
#include "store/keys.hpp"

#include <string>

namespace kv::invoicing {

http::Response handleStoredInvoicesSearch(const http::Request& req) {
  store::Lease conn = store::db()->acquire();
  auto found = store::read_rows(
      conn, sql::stored_search(to_upper(trim(req.param("query"))), store::customer_keys(conn).join),
      sql::read_stored_header);
  if (!found.ok()) return http::failed_listing("STORED INVOICE SEARCH ERROR", found.error);

  json::array reply;
  for (sql::StoredHeader& h : found.rows) {
    // A line that cannot be read is left out; a failed query leaves the invoice without
    // lines.
    auto lines = store::read_rows(
        conn, sql::stored_lines(h.sale_id), sql::read_stored_line,
        [](const std::string& error) { logf(">> WARNING: SILENT ITEM DROP CAUGHT - {}", error); });
    if (lines.ok()) h.invoice.items = std::move(lines.rows);
    reply.push_back(json::to_json(h.invoice));
  }
  return http::json_reply(reply);
}

}  // namespace kv::invoicing
