/*
 * Plain reply records whose members BOOST_DESCRIBE_STRUCT lists, so json::to_json can write each
 * member under its own name. The financial handlers fill these records and send them as replies.
 * PSAReportRow is also the record store::read_record decodes stock rows into; its first seven
 * members line up with the seven columns stock_on_hand selects.
 */
#pragma once
// Reply records of the financial statements and the analysis reports, under their JSON
// key names.
#include "common/json.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kv::reports {

// One period of one sales account, as the texts the owner's screen shows.
struct FinPeriodData {
  // All four texts come from period_texts: money to two decimals, percentage to one.
  std::string sales;
  std::string cost;
  std::string margin;
  std::string percentage;
};
BOOST_DESCRIBE_STRUCT(FinPeriodData, (), (sales, cost, margin, percentage))

struct AccountTotals {
  // The current calendar month only.
  FinPeriodData monthly;
  FinPeriodData ytd;
};
BOOST_DESCRIBE_STRUCT(AccountTotals, (), (monthly, ytd))

struct DFSYTD {
  double parts_revenue = 0;
  double labor_revenue = 0;
  double delivery_revenue = 0;
  double operating_revenue = 0;
  // Summed from the month-0 tax row, taken once per invoice.
  double tax_collected = 0;
  // The handler always sets this to 0.
  double manual_adjustments = 0;
  double cash_receipts = 0;
  double cogs = 0;
  double gross_profit = 0;
};
BOOST_DESCRIBE_STRUCT(DFSYTD, (),
                      (parts_revenue, labor_revenue, delivery_revenue, operating_revenue,
                       tax_collected, manual_adjustments, cash_receipts, cogs, gross_profit))

struct DFSAssets {
  double inventory_valuation = 0;
  double ar_customer = 0;
  // The handler sets this to 0, so it adds nothing to total_assets.
  double ar_workorders = 0;
  double total_assets = 0;
};
BOOST_DESCRIBE_STRUCT(DFSAssets, (),
                      (inventory_valuation, ar_customer, ar_workorders, total_assets))

struct DFSMonth {
  double parts_revenue = 0;
  // Labour and delivery lines added together for the month.
  double labor_delivery = 0;
  double cogs = 0;
  double gross_profit = 0;
};
BOOST_DESCRIBE_STRUCT(DFSMonth, (), (parts_revenue, labor_delivery, cogs, gross_profit))

struct DFSReportResponse {
  DFSYTD ytd;
  DFSAssets assets;
  std::vector<DFSMonth> monthly;  // twelve, January first
};
BOOST_DESCRIBE_STRUCT(DFSReportResponse, (), (ytd, assets, monthly))

struct FinancialReport {
  double inventory_total = 0;
  // The year's final totals of sales whose type is not "2".
  double cash_balance = 0;
  double ar_balance = 0;
  double sales_month = 0;
  double cogs_month = 0;
  double tax_month = 0;
  double sales_ytd = 0;
  double cogs_ytd = 0;
  double tax_ytd = 0;
};
BOOST_DESCRIBE_STRUCT(FinancialReport, (),
                      (inventory_total, cash_balance, ar_balance, sales_month, cogs_month,
                       tax_month, sales_ytd, cogs_ytd, tax_ytd))

struct PSAReportRow {
  std::string part_number;
  std::string description;
  std::string source;
  double qty = 0;
  double cost = 0;
  double extended = 0;
  // The trimmed stored text, or "NEVER" when it is empty or NULL.
  std::string last_sale_date;
  // Not selected by the query; the PSA handler computes it from last_sale_date.
  std::int64_t months_no_sale = 0;
};
BOOST_DESCRIBE_STRUCT(PSAReportRow, (),
                      (part_number, description, source, qty, cost, extended, last_sale_date,
                       months_no_sale))

}  // namespace kv::reports
