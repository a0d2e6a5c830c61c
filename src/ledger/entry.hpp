#pragma once
// A ledger entry (a sales_history header and its sales_items lines) and its one writer:
// no other code inserts or deletes the ledger's rows.
#include "store/db.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kv::ledger {

// What an entry records. The kind fixes the header columns the writer fills; the others
// keep their column defaults, as they always have in the store's own databases.
enum class EntryKind {
  Sale,         // a posted counter invoice
  Stored,       // a held counter invoice
  WebOrder,     // an order from the web store
  Receipt,      // goods received against a purchase order
  Maintenance,  // a master record's change, a count, a deleted purchase order
  Opening,      // the year's opening balance
};

struct EntryLine {
  std::string part_number{};
  std::string description{};
  double quantity = 0;
  double sell_price = 0;
  double line_total = 0;
};

struct Entry {
  EntryKind kind = EntryKind::Sale;
  std::string sale_id{};
  std::string invoice_number{};
  std::string sale_date{};
  std::string customer_id{};
  double final_total = 0;
  double tax_amount = 0;
  std::string status{};
  std::string make{};
  std::string model{};
  std::string work_desc{};
  std::string sale_type{};
  double subtotal = 0;
  double labor_charges = 0;
  double delivery_charges = 0;
  std::vector<EntryLine> lines{};
  std::string clerk_id{};  // who wrote it; empty when nobody was signed in
};

// The header (with its clerk, when one is named), then each line; the first failure. Inside the
// caller's transaction, which goes back on a failure.
store::ExecResult write_entry(store::Lease& conn, const Entry& entry);
// The two halves, for a writer that does more between the lines (a sale moves the stock
// of each part as its line is written).
store::ExecResult write_header(store::Lease& conn, const Entry& entry);
store::ExecResult write_line(store::Lease& conn, const Entry& entry, const EntryLine& line);

// The entries under an invoice number: their clerks, their lines, then their headers. The
// first failure.
store::ExecResult delete_entries(store::Lease& conn, const std::string& invoice_number);
// One entry by its transaction id, clerk and lines first. The first failure.
store::ExecResult delete_entry(store::Lease& conn, const std::string& sale_id);
// The statements delete_entries runs, in order.
store::Statement delete_lines_under(const std::string& invoice_number);
store::Statement delete_headers_under(const std::string& invoice_number);

// A maintenance entry: the header ("MAINT", final_total 0) and, when `line` is given, its
// one line (line_total 0).
struct MaintenanceLine {
  std::string part_number;
  std::string description;
  double quantity = 0;
  double sell_price = 0;
};
Entry maintenance_entry(const std::string& sale_id, const std::string& date,
                        const std::string& activity,
                        const std::optional<MaintenanceLine>& line = std::nullopt);
// The first failure; a writer inside a transaction fails with it, the record saves
// (whose replies ignore it) say why they go on. `clerk_id`: who made the change.
store::ExecResult write_maintenance_entry(
    store::Lease& conn, const std::string& clerk_id, const std::string& sale_id,
    const std::string& date, const std::string& activity,
    const std::optional<MaintenanceLine>& line = std::nullopt);

// A receiving entry: the header ("RCV-" + the PO number, 'VENDOR RCV', final_total 0)
// and its one 'INVENTORY RECEIPT' line. The first failure.
store::ExecResult write_receipt_entry(store::Lease& conn, const std::string& clerk_id,
                                      const std::string& sale_id, const std::string& date,
                                      const std::string& po_number, const std::string& part_number,
                                      double quantity);

}  // namespace kv::ledger
