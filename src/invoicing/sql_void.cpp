/*
 * Builds the void flow's reads: each header under an invoice number, and the void log, either all
 * of it or one invoice's.
 */
#include "invoicing/sql_void.hpp"

namespace kv::invoicing::sql {

store::Statement headers_under(const std::string& number) {
  return {"SELECT sale_id, status FROM sales_history WHERE invoice_number = ?", {number}};
}

store::Statement voids(const std::string& invoice) {
  store::Statement q{"SELECT invoice_number, reason, clerk_id, at FROM kv_voids", {}};
  // An empty invoice adds no filter.
  if (!invoice.empty()) {
    q.sql += " WHERE invoice_number = ?";
    q.params.push_back(invoice);
  }
  q.sql += " ORDER BY at DESC, invoice_number DESC LIMIT 1000";
  return q;
}

}  // namespace kv::invoicing::sql
