#pragma once
// Every statement of the financial statements and the analysis reports, beside the
// decoder of its rows. The ledger figures are summed and grouped in SQL over the current
// year's rows only (the kv_sales_history_fin_year and kv_sales_history_period indexes
// seek them), so a request never walks the store's whole history line by line.
#include "reports/records.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <cstdint>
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

using store::read_numbers;

// ---- Financial statements (handlers_financial.cpp)

// Account codes of the sales totals, in reply order.
inline constexpr std::string_view kWholegoodsAccount = "320.01";
inline constexpr std::string_view kPartsAccount = "341.03";
inline constexpr std::string_view kLaborAccount = "350.14";

// Per account code: month sales, month cost, year sales, year cost. Lines are grouped by
// code and sale date first and a group whose sales or cost sum is NULL is left out.
store::Statement account_totals(const Today& t);
struct AccountSums {
  std::string code;
  double month_sales = 0;
  double month_cost = 0;
  double year_sales = 0;
  double year_cost = 0;
};
BOOST_DESCRIBE_STRUCT(AccountSums, (), (code, month_sales, month_cost, year_sales, year_cost))
inline constexpr auto read_account_sums = store::read_record<AccountSums>;

// The year's readable ledger lines by month 1-12: labour, delivery, parts revenue and
// cost; and one row of month 0 holding the tax, taken once per invoice number.
store::Statement dfs_months(const Today& t);
struct DFSMonthSums {
  std::int64_t month = 0;  // 0: the tax row
  double labor = 0;
  double delivery = 0;
  double parts = 0;
  double cogs = 0;
  double tax = 0;
};
BOOST_DESCRIBE_STRUCT(DFSMonthSums, (), (month, labor, delivery, parts, cogs, tax))
inline constexpr auto read_dfs_month = store::read_record<DFSMonthSums>;

// One row: sales_ytd, cogs_ytd, sales_month, cogs_month, tax_ytd, tax_month.
store::Statement financial_sums(const Today& t);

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
BOOST_DESCRIBE_STRUCT(CustomerSales, (), (key, ytd, mtd))
inline constexpr auto read_customer_sales = store::read_record<CustomerSales>;
// Every customer's id, name and phone: each the first non-NULL of its candidate columns
// that `cols` (the customers columns) holds, NULL without one. A row holding a non-finite
// REAL in any column is left out, as a row that cannot be read.
store::Statement customer_contacts(const store::ColumnSet& cols);
struct CustomerContact {
  std::string id;
  std::string name;
  std::string phone;
};
BOOST_DESCRIBE_STRUCT(CustomerContact, (), (id, name, phone))
inline constexpr auto read_customer_contact =
    store::read_record<CustomerContact, store::kTrimmedOrEmpty>;

// Empty filters select every source or stock type.
store::Statement stock_on_hand(const std::string& source, const std::string& type);
// months_no_sale is the handler's.
inline constexpr auto read_stock_row = store::read_record<PSAReportRow>;
store::Statement fast_movers(const std::string& source);
std::optional<json::SortedObject> read_fast_mover(store::RowReader& r);

}  // namespace kv::reports::sql
