// The invoice journal: the search by number, day or month and customer, and the lines of
// one invoice with its header figures.
#include "common/format.hpp"
#include "common/log.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/queries.hpp"
#include "invoicing/records.hpp"
#include "store/db.hpp"
#include "store/keys.hpp"
#include "store/ledger.hpp"
#include "store/row_reader.hpp"
#include "store/schema.hpp"

#include <string>
#include <vector>

namespace kv::invoicing {

http::Response handleJournalSearch(const http::Request& req) {
  const std::string invoice = trim(req.param("invoice"));
  const std::string date = trim(req.param("date"));
  const std::string customer = trim(req.param("customer"));

  store::Lease conn = store::db()->acquire();
  const queries::Query q =
      queries::journal_search(invoice, date, to_upper(customer),
                              store::customer_join_key(store::tableColumns(conn, "customers")));
  auto c = conn.query(q.sql, q.params);
  json::array reply;
  while (c.next()) {
    store::RowReader r(c.row());
    JournalEntry e{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.number(6)};
    if (r.ok()) reply.push_back(to_json(e));
  }
  if (!c.ok()) {
    logf(">> IJE QUERY EXCEPTION: {}", c.error());
    return http::empty_list();
  }
  return http::json_reply(reply);
}

namespace {

struct DetailLine {
  double qty;
  std::string part_number;
  std::string description;
  double unit_price;
  double line_total;
};

}  // namespace

http::Response handleJournalDetails(const http::Request& req) {
  const std::string invoice = trim(req.param("invoice"));
  if (invoice.empty()) return http::empty_list();

  store::Lease conn = store::db()->acquire();
  std::string make, model, work_desc;
  double tax = 0;
  {
    const queries::Query q = queries::journal_header(invoice);
    auto c = conn.query(q.sql, q.params);
    if (!c.next()) {
      logf(">> IJE METADATA ACCESSIBILITY EXCEPTION: {}",
           c.ok() ? std::string("sql: no rows in result set") : c.error());
      return http::empty_list();
    }
    // Number, date and total are not shown, but a header they cannot be read from is
    // unreadable all the same.
    store::RowReader r(c.row());
    r.text(0);
    r.text(1);
    make = r.text(2);
    model = r.text(3);
    work_desc = r.text(4);
    r.number(5);
    tax = r.number(6);
    if (!r.ok()) {
      logf(">> IJE METADATA ACCESSIBILITY EXCEPTION: {}", r.error());
      return http::empty_list();
    }
  }

  std::vector<DetailLine> parts;
  double labor = 0, delivery = 0, subtotal = 0;
  {
    const queries::Query q = queries::journal_lines(invoice);
    auto c = conn.query(q.sql, q.params);
    while (c.next()) {
      store::RowReader r(c.row());
      DetailLine line{r.number(0), r.text(1), r.text(2), r.number(3), r.number(4)};
      if (!r.ok()) continue;
      // A later labour or delivery line replaces the amount; they are not added.
      if (line.part_number == ledger::kLabor) {
        labor = line.line_total;
      } else if (line.part_number == ledger::kDelivery) {
        delivery = line.line_total;
      } else {
        subtotal += line.line_total;
        parts.push_back(std::move(line));
      }
    }
    if (!c.ok()) {
      logf(">> IJE DETAIL SCAN EXCEPTION: {}", c.error());
      return http::empty_list();
    }
  }
  if (parts.empty()) parts.push_back({0, "", "NO PARTS ON RECORD", 0, 0});  // subtotal is 0

  // Each object is an encoder reply of its own (object and line feed), joined by commas.
  std::string body = "[";
  for (std::size_t n = 0; n < parts.size(); ++n) {
    const DetailLine& line = parts[n];
    json::Map object;
    object["qty"] = line.qty;
    object["part_number"] = line.part_number;
    object["description"] = line.description;
    object["unit_price"] = line.unit_price;
    object["line_total"] = line.line_total;
    object["subtotal"] = subtotal;
    object["labor_amount"] = labor;
    object["delivery_amount"] = delivery;
    object["tax_amount"] = tax;
    object["make"] = make;
    object["model"] = model;
    object["work_desc"] = work_desc;
    auto encoded = json::encode(object);
    if (!encoded) return http::json_reply(object);  // the encoder's error reply
    if (n > 0) body += ',';
    body += *encoded;
  }
  body += ']';
  http::Response reply = http::empty_reply();
  reply.body = std::move(body);
  return reply;
}

}  // namespace kv::invoicing
