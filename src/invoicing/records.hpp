#pragma once
// Request and reply records of counter invoicing, under their JSON key names.
#include "common/json.hpp"
#include "ledger/ledger_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::invoicing {

// One invoice line as the point-of-sale screen sends and reloads it.
struct PSIItem {
  std::string part_number;
  std::string description;
  double qty = 0;
  double unit_price = 0;
  double line_total = 0;
};
BOOST_DESCRIBE_STRUCT(PSIItem, (), (part_number, description, qty, unit_price, line_total))

// One way a sale is paid: a tender method (ledger::kTenderMethods), its amount, and a
// check number or card slip.
struct TenderLine {
  std::string method;
  double amount = 0;
  std::string reference;
};
BOOST_DESCRIBE_STRUCT(TenderLine, (), (method, amount, reference))

// A whole invoice from the point-of-sale screen. salesman, po_number and ship_via are
// read (their type is checked) but not kept anywhere.
struct PSIInvoiceRequest {
  std::string invoice_id;
  std::string status;
  std::string salesman;
  std::string customer_name;
  std::string customer_id;
  std::string po_number;
  std::string ship_via;
  std::string sale_type;
  std::string make;
  std::string model;
  std::string work_desc;
  double subtotal = 0;
  double labor_charges = 0;
  double delivery_charges = 0;
  double tax_amount = 0;
  double total_amount = 0;
  std::vector<PSIItem> items;
  // How it was paid; without tenders a charge sale ("2") goes on account and any other is
  // cash, for the whole total.
  std::optional<std::vector<TenderLine>> tenders;
  std::optional<double> cash_tendered;  // the cash handed over, when the change is wanted
};
BOOST_DESCRIBE_STRUCT(PSIInvoiceRequest, (),
                      (invoice_id, status, salesman, customer_name, customer_id, po_number,
                       ship_via, sale_type, make, model, work_desc, subtotal, labor_charges,
                       delivery_charges, tax_amount, total_amount, items, tenders, cash_tendered))

// A held invoice with everything the screen needs to reload it.
struct StoredInvoice {
  std::string invoice_id;
  std::string created_at;
  std::string customer_id;
  std::string customer_name;
  std::string make;
  std::string model;
  std::string work_desc;
  std::string sale_type;
  double subtotal = 0;
  double labor_charges = 0;
  double delivery_charges = 0;
  double tax_amount = 0;
  double total_amount = 0;
  std::vector<PSIItem> items;
};
BOOST_DESCRIBE_STRUCT(StoredInvoice, (),
                      (invoice_id, created_at, customer_id, customer_name, make, model, work_desc,
                       sale_type, subtotal, labor_charges, delivery_charges, tax_amount,
                       total_amount, items))

// The daily cash report: the period's figures, the same for the report year, and the
// stock's value.
struct DailyCashReport {
  double total_cash = 0;
  double parts_retail = 0;
  double parts_cost = 0;
  double labor_total = 0;
  double delivery_total = 0;
  double tax_total = 0;
  double ytd_cash = 0;
  double ytd_parts_retail = 0;
  double ytd_parts_cost = 0;
  double ytd_labor = 0;
  double ytd_delivery = 0;
  double ytd_tax = 0;
  double inventory_value = 0;
};
BOOST_DESCRIBE_STRUCT(DailyCashReport, (),
                      (total_cash, parts_retail, parts_cost, labor_total, delivery_total, tax_total,
                       ytd_cash, ytd_parts_retail, ytd_parts_cost, ytd_labor, ytd_delivery, ytd_tax,
                       inventory_value))

// The summary report: sales and profit, and the master-data changes recorded.
struct SummarySales {
  double gross = 0;
  double parts = 0;
  double labor = 0;
  double delivery = 0;
  double tax = 0;
  double total_receipts = 0;
  std::int64_t invoice_count = 0;
  double profit = 0;
};
BOOST_DESCRIBE_STRUCT(SummarySales, (),
                      (gross, parts, labor, delivery, tax, total_receipts, invoice_count, profit))

struct SummaryParts {
  double qty_sold = 0;
  std::int64_t new_added = 0;
  std::int64_t deleted = 0;
  std::int64_t price_updates = 0;
  std::int64_t pi_counts = 0;
};
BOOST_DESCRIBE_STRUCT(SummaryParts, (), (qty_sold, new_added, deleted, price_updates, pi_counts))

struct SummaryCustomers {
  std::int64_t new_added = 0;
  std::int64_t updated = 0;
  std::int64_t deleted = 0;
};
BOOST_DESCRIBE_STRUCT(SummaryCustomers, (), (new_added, updated, deleted))

struct SummaryResponse {
  SummarySales sales;
  SummaryParts parts;
  SummaryCustomers customers;
};
BOOST_DESCRIBE_STRUCT(SummaryResponse, (), (sales, parts, customers))

// One clerk's sales in a report period; clerk_id "" gathers the sales no clerk is
// recorded for (before clerks were recorded, or nobody signed in).
struct ClerkSales {
  std::string clerk_id;
  std::int64_t invoice_count = 0;
  double total_sales = 0;
};
BOOST_DESCRIBE_STRUCT(ClerkSales, (), (clerk_id, invoice_count, total_sales))
// The drawer's close: what the clerk counted per tender, and the float left for the next
// day.
struct CountedTender {
  std::string method;
  double amount = 0;
};
BOOST_DESCRIBE_STRUCT(CountedTender, (), (method, amount))
struct DrawerCloseRequest {
  std::vector<CountedTender> counted;
  double next_float = 0;
};
BOOST_DESCRIBE_STRUCT(DrawerCloseRequest, (), (counted, next_float))

// An invoice and its lines as the ledger shows them.
using ledger::JournalEntry;
using ledger::JournalItem;

}  // namespace kv::invoicing
