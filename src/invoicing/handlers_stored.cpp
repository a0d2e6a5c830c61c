// The stored-invoice search: held invoices with everything the screen needs to reload one.
#include "common/format.hpp"
#include "common/log.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/records.hpp"
#include "invoicing/scan.hpp"
#include "store/db.hpp"
#include "store/ledger.hpp"

#include <string>
#include <vector>

namespace kv::invoicing {

namespace {

// The part lines of one held invoice, in entry order; labour and delivery travel in the
// header's charges.
std::vector<PSIItem> stored_lines(store::Lease& conn, const std::string& sale_id) {
  std::vector<PSIItem> items;
  auto c = conn.query(
      "SELECT COALESCE(i.part_number, ''), COALESCE(i.description, ''), IFNULL(i.quantity, 0.0), "
      "IFNULL(i.sell_price, 0.0), IFNULL(i.line_total, 0.0) FROM sales_items i "
      "WHERE i.sale_id = ? AND " +
          ledger::parts_lines_filter("i") + " ORDER BY i.rowid",
      {sale_id});
  while (c.next()) {
    RowReader r(c.row());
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
  const std::string q = to_upper(trim(req.param("query")));
  std::string sql =
      "SELECT h.sale_id, h.invoice_number, h.sale_date, h.customer_id, "
      "COALESCE(c.name, 'CASH SALE'), COALESCE(h.make, ''), COALESCE(h.model, ''), "
      "COALESCE(h.work_desc, ''), COALESCE(h.sale_type, '1'), IFNULL(h.subtotal, 0.0), "
      "IFNULL(h.labor_charges, 0.0), IFNULL(h.delivery_charges, 0.0), "
      "IFNULL(h.tax_amount, 0.0), IFNULL(h.final_total, 0.0) FROM sales_history h "
      "LEFT JOIN customers c ON TRIM(UPPER(h.customer_id)) = TRIM(UPPER(c.customer_id)) "
      "WHERE h.status = 'STORED'";
  store::Params params;
  if (!q.empty()) {
    sql += " AND (UPPER(c.name) LIKE ? OR UPPER(c.phone1) LIKE ? OR UPPER(h.customer_id) LIKE ?)";
    const std::string pattern = "%" + q + "%";
    params = {pattern, pattern, pattern};
  }
  sql += " ORDER BY h.sale_date DESC, h.invoice_number DESC LIMIT 50";

  store::Lease conn = store::db()->acquire();
  struct Found {
    std::string sale_id;
    StoredInvoice invoice;
  };
  std::vector<Found> found;
  {
    auto c = conn.query(sql, params);
    while (c.next()) {
      RowReader r(c.row());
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
