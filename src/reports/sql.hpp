#pragma once
// Every statement of the financial statements and the analysis reports, beside the
// decoder of its rows. The ledger figures read the current year's rows only (the
// kv_sales_history_fin_year and kv_sales_history_period indexes seek them), so a request
// never walks the store's whole history; their lines are costed in memory, each distinct
// part looked up once.
#include "reports/records.hpp"
#include "store/db.hpp"
#include "store/part_costs.hpp"
#include "store/row_reader.hpp"
#include "store/schema.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::reports::sql {

// The request's calendar: year as "%d", month as "%02d".
struct Today {
  std::string year;
  std::string month;
};
Today today();

// Every column of a one-row aggregate as a number.
std::optional<std::vector<double>> read_numbers(store::RowReader& r);

// ---- Financial statements (handlers_financial.cpp)

// Account codes of the sales totals, in reply order.
inline constexpr std::string_view kWholegoodsAccount = "320.01";
inline constexpr std::string_view kPartsAccount = "341.03";
inline constexpr std::string_view kLaborAccount = "350.14";

// One ledger line of the current year's financial rows, joined to one master row of its
// part (or to none), with what the reports read of it. Numbers are NULL (nullopt) or their
// value; the *_read flags say whether the stored value was a number, as a row the
// statements read must have.
struct YearLine {
  std::string_view date;      // trimmed
  std::string_view raw_date;  // as stored
  std::string_view number;    // invoice number
  std::optional<double> tax;
  bool tax_read = false;
  std::optional<std::string_view> part_number;
  std::optional<double> quantity;
  bool quantity_read = false;
  std::optional<double> line_total;
  bool line_total_read = false;
  std::int64_t line = 0;                  // rowid: which line of a number comes first
  const store::PartCost* part = nullptr;  // null: not in the master
  double cost() const { return part ? part->cost : 0.0; }
  bool cost_read() const { return part == nullptr || part->cost_read; }
  // Every column the DFS report and the financial summary read is a number.
  bool readable() const { return tax_read && quantity_read && line_total_read && cost_read(); }
  bool in_month(std::string_view month) const;  // the trimmed date begins with "MM/"
  int month() const;  // the leading month number, 0 when the date has none
};
// Reads the year's lines once (without the master) and joins each to the part costs in
// memory, calling `f` per joined row. False with the statement's error when a read fails.
bool for_each_year_line(store::Lease& conn, const Today& t, bool stock_type,
                        const std::function<void(const YearLine&)>& f, std::string& error);
// The year's lines alone, as for_each_year_line reads them.
store::Statement year_lines(const Today& t);

// The year's takings not charged to an account (sale type other than "2").
store::Statement cash_takings(const Today& t);

// Account balances, read as real numbers (DFS) and as stored (financial summary).
store::Statement receivables_as_real();
store::Statement receivables();

// ---- Analysis reports (handlers_reports.cpp)

// Per trimmed upper-cased customer id: the year's and the month's invoice totals.
store::Statement customer_sales(const Today& t);
struct CustomerSales {
  std::string key;
  double ytd = 0;
  double mtd = 0;
};
std::optional<CustomerSales> read_customer_sales(store::RowReader& r);
// Every customer's id, name and phone: each the first non-NULL of its candidate columns
// that `cols` (the customers columns) holds, NULL without one. A row holding a non-finite
// REAL in any column is left out, as a row that cannot be read.
store::Statement customer_contacts(const store::ColumnSet& cols);
struct CustomerContact {
  std::string id;
  std::string name;
  std::string phone;
};
std::optional<CustomerContact> read_customer_contact(store::RowReader& r);

// Empty filters select every source or stock type.
store::Statement stock_on_hand(const std::string& source, const std::string& type);
std::optional<PSAReportRow> read_stock_row(store::RowReader& r);
store::Statement fast_movers(const std::string& source);
std::optional<json::SortedObject> read_fast_mover(store::RowReader& r);

}  // namespace kv::reports::sql
