// The stored-invoice search: held invoices with everything the screen needs to reload one.
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/sql.hpp"
#include "ledger/keys.hpp"
#include "store/db.hpp"

#include <string>

namespace kv::invoicing {

http::Response handleStoredInvoicesSearch(const http::Request& req) {
  store::Lease conn = store::db()->acquire();
  return http::listing(
      conn,
      sql::stored_search(to_upper(trim(req.param("query"))), ledger::customer_keys(conn).join),
      sql::read_stored_header, {.log_tag = "STORED INVOICE SEARCH ERROR"},
      [&conn](sql::StoredHeader& h) -> const StoredInvoice* {
        // A line that cannot be read is left out; a failed query leaves the invoice
        // without lines.
        auto lines = store::read_rows(conn, sql::stored_lines(h.sale_id), sql::read_stored_line,
                                      [](const std::string& error) {
                                        logf(">> WARNING: SILENT ITEM DROP CAUGHT - {}", error);
                                      });
        if (lines.ok()) h.invoice.items = std::move(lines.rows);
        return &h.invoice;
      });
}

}  // namespace kv::invoicing
