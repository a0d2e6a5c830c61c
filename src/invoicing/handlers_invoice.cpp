// Posting and storing counter invoices.
#include "common/clock.hpp"
#include "common/format.hpp"
#include "common/log.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/queries.hpp"
#include "invoicing/records.hpp"
#include "store/db.hpp"
#include "store/keys.hpp"
#include "store/ledger.hpp"
#include "store/schema.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kv::invoicing {

namespace {

constexpr std::string_view kInsertLine =
    "INSERT INTO sales_items (sale_id, part_number, description, quantity, sell_price, "
    "line_total) VALUES (?, ?, ?, ?, ?, ?)";

struct Numbering {
  std::string invoice_number;
  std::string sale_id;
  std::int64_t posted = 0;  // the posted number drawn; 0 for a stored invoice
};

http::Response save_failed(const std::string& error) {
  return http::http_error(500, "Failed to save invoice reference: " + error);
}

void normalise(PSIInvoiceRequest& in) {
  in.customer_id = to_upper(trim(in.customer_id));
  in.customer_name = to_upper(trim(in.customer_name));
  for (PSIItem& item : in.items) item.part_number = to_upper(trim(item.part_number));
}

// Numbers shared by whole classes of ledger rows are not invoices: replacing one would
// wipe the maintenance trail, a receipt or the opening balance.
bool names_non_invoice(const std::string& number) {
  return number == ledger::kMaintNumber || number == ledger::kOpeningNumber ||
         (number.size() >= 4 && iequals(std::string_view(number).substr(0, 4), "RCV-"));
}

// Takes back what posting each SAL- header under `number` did: stock and units sold of its
// part lines, and the customer's money sold (and account balance for sale type "2"). The
// last-sale stamps are left as they are; the new rows write their own.
void reverse_postings(store::Lease& conn, const std::string& number, const std::string& key) {
  struct Posted {
    std::string sale_id;
    std::string customer_id;
    std::string sale_type;
    std::optional<double> total;
  };
  std::vector<Posted> posted;
  {
    auto c = conn.query(queries::kPostedUnder, {number});
    while (c.next()) {
      const store::Row& r = c.row();
      auto total = r.nullable_number(3);
      posted.push_back({r.text(0).value_or(""), r.text(1).value_or(""), r.text(2).value_or(""),
                        total ? *total : std::nullopt});
    }
  }
  for (const Posted& p : posted) {
    struct Line {
      std::string part_number;
      double quantity;
    };
    std::vector<Line> lines;
    {
      auto c = conn.query(queries::part_lines_of_sale(), {p.sale_id});
      while (c.next()) {
        auto part = c.row().text(0);
        auto qty = c.row().number(1);
        if (part && qty) lines.push_back({*part, *qty});
      }
    }
    for (const Line& line : lines)
      conn.exec(queries::kUnsellPart, {line.quantity, line.quantity, line.part_number});
    if (p.customer_id.empty() || !p.total) continue;
    conn.exec(
        "UPDATE customers SET ytd_sales = IFNULL(ytd_sales, 0) - ?" + queries::customer_where(key),
        {*p.total, p.customer_id});
    if (p.sale_type == "2")
      conn.exec("UPDATE customers SET account_balance = IFNULL(account_balance, 0) - ?" +
                    queries::customer_where(key),
                {*p.total, p.customer_id});
  }
}

// Removes every row under the number the request replaces.
void delete_invoice(store::Lease& conn, const std::string& number) {
  conn.exec(queries::kDeleteLines, {number});
  conn.exec(queries::kDeleteHeaders, {number});
}

// The clock's S- number, or the next one (modulo 100000) that no ledger row holds: a later
// replacement deletes every row under a number, so two held invoices must never share one.
std::string free_stored_number(store::Lease& conn) {
  const std::int64_t now = unix_seconds(std::chrono::system_clock::now());
  for (std::int64_t step = 0; step < 100000; ++step) {
    std::string number = ledger::stored_number(now + step);
    auto c = conn.query(queries::kNumberInUse, {number});
    if (!c.next()) return number;
  }
  return ledger::stored_number(now);
}

Numbering number_invoice(store::Lease& conn, const PSIInvoiceRequest& in, bool stored) {
  if (stored)
    return {in.invoice_id.empty() ? free_stored_number(conn) : in.invoice_id,
            ledger::make_sale_id(ledger::kStored), 0};
  const std::int64_t n = ledger::next_posted_number(conn);
  return {std::to_string(n), ledger::make_sale_id(ledger::kSale), n};
}

store::ExecResult write_header(store::Lease& conn, const PSIInvoiceRequest& in,
                               const Numbering& num, const std::string& today, bool stored) {
  return conn.exec(
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, "
      "tax_amount, status, make, model, work_desc, sale_type, subtotal, labor_charges, "
      "delivery_charges) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {num.sale_id, num.invoice_number, today, in.customer_id, in.total_amount, in.tax_amount,
       std::string(stored ? "STORED" : "COMPLETED"), in.make, in.model, in.work_desc, in.sale_type,
       in.subtotal, in.labor_charges, in.delivery_charges});
}

void ensure_part_columns(store::Lease& conn) {
  store::ColumnSet cols = store::tableColumns(conn, "parts");
  store::ensureColumn(conn, "parts", cols, "customer_name", "TEXT");
  store::ensureColumn(conn, "parts", cols, "last_sale_date", "TEXT");
  store::ensureColumn(conn, "parts", cols, "last_invoice", "TEXT");
  store::ensureColumn(conn, "parts", cols, "quantity_on_hand", "REAL");
  store::ensureColumn(conn, "parts", cols, "old_on_hand", "REAL");
  store::ensureColumn(conn, "parts", cols, "ytd_sales", "REAL DEFAULT 0.0");
}

void ensure_customer_columns(store::Lease& conn, store::ColumnSet& cols) {
  store::ensureColumn(conn, "customers", cols, "ytd_sales", "REAL DEFAULT 0.0");
  store::ensureColumn(conn, "customers", cols, "last_sale_date", "TEXT");
  store::ensureColumn(conn, "customers", cols, "last_invoice", "TEXT");
  store::ensureColumn(conn, "customers", cols, "account_balance", "REAL DEFAULT 0.0");
}

void write_lines(store::Lease& conn, const PSIInvoiceRequest& in, const Numbering& num,
                 const std::string& today, bool stored) {
  for (const PSIItem& item : in.items) {
    auto saved = conn.exec(kInsertLine, {num.sale_id, item.part_number, item.description, item.qty,
                                         item.unit_price, item.line_total});
    if (!saved)
      logf(">> CRITICAL ERROR: FAILED TO SAVE PART [{}]: {}", item.part_number, saved.error);
    if (stored) continue;
    auto sold = conn.exec(queries::kSellPart, {item.qty, item.qty, today, num.invoice_number,
                                               in.customer_name, item.part_number});
    if (!sold) logf(">> CORE UPDATE EXCEPTION FOR PART [{}]: {}", item.part_number, sold.error);
  }
  if (in.labor_charges > 0)
    conn.exec(kInsertLine, {num.sale_id, std::string(ledger::kLabor),
                            std::string("MECHANICAL LABOR SERVICE CHARGE"), 1.0, in.labor_charges,
                            in.labor_charges});
  if (in.delivery_charges > 0)
    conn.exec(kInsertLine, {num.sale_id, std::string(ledger::kDelivery),
                            std::string("PICKUP/DELIVERY TRANSPORTATION CHARGE"), 1.0,
                            in.delivery_charges, in.delivery_charges});
}

// A cash sale (no customer id) charges nobody: matching the blank id would credit any
// customer row whose key happens to be blank.
void charge_customer(store::Lease& conn, const PSIInvoiceRequest& in, const Numbering& num,
                     const std::string& key, const std::string& today) {
  if (in.customer_id.empty()) return;
  auto r = conn.exec(
      "UPDATE customers SET ytd_sales = IFNULL(ytd_sales, 0) + ?, last_sale_date = ?, "
      "last_invoice = ?" +
          queries::customer_where(key),
      {in.total_amount, today, num.invoice_number, in.customer_id});
  if (!r) logf(">> CUSTOMER YTD UPDATE ERROR: {}", r.error);
  if (in.sale_type == "2")
    conn.exec("UPDATE customers SET account_balance = IFNULL(account_balance, 0) + ?" +
                  queries::customer_where(key),
              {in.total_amount, in.customer_id});
}

}  // namespace

http::Response handlePostInvoicePSI(const http::Request& req) {
  if (req.method != "POST") return http::json_error(405, "Method not allowed");
  PSIInvoiceRequest in;
  if (!json::decode(req.body, in) || names_non_invoice(in.invoice_id))
    return http::json_error(400, "Invalid payload parameters");
  normalise(in);
  const bool stored = in.status == "STORED";
  const std::string today = today_mmddyyyy();

  // One transaction: the number is drawn and the counter advanced under the write lock,
  // and a posting that fails at the header leaves the invoice it replaces in place.
  store::Lease conn = store::db()->acquire();
  store::Transaction tx(conn);
  if (!tx.ok()) return save_failed(tx.error());

  store::ColumnSet customer_cols = store::tableColumns(conn, "customers");
  const std::string key = store::invoice_customer_key(customer_cols);
  if (!in.invoice_id.empty()) {
    reverse_postings(conn, in.invoice_id, key);
    delete_invoice(conn, in.invoice_id);
  }
  const Numbering num = number_invoice(conn, in, stored);
  if (auto r = write_header(conn, in, num, today, stored); !r) return save_failed(r.error);
  ensure_part_columns(conn);
  write_lines(conn, in, num, today, stored);
  if (!stored) {
    ensure_customer_columns(conn, customer_cols);
    charge_customer(conn, in, num, key, today);
    // A counter already at the largest number stays there rather than wrapping.
    const bool at_limit = num.posted == std::numeric_limits<std::int64_t>::max();
    ledger::set_next_posted_number(conn, at_limit ? num.posted : num.posted + 1);
  }
  if (auto r = tx.commit(); !r) return save_failed(r.error);

  json::object reply;
  reply["invoice_id"] = num.invoice_number;
  reply["success"] = true;
  return http::json_reply(reply);
}

}  // namespace kv::invoicing
