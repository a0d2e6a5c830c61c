/*
 * Writes and deletes ledger entries as rows of sales_history and sales_items. Each EntryKind maps
 * through header_columns to a fixed list of HeaderColumn pairs, each a column name and a function
 * that reads its value from an Entry. write_header builds its INSERT from that list, so names,
 * placeholders and parameters stay in step. write_entry writes the header, which also records its
 * clerk, then each line, stopping at the first failure. The deletes run the other way, with clerk
 * records first, then lines, then headers; maintenance_entry and write_receipt_entry fill an Entry
 * for their kind and use the same writer.
 */
#include "ledger/entry.hpp"

#include "ledger/audit.hpp"
#include "ledger/ledger.hpp"

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

namespace kv::ledger {

namespace {

// A header column: its name in sales_history and a captureless lambda that reads the field from an
// Entry, which lets each table below be constexpr.
struct HeaderColumn {
  std::string_view name;
  store::Param (*value)(const Entry&);
};

constexpr HeaderColumn kSaleId{"sale_id", [](const Entry& e) -> store::Param { return e.sale_id; }};
constexpr HeaderColumn kInvoiceNumber{
    "invoice_number", [](const Entry& e) -> store::Param { return e.invoice_number; }};
constexpr HeaderColumn kSaleDate{"sale_date",
                                 [](const Entry& e) -> store::Param { return e.sale_date; }};
constexpr HeaderColumn kCustomerId{"customer_id",
                                   [](const Entry& e) -> store::Param { return e.customer_id; }};
constexpr HeaderColumn kFinalTotal{"final_total",
                                   [](const Entry& e) -> store::Param { return e.final_total; }};
constexpr HeaderColumn kTaxAmount{"tax_amount",
                                  [](const Entry& e) -> store::Param { return e.tax_amount; }};
constexpr HeaderColumn kStatus{"status", [](const Entry& e) -> store::Param { return e.status; }};
constexpr HeaderColumn kMake{"make", [](const Entry& e) -> store::Param { return e.make; }};
constexpr HeaderColumn kModel{"model", [](const Entry& e) -> store::Param { return e.model; }};
constexpr HeaderColumn kWorkDesc{"work_desc",
                                 [](const Entry& e) -> store::Param { return e.work_desc; }};
constexpr HeaderColumn kSaleType{"sale_type",
                                 [](const Entry& e) -> store::Param { return e.sale_type; }};
constexpr HeaderColumn kSubtotal{"subtotal",
                                 [](const Entry& e) -> store::Param { return e.subtotal; }};
constexpr HeaderColumn kLaborCharges{
    "labor_charges", [](const Entry& e) -> store::Param { return e.labor_charges; }};
constexpr HeaderColumn kDeliveryCharges{
    "delivery_charges", [](const Entry& e) -> store::Param { return e.delivery_charges; }};

// The header columns each kind fills, in the order they have always been written.
constexpr HeaderColumn kInvoiceColumns[] = {
    kSaleId, kInvoiceNumber, kSaleDate, kCustomerId, kFinalTotal, kTaxAmount,    kStatus,
    kMake,   kModel,         kWorkDesc, kSaleType,   kSubtotal,   kLaborCharges, kDeliveryCharges};
// Web orders leave make, model, work_desc, labor and delivery to the column defaults.
constexpr HeaderColumn kWebOrderColumns[] = {kSaleId,     kInvoiceNumber, kSaleDate,
                                             kCustomerId, kFinalTotal,    kTaxAmount,
                                             kStatus,     kSaleType,      kSubtotal};
// Opening balances skip make, model, work_desc and sale_type.
constexpr HeaderColumn kOpeningColumns[] = {kSaleId,       kInvoiceNumber,  kSaleDate, kCustomerId,
                                            kFinalTotal,   kTaxAmount,      kStatus,   kSubtotal,
                                            kLaborCharges, kDeliveryCharges};
// The narrowest set, used by receipts and maintenance: no tax, status or subtotal.
constexpr HeaderColumn kEntryColumns[] = {kSaleId, kInvoiceNumber, kSaleDate, kCustomerId,
                                          kFinalTotal};

// Sale and Stored share the full invoice list. Receipt and Maintenance break out to the fallback
// below, which any value not named in the cases also reaches.
std::span<const HeaderColumn> header_columns(EntryKind kind) {
  switch (kind) {
    case EntryKind::Sale:
    case EntryKind::Stored:
      return kInvoiceColumns;
    case EntryKind::WebOrder:
      return kWebOrderColumns;
    case EntryKind::Opening:
      return kOpeningColumns;
    case EntryKind::Receipt:
    case EntryKind::Maintenance:
      break;
  }
  return kEntryColumns;
}

}  // namespace

// For a web order this builds an INSERT with nine names, nine placeholders and nine parameters,
// all in kWebOrderColumns order.
store::ExecResult write_header(store::Lease& conn, const Entry& entry) {
  std::string names;
  std::string marks;
  store::Params params;
  for (const HeaderColumn& c : header_columns(entry.kind)) {
    // A separator goes before every name but the first, and marks grows the same way, so each name
    // pairs with exactly one placeholder.
    names.append(names.empty() ? "" : ", ").append(c.name);
    marks.append(marks.empty() ? "?" : ", ?");
    params.push_back(c.value(entry));
  }
  if (auto r =
          conn.exec("INSERT INTO sales_history (" + names + ") VALUES (" + marks + ")", params);
      !r)
    return r;
  // The clerk is recorded only after the header insert succeeds, and that result becomes the
  // function's result.
  return record_entry_clerk(conn, entry.sale_id, entry.clerk_id);
}

// An opening quantity of 2.6 is stored as the integer 3, since llround rounds half away from zero;
// other kinds bind the double as given.
store::ExecResult write_line(store::Lease& conn, const Entry& entry, const EntryLine& line) {
  // An opening balance line is one whole unit, kept as the integer it has always been.
  const store::Param quantity = entry.kind == EntryKind::Opening
                                    ? store::Param(std::int64_t(std::llround(line.quantity)))
                                    : store::Param(line.quantity);
  return conn.exec(
      "INSERT INTO sales_items (sale_id, part_number, description, quantity, sell_price, "
      "line_total) VALUES (?, ?, ?, ?, ?, ?)",
      {entry.sale_id, line.part_number, line.description, quantity, line.sell_price,
       line.line_total});
}

store::ExecResult write_entry(store::Lease& conn, const Entry& entry) {
  if (auto r = write_header(conn, entry); !r) return r;
  // Lines go in order after the header, and the first failing one ends the loop with its result.
  for (const EntryLine& line : entry.lines) {
    if (auto r = write_line(conn, entry, line); !r) return r;
  }
  return store::done();
}

// The subquery finds the lines through their headers, so it must run before delete_headers_under;
// run after it, the subquery would match nothing and the lines would stay.
store::Statement delete_lines_under(const std::string& invoice_number) {
  return {
      "DELETE FROM sales_items WHERE sale_id IN (SELECT sale_id FROM sales_history WHERE "
      "invoice_number = ?)",
      {invoice_number}};
}

store::Statement delete_headers_under(const std::string& invoice_number) {
  return {"DELETE FROM sales_history WHERE invoice_number = ?", {invoice_number}};
}

// Stops at the first failing statement; the statements after it are not run.
store::ExecResult delete_entries(store::Lease& conn, const std::string& invoice_number) {
  if (auto r = conn.exec(delete_entry_clerks_under(invoice_number)); !r) return r;
  if (auto r = conn.exec(delete_lines_under(invoice_number)); !r) return r;
  return conn.exec(delete_headers_under(invoice_number));
}

// Lines and header are matched on sale_id directly, so neither delete depends on the other having
// run.
store::ExecResult delete_entry(store::Lease& conn, const std::string& sale_id) {
  if (auto r = conn.exec(delete_entry_clerk(sale_id)); !r) return r;
  if (auto r = conn.exec("DELETE FROM sales_items WHERE sale_id = ?", {sale_id}); !r) return r;
  return conn.exec("DELETE FROM sales_history WHERE sale_id = ?", {sale_id});
}

Entry maintenance_entry(const std::string& sale_id, const std::string& date,
                        const std::string& activity, const std::optional<MaintenanceLine>& line) {
  // The activity text is stored in customer_id, and final_total keeps its zero default.
  Entry e{.kind = EntryKind::Maintenance,
          .sale_id = sale_id,
          .invoice_number = std::string(kMaintNumber),
          .sale_date = date,
          .customer_id = activity};
  if (line)
    e.lines.push_back({line->part_number, line->description, line->quantity, line->sell_price, 0});
  return e;
}

store::ExecResult write_maintenance_entry(store::Lease& conn, const std::string& clerk_id,
                                          const std::string& sale_id, const std::string& date,
                                          const std::string& activity,
                                          const std::optional<MaintenanceLine>& line) {
  Entry e = maintenance_entry(sale_id, date, activity, line);
  e.clerk_id = clerk_id;
  return write_entry(conn, e);
}

store::ExecResult write_receipt_entry(store::Lease& conn, const std::string& clerk_id,
                                      const std::string& sale_id, const std::string& date,
                                      const std::string& po_number, const std::string& part_number,
                                      double quantity) {
  Entry e{.kind = EntryKind::Receipt,
          .sale_id = sale_id,
          .invoice_number = std::string(kReceiptNumber) + po_number,
          .sale_date = date,
          .customer_id = std::string(kVendorReceipt),
          .clerk_id = clerk_id};
  // One line with price and total zero; the quantity received is the only figure it carries.
  e.lines.push_back({part_number, std::string(kReceiptLine), quantity, 0, 0});
  return write_entry(conn, e);
}

}  // namespace kv::ledger
