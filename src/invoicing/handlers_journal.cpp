// The invoice journal: the search by number, day or month and customer, and the lines of
// one invoice with its header figures.
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/sql.hpp"
#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "store/db.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kv::invoicing {

http::Response handleJournalSearch(const http::Request& req) {
  const std::string invoice = trim(req.param("invoice"));
  const std::string date = trim(req.param("date"));
  const std::string customer = trim(req.param("customer"));

  store::Lease conn = store::db()->acquire();
  const std::string key = ledger::customer_keys(conn).join;
  // A customer's few rows are read through the ledger's customer index; a common part of a
  // name (or a store file without the keys table) walks the ledger newest first as before.
  store::Rows<std::string> keys;
  bool by_keys = false;
  if (!customer.empty() && invoice.empty()) {
    keys = store::read_rows(conn, sql::journal_customer_keys(to_upper(customer), key),
                            [](store::RowReader& r) { return std::optional(r.text(0)); });
    by_keys = keys.ok() && keys.rows.size() <= static_cast<std::size_t>(sql::kJournalKeys);
  }
  return http::paged_listing(
      req, conn,
      sql::journal_search(invoice, date, to_upper(customer), key, by_keys ? &keys.rows : nullptr),
      sql::read_journal_entry, "IJE QUERY EXCEPTION");
}

http::Response handleJournalDetails(const http::Request& req) {
  const std::string invoice = trim(req.param("invoice"));
  if (invoice.empty()) return http::empty_list();

  store::Lease conn = store::db()->acquire();
  auto header = store::read_one(conn, sql::journal_header(invoice), sql::read_journal_header);
  if (!header.value) {
    logf(">> IJE METADATA ACCESSIBILITY EXCEPTION: {}", header.error);
    return http::empty_list();
  }
  auto lines = store::read_rows(conn, sql::journal_lines(invoice), ledger::read_journal_item);
  if (!lines.ok()) return http::failed_listing("IJE DETAIL SCAN EXCEPTION", lines.error);

  auto [parts, labor, delivery, subtotal] = ledger::split_lines(std::move(lines.rows));
  if (parts.empty()) parts.push_back({0, "", "NO PARTS ON RECORD", 0, 0});  // subtotal is 0

  // Each object is an encoder reply of its own (object and line feed), joined by commas.
  std::string body = "[";
  for (std::size_t n = 0; n < parts.size(); ++n) {
    const JournalItem& line = parts[n];
    json::SortedObject object;
    object["qty"] = line.qty;
    object["part_number"] = line.part_number;
    object["description"] = line.description;
    object["unit_price"] = line.unit_price;
    object["line_total"] = line.line_total;
    object["subtotal"] = subtotal;
    object["labor_amount"] = labor;
    object["delivery_amount"] = delivery;
    object["tax_amount"] = header.value->tax_amount;
    object["make"] = header.value->make;
    object["model"] = header.value->model;
    object["work_desc"] = header.value->work_desc;
    object["customer_id"] = header.value->customer_id;
    object["sale_type"] = header.value->sale_type;
    if (n > 0) body += ',';
    body += json::encode(object);
  }
  body += ']';
  http::Response reply = http::empty_reply();
  reply.body = std::move(body);
  return reply;
}

}  // namespace kv::invoicing
