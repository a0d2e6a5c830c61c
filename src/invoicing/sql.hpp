#pragma once
// Every statement of invoicing, the journal and the sales reports, beside the decoder of
// its rows. Built apart from their handlers so the index tests EXPLAIN exactly what the
// handlers run. Statements that name a customer match or join customers on a key column
// from ledger::customer_keys.
#include "common/json.hpp"
#include "invoicing/records.hpp"
#include "ledger/ledger.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::invoicing::sql {

// ---- Posting (handlers_invoice.cpp)

// The stamps and running totals a posting writes on its parts (quantity_on_hand comes with
// the start-up migration).
inline constexpr store::ColumnFact kColumns[] = {
    {"parts", "customer_name", "TEXT"},         {"parts", "last_sale_date", "TEXT"},
    {"parts", "last_invoice", "TEXT"},          {"parts", "old_on_hand", "REAL"},
    {"parts", "ytd_sales", "REAL DEFAULT 0.0"},
};

// The customer's, added by the first posting rather than at start-up: a taken-over
// table may keep the balance and the year's sales under other names (balance, ytd),
// which these columns' 0.0 defaults would hide from every screen at once.
inline constexpr store::ColumnFact kCustomerColumns[] = {
    {"customers", "ytd_sales", "REAL DEFAULT 0.0"},
    {"customers", "last_sale_date", "TEXT"},
    {"customers", "last_invoice", "TEXT"},
    {"customers", "account_balance", "REAL DEFAULT 0.0"},
};

store::Statement number_in_use(const std::string& number);
// A held invoice under the number: its STORED header.
store::Statement stored_under(const std::string& number);
// Which posted invoice each held number became, so a second post of a recalled held
// invoice can be told where the sale went (the server's own table).
store::Statement create_posted_from_stored();
store::Statement remember_posted_from_stored(const std::string& stored_number,
                                             const std::string& invoice_number,
                                             const std::string& date);
store::Statement posted_from_stored(const std::string& stored_number);
// The posted invoices (SAL-) under a number, voided ones left out (their postings were
// already taken back): what their posting charged whom.
store::Statement posted_under(const std::string& number);
struct PostedSale {
  std::string sale_id;
  std::string customer_id;  // trimmed and upper-cased
  std::string sale_type;
  std::optional<double> total;  // NULL: nothing was charged
};
std::optional<PostedSale> read_posted_sale(store::RowReader& r);
// The part lines (part number, quantity) of one transaction id.
store::Statement part_lines_of_sale(const std::string& sale_id);
struct SoldLine {
  std::string part_number;
  double quantity = 0;
};
BOOST_DESCRIBE_STRUCT(SoldLine, (), (part_number, quantity))
inline constexpr auto read_sold_line = store::read_record<SoldLine>;
store::Statement sell_part(const PSIItem& item, const std::string& date,
                           const std::string& invoice_number, const std::string& customer_name);
// Takes a sold quantity back when its posted invoice is replaced.
store::Statement unsell_part(const SoldLine& line);
// Customers matched on `key` (ledger::CustomerKeys::invoice).
store::Statement charge_sales(std::string_view key, const std::string& customer_id, double total,
                              const std::string& date, const std::string& invoice_number);
// One row when a customer is on file under `customer_id` (matched on `key`).
store::Statement customer_on_file(std::string_view key, const std::string& customer_id);
store::Statement uncharge_sales(std::string_view key, const std::string& customer_id, double total);
// Moves an account balance by `amount` (negative to take a charge back).
store::Statement move_balance(std::string_view key, const std::string& customer_id, double amount);

// ---- Stored invoices and the journal (handlers_stored.cpp, handlers_journal.cpp)

store::Statement stored_search(const std::string& text, std::string_view customer_key);
struct StoredHeader {
  std::string sale_id;
  StoredInvoice invoice;  // without its lines
};
BOOST_DESCRIBE_STRUCT(StoredHeader, (), (sale_id, invoice))
inline constexpr auto read_stored_header = store::read_record<StoredHeader>;
// Lines come back in entry order; labour and delivery travel in the header.
store::Statement stored_lines(const std::string& sale_id);
inline constexpr auto read_stored_line = store::read_record<PSIItem>;

// `customer_keys`, when given, are the only normalised customer ids the customer's test can
// hold (journal_customer_keys): the rows are read through the ledger's customer index
// instead of walking the ledger; the rows and their order are the same either way.
store::Statement journal_search(const std::string& invoice, const std::string& date,
                                const std::string& customer, std::string_view customer_key,
                                const std::vector<std::string>* customer_keys = nullptr);
// Up to kJournalKeys + 1 of those ids. A part of a word that most names hold gives more:
// then walking the ledger newest first reaches 1000 matches sooner.
inline constexpr int kJournalKeys = 100;
store::Statement journal_customer_keys(const std::string& customer, std::string_view customer_key);
// The first seven fields of each entry.
inline constexpr auto read_journal_entry = store::read_record<JournalEntry>;
store::Statement journal_header(const std::string& invoice);
struct JournalHeader {
  std::string make;
  std::string model;
  std::string work_desc;
  double tax_amount = 0;
  std::string customer_id;  // the account and sale type a reprinted invoice shows
  std::string sale_type;
};
std::optional<JournalHeader> read_journal_header(store::RowReader& r);
store::Statement journal_lines(const std::string& invoice);

// ---- Sales reports (handlers_reports.cpp). `date` is the normalised report date.

std::string report_date(std::string_view given, const std::string& today);
inline constexpr auto read_sums = store::read_numbers;
// final_total, labor_charges, delivery_charges, tax_amount of the period's revenue rows
store::Statement period_sums(const std::string& date);
// line_total and cost of the period's part lines
store::Statement period_retail_and_cost(const std::string& date);
// the same two over the year's revenue rows and every opening balance
store::Statement year_sums(const std::string& date);
store::Statement year_retail_and_cost(const std::string& date);
// The two go on from sums kept at `from` over the entries added since, in the order their
// whole walk reaches the rows: the year's headers by date (NOCASE) and rowid, each one's
// lines by number, quantity, total and rowid. nullopt (take them whole) when a new header
// of the year is dated before a day already walked, or an opening balance dated outside
// the year comes after the year's rows. `walk` is the plan that order belongs to.
std::optional<store::Statement> year_sums_after(store::Lease& conn, const std::string& date,
                                                std::int64_t from_header,
                                                const store::Params& kept);
std::optional<store::Statement> year_retail_and_cost_after(store::Lease& conn,
                                                           const std::string& date,
                                                           std::int64_t from_header,
                                                           const store::Params& kept);
const std::vector<std::string>& year_sums_walk();
const std::vector<std::string>& year_retail_and_cost_walk();
store::Statement parts_report(const std::string& date, std::string_view customer_key);
std::optional<json::SortedObject> read_parts_report_line(store::RowReader& r);
// final_total, subtotal, labor_charges, delivery_charges, tax_amount and the row count
store::Statement summary_sums(const std::string& date);
// cost and quantity of the period's part lines
store::Statement summary_cost_and_quantity(const std::string& date);
// Maintenance entries of one kind in the period.
store::Statement maintenance_count(const std::string& date, ledger::MaintenanceKind kind);

// ---- Clerks (handlers_clerks.cpp).

// The period's revenue rows by clerk, ordered by clerk id.
store::Statement clerk_sales(const std::string& date);
inline constexpr auto read_clerk_sales = store::read_record<ClerkSales>;
// invoice_number and clerk_id of the headers under `numbers` that name their clerk.
store::Statement invoice_clerks(const std::vector<std::string>& numbers);
struct InvoiceClerk {
  std::string invoice_number;
  std::string clerk_id;
};
std::optional<InvoiceClerk> read_invoice_clerk(store::RowReader& r);

}  // namespace kv::invoicing::sql
