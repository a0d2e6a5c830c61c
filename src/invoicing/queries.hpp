#pragma once
// The statements of invoicing, the journal and the sales reports that select ledger rows
// by number, key or period. They are built apart from their handlers so the index tests
// can EXPLAIN exactly what the handlers run.
#include "store/db.hpp"

#include <string>
#include <string_view>

namespace kv::invoicing::queries {

// A statement and its arguments.
struct Query {
  std::string sql;
  store::Params params;
};

// Posting (handlers_invoice.cpp)
inline constexpr std::string_view kSellPart =
    "UPDATE parts SET old_on_hand = IFNULL(quantity_on_hand, 0), "
    "quantity_on_hand = IFNULL(quantity_on_hand, 0) - ?, "
    "ytd_sales = IFNULL(ytd_sales, 0) + ?, last_sale_date = ?, last_invoice = ?, "
    "customer_name = ? WHERE TRIM(UPPER(part_number)) = TRIM(UPPER(?))";
// Takes a sold quantity back when its posted invoice is replaced.
inline constexpr std::string_view kUnsellPart =
    "UPDATE parts SET quantity_on_hand = IFNULL(quantity_on_hand, 0) + ?, "
    "ytd_sales = IFNULL(ytd_sales, 0) - ? WHERE TRIM(UPPER(part_number)) = TRIM(UPPER(?))";
inline constexpr std::string_view kNumberInUse =
    "SELECT 1 FROM sales_history WHERE invoice_number = ? LIMIT 1";
// The posted invoices (SAL-) under a number: what their posting charged whom.
inline constexpr std::string_view kPostedUnder =
    "SELECT sale_id, TRIM(UPPER(COALESCE(customer_id, ''))), COALESCE(sale_type, ''), "
    "final_total FROM sales_history WHERE invoice_number = ? AND substr(sale_id, 1, 4) = 'SAL-'";
inline constexpr std::string_view kDeleteLines =
    "DELETE FROM sales_items WHERE sale_id IN (SELECT sale_id FROM sales_history WHERE "
    "invoice_number = ?)";
inline constexpr std::string_view kDeleteHeaders =
    "DELETE FROM sales_history WHERE invoice_number = ?";
// part_number and quantity of the part lines of one transaction id
std::string part_lines_of_sale();
// " WHERE TRIM(UPPER(<key>)) = TRIM(UPPER(?))" over customers, `key` from
// store::invoice_customer_key.
std::string customer_where(const std::string& key);

// Statements that name a customer join customers on `customer_key`, the column
// store::customer_join_key picks.

// Stored invoices and the journal (handlers_stored.cpp, handlers_journal.cpp)
Query stored_search(const std::string& text, const std::string& customer_key);
Query stored_lines(const std::string& sale_id);
Query journal_search(const std::string& invoice, const std::string& date,
                     const std::string& customer, const std::string& customer_key);
Query journal_header(const std::string& invoice);
Query journal_lines(const std::string& invoice);

// Sales reports (handlers_reports.cpp). `date` is the normalised report date.
std::string report_date(std::string_view given, const std::string& today);
// final_total, labor_charges, delivery_charges, tax_amount of the period's revenue rows
Query period_sums(const std::string& date);
// line_total and cost of the period's part lines
Query period_retail_and_cost(const std::string& date);
// the same two over the year's revenue rows and every opening balance
Query year_sums(const std::string& date);
Query year_retail_and_cost(const std::string& date);
Query parts_report(const std::string& date, const std::string& customer_key);
// final_total, subtotal, labor_charges, delivery_charges, tax_amount and the row count
Query summary_sums(const std::string& date);
// cost and quantity of the period's part lines
Query summary_cost_and_quantity(const std::string& date);
// Maintenance entries of the period; `clause` begins with " AND".
Query maintenance_count(const std::string& date, std::string_view clause);

}  // namespace kv::invoicing::queries
