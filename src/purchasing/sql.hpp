#pragma once
// Every statement of purchasing, the suggested order and the stock count, beside the
// decoder of its rows. Part numbers of the master are compared as TRIM(UPPER(...)) on
// both sides, the expression the kv_ indexes are built on; PO lines are found by their
// stored PO number and part number as they are.
#include "purchasing/records.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <optional>
#include <string>

namespace kv::purchasing::sql {

// The part columns the orders, the counts and the suggested order read and write beyond
// the start-up migration's (description, quantity_on_hand, on_order) and the posting's
// (ytd_sales).
inline constexpr store::ColumnFact kColumns[] = {
    {"parts", "source", "TEXT"},     {"parts", "bin_location", "TEXT"},
    {"parts", "cost", "REAL"},       {"parts", "stock_type", "TEXT DEFAULT 'ST'"},
    {"parts", "pi_date", "TEXT"},    {"parts", "order_number", "TEXT"},
    {"parts", "order_date", "TEXT"},
};

// ---- Purchase orders (handlers_orders.cpp)

// The master's description ('MANUAL ENTRY' when NULL) and cost of a part.
store::Statement part_for_line(const std::string& part);
struct LineSource {
  std::string description;
  double unit_cost = 0;
};
BOOST_DESCRIBE_STRUCT(LineSource, (), (description, unit_cost))
inline constexpr auto read_line_source = store::read_record<LineSource>;
store::Statement insert_header(const std::string& po, const std::string& date);
store::Statement insert_line(const std::string& po, const std::string& part,
                             const LineSource& source, double qty, const std::string& ro);
// Raises on_order and stamps the PO number and date.
store::Statement stamp_part(double qty, const std::string& po, const std::string& date,
                            const std::string& part);

// The 100 greatest PO numbers, in descending text order.
store::Statement list_orders();
inline constexpr auto read_summary = store::read_record<POSummary, store::kTrimmedOrEmpty>;
store::Statement order_lines(const std::string& po);
inline constexpr auto read_po_item = store::read_record<POItem>;

store::Statement receive_line(double qty, const std::string& po, const std::string& part);
store::Statement book_stock(double qty, const std::string& part);
// Marks the PO 'RECEIVED' when none of its lines is still backordered.
store::Statement close_if_complete(const std::string& po);

// The lines still backordered (stored part number, quantity).
store::Statement open_lines(const std::string& po);
struct OpenLine {
  std::string part_number;
  double backordered = 0;
};
BOOST_DESCRIBE_STRUCT(OpenLine, (), (part_number, backordered))
inline constexpr auto read_open_line = store::read_record<OpenLine>;
store::Statement release_on_order(const OpenLine& line);
store::Statement clear_stamp(const std::string& po);
store::Statement delete_header(const std::string& po);
store::Statement delete_lines(const std::string& po);

// ---- Suggested order (handlers_pso.cpp)

// Every part, or those whose source or part number begins with `prefix` (upper-cased;
// empty for every part), with the newest open PO line's number and the open quantity.
store::Statement suggested_order(const std::string& prefix);
struct PSORow {
  PSOItem item;
  double ytd_sales = 0;
  std::string stock_type;
};
std::optional<PSORow> read_pso_row(store::RowReader& r);

// ---- Counts (handlers_inventory.cpp)

// The stock a count replaces (the audit trail's before value); NULL when never set.
store::Statement part_on_hand(const std::string& part);
inline constexpr auto read_on_hand = store::read_record<store::RowMap>;
store::Statement count_part(double qty, const std::string& bin, const std::string& date,
                            const std::string& part);

// `source` upper-cased; empty for every part. Part number order.
store::Statement pad_listing(const std::string& source);
// `bin` an upper-cased prefix, `source` upper-cased; empty disables each. Bin order.
store::Statement bin_listing(const std::string& bin, const std::string& source);
// As bin_listing, limited to parts with stock not counted since `cutoff` (YYYY-MM-DD).
store::Statement uncounted_listing(const std::string& cutoff, const std::string& bin,
                                   const std::string& source);
inline constexpr auto read_pad_row = store::read_record<PADReportRow>;

}  // namespace kv::purchasing::sql
