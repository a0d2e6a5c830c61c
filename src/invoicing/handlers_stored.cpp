// The stored-invoice search: held invoices with everything the screen needs to reload one.
#include "common/format.hpp"
#include "common/log.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/queries.hpp"
#include "invoicing/records.hpp"
#include "store/db.hpp"
#include "store/keys.hpp"
#include "store/row_reader.hpp"
#include "store/schema.hpp"

#include <string>
#include <vector>

namespace kv::invoicing {

namespace {

// The part lines of one held invoice; a line that cannot be read is left out, and a
// failed query leaves the invoice without lines.
std::vector<PSIItem> stored_lines(store::Lease& conn, const std::string& sale_id) {
  std::vector<PSIItem> items;
  const queries::Query q = queries::stored_lines(sale_id);
  auto c = conn.query(q.sql, q.params);
  while (c.next()) {
    store::RowReader r(c.row());
    PSIItem item{r.text(0), r.text(1), r.number(2), r.number(3), r.number(4)};
    if (r.ok())
      items.push_back(std::move(item));
    else
      logf(">> WARNING: SILENT ITEM DROP CAUGHT - {}", r.error());
  }
  if (!c.ok()) return {};
  return items;
}

}  // namespace

http::Response handleStoredInvoicesSearch(const http::Request& req) {
  store::Lease conn = store::db()->acquire();
  const queries::Query query =
      queries::stored_search(to_upper(trim(req.param("query"))),
                             store::customer_join_key(store::tableColumns(conn, "customers")));
  struct Found {
    std::string sale_id;
    StoredInvoice invoice;
  };
  std::vector<Found> found;
  {
    auto c = conn.query(query.sql, query.params);
    while (c.next()) {
      store::RowReader r(c.row());
      std::string sale_id = r.text(0);
      StoredInvoice inv{r.text(1),    r.text(2),    r.text(3),    r.text(4),   r.text(5),
                        r.text(6),    r.text(7),    r.text(8),    r.number(9), r.number(10),
                        r.number(11), r.number(12), r.number(13), {}};
      if (!r.ok()) continue;
      found.push_back({std::move(sale_id), std::move(inv)});
    }
    if (!c.ok()) {
      logf(">> STORED INVOICE SEARCH ERROR: {}", c.error());
      return http::empty_list();
    }
  }
  json::array reply;
  for (Found& f : found) {
    f.invoice.items = stored_lines(conn, f.sale_id);
    reply.push_back(to_json(f.invoice));
  }
  return http::json_reply(reply);
}

}  // namespace kv::invoicing
